#pragma once
// Hand-over of work from worker threads (the script thread above all) to the GUI thread.
//
// Worker threads never touch widgets: they describe the work as a function and ask the GUI thread
// to run it. The Qt program implements this with queued calls into the event loop; tests and
// headless tools use QueueGuiDispatcher below, whose owning thread drains the queue itself.

#include "base/Clock.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vexo {

class GuiDispatcher {
public:
  virtual ~GuiDispatcher() = default;

  // Runs fn on the GUI thread and returns once it has run (the platform's "synchronize").
  // Called on the GUI thread itself, fn runs at once. Returns false when fn was not run because
  // the dispatcher is shutting down; callers then carry on without the GUI work.
  virtual bool RunOnGui(const std::function<void()> &fn) = 0;

  // Queues fn for the GUI thread without waiting. Posted functions run in the order they were
  // posted, interleaved in order with RunOnGui requests.
  virtual void Post(std::function<void()> fn) = 0;

  // GUI thread only: runs every request that is pending now (RunOnGui waiters and posts) and
  // lets the platform handle its pending events. Used where the GUI thread waits for a worker
  // that may itself be waiting in RunOnGui.
  virtual void ProcessPending() = 0;

  // True when called on the GUI thread.
  virtual bool IsGuiThread() const = 0;
};

// A dispatcher whose GUI thread is the thread that created it; that thread drains the queue with
// ProcessPending or WaitAndProcess. Lock: Mutex guards Queue and Closed.
// An event loop drives it by passing OnQueued, which is called (from the queuing thread, with the
// lock held, so it must not block or call back) each time a request is queued; the loop then calls
// ProcessPending on the GUI thread. WaitAndProcess's timeout runs on the clock given (a test's
// manual clock, say).
class QueueGuiDispatcher final : public GuiDispatcher {
public:
  explicit QueueGuiDispatcher(std::function<void()> onQueued = {},
                              std::shared_ptr<DxClock> clock = DxRealClock());
  ~QueueGuiDispatcher() override;
  QueueGuiDispatcher(const QueueGuiDispatcher &) = delete;
  QueueGuiDispatcher &operator=(const QueueGuiDispatcher &) = delete;

  bool RunOnGui(const std::function<void()> &fn) override;
  void Post(std::function<void()> fn) override;
  void ProcessPending() override;
  bool IsGuiThread() const override;

  // GUI thread: processes requests as they arrive until done() is true or timeout has passed.
  // done is checked after every processed request and when the wait ends. Returns done().
  bool WaitAndProcess(const std::function<bool()> &done, std::chrono::milliseconds timeout);

  // Refuses further requests and releases every RunOnGui waiter (their requests count as not run).
  void Close();

private:
  struct Request {
    std::function<void()> Fn;
    // Set for RunOnGui requests: the waiter's completion flag (guarded by Mutex).
    std::shared_ptr<int> State; // 0 pending, 1 ran, 2 dropped
  };
  bool RunOne(std::unique_lock<std::mutex> &lock);

  const std::thread::id GuiThread;
  const std::function<void()> OnQueued;
  const std::shared_ptr<DxClock> TimeSource;
  mutable std::mutex Mutex;
  std::condition_variable QueueCond; // a request arrived (GUI thread waits)
  std::condition_variable DoneCond;  // a RunOnGui request ran or was dropped (workers wait)
  std::deque<Request> Queue;
  bool Closed = false;
};

} // namespace vexo
