#pragma once
// Auto-reset event: Set() releases exactly one waiter (or the next Wait() if nobody waits yet),
// the way the receive and reply hand-overs between reader threads and requesters expect.
//
// Wait with a timeout also ends early when the waiting thread's stop source (Stop_source.h) is
// told to stop; it then returns false as on a timeout. Lock: Mutex guards Signaled; a stop's
// wake-up takes Mutex with the source's lock held (never the other way round).

#include "base/Stop_source.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vexo {

class Event {
public:
  Event() = default;
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;

  void Set() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Signaled = true;
    }
    Cond.notify_one();
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(Mutex);
    Signaled = false;
  }

  // Waits until set, then clears the signal. Returns false on timeout and when the calling
  // thread's stop source asks to stop (the signal is then left as it is).
  bool Wait(std::chrono::milliseconds timeout) {
    StopSource *stop = CurrentStopSource();
    if (stop == nullptr) {
      std::unique_lock<std::mutex> lock(Mutex);
      if (!Cond.wait_for(lock, timeout, [this] { return Signaled; })) return false;
      Signaled = false;
      return true;
    }
    StopSource::Registration registration(stop, &WakeForStop, this);
    std::unique_lock<std::mutex> lock(Mutex);
    Cond.wait_for(lock, timeout, [this, stop] { return Signaled || stop->StopRequested(); });
    if (!Signaled) return false;
    Signaled = false;
    return true;
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(Mutex);
    Cond.wait(lock, [this] { return Signaled; });
    Signaled = false;
  }

  bool IsSet() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Signaled;
  }

private:
  static void WakeForStop(void *self) {
    auto *ev = static_cast<Event *>(self);
    std::lock_guard<std::mutex> lock(ev->Mutex);
    ev->Cond.notify_all();
  }

  std::mutex Mutex;
  std::condition_variable Cond;
  bool Signaled = false;
};

} // namespace vexo
