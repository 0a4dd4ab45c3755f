#pragma once
// Quit signals: SIGTERM and SIGINT (log-out, kill, Ctrl+C in a terminal) ask the program to end.
// The handler only writes a byte into a socket pair; the GUI thread reads it, closes every modal
// window (a dialog that nobody answers must not keep the program alive) and emits Quit, on which
// the program runs its shutdown without questions.
//
// Threads: the object lives on the GUI thread; the signal handler touches only the socket pair.
// One object at a time owns the process's handlers.

#include <QObject>

class QSocketNotifier;

class DQuitSignals : public QObject {
  Q_OBJECT
public:
  explicit DQuitSignals(QObject *parent = nullptr);
  // Restores the default handlers before the socket pair goes away.
  ~DQuitSignals() override;

  // A quit signal has arrived (and was handled on the GUI thread).
  bool Requested() const { return QuitRequested; }

  // Closes the modal windows from the top of the stack down (rejecting dialogs); a window that
  // refuses to close is left after a bounded number of attempts.
  static void CloseModalWindows();

signals:
  // On the GUI thread for every batch of signals, after the modal windows were closed.
  void Quit();

private:
  void OnReadable();

  QSocketNotifier *Notifier = nullptr; // owned through the QObject tree
  bool QuitRequested = false;
};
