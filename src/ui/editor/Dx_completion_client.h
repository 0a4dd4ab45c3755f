#pragma once
// DxCompletionClient: the editor's side of the completion server, a python3 process running
// qz.dx_autocompletion (the line protocol is script/Dx_completion_codec.h).
//
// The server is started once (Start, at program start) and ended with the quit line (Stop, at
// program end). A server that could not be started or has ended is started again by the next
// request, but at most once per RestartInterval, so a missing python3 or jedi costs one attempt a
// minute and never a stream of processes; meanwhile requests report Unavailable at once. A request
// outstanding when the server ends reports Unavailable too, so the popup never waits for an answer
// that cannot come. A server that has left a request unanswered for HangTimeout is taken for hung:
// the next request ends it and goes to a new one (by the same restart rule). Answers arrive as
// Proposals.
//
// Threads and locks: GUI thread only. QProcess delivers the server's output through the event loop
// of the thread that owns this object.

#include "base/Clock.h"
#include "script/Dx_completion_codec.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <string>

struct DxCompletionServerCommand {
  QString Program;
  QStringList Arguments;
  QString PythonDir; // put first on the server's PYTHONPATH
};

class DxCompletionClient : public QObject {
  Q_OBJECT
public:
  static constexpr std::chrono::minutes RestartInterval{1};
  static constexpr std::chrono::seconds HangTimeout{30};

  // python3 running qz.dx_autocompletion from the program's Python folder. The system's own python3
  // (/usr/bin/python3) is preferred: its packages are the ones scripts import.
  static DxCompletionServerCommand DefaultCommand();

  explicit DxCompletionClient(DxCompletionServerCommand command,
                              std::shared_ptr<DxClock> clock = DxRealClock(), QObject *parent = nullptr);
  ~DxCompletionClient() override;

  // Starts the server unless it runs; counts as the attempt the restart interval is measured from.
  void Start();
  // Sends the quit line and ends the server (killed after 100 ms when it has not ended by then).
  void Stop();
  bool IsRunning() const;
  int StartCount() const { return Starts; }
  // Bytes of an answer that has begun but not ended yet.
  size_t PendingAnswerBytes() const { return Receiver.Buffered(); }

  // Sends a completion request (source up to the caret, zero-based line, column, script path).
  // False when the server is unavailable; Unavailable has then been emitted.
  bool Request(const std::string &source, int line, int column, const std::string &path);

signals:
  void Proposals(const QStringList &items);
  void Unavailable();

private:
  void OnOutput();
  void OnEnded();
  void Kill();

  DxCompletionServerCommand Command;
  std::shared_ptr<DxClock> Clock;
  QProcess *Process = nullptr;
  DxCompletionReceiver Receiver;
  bool Outstanding = false;          // a request waits for its answer
  DxClock::TimePoint WaitingSince{}; // when the oldest unanswered request was sent
  bool Attempted = false;
  DxClock::TimePoint LastStart{};
  int Starts = 0;
};
