// The queue dispatcher the tests and headless tools use as their GUI thread.

#include "script/Gui_dispatcher.h"

#include "base/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

TEST(QueueGuiDispatcher, WorkerRequestsRunOnTheOwningThreadInOrder) {
  vexo::QueueGuiDispatcher gui;
  const auto guiThread = std::this_thread::get_id();
  std::vector<int> order; // touched on the GUI thread only
  std::atomic<bool> sawGuiThread{true};
  std::atomic<bool> ranBeforeReturn{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    gui.Post([&] { order.push_back(1); });
    bool ran = false;
    EXPECT_TRUE(gui.RunOnGui([&] {
      order.push_back(2);
      ran = true;
      sawGuiThread = sawGuiThread && std::this_thread::get_id() == guiThread;
    }));
    ranBeforeReturn = ran;
    gui.Post([&] { order.push_back(3); });
    gui.Post([&] { done = true; });
  });
  EXPECT_TRUE(gui.WaitAndProcess([&] { return done.load(); }, std::chrono::seconds(10)));
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(sawGuiThread);
  EXPECT_TRUE(ranBeforeReturn);

  int inline_ = 0;
  EXPECT_TRUE(gui.RunOnGui([&] { ++inline_; })); // on the GUI thread itself: at once
  EXPECT_EQ(inline_, 1);
}

TEST(QueueGuiDispatcher, CloseReleasesWaitersWithoutRunningTheirWork) {
  vexo::QueueGuiDispatcher gui;
  vexo::Event queued;
  std::atomic<int> result{-1};
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    queued.Set(); // Close may come before or while RunOnGui waits: either way it must return

    result = gui.RunOnGui([&] { ran = true; }) ? 1 : 0;
  });
  queued.Wait();
  gui.Close();
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(ran);
  std::thread late([&] { EXPECT_FALSE(gui.RunOnGui([&] { ran = true; })); });
  late.join();
  EXPECT_FALSE(ran);
}

TEST(QueueGuiDispatcher, WaitAndProcessTimesOutOnItsClockAndServesMeanwhile) {
  auto clock = std::make_shared<DxManualClock>();
  vexo::QueueGuiDispatcher gui({}, clock);
  std::atomic<bool> served{false};
  auto worker = std::async(std::launch::async, [&] {
    // Served while the clock stands still, then the time-out passes on the clock alone.
    const bool ran = gui.RunOnGui([&] { served = true; });
    const bool began = clock->WaitForDeadline(std::chrono::seconds(1));
    clock->Advance(std::chrono::seconds(1));
    return ran && began;
  });
  EXPECT_FALSE(gui.WaitAndProcess([] { return false; }, std::chrono::seconds(1)));
  EXPECT_TRUE(worker.get());
  EXPECT_TRUE(served);
}

} // namespace
