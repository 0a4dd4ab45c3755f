// The trace formats: round trips through each writer and reader, and text in, records out with
// malformed lines reported by number.

#include "support/Trace_test_util.h"
#include "trace/Trace_io.h"

#include <gtest/gtest.h>

using namespace vexo_test;

namespace {

// Each instance runs with one extension, and the writer and reader are chosen from that extension.
class TraceCodecs : public ::testing::TestWithParam<std::string> {};

// What a format cannot carry is dropped from the expectation: ASC's error frames have no id or data.
DxTraceFrame AsCarried(const std::string &ext, DxTraceFrame f) {
  // Only ASC error frames lose fields; every other format and frame kind must come back unchanged.
  if (ext == "asc" && (f.Flags & TraceError)) {
    f.Id = 0;
    f.Dlc = 0;
    std::fill(std::begin(f.Data), std::end(f.Data), 0);
  }
  return f;
}

TEST_P(TraceCodecs, RoundTripKeepsEveryField) {
  TempDir dir;
  std::string path = dir.File("t." + GetParam());
  std::vector<DxTraceFrame> frames = SampleFrames(3000);
  ASSERT_EQ(WriteTrace(path, frames), 0);
  TraceRead r = ReadTrace(path);
  ASSERT_EQ(r.OpenRc, 0);
  EXPECT_EQ(r.SkipCount, 0u) << r.Summary;
  ASSERT_EQ(r.Frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i)
    ASSERT_EQ(r.Frames[i], AsCarried(GetParam(), frames[i])) << "frame " << i;
}

TEST_P(TraceCodecs, EmptyTraceIsValid) {
  TempDir dir;
  std::string path = dir.File("e." + GetParam());
  ASSERT_EQ(WriteTrace(path, {}), 0);
  TraceRead r = ReadTrace(path);
  EXPECT_EQ(r.OpenRc, 0);
  EXPECT_TRUE(r.Frames.empty());
  EXPECT_EQ(r.SkipCount, 0u);
}

TEST_P(TraceCodecs, TellAndSeekComeBackToTheSameRecord) {
  TempDir dir;
  std::string path = dir.File("s." + GetParam());
  // 20000 frames make the marks lie far apart inside the file.
  std::vector<DxTraceFrame> frames = SampleFrames(20000);
  ASSERT_EQ(WriteTrace(path, frames), 0);
  auto reader = MakeTraceReader(path);
  ASSERT_EQ(reader->Open(path), 0);
  std::vector<std::pair<size_t, DxTracePos>> marks;
  DxTraceFrame f;
  for (size_t i = 0;; ++i) {
    DxTracePos pos;
    // Tell is called before Next, so the mark for i points at frame i. The marks fall at i = 0,
    // 4999, 9998, 14997 and 19996: five marks, one more than the test requires.
    if (i % 4999 == 0 && reader->Tell(pos)) marks.push_back({i, pos});
    if (!reader->Next(f)) break;
  }
  ASSERT_GE(marks.size(), 4u);
  // Seeking from the last mark back to the first makes every seek go backwards.
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    ASSERT_TRUE(reader->Seek(it->second));
    ASSERT_TRUE(reader->Next(f));
    EXPECT_EQ(f, AsCarried(GetParam(), frames[it->first])) << "record " << it->first;
  }
}

TEST_P(TraceCodecs, UnwritableFileIsAnError) {
  auto writer = MakeTraceWriter("x." + GetParam());
  EXPECT_EQ(writer->Open("/nonexistent-dir/x." + GetParam()), -1);
  // The error text must name the path that could not be opened.
  EXPECT_NE(writer->Error().find("nonexistent-dir"), std::string::npos);
  auto reader = MakeTraceReader("x." + GetParam());
  EXPECT_EQ(reader->Open("/nonexistent-dir/x." + GetParam()), -1);
}

INSTANTIATE_TEST_SUITE_P(Formats, TraceCodecs, ::testing::Values("log", "asc", "trc", "blf"));

