#pragma once
// Quit signals: SIGTERM and SIGINT (log-out, kill, Ctrl+C in a terminal) ask the program to end.
// The handler only writes a byte into a socket pair; the main thread reads it, runs the
// before-quit step (the windows close every modal dialog there: a dialog that nobody answers must
// not keep the program alive) and emits Quit, on which the program runs its shutdown without
// questions. QtCore only: a run without windows uses it as it is.
//
// Threads: the object lives on the GUI thread; the signal handler touches only the socket pair.
// One object at a time owns the process's handlers.

#include <QObject>

#include <functional>

class QSocketNotifier;

class DQuitSignals : public QObject {
  Q_OBJECT
public:
  explicit DQuitSignals(QObject *parent = nullptr);
  // Restores the default handlers before the socket pair goes away.
  ~DQuitSignals() override;

  // A quit signal has arrived (and was handled on the GUI thread).
  bool Requested() const { return QuitRequested; }

  // Runs on the main thread for every batch of signals, before Quit is emitted.
  void SetBeforeQuit(std::function<void()> step) { BeforeQuit = std::move(step); }

signals:
  // On the main thread for every batch of signals, after the before-quit step.
  void Quit();

private:
  void OnReadable();

  QSocketNotifier *Notifier = nullptr; // owned through the QObject tree
  bool QuitRequested = false;
  std::function<void()> BeforeQuit;
};
