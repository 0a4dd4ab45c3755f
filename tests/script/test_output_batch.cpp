// The batch between the writing threads and the panes: runs of one pane and kind in the order
// written; past the line bound only each pane's newest lines survive, the other pane untouched.
#include "script/Output_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Write {
  DScriptPane Pane;
  bool FromScript;
  std::string Text;
};

// "O:" / "M:" for the pane, "*" for the host's texts; runs separated by " | ".
std::string Show(const std::vector<DOutputRun> &runs) {
  std::string out;
  for (const DOutputRun &r : runs) {
    if (!out.empty()) out += " | ";
    out += std::string(r.Pane == PaneOutput ? "O:" : "M:") + (r.FromScript ? "" : "*") + r.Text;
  }
  return out;
}

struct Case {
  const char *Name;
  size_t MaxLines;
  std::vector<Write> Writes;
  const char *Runs;
};

TEST(OutputBatch, WritesInRunsOut) {
  const Case cases[] = {
      {"neighbours of one pane and kind merge",
       3,
       {{PaneOutput, true, "a\nb"}, {PaneOutput, true, "c\n"}},
       "O:a\nbc\n"},
      {"order across the panes is kept",
       3,
       {{PaneOutput, true, "a\n"}, {PaneMessages, true, "e\n"}, {PaneOutput, true, "b\n"}},
       "O:a\n | M:e\n | O:b\n"},
      {"status texts stay apart from the script's",
       3,
       {{PaneMessages, true, "x"}, {PaneMessages, false, "ok\n"}},
       "M:x | M:*ok\n"},
      {"empty text adds nothing", 3, {{PaneOutput, true, ""}}, ""},
      {"a flood keeps the newest lines and the unfinished one",
       3,
       {{PaneOutput, true, "1\n2\n3\n4\n5\n6\n7\n8\n"}, {PaneOutput, true, "tail"}},
       "O:6\n7\n8\ntail"},
      {"a flood of one pane leaves the other alone",
       2,
       {{PaneMessages, true, "m1\n"},
        {PaneOutput, true, "1\n2\n"},
        {PaneMessages, true, "m2\n"},
        {PaneOutput, true, "3\n4\n5\n6\n"}},
       "M:m1\nm2\n | O:5\n6\n"},
      {"the cut may fall inside a run",
       2,
       {{PaneOutput, true, "1\n2\n3"}, {PaneMessages, true, "m\n"}, {PaneOutput, true, "\n4\n5\n6\n"}},
       "M:m\n | O:5\n6\n"},
      {"exactly the bound is kept whole", 3, {{PaneOutput, true, "1\n2\n3\n"}}, "O:1\n2\n3\n"},
  };
  for (const Case &c : cases) {
    DOutputBatch batch(c.MaxLines);
    for (const Write &w : c.Writes)
      batch.Append(w.Pane, w.FromScript, w.Text);
    EXPECT_EQ(Show(batch.Take()), c.Runs) << c.Name;
    EXPECT_TRUE(batch.Empty()) << c.Name;
    EXPECT_EQ(batch.Bytes(), 0u) << c.Name;
  }
}

// While collecting, a pane holds at most about twice the bound, and the byte count follows the
// trims (the owner's byte bound relies on it).
TEST(OutputBatch, CollectingStaysBoundedAndCountsBytes) {
  DOutputBatch batch(100);
  batch.Append(PaneMessages, false, "status\n");
  for (int i = 0; i < 10000; ++i) {
    batch.Append(PaneOutput, true, std::to_string(i) + "\n");
    ASSERT_LE(batch.Lines(PaneOutput), 200u);
  }
  EXPECT_LT(batch.Bytes(), 200u * 5 + 7);
  batch.Clear(PaneOutput);
  EXPECT_EQ(batch.Bytes(), 7u);
  const std::vector<DOutputRun> runs = batch.Take();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Text, "status\n");
}

TEST(OutputBatch, ClearingAPaneKeepsTheOtherInOrder) {
  DOutputBatch batch(10);
  batch.Append(PaneMessages, true, "a\n");
  batch.Append(PaneOutput, true, "x\n");
  batch.Append(PaneMessages, true, "b\n");
  batch.Clear(PaneOutput);
  EXPECT_EQ(batch.Bytes(), 4u);
  EXPECT_EQ(batch.Lines(PaneOutput), 0u);
  EXPECT_EQ(Show(batch.Take()), "M:a\nb\n");
}

} // namespace
