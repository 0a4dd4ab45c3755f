#include "base/Clock.h"

#include "base/Stop_source.h"

#include <algorithm>
#include <climits>
#include <poll.h>
#include <thread>

namespace {

class SteadyClock : public DxClock {
public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cond,
                 TimePoint deadline) override {
    cond.wait_until(lock, deadline);
  }
  bool WaitEvent(vexo::Event &event, TimePoint deadline) override {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Now());
    return event.Wait(std::max(left, std::chrono::milliseconds(0)));
  }
  void Sleep(std::chrono::milliseconds duration) override {
    // A pause on a thread that may be told to stop (a script's) ends with the stop.
    if (duration.count() > 0) vexo::SleepFor(duration);
  }
  int PollFds(pollfd *fds, size_t count, TimePoint deadline) override {
    int timeout = -1;
    if (deadline != TimePoint::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    return poll(fds, count, timeout);
  }
};

// A manual clock cannot take the waiter's own lock when it advances (that would invert the lock
// order), so a wake-up may slip in between a waiter's registration and the start of its wait. The
// waits therefore also end after this much real time and let their caller look again.
constexpr std::chrono::milliseconds RecheckSlice{20};

} // namespace

void DxClock::Pause(std::chrono::milliseconds step, TimePoint limit) {
  const TimePoint now = Now();
  const TimePoint until = std::min(limit, now + step);
  if (until <= now) return;
  std::mutex mutex;
  std::condition_variable cond; // nobody notifies it: the wait ends at `until` or early
  std::unique_lock<std::mutex> lock(mutex);
  WaitUntil(lock, cond, until);
}

std::shared_ptr<DxClock> DxRealClock() {
  static const std::shared_ptr<DxClock> clock = std::make_shared<SteadyClock>();
  return clock;
}

DxClock::TimePoint DxManualClock::Now() const {
  std::lock_guard<std::mutex> lock(Mutex);
  return Time;
}

std::list<DxManualClock::Waiter>::iterator DxManualClock::Register(TimePoint deadline,
                                                                   std::condition_variable *cond) {
  std::lock_guard<std::mutex> lock(Mutex);
  auto it = Waiters.insert(Waiters.end(), Waiter{deadline, cond});
  Changed.notify_all();
  return it;
}

void DxManualClock::Unregister(std::list<Waiter>::iterator it) {
  std::lock_guard<std::mutex> lock(Mutex);
  Waiters.erase(it);
}

void DxManualClock::WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cond,
                              TimePoint deadline) {
  if (Now() >= deadline) return;
  auto it = Register(deadline, &cond);
  cond.wait_for(lock, RecheckSlice);
  Unregister(it);
}

bool DxManualClock::WaitEvent(vexo::Event &event, TimePoint deadline) {
  auto it = Register(deadline, nullptr);
  bool set = false;
  // Event::Wait ends early at a stop of this thread's stop source; the loop then ends as well.
  while (!(set = event.Wait(std::chrono::milliseconds(0))) && Now() < deadline && !vexo::StopRequested())
    if ((set = event.Wait(RecheckSlice))) break;
  Unregister(it);
  return set;
}

void DxManualClock::Sleep(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  // Registered before Mutex is taken: a stop's wake-up takes Mutex with the source's lock held.
  vexo::StopSource *stop = vexo::CurrentStopSource();
  vexo::StopSource::Registration registration(
      stop,
      [](void *self) {
        auto *clock = static_cast<DxManualClock *>(self);
        std::lock_guard<std::mutex> lock(clock->Mutex);
        clock->Changed.notify_all();
      },
      this);
  std::unique_lock<std::mutex> lock(Mutex);
  const TimePoint deadline = Time + duration;
  auto it = Waiters.insert(Waiters.end(), Waiter{deadline, nullptr});
  Changed.notify_all();
  Changed.wait(lock, [&] { return Time >= deadline || (stop && stop->StopRequested()); });
  Waiters.erase(it);
}

int DxManualClock::PollFds(pollfd *fds, size_t count, TimePoint deadline) {
  if (deadline == TimePoint::max()) return poll(fds, count, -1);
  if (Now() >= deadline) return poll(fds, count, 0);
  auto it = Register(deadline, nullptr);
  const int rc = poll(fds, count, static_cast<int>(RecheckSlice.count()));
  Unregister(it);
  return rc;
}

void DxManualClock::Advance(std::chrono::milliseconds duration) {
  std::lock_guard<std::mutex> lock(Mutex);
  Time += duration;
  // Notified under Mutex: a registered waiter's condition variable lives until it unregisters.
  for (const Waiter &w : Waiters)
    if (w.Cond && w.Deadline <= Time) w.Cond->notify_all();
  Changed.notify_all();
}

bool DxManualClock::WaitForDeadline(std::chrono::milliseconds within, std::chrono::milliseconds realTimeout) {
  std::unique_lock<std::mutex> lock(Mutex);
  return Changed.wait_for(lock, realTimeout, [&] {
    return std::any_of(Waiters.begin(), Waiters.end(),
                       [&](const Waiter &w) { return w.Deadline > Time && w.Deadline <= Time + within; });
  });
}
