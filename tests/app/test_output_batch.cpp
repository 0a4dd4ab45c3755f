// The output panes' batch: everything arrives in order until the line bound, then only the newest
// lines survive and the pane is told to drop its older text.
#include "app/Output_batch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace {

TEST(OutputBatch, KeepsOrderBelowTheBound) {
  DOutputBatch b(3);
  b.Append("a\nb");
  b.Append("c\n");
  bool clear = true;
  EXPECT_EQ(b.Take(clear), "a\nbc\n");
  EXPECT_FALSE(clear);
  EXPECT_TRUE(b.Empty());
}

TEST(OutputBatch, FloodKeepsTheNewestLinesAndTheUnfinishedOne) {
  DOutputBatch b(3);
  for (int i = 0; i < 100; ++i)
    b.Append(std::to_string(i) + "\n");
  b.Append("tail");
  bool clear = false;
  const std::string text = b.Take(clear);
  EXPECT_TRUE(clear);
  EXPECT_EQ(text.substr(text.size() - 13), "97\n98\n99\ntail");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  // The next batch starts fresh.
  b.Append("x\n");
  EXPECT_EQ(b.Take(clear), "x\n");
  EXPECT_FALSE(clear);
}

} // namespace
