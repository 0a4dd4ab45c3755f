// The trace table: rows of every format through the block cache while and after indexing, filter,
// find and go-to-time in the view's numbering, cell texts, the monitor's RX-object log, bad input.

#include "support/Trace_test_util.h"
#include "trace/Trace_table.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace vexo_test;

namespace {

// Opens and indexes to the end.
void OpenIndexed(DTraceTable &table, const std::string &path) {
  // Open starts indexing in the background, Wait blocks until the job ends, and Poll then reports
  // it. The finished job must be Index with result 0. An ASSERT here returns only from this
  // helper.
  ASSERT_EQ(table.Open(path), 0) << table.Error();
  table.Wait();
  DxTraceTableEvent ev = table.Poll();
  ASSERT_EQ(ev.Finished, DxTraceJob::Index);
  ASSERT_EQ(ev.Result, 0) << table.Error();
}

// Starts a find after the given view row and returns the row from the finished event. NotFound
// comes back the same way.
uint64_t RunFind(DTraceTable &table, uint64_t after, const DxTraceFilter &what) {
  EXPECT_EQ(table.StartFind(after, what), 0);
  table.Wait();
  DxTraceTableEvent ev = table.Poll();
  EXPECT_EQ(ev.Finished, DxTraceJob::Find);
  return ev.FoundRow;
}

// Parameterized by extension, so each check runs for all four formats.
class TraceTable : public ::testing::TestWithParam<std::string> {};

TEST_P(TraceTable, RowsFilterFindAndTimeInViewNumbering) {
  TempDir dir;
  const std::string path = dir.File("t." + GetParam());
  const std::vector<DxTraceFrame> frames = SampleFrames(5000, false);
  ASSERT_EQ(WriteTrace(path, frames), 0);
  DTraceTable table;
  OpenIndexed(table, path);
  ASSERT_EQ(table.RowCount(), frames.size());
  EXPECT_EQ(table.FirstTimeNs(), frames.front().TimeNs);
  // The sample frames use channels 1 to 3.
  EXPECT_EQ(table.ChannelsSeen(), (std::vector<uint16_t>{1, 2, 3}));

  // Random access across block edges, backwards too; then a block read twice is parsed once.
  DxTraceFrame f;
  // The rows jump forwards and backwards so that reads land in different blocks.
  for (uint64_t row : {4999u, 0u, 255u, 256u, 1234u, 3000u, 7u}) {
    ASSERT_TRUE(table.Frame(row, f)) << row;
    EXPECT_EQ(f, frames[row]) << row;
  }
  EXPECT_FALSE(table.Frame(5000, f));
  const uint64_t reads = table.BlockReads();
  // The count must grow by exactly 2. That holds only when 1536 is a multiple of BlockRows, so the
  // range covers two whole blocks and the second pass is served from the cache.
  for (uint64_t row = 1536; row < 1536 + 2 * DTraceTable::BlockRows; ++row)
    ASSERT_TRUE(table.Frame(row, f));
  for (uint64_t row = 1536; row < 1536 + 2 * DTraceTable::BlockRows; ++row)
    ASSERT_TRUE(table.Frame(row, f));
  EXPECT_EQ(table.BlockReads(), reads + 2);

  DxTraceFilter filter;
  filter.IdMask = 0x1FFF0000;
  filter.IdValue = 0x18FF0000;
  filter.Channel = 2;
  std::vector<uint64_t> expected;
  for (uint64_t i = 0; i < frames.size(); ++i)
    if (filter.Matches(frames[i])) expected.push_back(i);
  ASSERT_FALSE(expected.empty());
  // The filter job renumbers the view: RowCount becomes the number of matches, and view row r
  // shows file row expected[r]. RowsReset tells the view to reload.
  ASSERT_EQ(table.StartFilter(filter), 0);
  table.Wait();
  DxTraceTableEvent ev = table.Poll();
  EXPECT_EQ(ev.Finished, DxTraceJob::Filter);
  EXPECT_TRUE(ev.RowsReset);
  ASSERT_EQ(table.RowCount(), expected.size());
  for (uint64_t row : {uint64_t(0), uint64_t(expected.size() - 1), uint64_t(expected.size() / 2)}) {
    ASSERT_TRUE(table.Frame(row, f));
    EXPECT_EQ(f, frames[expected[row]]);
  }

  // Find within the selection: view rows, and nothing past the selection's last row.
  DxTraceFilter data;
  size_t probe = 3;
  while (frames[expected[probe]].Dlc < 2 || (frames[expected[probe]].Flags & TraceRemote))
    ++probe;
  char pattern[8];
  std::snprintf(pattern, sizeof pattern, "%02X ??", frames[expected[probe]].Data[0]);
  ASSERT_TRUE(data.SetDataPattern(pattern));
  // The expected row is the first view row after 2 that matches, which may come before probe.
  uint64_t first = 3;
  while (!data.Matches(frames[expected[first]]))
    ++first;
  EXPECT_EQ(RunFind(table, 2, data), first);
  // Starting at the last view row leaves nothing to find.
  EXPECT_EQ(RunFind(table, expected.size() - 1, data), DTraceTable::NotFound);
  // FindTime also answers in view numbering: one nanosecond before view row 5's time gives 5.
  EXPECT_EQ(table.FindTime(frames[expected[5]].TimeNs - 1), 5u);

  table.ClearFilter();
  ASSERT_EQ(table.RowCount(), frames.size());
  DxTraceFilter byId;
  byId.IdFrom = byId.IdTo = 0x1ABCDEF;
  uint64_t want = 0;
  // Expects the first file row past 100 that has id 0x1ABCDEF and the extended flag.
  while (frames[want].Id != 0x1ABCDEF || !(frames[want].Flags & TraceExtended) || want <= 100)
    ++want;
  EXPECT_EQ(RunFind(table, 100, byId), want);
  // NotFound as the start means the search begins at the top; the first match is file row 4.
  EXPECT_EQ(RunFind(table, DTraceTable::NotFound, byId), 4u);
  EXPECT_EQ(table.FindTime(frames[4321].TimeNs), 4321u);
  EXPECT_EQ(table.FindTime(frames.back().TimeNs + 1), DTraceTable::NotFound);
}

INSTANTIATE_TEST_SUITE_P(Formats, TraceTable, ::testing::Values("log", "asc", "trc", "blf"));

TEST(TraceTable, CellTexts) {
  TempDir dir;
  const std::string path = dir.File("c.log");
  // 2023-11-14 22:13:20.5 UTC; the channel names are the file's.
  WriteText(path, "(1700000000.500000) can0 123#11223344 R\n"
                  "(1700000001.250000) vcan7 1ABCDEF0#R T\n"
                  "(1700000001.250001) can0 20000080#0000000000000000\n");
  DTraceTable table;
  OpenIndexed(table, path);
  // Both standard 0x123 names are listed, joined with ", " in the order given. The extended entry
  // with the same number is not used for a standard frame.
  table.SetObjectNames(
      {{0x123, false, "Speed"}, {0x123, false, "Speed copy"}, {0x123, true, "Not this one"}});
  DxTraceFrame a, b, c;
  ASSERT_TRUE(table.Frame(0, a) && table.Frame(1, b) && table.Frame(2, c));
  struct Case {
    const DxTraceFrame &Frame;
    DxTraceColumn Column;
    const char *Text;
  };
  const Case cases[] = {
      {a, DxTraceColumn::Channel, "can0"},
      {b, DxTraceColumn::Channel, "vcan7"},
      {a, DxTraceColumn::Direction, "Rx"},
      {b, DxTraceColumn::Direction, "Tx"},
      {a, DxTraceColumn::Id, "123"},
      {b, DxTraceColumn::Id, "1ABCDEF0"},
      {a, DxTraceColumn::Flags, ""},
      {b, DxTraceColumn::Flags, "ext rtr"},
      {c, DxTraceColumn::Flags, "err"},
      {a, DxTraceColumn::Length, "4"},
      {a, DxTraceColumn::Data, "11 22 33 44"},
      {b, DxTraceColumn::Data, ""},
      {a, DxTraceColumn::Objects, "Speed, Speed copy"},
      {b, DxTraceColumn::Objects, ""},
  };
  for (const Case &k : cases)
    EXPECT_EQ(table.CellText(k.Frame, k.Column), k.Text) << int(k.Column);

  // TimeText gives HH:MM:SS.ffffff; only the part from the seconds on does not depend on the local
  // zone.
  EXPECT_EQ(table.TimeText(a.TimeNs).substr(5), ":20.500000"); // the hour and minute are local
  // Row 1 becomes the origin, 1700000001.25 s. The first frame is then 1700000000.5 −
  // 1700000001.25 = −0.75 s, and the third is one microsecond after row 1.
  ASSERT_TRUE(table.SetTimeOrigin(1));
  EXPECT_EQ(table.CellText(a, DxTraceColumn::Time), "-0.750000");
  EXPECT_EQ(table.CellText(c, DxTraceColumn::Time), "0.000001");

  // Go to time: seconds from the origin, or the clock time on the first frame's day.
  int64_t t = 0;
  // A comma is accepted as the decimal mark. The value counts seconds from the origin, so 0.000001
  // s finds row 2.
  ASSERT_TRUE(table.ParseTime("0,000001", t));
  EXPECT_EQ(table.FindTime(t), 2u);
  ASSERT_TRUE(table.ParseTime("-0.75", t));
  EXPECT_EQ(t, a.TimeNs);
  // In clock mode, a text from TimeText must parse back to the same nanosecond.
  table.RelativeTime = false;
  ASSERT_TRUE(table.ParseTime(table.TimeText(b.TimeNs), t));
  EXPECT_EQ(t, b.TimeNs);
  // Rejected: empty text, words, hour 25, a time without seconds, and a bad fraction.
  for (const char *bad : {"", "abc", "25:00:00", "12:00", "1:2:3.x"})
    EXPECT_FALSE(table.ParseTime(bad, t)) << bad;
}

TEST(TraceTable, MonitorObjectLog) {
  TempDir dir;
  const std::string path = dir.File("rx.lgo");
  // As the monitor saves it: name, Cob-ID, grouped microseconds, counter, data, each with a tab.
  WriteText(path, "Speed\t291 (123h)\t1.234,567\t1\t11 22 33 \t\r\n"
                  "\t536871203 (20000123h)\t2.000,000\t5\t\t\r\n"
                  "Broken id\t291 (124h)\t3.000,000\t1\t\t\r\n"
                  "Engine\t419430400 (19000000h)\t-12,345\t7\tFF \t\r\n"
                  "\r\n"
                  "Bad data\t1 (1h)\t3\t1\tZZ \t\r\n"
                  "Bad time\t1 (1h)\tnow\t1\t\t\r\n"
                  "Short\t1 (1h)\r\n"
                  "Last\t2047 (7FFh)\t999\t2\t01 02 03 04 05 06 07 08 \t\r\n");
  const TraceRead r = ReadTrace(path);
  ASSERT_EQ(r.OpenRc, 0);
  const std::vector<DxTraceFrame> want = {
      Frame(1234567000, 0x123, 0, {0x11, 0x22, 0x33}, 0),
      Frame(2000000000, 0x123, TraceExtended, {}, 0),
      Frame(-12345000, 0x19000000, TraceExtended, {0xFF}, 0),
      Frame(999000, 0x7FF, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 0),
  };
  EXPECT_EQ(r.Frames, want);
  EXPECT_EQ(r.SkipCount, 4u);
  // Skipped records are listed in file order with their reasons, separated by "; ".
  EXPECT_EQ(r.Summary,
            "4 records skipped: line 3: bad Cob-ID; line 6: bad hex in data; line 7: bad time stamp; "
            "line 8: wrong number of cells");

  // The table shows its times in seconds (they count from the monitor's start), channel "-".
  DTraceTable table;
  OpenIndexed(table, path);
  EXPECT_EQ(table.RowCount(), 4u);
  EXPECT_EQ(table.SkipCount(), 4u);
  DxTraceFrame f;
  ASSERT_TRUE(table.Frame(0, f));
  // Times show as seconds, here 1234567 µs as 1.234567, and channel 0 shows as "-".
  EXPECT_EQ(table.CellText(f, DxTraceColumn::Time), "1.234567");
  EXPECT_EQ(table.CellText(f, DxTraceColumn::Channel), "-");
}

TEST(TraceTable, BadInput) {
  TempDir dir;
  DTraceTable table;
  EXPECT_EQ(table.Open(dir.File("missing.log")), -1);
  EXPECT_FALSE(table.Error().empty());
  EXPECT_EQ(table.Open(dir.File("x.txt")), -1);
  // The error for an unknown extension lists .lgo among the accepted ones.
  EXPECT_NE(table.Error().find(".lgo"), std::string::npos);
  // Both opens failed, so there is nothing to filter.
  EXPECT_EQ(table.StartFilter({}), -1); // nothing open

  const std::string empty = dir.File("empty.log");
  WriteText(empty, "");
  // An empty file indexes to zero rows. Reads, time lookups and finds then give false or NotFound.
  OpenIndexed(table, empty);
  DxTraceFrame f;
  EXPECT_EQ(table.RowCount(), 0u);
  EXPECT_FALSE(table.Frame(0, f));
  EXPECT_EQ(table.FindTime(0), DTraceTable::NotFound);
  EXPECT_EQ(RunFind(table, DTraceTable::NotFound, {}), DTraceTable::NotFound);

  const std::string bad = dir.File("bad.log");
  // The second record has the wrong field count and the third has G in its id. Two rows remain,
  // and row 1 is the 124 frame, so skipped records leave no gaps in the numbering.
  WriteText(bad, "(1.000000) can0 123#11\n"
                 "garbage\n"
                 "(2.000000) can0 12G#11\n"
                 "(3.000000) can0 124#\n");
  OpenIndexed(table, bad);
  EXPECT_EQ(table.RowCount(), 2u);
  EXPECT_EQ(table.SkipCount(), 2u);
  EXPECT_EQ(table.SkipSummary(), "2 records skipped: line 2: wrong number of fields; line 3: bad hex in id");
  ASSERT_TRUE(table.Frame(1, f));
  EXPECT_EQ(f.Id, 0x124u);

  // A BLF that is not one: refused at once, with the reason.
  const std::string notBlf = dir.File("x.blf");
  // A file that is not BLF is refused by Open itself, not later during indexing.
  WriteText(notBlf, "hello");
  EXPECT_EQ(table.Open(notBlf), -1);
  EXPECT_FALSE(table.Error().empty());
}

// Rows are readable while indexing runs, and a cancelled index keeps the rows it reached.
TEST(TraceTable, RowsDuringIndexingAndCancel) {
  TempDir dir;
  const std::string path = dir.File("big.log");
  // With 300000 frames, indexing takes long enough for Poll to see rows arrive before the job
  // ends.
  const std::vector<DxTraceFrame> frames = SampleFrames(300000, false);
  ASSERT_EQ(WriteTrace(path, frames), 0);
  DTraceTable table;
  ASSERT_EQ(table.Open(path), 0);
  uint64_t seen = 0;
  bool checkedEarly = false;
  DxTraceTableEvent ev;
  // Each time RowCount grows, the newest row must already be readable and correct. checkedEarly
  // records that one such check happened while the job was still running.
  while (ev.Finished == DxTraceJob::None) {
    ev = table.Poll();
    if (table.RowCount() > seen) {
      seen = table.RowCount();
      DxTraceFrame f;
      ASSERT_TRUE(table.Frame(seen - 1, f));
      EXPECT_EQ(f, frames[seen - 1]);
      checkedEarly = checkedEarly || ev.Finished == DxTraceJob::None;
      EXPECT_LE(table.ProgressDone(), table.ProgressTotal());
    }
  }
  EXPECT_EQ(ev.Result, 0);
  EXPECT_EQ(table.RowCount(), frames.size());
  EXPECT_TRUE(checkedEarly);

  // Opening again restarts indexing, and Cancel is called at once.
  ASSERT_EQ(table.Open(path), 0);
  table.Cancel();
  table.Wait();
  ev = table.Poll();
  EXPECT_EQ(ev.Finished, DxTraceJob::Index);
  // The worker checks between batches: it may have ended first on a fast machine.
  if (ev.Result == -2)
    EXPECT_LT(table.RowCount(), frames.size());
  else
    EXPECT_EQ(table.RowCount(), frames.size());
  DxTraceFrame f;
  if (table.RowCount()) {
    ASSERT_TRUE(table.Frame(table.RowCount() - 1, f));
    EXPECT_EQ(f, frames[table.RowCount() - 1]);
  }
}

} // namespace
