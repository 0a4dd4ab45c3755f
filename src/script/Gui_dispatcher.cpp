#include "script/Gui_dispatcher.h"

namespace vexo {

QueueGuiDispatcher::QueueGuiDispatcher(std::function<void()> onQueued, std::shared_ptr<DxClock> clock)
    : GuiThread(std::this_thread::get_id()), OnQueued(std::move(onQueued)),
      TimeSource(clock ? std::move(clock) : DxRealClock()) {}

QueueGuiDispatcher::~QueueGuiDispatcher() {
  Close();
}

bool QueueGuiDispatcher::IsGuiThread() const {
  return std::this_thread::get_id() == GuiThread;
}

bool QueueGuiDispatcher::RunOnGui(const std::function<void()> &fn) {
  if (IsGuiThread()) {
    fn();
    return true;
  }
  auto state = std::make_shared<int>(0);
  std::unique_lock<std::mutex> lock(Mutex);
  if (Closed) return false;
  // The waiter outlives the request (it waits for State), so referring to fn is safe.
  Queue.push_back(Request{[&fn] { fn(); }, state});
  QueueCond.notify_all();
  if (OnQueued) OnQueued();
  DoneCond.wait(lock, [&] { return *state != 0; });
  return *state == 1;
}

void QueueGuiDispatcher::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(Mutex);
  if (Closed) return;
  Queue.push_back(Request{std::move(fn), nullptr});
  QueueCond.notify_all();
  if (OnQueued) OnQueued();
}

// Runs the first request with the lock released; returns false when the queue was empty.
bool QueueGuiDispatcher::RunOne(std::unique_lock<std::mutex> &lock) {
  if (Queue.empty()) return false;
  Request req = std::move(Queue.front());
  Queue.pop_front();
  lock.unlock();
  req.Fn();
  lock.lock();
  if (req.State) {
    *req.State = 1;
    DoneCond.notify_all();
  }
  return true;
}

void QueueGuiDispatcher::ProcessPending() {
  std::unique_lock<std::mutex> lock(Mutex);
  // Only what is pending now: a request posted by a request runs in the next round, so a
  // function that re-posts itself cannot keep the caller here forever.
  size_t n = Queue.size();
  while (n-- > 0 && RunOne(lock)) {
  }
}

bool QueueGuiDispatcher::WaitAndProcess(const std::function<bool()> &done,
                                        std::chrono::milliseconds timeout) {
  const auto deadline = TimeSource->Now() + timeout;
  std::unique_lock<std::mutex> lock(Mutex);
  for (;;) {
    while (RunOne(lock)) {
      lock.unlock();
      const bool finished = done();
      lock.lock();
      if (finished) return true;
    }
    lock.unlock();
    if (done()) return true;
    lock.lock();
    if (!Queue.empty()) continue;
    // done() may turn true through another thread without a request; wake up now and then.
    TimeSource->WaitUntil(lock, QueueCond,
                          std::min(deadline, TimeSource->Now() + std::chrono::milliseconds(5)));
    if (Queue.empty() && TimeSource->Now() >= deadline) {
      lock.unlock();
      return done();
    }
  }
}

void QueueGuiDispatcher::Close() {
  std::lock_guard<std::mutex> lock(Mutex);
  Closed = true;
  for (auto &req : Queue)
    if (req.State) *req.State = 2;
  Queue.clear();
  DoneCond.notify_all();
}

} // namespace vexo
