#include "shell/Gui_dispatcher_qt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

TQtGuiDispatcher::TQtGuiDispatcher(QObject *parent) : QObject(parent), GuiThread_(std::this_thread::get_id()) {
  WakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (WakeFd_ >= 0) {
    WakeNotifier_ = new QSocketNotifier(WakeFd_, QSocketNotifier::Read, this);
    connect(WakeNotifier_, &QSocketNotifier::activated, this, [this] {
      uint64_t count = 0;
      (void)!::read(WakeFd_, &count, sizeof count);
      Drain();
    });
  }
}

TQtGuiDispatcher::~TQtGuiDispatcher() {
  Close();
  delete WakeNotifier_;
  if (WakeFd_ >= 0) ::close(WakeFd_);
}

bool TQtGuiDispatcher::IsGuiThread() const { return std::this_thread::get_id() == GuiThread_; }

void TQtGuiDispatcher::Wake() {
  if (WakeFd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(WakeFd_, &one, sizeof one);
    return;
  }
  // Without an eventfd: one queued drain per request; a drain that finds the queue empty does nothing.
  QMetaObject::invokeMethod(this, [this] { Drain(); }, Qt::QueuedConnection);
}

bool TQtGuiDispatcher::RunOnGui(const std::function<void()> &Fn) {
  if (IsGuiThread()) {
    Fn();
    return true;
  }
  auto state = std::make_shared<int>(0);
  {
    std::unique_lock<std::mutex> lock(Mutex_);
    if (Closed_) return false;
    Queue_.push_back({Fn, state});
  }
  Wake();
  std::unique_lock<std::mutex> lock(Mutex_);
  DoneCond_.wait(lock, [&] { return *state != 0; });
  return *state == 1;
}

void TQtGuiDispatcher::Post(std::function<void()> Fn) {
  {
    std::lock_guard<std::mutex> lock(Mutex_);
    if (Closed_) return;
    Queue_.push_back({std::move(Fn), nullptr});
  }
  Wake();
}

void TQtGuiDispatcher::Drain() {
  for (;;) {
    Request req;
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      if (Queue_.empty()) return;
      req = std::move(Queue_.front());
      Queue_.pop_front();
    }
    req.Fn();
    if (req.State) {
      std::lock_guard<std::mutex> lock(Mutex_);
      *req.State = 1;
      DoneCond_.notify_all();
    }
  }
}

void TQtGuiDispatcher::ProcessPending() {
  if (!IsGuiThread()) return;
  Drain();
  QCoreApplication::processEvents();
}

void TQtGuiDispatcher::Close() {
  std::lock_guard<std::mutex> lock(Mutex_);
  Closed_ = true;
  for (Request &r : Queue_)
    if (r.State) *r.State = 2;
  Queue_.clear();
  DoneCond_.notify_all();
}
