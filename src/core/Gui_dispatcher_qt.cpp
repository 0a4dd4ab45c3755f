/*
 * Wakes the Qt event loop of the GUI thread so the queue's pending work runs there. Each post
 * through Queue calls Wake, which adds to the eventfd counter; the socket notifier then fires on
 * the GUI thread, which clears the counter and drains the queue.
 */
#include "core/Gui_dispatcher_qt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

TQtGuiDispatcher::TQtGuiDispatcher(QObject *parent)
    : QObject(parent), WakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), Queue([this] { Wake(); }) {
  if (WakeFd >= 0) {
    WakeNotifier = new QSocketNotifier(WakeFd, QSocketNotifier::Read, this);
    connect(WakeNotifier, &QSocketNotifier::activated, this, [this] {
      uint64_t count = 0;
      (void)!::read(WakeFd, &count, sizeof count);
      Queue.ProcessPending();
    });
  }
}

TQtGuiDispatcher::~TQtGuiDispatcher() {
  // Close runs before the notifier and fd go, so no waiter stays blocked.
  Queue.Close();
  delete WakeNotifier;
  if (WakeFd >= 0) ::close(WakeFd);
}

bool TQtGuiDispatcher::IsGuiThread() const {
  return Queue.IsGuiThread();
}

void TQtGuiDispatcher::Wake() {
  if (WakeFd >= 0) {
    const uint64_t one = 1;
    (void)!::write(WakeFd, &one, sizeof one);
    return;
  }
  // Without an eventfd: one queued drain per request; a drain that finds nothing pending does nothing.
  QMetaObject::invokeMethod(
      this, [this] { Queue.ProcessPending(); }, Qt::QueuedConnection);
}

bool TQtGuiDispatcher::RunOnGui(const std::function<void()> &fn) {
  return Queue.RunOnGui(fn);
}

void TQtGuiDispatcher::Post(std::function<void()> fn) {
  Queue.Post(std::move(fn));
}

void TQtGuiDispatcher::ProcessPending() {
  if (!IsGuiThread()) return;
  Queue.ProcessPending();
  QCoreApplication::processEvents();
}

void TQtGuiDispatcher::Close() {
  Queue.Close();
}
