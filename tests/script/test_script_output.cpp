// The one way from the writing threads to the panes: paced hand-overs to the GUI thread, the line
// bound under a flood, the byte bound for long lines, console runs, and the end of it all.
#include "script/Script_output.h"

#include "base/Clock.h"
#include "base/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string Line(int i, size_t width = 0) {
  return "line " + std::to_string(i) + " " + std::string(width, 'x') + "\n";
}

// A stage on a queue dispatcher whose GUI thread is the test's, counting the hand-overs.
struct Stage {
  std::atomic<int> HandOvers{0};
  vexo::Event Queued;
  vexo::QueueGuiDispatcher Gui{[this] {
    ++HandOvers;
    Queued.Set();
  }};
  std::string Out, Err, Both;
  std::vector<std::string> OutCalls;
  std::thread::id OutThread;
  std::shared_ptr<DScriptOutput> Output;
  explicit Stage(std::shared_ptr<DxClock> clock = DxRealClock()) {
    Output = DScriptOutput::Create(Gui,
                                   DScriptOutputSinks{[this](const std::string &t, bool) {
                                                        Out += t;
                                                        Both += t;
                                                        OutCalls.push_back(t);
                                                        OutThread = std::this_thread::get_id();
                                                      },
                                                      [this](const std::string &t, bool) {
                                                        Err += t;
                                                        Both += "!" + t;
                                                      }},
                                   std::move(clock));
  }
  ~Stage() { Gui.Close(); }
  void WriteFromThread(const std::function<void(DScriptOutput &)> &fn) {
    std::thread t([&] { fn(*Output); });
    t.join();
  }
};

// Text crosses once per batch: the first write after a quiet time goes at once, what follows
// within the period waits for it and then crosses in one delivery, in order across both panes.
TEST(ScriptOutput, OneHandOverPerPeriod) {
  auto clock = std::make_shared<DxManualClock>();
  Stage s(clock);
  s.WriteFromThread([](DScriptOutput &o) { o.Write(PaneOutput, "a\n", true); });
  ASSERT_TRUE(s.Queued.Wait(10s));
  s.Gui.ProcessPending();
  EXPECT_EQ(s.Out, "a\n");

  s.WriteFromThread([](DScriptOutput &o) {
    o.Write(PaneOutput, "b\n", true);
    o.Write(PaneMessages, "e\n", false);
    o.Write(PaneOutput, "c\n", true);
    o.Write(PaneOutput, "d\n", true);
  });
  // The pacing thread waits for the period to end; nothing crosses before.
  ASSERT_TRUE(clock->WaitForDeadline(DScriptOutput::Period));
  s.Gui.ProcessPending();
  EXPECT_EQ(s.HandOvers.load(), 1);
  EXPECT_EQ(s.Out, "a\n");
  clock->Advance(DScriptOutput::Period);
  ASSERT_TRUE(s.Queued.Wait(10s));
  s.Gui.ProcessPending();
  EXPECT_EQ(s.HandOvers.load(), 2);
  EXPECT_EQ(s.Both, "a\nb\n!e\nc\nd\n");
  EXPECT_EQ(s.OutCalls, (std::vector<std::string>{"a\n", "b\n", "c\nd\n"}));
}

// A flood of short lines never waits for the GUI thread (it is not served here at all), and what
// finally crosses is each pane's newest MaxLines lines, in order.
TEST(ScriptOutput, AFloodKeepsTheNewestLinesWithoutWaitingForTheGui) {
  auto clock = std::make_shared<DxManualClock>();
  Stage s(clock);
  constexpr int Lines = 3 * int(DScriptOutput::MaxLines);
  s.WriteFromThread([](DScriptOutput &o) {
    for (int i = 0; i < Lines; ++i) {
      o.Write(PaneOutput, Line(i), true);
      if (i % 1000 == 0) o.Write(PaneMessages, Line(i), false);
    }
  });
  s.Output->Flush();
  std::string expected;
  for (int i = Lines - int(DScriptOutput::MaxLines); i < Lines; ++i)
    expected += Line(i);
  EXPECT_EQ(s.Out, expected);
  std::string messages;
  for (int i = 0; i < Lines; i += 1000)
    messages += Line(i);
  EXPECT_EQ(s.Err, messages);
  // The messages of the kept part come in their place between the output lines.
  EXPECT_NE(s.Both.find(Line(29000) + "!" + Line(29000)), std::string::npos);
}

// Long lines: a writer that finds the byte bound reached has the batch delivered and goes on;
// every line arrives, in order, and no delivery carries much more than the bound.
TEST(ScriptOutput, LongLinesAreHeldAtTheByteBoundAndArriveComplete) {
  Stage s;
  constexpr int Lines = 3000; // about five times the bound
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < Lines; ++i)
      s.Output->Write(PaneOutput, Line(i, 2000), true);
    done = true;
  });
  EXPECT_TRUE(s.Gui.WaitAndProcess([&] { return done.load(); }, 60s));
  writer.join();
  s.Output->Flush();
  std::string expected;
  for (int i = 0; i < Lines; ++i)
    expected += Line(i, 2000);
  EXPECT_EQ(s.Out, expected);
  for (const std::string &call : s.OutCalls)
    EXPECT_LE(call.size(), DScriptOutput::MaxBytes + Line(Lines, 2000).size());
}

// Closing down, the dispatcher refuses work: a flood of long lines must neither hang nor reach
// the panes from another thread.
TEST(ScriptOutput, AClosedDispatcherDropsTheTextInsteadOfHanging) {
  Stage s;
  s.Gui.Close();
  s.WriteFromThread([](DScriptOutput &o) {
    for (int i = 0; i < 3000; ++i)
      o.Write(PaneOutput, Line(i, 2000), true);
  });
  EXPECT_EQ(s.Out, "");
}

// After Close (the runner's end) neither a delivery on its way nor a late writer reaches a sink.
TEST(ScriptOutput, NothingReachesTheSinksAfterClose) {
  Stage s;
  s.WriteFromThread([](DScriptOutput &o) { o.Write(PaneOutput, "a\n", true); });
  ASSERT_TRUE(s.Queued.Wait(10s));
  s.Output->Close();
  s.WriteFromThread([](DScriptOutput &o) { o.Write(PaneMessages, "late\n", true); });
  s.Gui.ProcessPending();
  s.Output->Flush();
  EXPECT_EQ(s.Both, "");
}

// Console runs: each write reaches its sink at once, on the writing thread, in order; what was
// collected before comes first.
TEST(ScriptOutput, DirectModeWritesOnTheWritersThread) {
  auto clock = std::make_shared<DxManualClock>();
  Stage s(clock);
  s.Output->Write(PaneOutput, "queued\n", true);
  s.Output->SetDirect(true);
  std::thread::id writerThread;
  std::thread writer([&, output = s.Output] {
    writerThread = std::this_thread::get_id();
    const OutputSink out = output->Writer(PaneOutput), err = output->Writer(PaneMessages);
    out("a\n", true);
    err("b\n", false);
    out("c\n", true);
  });
  writer.join();
  EXPECT_EQ(s.Both, "queued\na\n!b\nc\n");
  EXPECT_EQ(s.OutThread, writerThread);
}

} // namespace
