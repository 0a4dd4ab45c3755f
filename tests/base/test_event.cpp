#include "base/Event.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

TEST(Event, AutoResetReleasesOneWaitAndRemembersASetWithoutWaiter) {
  vexo::Event ev;
  EXPECT_FALSE(ev.Wait(1ms));
  ev.Set();
  EXPECT_TRUE(ev.Wait(0ms));
  EXPECT_FALSE(ev.Wait(0ms)); // cleared by the first wait

  std::thread t([&] { ev.Set(); });
  EXPECT_TRUE(ev.Wait(5s));
  t.join();
}

// A stop request ends the timed waits of the thread that installed the source, reporting a
// timeout, and no other thread's; after a reset the same thread waits normally again.
TEST(StopSource, EndsTheTimedWaitsOfItsOwnThreadOnly) {
  vexo::StopSource source;
  vexo::Event never, bystander, started, returned, go;
  bool waitResult = true, sleepResult = true, afterReset = false, bystanderResult = false;
  std::thread waiter([&] {
    {
      vexo::ScopedStopSource scope(source);
      started.Set();
      waitResult = never.Wait(60s);
      sleepResult = vexo::SleepFor(60s); // still stopped: returns at once
    }
    returned.Set();
    go.Wait(60s);
    vexo::ScopedStopSource scope(source);
    never.Set();
    afterReset = vexo::SleepFor(0ms) && never.Wait(60s) && !never.Wait(1ms);
  });
  std::thread other([&] { bystanderResult = bystander.Wait(60s); });
  ASSERT_TRUE(started.Wait(60s));
  const auto t0 = std::chrono::steady_clock::now();
  source.RequestStop();
  ASSERT_TRUE(returned.Wait(60s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  source.Reset();
  go.Set();
  bystander.Set();
  waiter.join();
  other.join();
  EXPECT_FALSE(waitResult);
  EXPECT_FALSE(sleepResult);
  EXPECT_TRUE(afterReset);
  EXPECT_TRUE(bystanderResult);
  EXPECT_FALSE(vexo::StopRequested()); // this thread has no source
}
