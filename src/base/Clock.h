#pragma once
// DxClock: the steady time of every thread that waits for a deadline (the simulated bench's bus,
// nodes, adapters and serial device, the CAN-USB connection's reply wait, frame timer and pauses,
// the serial parameter protocol, the parallel-port interface's polls, the script thread and the
// script modules' waits). DxRealClock() is std::chrono::steady_clock. DxManualClock is a clock a
// test steps by hand: its time moves only in Advance, and every wait on it ends when Advance
// passes its deadline, so tests of timeouts never wait them out.
//
// A stop of the calling thread's vexo::StopSource (a script's stop) ends Sleep and WaitEvent on
// either clock as their deadline would; WaitUntil, Pause and PollFds may return early in any case,
// and their callers re-check their condition, the time and vexo::StopRequested().
//
// Threads and locks: both clocks are thread-safe. DxManualClock's `Mutex` guards its time and the
// list of waits in progress; it is taken after a caller's own lock (WaitUntil holds the caller's
// lock when it registers) and after a stop source's (a stop wakes Sleep under it), never before
// either.

#include "base/Event.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

struct pollfd;

class DxClock {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~DxClock() = default;
  virtual TimePoint Now() const = 0;
  // Blocks on `cond` (with `lock` held) until notified or until this clock reaches `deadline`. It
  // may return early: callers re-check their condition and the time, as with wait_until.
  virtual void WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cond,
                         TimePoint deadline) = 0;
  // Waits for the event until this clock reaches `deadline`; true when it was set (it is then
  // clear again), false at the deadline.
  virtual bool WaitEvent(vexo::Event &event, TimePoint deadline) = 0;
  // Pauses the calling thread until this clock has moved on by `duration` (returns at once for 0).
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  // poll(2) on `fds` until one is ready or this clock reaches `deadline` (TimePoint::max(): no
  // deadline). Returns poll's result: 0 when none became ready; it may return 0 early, so callers
  // re-check the time.
  virtual int PollFds(pollfd *fds, size_t count, TimePoint deadline) = 0;

  // The pause of a loop that polls something outside this clock's reach (a port register, a
  // queue): at most `step` of this clock and never past `limit`. On a clock that stands still it
  // ends after a short slice of real time as well, so the loop looks again.
  void Pause(std::chrono::milliseconds step, TimePoint limit = TimePoint::max());
};

// The process-wide steady clock.
std::shared_ptr<DxClock> DxRealClock();

class DxManualClock : public DxClock {
public:
  DxManualClock() = default; // starts at an arbitrary fixed point and stands still

  TimePoint Now() const override;
  void WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cond,
                 TimePoint deadline) override;
  bool WaitEvent(vexo::Event &event, TimePoint deadline) override;
  void Sleep(std::chrono::milliseconds duration) override;
  int PollFds(pollfd *fds, size_t count, TimePoint deadline) override;

  // Moves time on and wakes every wait whose deadline it reached.
  void Advance(std::chrono::milliseconds duration);
  // Blocks, for at most `realTimeout` of real time, until some thread waits on this clock for a
  // deadline still ahead and at most `within` from now; true when one does. Lets a test advance time only
  // once the wait it means to end has begun.
  bool WaitForDeadline(std::chrono::milliseconds within,
                       std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

private:
  struct Waiter {
    TimePoint Deadline;
    std::condition_variable *Cond; // nullptr: the wait watches Changed or polls an event
  };
  std::list<Waiter>::iterator Register(TimePoint deadline, std::condition_variable *cond);
  void Unregister(std::list<Waiter>::iterator it);

  mutable std::mutex Mutex;
  std::condition_variable Changed;       // time moved or a wait began
  TimePoint Time{std::chrono::hours(1)}; // guarded by Mutex
  std::list<Waiter> Waiters;             // guarded by Mutex
};