TEST(TraceFormat, ByExtension) {
  EXPECT_EQ(TraceFormatOf("a/b.LOG"), DxTraceFormat::Log);
  EXPECT_EQ(TraceFormatOf("b.asc"), DxTraceFormat::Asc);
  EXPECT_EQ(TraceFormatOf("b.Trc"), DxTraceFormat::Trc);
  EXPECT_EQ(TraceFormatOf("b.blf"), DxTraceFormat::Blf);
  EXPECT_EQ(TraceFormatOf("b.txt"), DxTraceFormat::Unknown);
  EXPECT_EQ(TraceFormatOf("dir.log/b"), DxTraceFormat::Unknown);
  EXPECT_EQ(MakeTraceReader("b.csv"), nullptr);
}

// SkippedLines holds 1-based line numbers within the text.
struct TextCase {
  const char *Name;
  const char *Ext;
  std::string Text;
  std::vector<DxTraceFrame> Frames;
  std::vector<uint64_t> SkippedLines;
};

// Names each case in gtest output instead of dumping its bytes.
void PrintTo(const TextCase &c, std::ostream *os) {
  *os << c.Name;
}

class TraceText : public ::testing::TestWithParam<TextCase> {};

TEST_P(TraceText, LinesToRecords) {
  const TextCase &c = GetParam();
  TempDir dir;
  std::string path = dir.File(std::string("in.") + c.Ext);
  WriteText(path, c.Text);
  TraceRead r = ReadTrace(path);
  ASSERT_EQ(r.OpenRc, 0);
  ASSERT_EQ(r.Frames.size(), c.Frames.size()) << r.Summary;
  for (size_t i = 0; i < c.Frames.size(); ++i)
    EXPECT_EQ(r.Frames[i], c.Frames[i]) << "frame " << i;
  std::vector<uint64_t> lines;
  for (const DxTraceSkip &s : r.Skips)
    lines.push_back(s.Where);
  EXPECT_EQ(lines, c.SkippedLines) << r.Summary;
  EXPECT_EQ(r.SkipCount, c.SkippedLines.size());
  if (!c.SkippedLines.empty()) {
    // The summary must name the first skipped line.
    EXPECT_NE(r.Summary.find("line " + std::to_string(c.SkippedLines[0])), std::string::npos);
  }
}

// 1699999999.123456 s in nanoseconds, the first time in the log cases; each later line adds one
// microsecond, 1000 ns.
constexpr int64_t T0 = 1699999999123456000LL;
constexpr uint8_t Ext = TraceExtended;

// ASC and TRC start times are local; the tests' expectations build them the same way.
int64_t Local(int y, int mo, int d, int h, int mi, int s, int ms) {
  vexo::trace::DxLocalTime t;
  t.Year = y, t.Month = mo, t.Day = d, t.Hour = h, t.Minute = mi, t.Second = s, t.Millisecond = ms;
  return vexo::trace::NsFromLocal(t);
}

