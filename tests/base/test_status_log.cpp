/*
 * Tests DxStatusLog. The log keeps only the newest lines up to its bound, takes its error state
 * from each printed line's leading word, and reports every change to listeners in the order the
 * lines are stored, even with several printing threads.
 */
#include "base/Dx_status_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(StatusLog, KeepsTheNewestLinesUpToItsBound) {
  DxStatusLog log(3);
  for (int i = 0; i < 5; ++i)
    log.Print("INFO: line %d", i);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"INFO: line 2", "INFO: line 3", "INFO: line 4"}));
  log.Clear();
  EXPECT_TRUE(log.Lines().empty());
}

TEST(StatusLog, ErrorStateFollowsTheFormatsPrefix) {
  struct Case {
    const char *Format;
    const char *Arg;
    bool Error;
  };
  // Only a line that begins with ERROR or FEHLER sets the error state, whether the prefix comes
  // from the format or the argument. The word elsewhere, as in "INFO: ERROR" or "x ERROR", leaves
  // the state clear.
  const Case cases[] = {
      {"ERROR: %s", "x", true},    {"FEHLER: %s", "x", true}, {"%s", "ERROR: x", true},
      {"%s", "FEHLER x", true},    {"%s", "OK: x", false},    {"INFO: %s", "ERROR", false},
      {"OK: ERROR %s", "", false}, {"%s ERROR", "x", false},
  };
  DxStatusLog log;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Format) + " | " + c.Arg);
    log.Print(c.Format, c.Arg);
    EXPECT_EQ(log.IsError(), c.Error);
  }
}

TEST(StatusLog, ListenersSeeEveryChangeInLineOrderUntilRemoved) {
  // The bound of 100000 exceeds the 6000 lines printed below, so Lines() still holds all of them
  // for comparison with what the listener heard.
  DxStatusLog log(100000);
  std::vector<DxStatusChange> seen; // written by whichever thread changes the log, one at a time
  const int id = log.AddListener([&](const DxStatusChange &c) { seen.push_back(c); });

  EXPECT_TRUE(log.Append("OK: a", false));
  log.SetError(true);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].HasLine);
  EXPECT_EQ(seen[0].Line, "OK: a");
  EXPECT_FALSE(seen[1].HasLine);
  EXPECT_TRUE(seen[1].Error);
  EXPECT_TRUE(log.IsError());

  seen.clear();
  log.Clear();
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w)
    writers.emplace_back([&log, w] {
      for (int i = 0; i < 2000; ++i)
        log.Print("INFO: %d %d", w, i);
    });
  for (auto &t : writers)
    t.join();
  std::vector<std::string> heard;
  for (const auto &c : seen)
    heard.push_back(c.Line);
  EXPECT_EQ(heard, log.Lines());

  log.RemoveListener(id);
  // With the listener removed, this line never reaches seen, which keeps exactly the 6000 lines
  // printed before.
  EXPECT_FALSE(log.Append("INFO: unheard", false));
  EXPECT_EQ(seen.size(), 6000u);
}
