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
