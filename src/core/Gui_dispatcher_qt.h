#pragma once
// The program's GuiDispatcher: work from the script thread runs in the Qt event loop of the GUI
// thread. RunOnGui blocks the caller until the GUI thread has run the function.
//
// The queue and its lock are QueueGuiDispatcher's; this class only wakes the event loop. Workers
// wake the GUI thread through an eventfd watched by a socket notifier rather than by posting Qt
// events: nothing allocated on a worker is then handed to Qt, whose internal hand-over a thread
// checker cannot see, and a burst of requests costs one wake-up.

#include "script/Gui_dispatcher.h"

#include <QObject>

class QSocketNotifier;

class TQtGuiDispatcher final : public QObject, public vexo::GuiDispatcher {
  Q_OBJECT
public:
  explicit TQtGuiDispatcher(QObject *parent = nullptr);
  ~TQtGuiDispatcher() override;

  bool RunOnGui(const std::function<void()> &fn) override;
  void Post(std::function<void()> fn) override;
  void ProcessPending() override;
  bool IsGuiThread() const override;

  // Refuses further requests and releases every waiter (their work counts as not run). Called at
  // shutdown before the GUI thread waits for the script thread to end.
  void Close();

private:
  void Wake();

  int WakeFd = -1;                         // eventfd; -1 when the system refused one
  QSocketNotifier *WakeNotifier = nullptr; // owned through the QObject tree
  vexo::QueueGuiDispatcher Queue;          // declared last: its wake-ups use the members above
};