std::vector<TextCase> TextCases() {
  // The ASC date line reads 10:13:19.123 pm, which is 22:13:19.123. AscDecimalRelative's date has
  // a non-English weekday and no am or pm but yields the same start; its relative stamps add up,
  // so 0.5 then 0.25 gives 0.75 s, and base dec reads 291 as the id 0x123.
  const int64_t ascStart = Local(2023, 11, 14, 22, 13, 19, 123);
  // The fraction 0.671793831019 of a day in the TRC STARTTIME is 58042.987 s, which is
  // 16:07:22.987.
  const int64_t trcStart = Local(2023, 11, 14, 16, 7, 22, 987);
  // In LogKinds, canN becomes channel N + 1 and vcan1 becomes channel 2, and eight hex digits make
  // an id extended. Id bit 0x20000000 marks an error frame and is removed, leaving 0x80. Dots
  // between data bytes are dropped, and a trailing R reads as received. A last line without a
  // newline still counts, and one fractional digit means tenths, so .1 gives 1699999999100000000
  // ns.
  return {
      {"LogKinds",
       "log",
       "(1699999999.123456) can0 123#DEADBEEF\n"
       "(1699999999.123457) vcan1 1ABCDEF0#R\n"
       "(1699999999.123458) can2 7FF#R8 T\n"
       "(1699999999.123459) can0 20000080#0000000000000000\n"
       "(1699999999.123460) can0 001# R\n"
       "(1699999999.123461) can0 002#11.22\r\n"
       "(1699999999.1) can3 003#01",
       {Frame(T0, 0x123, 0, {0xDE, 0xAD, 0xBE, 0xEF}), Frame(T0 + 1000, 0x1ABCDEF0, Ext | TraceRemote, {}, 2),
        [] {
          // R8 is a remote frame of length 8 with no data bytes, and the trailing T marks it as
          // transmitted.
          auto f = Frame(T0 + 2000, 0x7FF, TraceRemote | TraceTx, {}, 3);
          f.Dlc = 8;
          return f;
        }(),
        Frame(T0 + 3000, 0x80, TraceError, {0, 0, 0, 0, 0, 0, 0, 0}), Frame(T0 + 4000, 0x001, 0, {}),
        Frame(T0 + 5000, 0x002, 0, {0x11, 0x22}), Frame(1699999999100000000LL, 3, 0, {1}, 4)},
       {}},
      {"LogMalformed",
       "log",
       "(1699999999.123456) can0 123#DEADBEEF\n"
       "(1699999999.123456) can0\n"                        // 2 wrong field count
       "(1699999999.123456) can0 123#DEADBEEG\n"           // 3 bad hex in data
       "(1699999999.123456) can0 123#DEADBEE\n"            // 4 odd digits
       "(1699999999.123456) can0 123#001122334455667788\n" // 5 length above 8
       "(1699999999.12x456) can0 123#00\n"                 // 6 bad time
       "(1699999999.123456) can0 800#00\n"                 // 7 standard id too large
       "(1699999999.123456) can0 12G#00\n"                 // 8 bad id
       "(1699999999.123456) can0 123##100\n"               // 9 CAN FD
       "(1699999999.123456) can0 123\n"                    // 10 no '#'
       "\n"
       "(1699999999.123456) can0 123#01 X\n" // 12 bad direction
       "(1699999999.123456) can0 124#",      // cut line, still complete
       {Frame(T0, 0x123, 0, {0xDE, 0xAD, 0xBE, 0xEF}), Frame(T0, 0x124, 0, {})},
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 12}},
      {"AscHexAbsolute",
       "asc",
       "date Tue Nov 14 10:13:19.123 pm 2023\n"
       "base hex  timestamps absolute\n"
       "internal events logged\n"
       "// version 9.0.0\n"
       "Begin Triggerblock Tue Nov 14 10:13:19.123 pm 2023\n"
       "   0.000000 Start of measurement\n"
       "   0.001000 1  123             Rx   d 8 01 02 03 04 05 06 07 08\n"
       "   0.002000 2  1ABCDEFx        Tx   d 2 AA BB  Length = 0 BitCount = 64 ID = 0\n"
       "   0.003000 1  7FF             Rx   r 4\n"
       "   0.004000 1  ErrorFrame\n"
       "   0.005000 1  Statistic: D 0 R 0 XD 0 XR 0 E 0 O 0 B 0.00%\n"
       "   0.006000 3  10 d 1 FF\n"
       "End TriggerBlock\n",
       {Frame(ascStart + 1000000, 0x123, 0, {1, 2, 3, 4, 5, 6, 7, 8}),
        Frame(ascStart + 2000000, 0x1ABCDEF, Ext | TraceTx, {0xAA, 0xBB}, 2),
        [&] {
          // ASC offsets are seconds from the start. A trailing x marks an extended id, text after
          // the data such as Length = is ignored, r 4 is remote with length 4, and ErrorFrame
          // gives id 0 with the error flag. The Start of measurement and Statistic lines give no
          // frame, and a line without a direction, like channel 3's, reads as received.
          auto f = Frame(ascStart + 3000000, 0x7FF, TraceRemote, {});
          f.Dlc = 4;
          return f;
        }(),
        Frame(ascStart + 4000000, 0, TraceError, {}), Frame(ascStart + 6000000, 0x10, 0, {0xFF}, 3)},
       {}},
      {"AscDecimalRelative",
       "asc",
       "date Di Nov 14 22:13:19.123 2023\n"
       "base dec  timestamps relative\n"
       "Begin Triggerblock\n"
       "   0.500000 1  291             Rx   d 2 1 255\n"
       "   0.250000 1  100x            Rx   d 1 16\n"
       "End TriggerBlock\n",
       {Frame(ascStart + 500000000, 291, 0, {1, 255}), Frame(ascStart + 750000000, 100, Ext, {16})},
       {}},
      {"AscMalformed",
       "asc",
       "base hex  timestamps absolute\n"
       "Begin Triggerblock\n"
       "   0.001000 1  123             Rx   d 8 01 02 03\n"                   // 3 fewer bytes than the length
       "   0.001000 1  123             Rx   d 9 01 02 03 04 05 06 07 08 09\n" // 4 length above 8
       "   0.001000 1  12Z             Rx   d 1 01\n"                         // 5 bad id
       "   0.001000 1  123             Rx   d 1 0G\n"                         // 6 bad hex
       "   0.00x000 1  123             Rx   d 1 00\n"                         // 7 bad time
       "   0.001000 1  123             Rx   q 1 00\n"                         // 8 bad type
       "   0.001000 CANFD   1 Rx 123 1 0 8 8 01 02 03 04 05 06 07 08\n"       // 9 CAN FD
       "   0.001000 1  800             Rx   d 1 00\n"                         // 10 id out of range
       "   0.002000 1  124             Rx   d 0\n"
       "End TriggerBlock\n",
       {Frame(2000000, 0x124, 0, {})},
       {3, 4, 5, 6, 7, 8, 9, 10}},
      {"Trc21",
       "trc",
       ";$FILEVERSION=2.1\r\n"
       ";$STARTTIME=45244.671793831019\r\n"
       ";$COLUMNS=N,O,T,B,I,d,R,L,D\r\n"
       ";   comment\r\n"
       "      1         0.000 DT  1     0123 Rx -  8    01 02 03 04 05 06 07 08\r\n"
       "      2         1.500 DT  2 1ABCDEF0 Tx -  2    AA BB\r\n"
       "      3         2.250 RR  1     07FF Rx -  4   \r\n"
       "      4         3.000 ER  1        - Rx -  0   \r\n"
       "      5         4.000 ST  1          Rx    00 00 00 04\r\n",
       {Frame(trcStart, 0x123, 0, {1, 2, 3, 4, 5, 6, 7, 8}),
        Frame(trcStart + 1500000, 0x1ABCDEF0, Ext | TraceTx, {0xAA, 0xBB}, 2),
        [&] {
          // TRC offsets are milliseconds, so 2.250 gives 2250000 ns. RR is remote with length 4,
          // and ER is an error frame with id 0. The ST status line and the lines starting with a
          // semicolon give no frame, and an eight-digit id is extended.
          auto f = Frame(trcStart + 2250000, 0x7FF, TraceRemote, {});
          f.Dlc = 4;
          return f;
        }(),
        Frame(trcStart + 3000000, 0, TraceError, {})},
       {}},
      {"TrcOlderVersions11And20",
       "trc",
       ";$FILEVERSION=1.1\n"
       ";$STARTTIME=45244.671793831019\n"
       "     1)         1.5  Rx         0300  2  01 02\n"
       "     2)         2.0  Warng  FFFFFFFF  4  00 00 00 08  BUSHEAVY\n"
       "     3)         3.0  Tx     00000301  8  RTR\n",
       {Frame(trcStart + 1500000, 0x300, 0, {1, 2}, 0),
        [&] {
          // Version 1.1 has no channel column, so frames get channel 0, and the Warng line gives
          // no frame. RTR marks the eight-digit id 0x301 as remote with length 8. In Trc20,
          // without a start time, the offset 1059.900 ms alone gives 1059900000 ns.
          auto f = Frame(trcStart + 3000000, 0x301, Ext | TraceTx | TraceRemote, {}, 0);
          f.Dlc = 8;
          return f;
        }()},
       {}},
      {"Trc20",
       "trc",
       ";$FILEVERSION=2.0\n"
       "      1      1059.900 DT     0300 Rx 3  00 11 22\n",
       {Frame(1059900000, 0x300, 0, {0, 0x11, 0x22}, 0)},
       {}},
      {"TrcMalformed",
       "trc",
       ";$FILEVERSION=2.1\n"
       ";$COLUMNS=N,O,T,B,I,d,R,L,D\n"
       "      1         0.000 DT  1     0123 Rx -  8    01 02 03\n"                   // 3 fewer bytes
       "      2         0.000 DT  1     0123 Rx -  9    01 02 03 04 05 06 07 08 09\n" // 4
       "      3         0.000 DT  1     012G Rx -  1    01\n"                         // 5 bad id
       "      4         0.000 DT  1     0123 Rx -  1    0X\n"                         // 6 bad hex
       "      5         0.0x0 DT  1     0123 Rx -  1    00\n"                         // 7 bad offset
       "      6         0.000 DT  1\n"                                                // 8 too few fields
       "      7         0.000 FD  1     0123 Rx -  1    00\n"                         // 9 CAN FD
       "      8         0.001 DT  1     0124 Rx -  0\n",
       {Frame(1000, 0x124, 0, {})},
       {3, 4, 5, 6, 7, 8, 9}},
  };
}

