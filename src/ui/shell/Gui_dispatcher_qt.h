#pragma once
// The program's GuiDispatcher: work from the script thread runs in the Qt event loop of the GUI
// thread. RunOnGui blocks the caller until the GUI thread has run the function.
//
// Lock: Mutex_ guards Queue_ and Closed_. The requests run on the GUI thread (the thread that created
// the dispatcher), never under the lock.
//
// Workers wake the GUI thread through an eventfd watched by a socket notifier rather than by posting
// Qt events: nothing allocated on a worker is then handed to Qt, whose internal hand-over a thread
// checker cannot see, and a burst of requests costs one wake-up.

#include "script/Gui_dispatcher.h"

#include <QObject>

class QSocketNotifier;

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TQtGuiDispatcher final : public QObject, public vexo::GuiDispatcher {
  Q_OBJECT
public:
  explicit TQtGuiDispatcher(QObject *parent = nullptr);
  ~TQtGuiDispatcher() override;

  bool RunOnGui(const std::function<void()> &Fn) override;
  void Post(std::function<void()> Fn) override;
  void ProcessPending() override;
  bool IsGuiThread() const override;

  // Refuses further requests and releases every waiter (their work counts as not run). Called at
  // shutdown before the GUI thread waits for the script thread to end.
  void Close();

private:
  struct Request {
    std::function<void()> Fn;
    std::shared_ptr<int> State; // RunOnGui only: 0 pending, 1 ran, 2 dropped (guarded by Mutex_)
  };
  void Wake();
  void Drain();

  const std::thread::id GuiThread_;
  int WakeFd_ = -1;                     // eventfd; -1 when the system refused one
  QSocketNotifier *WakeNotifier_ = nullptr; // owned through the QObject tree
  mutable std::mutex Mutex_;
  std::condition_variable DoneCond_;
  std::deque<Request> Queue_;
  bool Closed_ = false;
};
