#pragma once
// Stop requests for waits that do not know who may want them to end.
//
// A thread that may be told to stop (the script thread during a run) installs a StopSource as its
// own with ScopedStopSource. The waits of this library made on that thread -- Event::Wait with a
// timeout, SleepFor, and any wait that registers a wake-up below -- then end early once a stop is
// requested, and report what they report on a timeout. The layers that wait (a connection's reply
// wait, say) need not know about scripts: they fail as usual, and the code that installed the
// source decides what a stop means.
//
// Threads and locks: Mutex guards the list of registered wake-ups; Requested is an atomic so that
// waits can test it under their own locks. Lock order: StopSource::Mutex before a waiter's own
// lock (a wake-up takes the waiter's lock while the source's is held), so a waiter never holds its
// own lock while it registers or unregisters.

#include <atomic>
#include <chrono>
#include <mutex>

namespace vexo {

class StopSource {
public:
  StopSource() = default;
  StopSource(const StopSource &) = delete;
  StopSource &operator=(const StopSource &) = delete;

  // Any thread: marks the stop and wakes every registered wait (on the calling thread).
  void RequestStop();
  // Clears the request: waits started from now on wait their full time again.
  void Reset();
  bool StopRequested() const { return Requested.load(); }

  // A wake-up for one wait, registered for the registration's lifetime. Wake(Context) is called
  // by RequestStop with the source's lock held: it must not block for long nor use the source.
  // A stop requested before the registration does not call it: test StopRequested() after
  // registering and before waiting.
  class Registration {
  public:
    Registration(StopSource *source, void (*wake)(void *), void *context);
    ~Registration();
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

  private:
    friend class StopSource;
    StopSource *Source;
    void (*Wake)(void *);
    void *Context;
    Registration *Next = nullptr;
    Registration *Prev = nullptr;
  };

private:
  std::atomic<bool> Requested{false};
  std::mutex Mutex;
  Registration *Head = nullptr;
};

// The calling thread's stop source, or null.
StopSource *CurrentStopSource();
// True when the calling thread has a stop source and a stop was requested on it.
bool StopRequested();

// Installs Source as the calling thread's stop source for the scope (the previous one comes back).
class ScopedStopSource {
public:
  explicit ScopedStopSource(StopSource &source);
  ~ScopedStopSource();
  ScopedStopSource(const ScopedStopSource &) = delete;
  ScopedStopSource &operator=(const ScopedStopSource &) = delete;

private:
  StopSource *Previous;
};

// Sleeps for Duration, or less when the calling thread's stop source is told to stop (or was
// already). Returns true when the whole time passed.
bool SleepFor(std::chrono::milliseconds duration);

} // namespace vexo