// Each case's test name comes from its Name.
INSTANTIATE_TEST_SUITE_P(Cases, TraceText, ::testing::ValuesIn(TextCases()),
                         [](const auto &info) { return std::string(info.param.Name); });

// canN maps to N + 1 and "any" to 0. slcan0, not of the canN form, gets 1001 and keeps it when it
// appears again. ChannelNames is indexed by channel minus one, so its 1001 entries reach slcan0.
TEST(TraceLog, ChannelNamesGetATable) {
  TempDir dir;
  std::string path = dir.File("c.log");
  WriteText(path, "(1.000000) slcan0 001#\n(1.000000) can1 002#\n(1.000000) any 003#\n(1.0) slcan0 004#\n");
  TraceRead r = ReadTrace(path);
  ASSERT_EQ(r.Frames.size(), 4u);
  EXPECT_EQ(r.Frames[0].Channel, 1001);
  EXPECT_EQ(r.Frames[1].Channel, 2);
  EXPECT_EQ(r.Frames[2].Channel, 0);
  EXPECT_EQ(r.Frames[3].Channel, 1001);
  auto reader = MakeTraceReader(path);
  ASSERT_EQ(reader->Open(path), 0);
  DxTraceFrame f;
  while (reader->Next(f)) {
  }
  std::vector<std::string> names = reader->ChannelNames();
  ASSERT_EQ(names.size(), 1001u);
  EXPECT_EQ(names[1], "can1");
  EXPECT_EQ(names[1000], "slcan0");
}

TEST(TraceLog, OverlongLineIsSkippedAndReadingGoesOn) {
  TempDir dir;
  std::string path = dir.File("long.log");
  WriteText(path,
            "(1.000000) can0 001#\n(1.0) can0 002#" + std::string(3 << 20, '0') + "\n(1.000000) can0 003#\n");
  TraceRead r = ReadTrace(path);
  ASSERT_EQ(r.Frames.size(), 2u);
  EXPECT_EQ(r.Frames[1].Id, 3u);
  ASSERT_EQ(r.SkipCount, 1u);
  EXPECT_EQ(r.Skips[0].Where, 2u);
}

} // namespace
