// The manual clock: waits of every kind end when time is stepped past their deadline, never
// before, and a test can see a wait begin before it steps.

#include "base/Clock.h"

#include <gtest/gtest.h>

#include <future>
#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(ManualClock, EveryKindOfWaitEndsWhenTimeIsSteppedPastItsDeadline) {
  DxManualClock clock;
  const auto start = clock.Now();
  std::mutex mutex;
  std::condition_variable cond;
  vexo::Event event;

  auto condWait = std::async(std::launch::async, [&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (clock.Now() < start + 100ms)
      clock.WaitUntil(lock, cond, start + 100ms);
    return clock.Now() - start;
  });
  auto eventWait = std::async(std::launch::async, [&] { return clock.WaitEvent(event, start + 100ms); });
  auto sleep = std::async(std::launch::async, [&] {
    clock.Sleep(100ms);
    return clock.Now() - start;
  });

  ASSERT_TRUE(clock.WaitForDeadline(100ms));
  clock.Advance(99ms);
  EXPECT_EQ(std::future_status::timeout, condWait.wait_for(30ms));
  EXPECT_EQ(std::future_status::timeout, eventWait.wait_for(0ms));
  clock.Advance(1ms);
  EXPECT_EQ(100ms, condWait.get());
  EXPECT_FALSE(eventWait.get());
  // The sleep began at some point before the first step; it ends once 100 ms passed after that.
  clock.Advance(100ms);
  EXPECT_GE(sleep.get(), 100ms);
}

TEST(ManualClock, EventSetBeforeTheDeadlineIsTaken) {
  DxManualClock clock;
  vexo::Event event;
  auto wait = std::async(std::launch::async, [&] { return clock.WaitEvent(event, clock.Now() + 50ms); });
  ASSERT_TRUE(clock.WaitForDeadline(50ms));
  event.Set();
  EXPECT_TRUE(wait.get());
  EXPECT_FALSE(event.IsSet());                       // taken by the wait
  EXPECT_FALSE(clock.WaitEvent(event, clock.Now())); // a deadline already reached: no wait
}

TEST(RealClock, WaitsEndAtTheirDeadline) {
  auto clock = DxRealClock();
  vexo::Event event;
  const auto start = clock->Now();
  EXPECT_FALSE(clock->WaitEvent(event, start + 5ms));
  EXPECT_GE(clock->Now() - start, 5ms);
  event.Set();
  EXPECT_TRUE(clock->WaitEvent(event, clock->Now() + 1h));
}

TEST(ManualClock, SleepAndEventWaitEndAtTheThreadsStopWhileTimeStandsStill) {
  DxManualClock clock;
  const auto start = clock.Now();
  vexo::StopSource stop;
  auto sleep = std::async(std::launch::async, [&] {
    vexo::ScopedStopSource scope(stop);
    clock.Sleep(1h);
    // Stopped: the event wait ends as well, and at once.
    vexo::Event event;
    const bool set = clock.WaitEvent(event, clock.Now() + 1h);
    return !set && clock.Now() == start;
  });
  ASSERT_TRUE(clock.WaitForDeadline(1h));
  stop.RequestStop();
  ASSERT_EQ(std::future_status::ready, sleep.wait_for(10s));
  EXPECT_TRUE(sleep.get());
}

TEST(Clocks, PollFdsReportsReadyDescriptorsAndEndsAtTheDeadline) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  DxManualClock manual;
  for (DxClock *clock : {static_cast<DxClock *>(&manual), DxRealClock().get()}) {
    pollfd p{fds[0], POLLIN, 0};
    EXPECT_EQ(0, clock->PollFds(&p, 1, clock->Now())); // nothing ready, deadline reached: no wait
    ASSERT_EQ(1, write(fds[1], "x", 1));
    EXPECT_EQ(1, clock->PollFds(&p, 1, DxClock::TimePoint::max()));
    char c;
    ASSERT_EQ(1, read(fds[0], &c, 1));
  }
  // On the manual clock a poll with nothing to read ends when time is stepped to its deadline.
  const auto deadline = manual.Now() + 100ms;
  auto polled = std::async(std::launch::async, [&] {
    pollfd p{fds[0], POLLIN, 0};
    int rc;
    while ((rc = manual.PollFds(&p, 1, deadline)) == 0 && manual.Now() < deadline) {
    }
    return rc;
  });
  ASSERT_TRUE(manual.WaitForDeadline(100ms));
  EXPECT_EQ(std::future_status::timeout, polled.wait_for(30ms));
  manual.Advance(100ms);
  EXPECT_EQ(0, polled.get());
  close(fds[0]);
  close(fds[1]);
}
