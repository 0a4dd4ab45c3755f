/*
 * Runs the completion server as a QProcess and turns requests and answers into the Proposals and
 * Unavailable signals. Start spawns the process with the Python folder put first on PYTHONPATH.
 * Request may first kill a hung server and restart a missing one, then writes the request and
 * marks it Outstanding. OnOutput feeds stdout chunks to the receiver until an answer is complete.
 * OnEnded drains the last output and reports an unanswered request as Unavailable. Stop and Kill
 * set Process to null and disconnect before waiting, so no handler runs on a process that is being
 * torn down.
 */
#include "editor/Dx_completion_client.h"

#include "base/App_util.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <vector>

DxCompletionServerCommand DxCompletionClient::DefaultCommand() {
  DxCompletionServerCommand command;
  const QString system = QStringLiteral("/usr/bin/python3");
  // When that path is not executable, QProcess looks up the bare name on PATH.
  command.Program = QFileInfo(system).isExecutable() ? system : QStringLiteral("python3");
  command.Arguments = {QStringLiteral("-c"),
                       QStringLiteral("from qz.dx_autocompletion import DxAutoCompletion; "
                                      "DxAutoCompletion().Wait4Commands()")};
  command.PythonDir = QString::fromStdString(PythonDir());
  return command;
}

DxCompletionClient::DxCompletionClient(DxCompletionServerCommand command, std::shared_ptr<DxClock> clock,
                                       QObject *parent)
    : QObject(parent), Command(std::move(command)), Clock(std::move(clock)) {}

DxCompletionClient::~DxCompletionClient() {
  Stop();
}

bool DxCompletionClient::IsRunning() const {
  return Process != nullptr && Process->state() != QProcess::NotRunning;
}

void DxCompletionClient::Start() {
  if (IsRunning()) return;
  if (Process != nullptr) {
    // The ended process is disconnected first, so its late signals reach no handler of this
    // object.
    Process->disconnect(this);
    Process->deleteLater();
  }
  Attempted = true;
  LastStart = Clock->Now();
  ++Starts;
  // A fresh receiver keeps bytes of a partial answer from the old process out of the new one's
  // answers.
  Receiver = DxCompletionReceiver();
  Process = new QProcess(this);
  Process->setProgram(Command.Program);
  Process->setArguments(Command.Arguments);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!Command.PythonDir.isEmpty()) {
    const QString old = env.value(QStringLiteral("PYTHONPATH"));
    env.insert(QStringLiteral("PYTHONPATH"),
               old.isEmpty() ? Command.PythonDir : Command.PythonDir + QLatin1Char(':') + old);
  }
  Process->setProcessEnvironment(env);
  connect(Process, &QProcess::readyReadStandardOutput, this, &DxCompletionClient::OnOutput);
  // The server's diagnostics are of no use to the editor; reading them keeps the pipe from filling.
  connect(Process, &QProcess::readyReadStandardError, this, [this] { Process->readAllStandardError(); });
  connect(Process, &QProcess::finished, this, &DxCompletionClient::OnEnded);
  connect(Process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A crash can also emit finished; the second OnEnded returns early because the first cleared
    // Outstanding.
    if (error == QProcess::FailedToStart || error == QProcess::Crashed) OnEnded();
  });
  Process->start(QIODevice::ReadWrite);
}

void DxCompletionClient::Stop() {
  if (Process == nullptr) return;
  QProcess *process = Process;
  // With Process null, IsRunning is false and OnOutput and OnEnded return at once.
  Process = nullptr;
  process->disconnect(this);
  if (process->state() == QProcess::Running) {
    const std::string quit = CompletionQuitLine();
    process->write(quit.data(), static_cast<qint64>(quit.size()));
    // Each wait is bounded at 100 ms, so Stop blocks for at most about 300 ms.
    process->waitForBytesWritten(100);
    if (!process->waitForFinished(100)) {
      process->kill();
      process->waitForFinished(100);
    }
  } else if (process->state() == QProcess::Starting) {
    process->kill();
    process->waitForFinished(100);
  }
  delete process;
  // Cleared without emitting Unavailable: a request cut off by Stop gets no answer and no report.
  Outstanding = false;
}

void DxCompletionClient::Kill() {
  if (Process == nullptr) return;
  QProcess *process = Process;
  Process = nullptr;
  process->disconnect(this);
  process->kill();
  process->waitForFinished(1000);
  delete process;
  Outstanding = false;
}

bool DxCompletionClient::Request(const std::string &source, int line, int column, const std::string &path) {
  Receiver.Reset();
  // For example, a request sent at t=0 is still unanswered when another comes at t=31 s, so the
  // server is killed. It restarts only if LastStart is at least a minute old; otherwise this
  // request reports Unavailable.
  if (Outstanding && IsRunning() && Clock->Now() - WaitingSince >= HangTimeout) Kill();
  if (!IsRunning()) {
    // Before any attempt, as in builds that skip the start at construction, the first request
    // starts the server.
    if (!Attempted || Clock->Now() - LastStart >= RestartInterval) Start();
    // A process that is still Starting counts as running, because IsRunning only tests for
    // NotRunning.
    if (!IsRunning()) {
      Outstanding = false;
      emit Unavailable();
      return false;
    }
  }
  // QProcess keeps what it cannot write at once and writes it as the pipe takes it, so the pieces
  // never need a retry here; a server that has ended shows as Unavailable instead.
  for (const std::string &piece : CompletionRequestPieces(CompletionRequestLine(source, line, column, path)))
    Process->write(piece.data(), static_cast<qint64>(piece.size()));
  // Kept from the oldest unanswered request, so repeated requests do not push the hang check back.
  if (!Outstanding) WaitingSince = Clock->Now();
  Outstanding = true;
  return true;
}

void DxCompletionClient::OnOutput() {
  if (Process == nullptr) return;
  const QByteArray chunk = Process->readAllStandardOutput();
  std::vector<std::string> items;
  // Feed returns false while an answer is still incomplete; the bytes stay in the receiver for the
  // next chunk.
  if (!Receiver.Feed(std::string_view(chunk.constData(), static_cast<size_t>(chunk.size())), items)) return;
  Outstanding = false;
  QStringList list;
  list.reserve(static_cast<qsizetype>(items.size()));
  for (const std::string &item : items)
    list << QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
  emit Proposals(list);
}

void DxCompletionClient::OnEnded() {
  if (Process == nullptr) return;
  // The answer it may have written before it ended is read first.
  OnOutput();
  if (!Outstanding) return;
  Outstanding = false;
  emit Unavailable();
}
