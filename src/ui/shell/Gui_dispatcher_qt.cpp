/*
 * Runs work from other threads on the GUI thread's Qt event loop. Queue_ holds the requests and
 * calls Wake when there is work; Wake bumps an eventfd, or, with no eventfd, queues a drain
 * through the event loop. The socket notifier watching the eventfd then drains Queue_ on the GUI
 * thread.
 */
#include "shell/Gui_dispatcher_qt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

TQtGuiDispatcher::TQtGuiDispatcher(QObject *parent)
    : QObject(parent), WakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), Queue_([this] { Wake(); }) {
  if (WakeFd_ >= 0) {
    WakeNotifier_ = new QSocketNotifier(WakeFd_, QSocketNotifier::Read, this);
    connect(WakeNotifier_, &QSocketNotifier::activated, this, [this] {
      uint64_t count = 0;
      (void)!::read(WakeFd_, &count, sizeof count);
      Queue_.ProcessPending();
    });
  }
}

TQtGuiDispatcher::~TQtGuiDispatcher() {
  Queue_.Close();
  delete WakeNotifier_;
  if (WakeFd_ >= 0) ::close(WakeFd_);
}

bool TQtGuiDispatcher::IsGuiThread() const {
  return Queue_.IsGuiThread();
}

void TQtGuiDispatcher::Wake() {
  if (WakeFd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(WakeFd_, &one, sizeof one);
    return;
  }
  // Without an eventfd: one queued drain per request; a drain that finds nothing pending does nothing.
  QMetaObject::invokeMethod(
      this, [this] { Queue_.ProcessPending(); }, Qt::QueuedConnection);
}

bool TQtGuiDispatcher::RunOnGui(const std::function<void()> &Fn) {
  return Queue_.RunOnGui(Fn);
}

void TQtGuiDispatcher::Post(std::function<void()> Fn) {
  Queue_.Post(std::move(Fn));
}

void TQtGuiDispatcher::ProcessPending() {
  if (!IsGuiThread()) return;
  Queue_.ProcessPending();
  QCoreApplication::processEvents();
}

void TQtGuiDispatcher::Close() {
  Queue_.Close();
}
