#pragma once
// Auto-reset event: Set() releases exactly one waiter (or the next Wait() if nobody waits yet),
// the way the receive and reply hand-overs between reader threads and requesters expect.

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

  // Waits until set, then clears the signal. Returns false on timeout.
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(Mutex);
    if (!Cond.wait_for(lock, timeout, [this] { return Signaled; })) return false;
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
  std::mutex Mutex;
  std::condition_variable Cond;
  bool Signaled = false;
};

} // namespace vexo
