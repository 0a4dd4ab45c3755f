// The carrier of script output between the writing threads and the panes.

#include "script/Script_output.h"

#include "base/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string Line(int i) {
  return "line " + std::to_string(i) + " " + std::string(200, 'x') + "\n";
}

// A writer that outruns the GUI thread is held at the queue's capacity and goes on once the GUI
// thread delivers; every line arrives, in order.
TEST(ScriptOutputQueue, AFloodIsHeldAtCapacityAndArrivesComplete) {
  std::atomic<int> requests{0};
  std::atomic<size_t> written{0}, writtenAtSecondRequest{0};
  vexo::Event secondRequest;
  vexo::QueueGuiDispatcher gui([&] {
    if (++requests == 2) {
      writtenAtSecondRequest = written.load();
      secondRequest.Set();
    }
  });
  auto output = DScriptOutput::Create(gui);
  std::string got;
  output->SetSinks([&](const std::string &t, bool) { got += t; }, nullptr, false);
  const OutputSink sink = output->StdOutWriter();
  constexpr int Lines = 20000; // about four times the capacity
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < Lines; ++i) {
      const std::string line = Line(i);
      sink(line, true);
      written += line.size();
    }
    done = true;
  });
  // Nothing is delivered until the writer asks for it: the first request is the posted delivery,
  // the second the writer's own at capacity.
  ASSERT_TRUE(secondRequest.Wait(60s));
  EXPECT_GE(writtenAtSecondRequest.load(), DScriptOutput::Capacity);
  EXPECT_LE(writtenAtSecondRequest.load(), DScriptOutput::Capacity + Line(Lines).size());
  EXPECT_TRUE(gui.WaitAndProcess([&] { return done.load(); }, 60s));
  writer.join();
  gui.ProcessPending();
  std::string expected;
  for (int i = 0; i < Lines; ++i)
    expected += Line(i);
  EXPECT_EQ(got, expected);
}

// Closing down, the dispatcher refuses work: a flood must neither hang nor reach the panes from
// another thread.
TEST(ScriptOutputQueue, AClosedDispatcherDropsTheTextInsteadOfHanging) {
  vexo::QueueGuiDispatcher gui;
  auto output = DScriptOutput::Create(gui);
  std::atomic<int> delivered{0};
  output->SetSinks([&](const std::string &, bool) { ++delivered; }, nullptr, false);
  gui.Close();
  std::thread writer([sink = output->StdOutWriter()] {
    for (int i = 0; i < 20000; ++i)
      sink(Line(i), true);
  });
  writer.join();
  EXPECT_EQ(delivered.load(), 0);
}

// Console runs: each write reaches its sink at once, on the writing thread, in order.
TEST(ScriptOutputQueue, DirectModeWritesOnTheWritersThread) {
  vexo::QueueGuiDispatcher gui;
  auto output = DScriptOutput::Create(gui);
  std::string both;
  std::thread::id sinkThread;
  output->SetSinks(
      [&](const std::string &t, bool) {
        both += t;
        sinkThread = std::this_thread::get_id();
      },
      [&](const std::string &t, bool) { both += "!" + t; }, true);
  std::thread::id writerThread;
  std::thread writer([&, out = output->StdOutWriter(), err = output->ErrOutWriter()] {
    writerThread = std::this_thread::get_id();
    out("a\n", true);
    err("b\n", false);
    out("c\n", true);
  });
  writer.join();
  EXPECT_EQ(both, "a\n!b\nc\n");
  EXPECT_EQ(sinkThread, writerThread);
}

} // namespace
