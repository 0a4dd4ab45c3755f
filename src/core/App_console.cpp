#include "core/App_console.h"

#include "base/App_debug.h"
#include "base/Dx_status_log.h"
#include "can/Can_monitor.h"
#include "comm/Dmo_com_server_aipc.h"
#include "core/App_core.h"
#include "core/App_messages.h"
#include "core/App_paths.h"
#include "core/App_quit.h"
#include "script/Script_pytest.h"
#include "script/Script_runner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Status lines a failed run repeats at most (the first ones: they name the cause).
constexpr size_t MaxFailureNotes = 20;

void WriteStream(FILE *stream, const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Other processes' output (the output IPC server) goes where the script's own goes.
struct TAipcToStreams : TDmoComServerAipc::Sink {
  void AipcOutput(AipcKind kind, const std::string &text) override {
    WriteStream(kind == AipcKindStderrClient ? stderr : stdout, text);
  }
};

} // namespace

QString RunFileNotFoundText(const QString &path) {
  return QCoreApplication::translate("VexoMain", "File for execution not found:") + QStringLiteral("\n\n\"") +
         path + QLatin1Char('"');
}

int RunConsole(const DCmdLine &cl, DQuitSignals &quit) {
  if (!cl.Pytest && !cl.RunFileMode) {
    AppMessageBox(RunFileNotFoundText(cl.RunFileName), MbIconWarning | MbSetForeground | MbTopmost);
    return 1;
  }
  if (quit.Requested()) return cl.Pytest ? PytestExitInterrupted : 1;

  DAppCore core;
  if (cl.Sim) {
    // Without a bench named on the command line: the example beside the program, else the built-in one.
    QString bench = cl.SimBench;
    if (bench.isEmpty() && QFileInfo(vexo::DefaultBenchFile()).isFile()) bench = vexo::DefaultBenchFile();
    core.Settings().SetSimulationOverride(bench.toStdString());
  }
  // What the interfaces and the serial port said when they did not open: a failed run repeats it on
  // stderr, so a headless user learns why the script could not reach its device. A run that
  // succeeds leaves stderr to the script.
  std::mutex notesLock;
  std::vector<std::string> notes; // guarded by notesLock; status lines come from any thread
  const int notesListener = core.Status().AddListener([&notesLock, &notes](const DxStatusChange &change) {
    if (!change.HasLine || change.Line.rfind("OK:", 0) == 0) return;
    std::lock_guard<std::mutex> lock(notesLock);
    if (notes.size() < MaxFailureNotes) notes.push_back(change.Line);
  });
  struct ListenerScope {
    DxStatusLog &Log;
    int Id;
    ~ListenerScope() { Log.RemoveListener(Id); }
  } notesScope{core.Status(), notesListener};
  const auto reportNotes = [&notesLock, &notes] {
    std::lock_guard<std::mutex> lock(notesLock);
    for (const std::string &line : notes)
      WriteStream(stderr, "vexo: " + line + "\n");
  };
  if (!core.Build()) return 2;
  // "--record FILE": every received frame of the whole run; the file is completed at its end, also
  // when a quit signal ends the run.
  DCanRecording *recording = nullptr;
  if (!cl.RecordFile.isEmpty() && core.Monitor() != nullptr) {
    recording = &core.Monitor()->Recording();
    if (recording->Start(cl.RecordFile.toStdString(), cl.RecordSplitBytes) != 0) {
      WriteStream(stderr, "vexo: " +
                              QCoreApplication::translate("VexoMain", "cannot record: %1")
                                  .arg(QString::fromStdString(recording->Error()))
                                  .toStdString() +
                              "\n");
      return 2;
    }
  }
  // The last status as a windowed start restores it (the monitor's file), from the settings the
  // core loaded a moment ago; an unattended run never writes the settings back.
  if (core.Par().StatusValid) core.RestoreSettings();

  DScriptOutputSinks sinks{[](const std::string &text, bool) { WriteStream(stdout, text); },
                           [](const std::string &text, bool) { WriteStream(stderr, text); }};
  DScriptRunner &runner = core.CreateScriptHost(std::move(sinks), true);
  TAipcToStreams aipcSink;
  if (TDmoComServerAipc *aipc = core.AipcServer()) aipc->SetSink(&aipcSink);
  bool closing = false;
  if (cl.Pytest) {
    // pytest's status, from its plugin: a stop ends the test in progress with KeyboardInterrupt,
    // pytest writes its report and says "interrupted" (2).
    DScriptContext &context = core.ScriptContext();
    runner.SetStateHandler([&context](int state, int result) {
      if (state == RunStateFinished)
        QCoreApplication::exit(PytestExitStatus(context.ExitStatus.load(), result));
    });
    QObject::connect(&quit, &DQuitSignals::Quit, [&runner, &closing] {
      // A second signal while pytest still ends ends the run at once.
      if (closing) {
        QCoreApplication::exit(PytestExitInterrupted);
        return;
      }
      closing = true;
      runner.Stop();
    });
    std::vector<std::string> args;
    for (const QString &path : cl.PytestPaths)
      args.push_back(path.toStdString());
    for (const QString &option : cl.PytestOptions)
      args.push_back(option.toStdString());
    QTimer::singleShot(
        0, [&runner, args] { runner.RunText(false, PytestRunText(args, nullptr), "vexo --pytest"); });
  } else {
    // The script may name its own status (qz_sys.SetExitStatus).
    DScriptContext &context = core.ScriptContext();
    runner.SetOnRunFileEnd([&context](int result) {
      const int status = context.ExitStatus.load();
      QCoreApplication::exit(status >= 0 ? status : result == 0 ? 0 : 1);
    });
    QObject::connect(&quit, &DQuitSignals::Quit, [&core, &closing] {
      // The first signal stops the script; its end ends the run with 1. A second one while the
      // script is still ending ends the run at once.
      if (closing) {
        QCoreApplication::exit(1);
        return;
      }
      closing = true;
      core.Close();
      QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
    });
    QTimer::singleShot(0, [&runner, &cl] {
      runner.SetRunFileMode(true);
      if (runner.RunFile(false, cl.RunFileName.toStdString()) == ScriptRunnerBusy)
        DebugPrint("Script run refused, another run is in progress: %s\n",
                   cl.RunFileName.toUtf8().constData());
    });
  }
  const int rc = QCoreApplication::exec();
  if (TDmoComServerAipc *aipc = core.AipcServer()) aipc->SetSink(nullptr);
  // A test run's failures are pytest's to tell; only a run that did not get to its tests repeats
  // what the interfaces said.
  const bool testsRan = cl.Pytest && (rc == 0 || rc == 1 || rc == 2 || rc == 5);
  if (rc != 0 && !quit.Requested() && !testsRan) reportNotes();
  if (recording != nullptr) {
    // A clean recording says nothing: stderr stays the script's. Drops and failures are told.
    const DxTraceRecordResult result = recording->Stop();
    if (result.Dropped > 0 || !result.Error.empty())
      WriteStream(
          stderr,
          "vexo: " +
              QCoreApplication::translate("VexoMain", "recording %1: %2 frames written, %3 dropped%4")
                  .arg(cl.RecordFile)
                  .arg(result.Written)
                  .arg(result.Dropped)
                  .arg(result.Error.empty()
                           ? QString()
                           : QStringLiteral(" (") + QString::fromStdString(result.Error) + QLatin1Char(')'))
                  .toStdString() +
              "\n");
  }
  if (cl.Pytest) return rc;
  return quit.Requested() ? 1 : rc;
}
