// DBC databases and bit-level signals: where signals lie in a frame (checked against Debian's
// canmatrix where installed), the tolerant reader with its positions and counts, the writer's round
// trip, and the monitor's decoding of imported objects with multiplexing and value tables.
#include "can/Can_rx_log.h"
#include "can/Can_var_values.h"
#include "can/Dbc_file.h"
#include "can/Dbc_import.h"
#include "can/Proj_data.h"

#include "base/support/Temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>

using vexo_test::TempDir;
using vexo_test::WriteText;

namespace {

// The shared fixture database used by most tests below.
const std::string Fixture = std::string(VEXO_SOURCE_DIR) + "/tests/can/dbc/signals.dbc";

// A load failure is recorded with its error text, but the database is still returned so the
// caller's checks run.
DDbcDatabase LoadFixture() {
  DDbcDatabase db;
  std::string error;
  EXPECT_EQ(LoadDbcFile(Fixture, db, &error), 0) << error;
  return db;
}

// Reads two hex digits at a time: "abcd" gives AB CD. A trailing odd digit is ignored.
std::vector<uint8_t> Bytes(const char *hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Signal layouts

struct LayoutCase {
  const char *Name;
  DxSignalLayout Layout;
  const char *Data;
  uint64_t Raw;
  double Number;
};

// Intel example: the bytes AB CD read as 0xCDAB, and shifted right by 4 with 12 bits kept that
// gives 0xCDA. Motorola 12 bits from bit 3 takes the low nibble B of byte 0 and then all of CD,
// giving 0xBCD.
TEST(DbcSignal, ExtractsIntelAndMotorolaSignals) {
  const LayoutCase cases[] = {
      {"intel 12 bits at bit 4", {4, 12, BitOrderIntel, BitValueUnsigned}, "abcd", 0xCDA, 0xCDA},
      {"intel signed 4 bits", {4, 4, BitOrderIntel, BitValueSigned}, "f0", 0xF, -1},
      {"intel 1 bit at 63", {63, 1, BitOrderIntel, BitValueUnsigned}, "0000000000000080", 1, 1},
      {"intel 64 bits",
       {0, 64, BitOrderIntel, BitValueUnsigned},
       "0102030405060708",
       0x0807060504030201,
       578437695752307201.0},
      {"motorola 16 bits from bit 7", {7, 16, BitOrderMotorola, BitValueUnsigned}, "abcd", 0xABCD, 0xABCD},
      {"motorola 12 bits from bit 3", {3, 12, BitOrderMotorola, BitValueUnsigned}, "abcd", 0xBCD, 0xBCD},
      {"motorola signed 10 bits across bytes",
       {23, 10, BitOrderMotorola, BitValueSigned},
       "0000ffc0",
       0x3FF,
       -1},
      {"motorola 64 bits",
       {7, 64, BitOrderMotorola, BitValueUnsigned},
       "0102030405060708",
       0x0102030405060708,
       7.2623859790382856e16},
      {"float", {0, 32, BitOrderIntel, BitValueFloat}, "0000c03f", 0x3FC00000, 1.5},
      {"bits beyond a short frame read 0", {4, 12, BitOrderIntel, BitValueUnsigned}, "ab", 0xA, 0xA},
  };
  for (const LayoutCase &c : cases) {
    const std::vector<uint8_t> d = Bytes(c.Data);
    const uint64_t raw = ExtractSignalRaw(d.data(), d.size(), c.Layout);
    EXPECT_EQ(raw, c.Raw) << c.Name;
    EXPECT_DOUBLE_EQ(SignalRawNumber(raw, c.Layout), c.Number) << c.Name;
  }
}

// Every layout that fits eight bytes: inserting a value and extracting it gives it back, and the
// bits outside the signal stay as they were. The fast paths and the bit-by-bit path must agree.
TEST(DbcSignal, InsertThenExtractEveryLayout) {
  // A fixed seed keeps the random backgrounds and values the same on every run.
  std::mt19937_64 rng(7);
  for (int order : {BitOrderIntel, BitOrderMotorola})
    for (int len = 1; len <= 64; ++len)
      for (int start = 0; start < 64; ++start) {
        const DxSignalLayout l{start, len, order, BitValueUnsigned};
        // Layouts that do not fit 8 bytes are skipped, for example a Motorola signal running past
        // byte 7.
        if (!CheckSignalLayout(l, 8).empty()) continue;
        uint8_t frame[8];
        // Random background bits make any stray write outside the signal visible in the comparison
        // at the end.
        uint64_t background = rng();
        std::memcpy(frame, &background, 8);
        uint8_t before[8];
        std::memcpy(before, frame, 8);
        // A length of 64 needs its own mask, because shifting a 64-bit value by 64 is undefined.
        const uint64_t mask = len == 64 ? ~uint64_t{0} : (uint64_t{1} << len) - 1;
        const uint64_t value = rng() & mask;
        InsertSignalRaw(frame, 8, l, value);
        ASSERT_EQ(ExtractSignalRaw(frame, 8, l), value) << order << " " << start << "|" << len;
        // The same bits eight bytes further on in a long frame take the bit-by-bit path.
        uint8_t wide[16] = {};
        // The 8 bytes are copied to offset 8 of a 16-byte frame, and the start bit is moved on by
        // 64 to match.
        std::memcpy(wide + 8, frame, 8);
        ASSERT_EQ(ExtractSignalRaw(wide, 16, DxSignalLayout{start + 64, len, order, BitValueUnsigned}),
                  value);
        // Positions come most significant first: each one is shifted in from the right, so the
        // first position ends up as the top bit, and the result must equal the inserted value.
        const std::vector<int> positions = SignalBitPositions(l);
        uint64_t fromPositions = 0;
        for (int pos : positions)
          fromPositions = (fromPositions << 1) | ((frame[pos / 8] >> (pos % 8)) & 1u);
        ASSERT_EQ(fromPositions, value);
        // Every bit not listed among the positions must be as it was before the insert.
        for (int bit = 0; bit < 64; ++bit) {
          if (std::find(positions.begin(), positions.end(), bit) != positions.end()) continue;
          ASSERT_EQ((frame[bit / 8] >> (bit % 8)) & 1, (before[bit / 8] >> (bit % 8)) & 1);
        }
      }
}

TEST(DbcSignal, RefusesLayoutsOutsideTheFrame) {
  const struct {
    DxSignalLayout Layout;
    int Bytes;
    const char *Reason;
  } cases[] = {
      {{60, 8, BitOrderIntel, BitValueUnsigned}, 8, "reaches byte 8"},
      {{7, 16, BitOrderMotorola, BitValueUnsigned}, 1, "reaches byte 1"},
      {{0, 65, BitOrderIntel, BitValueUnsigned}, 8, "outside 1..64"},
      {{0, 0, BitOrderIntel, BitValueUnsigned}, 8, "outside 1..64"},
      {{0, 16, BitOrderIntel, BitValueFloat}, 8, "32 bits"},
      {{-1, 8, BitOrderIntel, BitValueUnsigned}, 8, "start bit"},
  };
  for (const auto &c : cases)
    EXPECT_NE(CheckSignalLayout(c.Layout, c.Bytes).find(c.Reason), std::string::npos) << c.Reason;
  // These layouts end exactly at the frame's end and must pass: Intel bits 56..63, and Motorola 64
  // bits from bit 7 filling all 8 bytes.
  EXPECT_EQ(CheckSignalLayout({56, 8, BitOrderIntel, BitValueUnsigned}, 8), "");
  EXPECT_EQ(CheckSignalLayout({7, 64, BitOrderMotorola, BitValueUnsigned}, 8), "");
}

TEST(DbcSignal, ValueToRawRoundsAndChecksTheRange) {
  const DxSignalLayout u8{0, 8, BitOrderIntel, BitValueUnsigned};
  const DxSignalLayout s12{0, 12, BitOrderIntel, BitValueSigned};
  uint64_t raw = 0;
  std::string error;
  // 12.26 / 0.1 = 122.6, which rounds to 123.
  EXPECT_TRUE(SignalValueToRaw(12.26, u8, 0.1, 0, raw, &error));
  EXPECT_EQ(raw, 123u);
  // -100.5 / 0.5 = -201, and in 12 bits that is 4096 - 201 = 3895 = 0xF37.
  EXPECT_TRUE(SignalValueToRaw(-100.5, s12, 0.5, 0, raw, &error));
  EXPECT_EQ(raw, 0xF37u); // -201 in 12 bits
  // 25.6 / 0.1 = 256, which needs nine bits. -0.6 rounds to -1, which no unsigned signal holds. A
  // factor of 0 is refused.
  EXPECT_FALSE(SignalValueToRaw(25.6, u8, 0.1, 0, raw, &error));
  EXPECT_NE(error.find("does not fit 8 bits"), std::string::npos) << error;
  EXPECT_FALSE(SignalValueToRaw(-0.6, u8, 1, 0, raw, &error));
  EXPECT_FALSE(SignalValueToRaw(1, u8, 0, 0, raw, &error));
  // A value near the top of the unsigned 64-bit range must convert exactly and not overflow.
  EXPECT_TRUE(
      SignalValueToRaw(18446744073709549568.0, {0, 64, BitOrderIntel, BitValueUnsigned}, 1, 0, raw, &error));
  EXPECT_EQ(raw, 18446744073709549568u);
}

// ---------------------------------------------------------------------------------------------
// Reader and writer

TEST(DbcFile, ReadsMessagesSignalsAndWhatItSkips) {
  const DDbcDatabase db = LoadFixture();
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(db.Errors.empty()) << IssueText(db.Errors.front());
  EXPECT_TRUE(db.Warnings.empty()) << IssueText(db.Warnings.front());
  ASSERT_EQ(db.Messages.size(), 6u);
  const DDbcMessage *status = db.FindByFrameId(0x123);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->Name, "DriveStatus");
  EXPECT_EQ(status->Sender, "Drive");
  ASSERT_EQ(status->Signals.size(), 7u);
  // Speed is the third signal of DriveStatus: signed, 12 bits from bit 4, factor 0.5, offset -100.
  const DDbcSignal &speed = status->Signals[2];
  EXPECT_EQ(speed.Name, "Speed");
  EXPECT_EQ(speed.Layout.StartBit, 4);
  EXPECT_EQ(speed.Layout.Length, 12);
  EXPECT_EQ(speed.Layout.ValueType, BitValueSigned);
  EXPECT_EQ(speed.Factor, 0.5);
  EXPECT_EQ(speed.Offset, -100);
  EXPECT_EQ(speed.Min, -1124);
  EXPECT_EQ(speed.Unit, "rpm");
  EXPECT_EQ(status->Signals[3].Layout.Order, BitOrderMotorola);
  EXPECT_EQ(status->Signals[1].Values,
            (std::vector<DxValueText>{{0, "Off"}, {1, "Standby"}, {2, "Run"}, {7, "Error"}}));
  // An extended message is looked up with CanIdExtendedFlag or-ed into its id.
  const DDbcMessage *power = db.FindByFrameId(0x18FF0001 | CanIdExtendedFlag);
  ASSERT_NE(power, nullptr);
  EXPECT_TRUE(power->Extended);
  EXPECT_EQ(db.FindByFrameId(0x18FF0001), nullptr); // the 11/29-bit flag is part of the key
  const DDbcMessage *diag = db.FindByName("Diagnosis");
  ASSERT_NE(diag, nullptr);
  EXPECT_EQ(diag->Signals[0].MuxRole, MuxSelector);
  EXPECT_EQ(diag->Signals[2].MuxRole, MuxSelected);
  EXPECT_EQ(diag->Signals[2].MuxValue, 1);
  EXPECT_EQ(db.FindByName("Setpoint")->Signals[1].Layout.ValueType, BitValueFloat);
  // Comments, attributes and other statements are counted rather than read.
  EXPECT_EQ(db.SkippedComments, 3);
  EXPECT_EQ(db.SkippedAttributes, 3);
  EXPECT_EQ(db.SkippedOther, 3); // BS_, BU_, SIG_GROUP_
}

// Lines and columns are 1-based: in "BO_ x" the x is the fifth character, so the column is 5.
TEST(DbcFile, ReportsSyntaxErrorsWithPositionAndReadsOn) {
  const struct {
    const char *Text;
    int Line;
    int Column;
    const char *What;
  } cases[] = {
      {"BO_ 100 A: 8 X\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" X\n SG_ T : 8|8@2+ (1,0) [0|1] \"\" X\n", 3, 14,
       "byte order"},
      {"BO_ 100 A: 8 X\n SG_ S : 0|8@1+ (1;0) [0|255] \"\" X\n", 2, 19, "expected \",\""},
      {"BO_ x A: 8 X\n", 1, 5, "message identifier"},
      {"BO_ 100 A 8 X\n", 1, 11, "expected \":\""},
      {"BO_ 100 A: 8 X\n SG_ S M2 : 0|8@1+ (1,0) [0|255] \"\" X\n", 2, 8, "multiplexer indicator"},
      {"VAL_ 100 S 1 \"a\" 2 ;\n", 1, 20, "value's text"},
      {"CM_ \"never ends;\n", 1, 5, "string does not end"},
      {" SG_ S : 0|8@1+ (1,0) [0|255] \"\" X\n", 1, 2, "outside a message"},
  };
  for (const auto &c : cases) {
    const DDbcDatabase db = ParseDbc(c.Text);
    ASSERT_FALSE(db.Errors.empty()) << c.Text;
    const DDbcIssue &e = db.Errors.front();
    EXPECT_EQ(e.Line, c.Line) << c.Text << IssueText(e);
    EXPECT_EQ(e.Column, c.Column) << c.Text << IssueText(e);
    EXPECT_NE(e.Text.find(c.What), std::string::npos) << IssueText(e);
  }
  // Reading goes on after the bad statement: the good signal and the next message are there.
  const DDbcDatabase db =
      ParseDbc(cases[0].Text + std::string("BO_ 200 B: 2 X\n SG_ U : 0|16@1+ (1,0) [0|0] \"\" X\n"));
  ASSERT_EQ(db.Messages.size(), 2u);
  EXPECT_EQ(db.Messages[0].Signals.size(), 1u);
  EXPECT_EQ(db.Messages[1].Signals.size(), 1u);
}

TEST(DbcFile, LeavesOutWhatItCannotUseByName) {
  // Identifiers outside their range, the pseudo-message, signals that do not fit, a repeated
  // signal name and a repeated message id are all dropped with a warning. None of this counts as
  // an error.
  const DDbcDatabase db = ParseDbc(R"(BO_ 2048 Big11: 8 X
 SG_ A : 0|8@1+ (1,0) [0|0] "" X
BO_ 3758096384 Big29: 8 X
BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX
 SG_ Lost : 0|8@1+ (1,0) [0|0] "" X
BO_ 100 Good: 2 X
 SG_ Wide : 0|72@1+ (1,0) [0|0] "" X
 SG_ Out : 8|16@1+ (1,0) [0|0] "" X
 SG_ Twice : 0|8@1+ (1,0) [0|0] "" X
 SG_ Twice : 8|8@1+ (1,0) [0|0] "" X
BO_ 100 Again: 1 X
FOO_ whatever 1 2 3 ;
SG_MUL_VAL_ 100 A B 1-1;
)");
  EXPECT_TRUE(db.Errors.empty()) << IssueText(db.Errors.front());
  ASSERT_EQ(db.Messages.size(), 1u);
  EXPECT_EQ(db.Messages[0].Name, "Good");
  ASSERT_EQ(db.Messages[0].Signals.size(), 1u);
  std::string all;
  for (const DDbcIssue &w : db.Warnings)
    all += IssueText(w) + "\n";
  for (const char *expected :
       {"Big11: identifier 2048 is outside the 11-bit range",
        "Big29: identifier 3758096384 is outside the 29-bit", "Good.Wide: the length 72 is outside 1..64",
        "Good.Out: the signal reaches byte 2", "Good.Twice: the name is used twice",
        "Again: identifier 100 is used by an earlier message", "extended multiplexing"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
  // The pseudo-message and its signal are dropped without a warning that names the signal.
  EXPECT_EQ(all.find("Lost"), std::string::npos) << all;
  // Only the unknown keyword and the pseudo-message are counted as skipped. SG_MUL_VAL_ gives a
  // warning instead.
  EXPECT_EQ(db.SkippedOther, 2); // the unknown keyword and the pseudo-message
}

TEST(DbcFile, WrittenDatabaseReadsBackTheSame) {
  DDbcDatabase db = LoadFixture();
  // A unit containing quotes and a backslash checks that the writer escapes what the reader
  // unescapes.
  db.Messages[0].Signals[0].Unit = "say \"hi\" \\";
  const DDbcDatabase again = ParseDbc(WriteDbc(db));
  EXPECT_TRUE(again.Errors.empty());
  EXPECT_TRUE(again.Warnings.empty());
  ASSERT_EQ(again.Messages.size(), db.Messages.size());
  for (size_t i = 0; i < db.Messages.size(); ++i) {
    const DDbcMessage &a = db.Messages[i];
    const DDbcMessage &b = again.Messages[i];
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.FrameId(), b.FrameId());
    EXPECT_EQ(a.Length, b.Length);
    ASSERT_EQ(a.Signals.size(), b.Signals.size());
    for (size_t k = 0; k < a.Signals.size(); ++k) {
      const DDbcSignal &s = a.Signals[k];
      const DDbcSignal &t = b.Signals[k];
      EXPECT_EQ(s.Name, t.Name);
      // Fields are compared as tuples, so a failure shows all four layout values at once.
      EXPECT_EQ(std::tie(s.Layout.StartBit, s.Layout.Length, s.Layout.Order, s.Layout.ValueType),
                std::tie(t.Layout.StartBit, t.Layout.Length, t.Layout.Order, t.Layout.ValueType));
      EXPECT_EQ(std::tie(s.Factor, s.Offset, s.Min, s.Max, s.Unit),
                std::tie(t.Factor, t.Offset, t.Min, t.Max, t.Unit));
      EXPECT_EQ(std::tie(s.MuxRole, s.MuxValue), std::tie(t.MuxRole, t.MuxValue));
      EXPECT_EQ(s.Values, t.Values);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The monitor: import, decoding, data file, export

// Frames for the fixture, as "<id hex> <ext> <data hex>".
const char *const Frames[] = {
    "123 0 ffffffffffffffff",
    "123 0 0000000000000000",
    "123 0 a5c3123456789abc",
    "123 0 5a3c80017f00ff7f",
    "18ff0001 1 0102030405060708",
    "18ff0001 1 ffffffffffffffff",
    "18ff0002 1 80000001fffffe81",
    "18ff0002 1 7fffffff00000000",
    "500 0 0055aa0000123400",
    "500 0 0155aa00112233ff",
    "500 0 02ffee0000000000",
    "500 0 0311111111111111",
    "600 0 feffffff0000c0bf",
    "600 0 010000000000803f",
    "701 0 05",
    "701 0 7f",
};

// One frame from the table: the id, with the extended flag set when needed, and its data bytes.
struct DFrame {
  uint32_t FrameId;
  std::vector<uint8_t> Data;
};

// An ext field of "1" sets CanIdExtendedFlag on the id, so extended messages are found under the
// same key the reader uses.
DFrame ParseFrame(const std::string &line) {
  std::istringstream s(line);
  std::string id, ext, data;
  s >> id >> ext >> data;
  uint32_t frameId = static_cast<uint32_t>(std::stoul(id, nullptr, 16));
  if (ext == "1") frameId |= CanIdExtendedFlag;
  return {frameId, Bytes(data.c_str())};
}

using DFrameLines = std::vector<std::string>;
// The fixture frames as lines, shared by MonitorValues and the canmatrix peer.
const DFrameLines FixtureFrames(std::begin(Frames), std::end(Frames));

// "<frame> <signal>" -> value as the monitor decodes the imported objects.
std::map<std::string, double> MonitorValues(const DDbcDatabase &db,
                                            const DFrameLines &frames = FixtureFrames) {
  DDbcImportSummary summary;
  // Imports every message with default options, giving one object per message in the monitor's
  // matching list.
  DCanObjList list = DbcToObjects(db, {}, summary);
  std::map<std::string, double> out;
  for (size_t n = 0; n < frames.size(); ++n) {
    const DFrame f = ParseFrame(frames[n]);
    // The frame handed to matching carries no data, so only its id decides the object. Every
    // fixture frame must find one.
    const int i = MatchReceivedFrame(list, ICanRxObj_t{0xFFFF, f.FrameId, 0, 8, 0, {}});
    EXPECT_GE(i, 0) << frames[n];
    if (i < 0) continue;
    DCanObj &obj = list[static_cast<size_t>(i)];
    obj.LastFrame.Id = f.FrameId;
    // The matched object's last frame gets the data bytes, padded with zeros to 8, before its
    // variables decode.
    std::memset(obj.LastFrame.Data, 0, 8);
    std::memcpy(obj.LastFrame.Data, f.Data.data(), f.Data.size());
    // Only variables whose decode succeeds are recorded, so a multiplexed signal its selector does
    // not choose leaves no key. The key is "<frame index> <signal name>".
    for (DCanVar &v : obj.Variables)
      if (DecodeRxVariable(v, obj)) out[std::to_string(n) + " " + v.Name] = v.Value;
  }
  return out;
}

// Runs the interpreter with an import of canmatrix. An exit status of 0 means the module is
// installed.
bool CanmatrixInstalled() {
  return std::system("/usr/bin/python3 -c 'import canmatrix' >/dev/null 2>&1") == 0;
}

// "<frame> <signal>" -> value as canmatrix decodes the frames with the DBC file.
bool CanmatrixValues(const std::string &dbc, const DFrameLines &frames, std::map<std::string, double> &out) {
  // The frames are written to a file in a temporary directory for the peer script to read, and the
  // script's error output is discarded.
  TempDir dir;
  std::string lines;
  for (const std::string &f : frames)
    lines += f + "\n";
  WriteText(dir.File("frames.txt"), lines);
  const std::string cmd = "/usr/bin/python3 " + std::string(VEXO_SOURCE_DIR) +
                          "/tests/can/canmatrix_peer.py " + dbc + " " + dir.File("frames.txt") +
                          " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) {
    // canmatrix prints what it could not read to the same stream: only value lines count.
    std::istringstream s(buf);
    int n = 0;
    std::string name;
    double value = 0;
    // Only lines that parse as a frame index, a name and a number become values.
    if (s >> n >> name >> value) out[std::to_string(n) + " " + name] = value;
  }
  // A non-zero exit of the script fails the comparison even if some values were read.
  return pclose(p) == 0;
}

TEST(DbcMonitor, DecodesImportedObjectsAsCanmatrixDoes) {
  const DDbcDatabase db = LoadFixture();
  const std::map<std::string, double> monitor = MonitorValues(db);
  // The script decoder gives the same values (one implementation).
  std::map<std::string, double> scripts;
  // The script decoder must give exactly the monitor's map, key for key and value for value.
  for (size_t n = 0; n < std::size(Frames); ++n) {
    const DFrame f = ParseFrame(Frames[n]);
    for (const DDbcValue &v : DecodeMessage(*db.FindByFrameId(f.FrameId), f.Data.data(), f.Data.size()))
      scripts[std::to_string(n) + " " + v.Signal->Name] = v.Value;
  }
  EXPECT_EQ(monitor, scripts);
  // Spot checks by hand: the multiplexer chooses, Motorola and signed signals read as drawn.
  EXPECT_EQ(monitor.at("8 Voltage"), 0xAA55 * 0.01);
  EXPECT_EQ(monitor.count("8 Serial"), 0u);
  EXPECT_EQ(monitor.at("10 ErrorCode"), 0xFFEE);
  EXPECT_EQ(monitor.count("11 Voltage") + monitor.count("11 Serial") + monitor.count("11 ErrorCode"), 0u);
  // In frame 0 all bits are set, so the signed 12-bit Speed is -1, and -1 * 0.5 - 100 = -100.5.
  EXPECT_EQ(monitor.at("0 Speed"), -100.5);
  EXPECT_EQ(monitor.at("13 Ramp"), 1.0);

  if (!CanmatrixInstalled())
    GTEST_SKIP() << "/usr/bin/python3 cannot import canmatrix (python3-canmatrix is not installed)";
  std::map<std::string, double> reference;
  ASSERT_TRUE(CanmatrixValues(Fixture, FixtureFrames, reference));
  // Both decoders must give the same set of keys. Values may differ only by a relative 1e-12.
  ASSERT_EQ(reference.size(), monitor.size());
  for (const auto &[key, value] : reference) {
    ASSERT_EQ(monitor.count(key), 1u) << key;
    EXPECT_NEAR(monitor.at(key), value, std::fabs(value) * 1e-12) << key;
  }
}

// Extended multiplexing: what one multiplexer value describes is kept, the rest is left out by name,
// and what is kept decodes as canmatrix decodes it.
TEST(DbcMonitor, ExtendedMultiplexingKeepsWhatDecodesRight) {
  const char *const text = R"(VERSION ""
BO_ 400 Nested: 8 X
 SG_ Top M : 0|8@1+ (1,0) [0|0] "" X
 SG_ Sub m1M : 8|8@1+ (1,0) [0|0] "" X
 SG_ A m0 : 16|8@1+ (1,0) [0|0] "" X
 SG_ B m2 : 16|16@1+ (1,0) [0|0] "" X
 SG_ C m3 : 24|8@1+ (1,0) [0|0] "" X
 SG_ D m4 : 32|8@1+ (1,0) [0|0] "" X
 SG_ Plain : 56|8@1+ (0.5,0) [0|0] "" X
BO_ 401 Ranges: 8 X
 SG_ Sel M : 0|4@1+ (1,0) [0|0] "" X
 SG_ One m1 : 8|8@1+ (1,0) [0|0] "" X
 SG_ Few m2 : 8|8@1+ (1,0) [0|0] "" X
SG_MUL_VAL_ 400 Sub Top 1-1;
SG_MUL_VAL_ 400 A Top 0-0;
SG_MUL_VAL_ 400 B Sub 2-2;
SG_MUL_VAL_ 400 C Top 3-5;
SG_MUL_VAL_ 401 One Sel 1-1;
SG_MUL_VAL_ 401 Few Sel 2-3, 5 - 5;
SG_MUL_VAL_ 401 Nope Sel 1-1;
)";
  // The nested multiplexing gives warnings, but it must not give errors.
  const DDbcDatabase db = ParseDbc(text);
  ASSERT_TRUE(db.Errors.empty()) << IssueText(db.Errors.front());
  std::string notes;
  for (const DDbcIssue &w : db.Warnings)
    notes += IssueText(w) + "\n";
  for (const char *expected :
       {"Nested.Sub: a multiplexer inside multiplexing", "Nested.B: multiplexed by Sub, which is not",
        "Nested.C: present for the values 3-5 of Top", "Nested.D: multiplexed in a message with nested",
        "Ranges.Few: present for the values 2-3, 5-5 of Sel", "unknown signal Nope of message 401"})
    EXPECT_NE(notes.find(expected), std::string::npos) << expected << "\n" << notes;
  // The signals that the warnings above report as left out.
  const std::set<std::string> leftOut = {"B", "C", "D", "Few"};

  // Frame 0: Top is 0, so A is byte 2 (0x11). Frame 1: Top is 1 and Sub is 2. Frame 2: Top is 4,
  // and C and D are left out, so only Top and Plain remain. Frame 3 selects One (7). Frame 4: Sel
  // is 3, which only Few covers, so only Sel remains.
  const DFrameLines frames = {"190 0 0005112233445566", "190 0 0102aabbccddeeff", "190 0 0400112233445566",
                              "191 0 0107000000000000", "191 0 0307000000000000"};
  const std::map<std::string, double> monitor = MonitorValues(db, frames);
  const std::map<std::string, double> byHand = {{"0 Top", 0},
                                                {"0 A", 0x11},
                                                {"0 Plain", 0x66 * 0.5},
                                                {"1 Top", 1},
                                                {"1 Sub", 2},
                                                {"1 Plain", 0xff * 0.5},
                                                {"2 Top", 4},
                                                {"2 Plain", 0x66 * 0.5},
                                                {"3 Sel", 1},
                                                {"3 One", 7},
                                                {"4 Sel", 3}};
  EXPECT_EQ(monitor, byHand);

  if (!CanmatrixInstalled())
    GTEST_SKIP() << "/usr/bin/python3 cannot import canmatrix (python3-canmatrix is not installed)";
  TempDir dir;
  WriteText(dir.File("nested.dbc"), text);
  std::map<std::string, double> reference;
  ASSERT_TRUE(CanmatrixValues(dir.File("nested.dbc"), frames, reference));
  // Every value canmatrix gives is the monitor's, unless its signal was reported as left out.
  for (const auto &[key, value] : reference) {
    // The signal name is the part of the key after the frame index.
    if (leftOut.count(key.substr(key.find(' ') + 1)) != 0) {
      EXPECT_EQ(monitor.count(key), 0u) << key;
      continue;
    }
    ASSERT_EQ(monitor.count(key), 1u) << key;
    EXPECT_EQ(monitor.at(key), value) << key;
  }
  // canmatrix gives three more values: B in frame 1, C in frame 2 and Few in frame 4.
  EXPECT_EQ(reference.size(), monitor.size() + 3); // B, C and Few appear in the frames
}

TEST(DbcMonitor, RxLogShowsValueTextsAndUnits) {
  const DDbcDatabase db = LoadFixture();
  DDbcImportSummary summary;
  DCanObjList list = DbcToObjects(db, {}, summary);
  DCanObj &status = list[0];
  DCanRxLogRows log(DCanLogKind::Variables);
  log.SetObjectList(&list);
  log.SetVisible(true);
  status.LastFrame.Id = status.CobId;
  // Only byte 0 differs between the two frames. Speed stays at raw 0 in both.
  const std::vector<uint8_t> d = Bytes("0b00000000000000"); // Mode 5 (no text), then Mode 2 "Run"
  std::memcpy(status.LastFrame.Data, d.data(), 8);
  log.LogObject(status);
  status.LastFrame.Data[0] = 0x05;
  log.LogObject(status);
  // Rows are read only after EndBatch.
  log.EndBatch();
  EXPECT_EQ(log.Row(status.Variables[1].LogRow).Cells[0], "Run");
  // A raw 0 gives 0 * 0.5 - 100 = -100 for Speed, shown with its unit.
  EXPECT_EQ(log.Row(status.Variables[2].LogRow).Cells[0], "-100.0 rpm");
}

// The variable list's latest values of the watched object: every frame counts, so a multiplexed
// signal keeps the value of the last frame that carried it; a filtered value or an inactive variable
// is not taken; the wrapped variable log hears every frame.
TEST(DbcMonitor, LatestValuesFollowEveryFrameOfTheWatchedObject) {
  const DDbcDatabase db = LoadFixture();
  DDbcImportSummary summary;
  DCanObjList list = DbcToObjects(db, {}, summary);
  DCanRxLogRows log(DCanLogKind::Variables);
  log.SetVisible(true);
  DCanVarValues values;
  // The log is chained after the values collector, so it sees every frame passed to LogObject.
  values.SetNext(&log);
  values.SetObjectList(&list);
  int changed = 0;
  std::vector<int> changedRows;
  // Changed is called once per batch with the rows whose value changed.
  values.Changed = [&](const std::vector<int> &rows) {
    ++changed;
    changedRows = rows;
  };
  // Each frame is zero-padded to 8 bytes and given the object's own id before it goes through the
  // collector.
  const auto apply = [&](DCanObj &obj, const char *hex) {
    const std::vector<uint8_t> d = Bytes(hex);
    std::memset(obj.LastFrame.Data, 0, 8);
    std::memcpy(obj.LastFrame.Data, d.data(), d.size());
    obj.LastFrame.Id = obj.CobId;
    obj.RxValid = true;
    values.LogObject(obj);
  };
  DCanObj &diag = list[3]; // Page (multiplexer), Voltage m0, Serial m1, ErrorCode m2, Uptime
  ASSERT_EQ(diag.Name, "Diagnosis");
  // Pages 0 and 1 fall outside 5..9, so Page is never taken.
  diag.Variables[0].FiltrActive = true; // Page: the filter lets 5..9 through
  diag.Variables[0].FiltrMin = 5;
  diag.Variables[0].FiltrMax = 9;
  diag.Variables[4].Active = 0;
  // The argument is the object's index in the list.
  values.Watch(3);
  EXPECT_EQ(values.Value(1), nullptr);

  apply(diag, "0055aa0000123400");    // page 0: Voltage
  apply(diag, "0155aa00112233ff");    // page 1: Serial
  apply(list[0], "ffffffffffffffff"); // not watched
  values.EndBatch();
  EXPECT_EQ(changed, 1);
  // Only Voltage (row 1) and Serial (row 2) changed. The frame of the unwatched object adds no
  // rows here.
  EXPECT_EQ(changedRows, (std::vector<int>{1, 2}));
  // Page is filtered, Uptime is inactive and ErrorCode never arrived, so the watched object gives
  // two log rows.
  EXPECT_EQ(log.RowCount(), 2 + 7);    // Voltage and Serial, and the other object's seven signals
  EXPECT_EQ(values.Value(0), nullptr); // filtered
  ASSERT_NE(values.Value(1), nullptr);
  EXPECT_EQ(values.Value(1)->Value, 0xAA55 * 0.01);
  ASSERT_NE(values.Value(2), nullptr);
  // Serial is bytes 1..4 of page 1, that is 55 AA 00 11, which read little-endian give 0x1100AA55.
  EXPECT_EQ(values.Value(2)->Raw, 0x1100AA55);
  EXPECT_EQ(values.Value(3), nullptr); // no frame of page 2
  EXPECT_EQ(values.Value(4), nullptr); // inactive

  apply(diag, "0155aa00112233ff"); // the same values again: nothing to repaint
  values.EndBatch();
  EXPECT_EQ(changed, 1);

  // Watching an object starts from its last frame.
  values.Watch(0);
  ASSERT_NE(values.Value(0), nullptr);
  EXPECT_EQ(values.Value(0)->Value, 1.0);
  values.Watch(3);
  EXPECT_EQ(values.Value(1), nullptr);
  EXPECT_NE(values.Value(2), nullptr);
}

TEST(DbcMonitor, ImportSummaryAndPickedMessages) {
  DDbcDatabase db = ParseDbc(R"(BO_ 100 Long: 16 X
 SG_ Near : 0|8@1+ (1,0) [0|0] "" X
 SG_ Far : 64|8@1+ (1,0) [0|0] "" X
BO_ 101 Other: 8 X
CM_ BO_ 100 "c";
BA_ "x" BO_ 100 1;
)");
  DDbcImportSummary summary;
  // The picks select only the first message. Long's 16 bytes are cut to an 8-byte object, and Far,
  // at bit 64, is dropped with a note.
  DCanObjList list = DbcToObjects(db, {true, false}, summary);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Dlen, 8);
  EXPECT_EQ(list[0].Variables.size(), 1u);
  EXPECT_EQ(summary.Messages, 1);
  EXPECT_EQ(summary.Signals, 1);
  EXPECT_EQ(summary.SkippedComments, 1);
  EXPECT_EQ(summary.SkippedAttributes, 1);
  ASSERT_EQ(summary.Notes.size(), 2u);
  EXPECT_NE(summary.Notes[1].find("Long.Far"), std::string::npos);
}

TEST(DbcMonitor, DataFileKeepsBitLevelVariables) {
  const DDbcDatabase db = LoadFixture();
  DDbcImportSummary summary;
  DCanObjList list = DbcToObjects(db, {}, summary);
  // A multiplexer value above 32 bits and a value text with spaces at both ends must survive
  // writing and reading the data file.
  list[3].Variables[2].MuxValue = 0x1234567890LL; // beyond 32 bits
  list[0].Variables[1].ValueTable.push_back({-3, " padded text "});
  const std::string text = DProjData::ObjectsToText(list);
  DCanObjList back;
  DProjData::ObjectsFromText(text, back);
  // Writing what was read back must give the same text again.
  EXPECT_EQ(DProjData::ObjectsToText(back), text);
  ASSERT_EQ(back.size(), list.size());
  const DCanVar &mode = back[0].Variables[1];
  EXPECT_EQ(mode.ValueTable, list[0].Variables[1].ValueTable);
  EXPECT_EQ(back[3].Variables[2].MuxValue, 0x1234567890LL);
  EXPECT_EQ(back[0].Variables[3].BitOrder, BitOrderMotorola);
  EXPECT_EQ(back[4].Variables[1].BitValueType, BitValueFloat);

  // A list without bit-level variables writes none of the new keys.
  DCanObjList plain(1);
  plain[0].Variables.resize(1);
  const std::string plainText = DProjData::ObjectsToText(plain);
  for (const char *key : {"Bit", "Mux", "ValueTable"})
    EXPECT_EQ(plainText.find(key), std::string::npos) << key;
}

TEST(DbcMonitor, ExportImportsBackToTheSameObjects) {
  const DDbcDatabase db = LoadFixture();
  DDbcImportSummary in;
  DCanObjList list = DbcToObjects(db, {}, in);
  DDbcExportSummary out;
  // Objects go to a DBC database, to text and back through the reader. Nothing may be noted as
  // lost, and the re-imported objects must write the same data file text.
  const DDbcDatabase written = ParseDbc(WriteDbc(ObjectsToDbc(list, out)));
  EXPECT_TRUE(out.Notes.empty());
  DDbcImportSummary again;
  DCanObjList back = DbcToObjects(written, {}, again);
  EXPECT_EQ(DProjData::ObjectsToText(back), DProjData::ObjectsToText(list));

  // Byte-mapped variables become signals over their bytes; what has no DBC form is named.
  DCanObjList plain(2);
  plain[0].Name = "Pump motor";
  plain[0].CobId = 0x181;
  plain[0].Dlen = 8;
  DCanVar be;
  be.Name = "Pressure";
  be.Type = CanTypeInt16;
  // An int16 mapped with Lsb 3 and Msb 2 is big-endian over bytes 2..3, so its signal is Motorola
  // from bit 23 (byte 2's top bit), 16 bits, signed.
  be.MapLsb = 3;
  be.MapMsb = 2;
  DCanVar text;
  text.Name = "Label";
  text.Type = CanTypeString;
  plain[0].Variables = {be, text};
  plain[1].Range = true;
  plain[1].Name = "Range";
  DDbcExportSummary notes;
  const DDbcDatabase fromPlain = ObjectsToDbc(plain, notes);
  ASSERT_EQ(fromPlain.Messages.size(), 1u);
  EXPECT_EQ(fromPlain.Messages[0].Name, "Pump_motor");
  const DDbcSignal &s = fromPlain.Messages[0].Signals.at(0);
  EXPECT_EQ(std::tie(s.Layout.StartBit, s.Layout.Length, s.Layout.Order, s.Layout.ValueType),
            std::make_tuple(23, 16, int32_t{BitOrderMotorola}, int32_t{BitValueSigned}));
  // Three notes name what has no DBC form here, such as the string variable and the range object.
  ASSERT_EQ(notes.Notes.size(), 3u);
  DCanObj rx = plain[0];
  // Bytes 2..3 are FF 38, which is -200 as a big-endian int16. Decoding the exported signal with
  // factor 1 and offset 0 must give the same value as the byte mapping.
  rx.LastFrame.Data[2] = 0xFF;
  rx.LastFrame.Data[3] = 0x38;
  DCanVar byteVar = be;
  DecodeRxVariable(byteVar, rx);
  const std::vector<uint8_t> d(rx.LastFrame.Data, rx.LastFrame.Data + 8);
  EXPECT_EQ(DecodeSignal(d.data(), 8, s.Layout, 1, 0), byteVar.Value);
}

} // namespace
