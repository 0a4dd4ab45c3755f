// The index: any row by seeking to a checkpoint, ranges, time, find and filter, progress and
// cancel, for every format.

#include "support/Trace_test_util.h"
#include "trace/Trace_index.h"

#include <gtest/gtest.h>

using namespace vexo_test;

namespace {

// Parameterized by file extension, so the same checks run once for each of the four formats given
// at the instantiation.
class TraceIndex : public ::testing::TestWithParam<std::string> {};

TEST_P(TraceIndex, RowsTimesFindAndFilter) {
  TempDir dir;
  std::string path = dir.File("i." + GetParam());
  std::vector<DxTraceFrame> frames = SampleFrames(25000, false);
  ASSERT_EQ(WriteTrace(path, frames), 0);
  DTraceIndex index;
  // One checkpoint every 1000 rows gives 25 checkpoints for 25000 frames, which the checkpoint
  // count below confirms.
  ASSERT_EQ(index.Build(path, 1000), 0);
  ASSERT_EQ(index.Count(), frames.size());
  EXPECT_EQ(index.FirstTimeNs(), frames.front().TimeNs);
  EXPECT_EQ(index.LastTimeNs(), frames.back().TimeNs);
  EXPECT_EQ(index.Checkpoints().size(), 25u);

  DxTraceFrame f;
  // The rows come out of order and sit on both sides of a checkpoint edge (1999 and 2000) or next
  // to each other (12345 and 12346). A seek must pick the right checkpoint and step forward from
  // it, even after reading a later row.
  for (uint64_t row : {24999u, 0u, 1999u, 2000u, 12345u, 12346u, 7u}) {
    ASSERT_TRUE(index.Read(row, f)) << row;
    EXPECT_EQ(f, frames[row]) << row;
  }
  // Row 25000 is one past the last row and must be refused.
  EXPECT_FALSE(index.Read(25000, f));
  std::vector<DxTraceFrame> range;
  // The range 1995 to 2004 crosses the checkpoint at 2000. Asked for 10 rows at 24995, only five
  // remain, so ReadRange returns the count it actually read.
  EXPECT_EQ(index.ReadRange(1995, 10, range), 10u);
  EXPECT_EQ(range, std::vector<DxTraceFrame>(frames.begin() + 1995, frames.begin() + 2005));
  range.clear();
  EXPECT_EQ(index.ReadRange(24995, 10, range), 5u);

  // FindTime gives the first row at or after the time. One nanosecond before frame 17000 still
  // lands on 17000, time 0 lands on row 0, and a time past the last frame gives NotFound.
  EXPECT_EQ(index.FindTime(frames[17000].TimeNs), 17000u);
  EXPECT_EQ(index.FindTime(frames[17000].TimeNs - 1), 17000u);
  EXPECT_EQ(index.FindTime(0), 0u);
  EXPECT_EQ(index.FindTime(frames.back().TimeNs + 1), DTraceIndex::NotFound);

  // Reference answer: a linear scan of the in-memory frames with the same filter, compared with
  // what the index finds by reading the file.
  auto firstFrom = [&](uint64_t from, const DxTraceFilter &filter) {
    for (uint64_t i = from; i < frames.size(); ++i)
      if (filter.Matches(frames[i])) return i;
    return DTraceIndex::NotFound;
  };
  DxTraceFilter byId;
  // IdFrom equal to IdTo makes the range a single id.
  byId.IdFrom = byId.IdTo = 0x1ABCDEF;
  DxTraceFilter byMask;
  byMask.IdMask = 0x1FFF0000;
  byMask.IdValue = 0x18FF0000;
  byMask.Channel = 2;
  DxTraceFilter byData;
  ASSERT_TRUE(byData.SetDataPattern("?? 0B"));
  EXPECT_FALSE(byData.SetDataPattern("0G"));
  for (const DxTraceFilter *filter : {&byId, &byMask, &byData}) {
    // The starts are the beginning, the middle and the last ten rows. From 24990 there may be no
    // match, and then both sides must give NotFound.
    for (uint64_t from : {0u, 5000u, 24990u}) {
      EXPECT_EQ(index.FindNext(from, *filter), firstFrom(from, *filter)) << from;
    }
    std::vector<uint64_t> rows, expected;
    ASSERT_EQ(index.Filter(*filter, rows), 0);
    for (uint64_t i = 0; i < frames.size(); ++i)
      if (filter->Matches(frames[i])) expected.push_back(i);
    EXPECT_EQ(rows, expected);
    // This guards against a filter that matches nothing, which would make the equality above hold
    // trivially for two empty vectors.
    EXPECT_FALSE(rows.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, TraceIndex, ::testing::Values("log", "asc", "trc", "blf"));

TEST(TraceIndexBuild, ProgressCancelAndUnseekableFiles) {
  TempDir dir;
  std::string path = dir.File("big.log");
  ASSERT_EQ(WriteTrace(path, SampleFrames(140000)), 0);
  DTraceIndex index;
  uint64_t calls = 0, lastDone = 0, total = 0;
  // The callback sees done never decrease, and the last done equals the total. The total is the
  // file size in bytes, so progress counts bytes read, not rows.
  ASSERT_EQ(index.Build(path, 4096,
                        [&](uint64_t done, uint64_t all) {
                          ++calls;
                          EXPECT_GE(done, lastDone);
                          lastDone = done;
                          total = all;
                          return true;
                        }),
            0);
  EXPECT_EQ(calls, 3u);
  EXPECT_EQ(lastDone, total);
  EXPECT_EQ(total, std::filesystem::file_size(path));
  // A callback that returns false cancels the build with -2. A missing file gives -1 and leaves an
  // error text.
  EXPECT_EQ(index.Build(path, 4096, [](uint64_t, uint64_t) { return false; }), -2);
  EXPECT_EQ(index.Build(dir.File("missing.log")), -1);
  EXPECT_FALSE(index.Error().empty());

  // Delta time stamps cannot be entered in the middle: rows are read from the start.
  std::string rel = dir.File("rel.asc");
  // The time stamps are relative, each 0.1 s after the previous one. The fourth record has non-hex
  // data and is skipped, leaving three rows at 0.1, 0.2 and 0.3 s.
  WriteText(rel, "base hex timestamps relative\nBegin Triggerblock\n"
                 "0.1 1 1 Rx d 0\n0.1 1 2 Rx d 0\n0.1 1 3 Rx d 0\n0.1 1 4 Rx d 1 GG\nEnd TriggerBlock\n");
  // A checkpoint interval of 1 would put a checkpoint on every row, but with relative times only
  // the start can be entered.
  ASSERT_EQ(index.Build(rel, 1), 0);
  EXPECT_EQ(index.Count(), 3u);
  EXPECT_EQ(index.SkipCount(), 1u);
  EXPECT_EQ(index.Checkpoints().size(), 1u); // the start only
  DxTraceFrame f;
  ASSERT_TRUE(index.Read(2, f));
  // Row 2 reads as 0.3 s only if the three deltas are summed from the first row. Reading row 0
  // afterwards shows that going backwards also restarts correctly.
  EXPECT_EQ(f.TimeNs, 300000000);
  ASSERT_TRUE(index.Read(0, f));
  EXPECT_EQ(f.Id, 1u);
}

} // namespace
