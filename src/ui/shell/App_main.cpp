#include "shell/App_main.h"

#include "base/App_debug.h"
#include "base/App_par.h"
#include "base/App_util.h"
#include "can/Can_monitor.h"
#include "controls/App_gui_util.h"
#include "core/App_cmd_line.h"
#include "core/App_console.h"
#include "core/App_core.h"
#include "core/App_paths.h"
#include "core/App_quit.h"
#include "core/Gui_dispatcher_qt.h"
#include "shell/App_instance.h"
#include "shell/App_startup.h"
#include "shell/Form_control_center.h"
#include "trace/Trace_convert.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <iostream>
#include <typeinfo>

namespace {

void PrintOut(const QString &text, FILE *stream) {
  const QByteArray utf8 = text.toUtf8();
  std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
  std::fflush(stream);
}

// The exit status after a quit signal: a run that was to end with its script did not finish.
int QuitExitCode(const TFormControlCenter &cc) {
  return cc.RunFileMode() ? 1 : 0;
}

int RunApplication(QApplication &app, const DCmdLine &cl, const DQuitSignals &quit, bool noDisplay) {
  if (cl.RunFileGiven && !cl.RunFileMode) {
    AppMessageBox(RunFileNotFoundText(cl.RunFileName), MbIconWarning | MbSetForeground | MbTopmost);
    if (noDisplay) {
      PrintOut(NoDisplayText(), stderr);
      return 2;
    }
  }
  if (quit.Requested()) return cl.RunFileMode ? 1 : 0;

  // The core outlives the control center and with it every window: a script thread still ending
  // during their destruction finds the core's dispatcher closed, never destroyed.
  DAppCore core;
  if (cl.Sim) {
    // Without a bench named on the command line: the example beside the program, else the built-in one.
    QString bench = cl.SimBench;
    if (bench.isEmpty() && QFileInfo(vexo::DefaultBenchFile()).isFile()) bench = vexo::DefaultBenchFile();
    core.Settings().SetSimulationOverride(bench.toStdString());
  }
  TFormControlCenter cc(core.Settings());
  cc.SetRunFileMode(cl.RunFileMode);
  QObject::connect(
      &cc, &TFormControlCenter::Closed, &app,
      [&cc, &quit] { QCoreApplication::exit(quit.Requested() ? QuitExitCode(cc) : 0); },
      Qt::QueuedConnection);

  DAppContext ctx{core, cc, cl};
  DStartupRegistry registry;
  RegisterAppModules(registry);
  registry.Run(ctx);

  // "--record FILE": the whole run's frames; the monitor completes the file when the program ends.
  if (!cl.RecordFile.isEmpty() && core.Monitor() != nullptr &&
      core.Monitor()->Recording().Start(cl.RecordFile.toStdString(), cl.RecordSplitBytes) != 0)
    AppMessageBox(QCoreApplication::translate("VexoMain", "cannot record: %1")
                      .arg(QString::fromStdString(core.Monitor()->Recording().Error())),
                  MbIconError);

  DAppInstances *instances = app.findChild<DAppInstances *>();
  if (instances)
    QObject::connect(instances, &DAppInstances::CmdLineReceived, &cc, [&cc](const QStringList &args) {
      if (IsRunFileHandOver(args))
        StartRunFile(cc, args[1]);
      else
        cc.JvAppInstancesCmdLineReceived(args);
    });

  // A quit signal runs the shutdown without questions. "/x" runs leave the settings as they are,
  // like the end of their script does; a second signal while the shutdown is under way ends the
  // message loop at once.
  auto quitNow = [&cc] {
    if (cc.Closing()) {
      QCoreApplication::exit(QuitExitCode(cc));
      return;
    }
    cc.QuitWithoutQuestions(!cc.RunFileMode());
  };
  QObject::connect(&quit, &DQuitSignals::Quit, &cc, quitNow);

  if (quit.Requested()) {
    quitNow(); // arrived while a message of the start-up was showing
  } else {
    if (cc.RunFileMode())
      cc.HideApplication();
    else if (cl.StartHidden)
      cc.HideAtStart();
    else
      cc.show();
    cc.RestoreLastStatus();
    if (cc.RunFileMode())
      QTimer::singleShot(0, &cc, [&cc, file = cl.RunFileName] { StartRunFile(cc, file); });
    if (cc.isVisible()) {
      cc.raise();
      cc.activateWindow();
    }
  }
  const int rc = app.exec();
  core.Dispatcher().Close();
  return rc;
}

// Unattended, stderr carries the script's error output: Qt's own notes go to the debug log (shown
// with a debug level above 0), only its critical and fatal messages still reach stderr.
void ConsoleQtMessages(QtMsgType type, const QMessageLogContext &, const QString &msg) {
  const QByteArray text = msg.toLocal8Bit();
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    if (type == QtFatalMsg) std::abort();
    return;
  }
  DebugPrintLevel("%s\n", text.constData());
}

QString ClassName(const std::type_info &type) {
  int status = 0;
  char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  const QString text = QString::fromLatin1(status == 0 && name ? name : type.name());
  std::free(name);
  return text;
}

} // namespace

bool ChooseQtPlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return false;
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return false;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return true;
}

void AppTerminate(int exitCode) {
  QCoreApplication::exit(exitCode);
}

void StartRunFile(TFormControlCenter &cc, const QString &fileName) {
  // The script window's run operation, when that window exists, shows the run and ends the program
  // at its end while run-file mode is set.
  if (cc.RunFile(fileName)) return;
  AppMessageBox(QCoreApplication::translate("VexoMain", "Scripts cannot be run yet:") +
                    QStringLiteral("\n\n\"") + fileName + QLatin1Char('"'),
                MbIconError);
  if (cc.RunFileMode()) AppTerminate(1);
}

int VexoMain(int argc, char **argv) {
  const bool noDisplay = ChooseQtPlatform();
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args.append(QString::fromLocal8Bit(argv[i]));
  const DCmdLine cl = ParseCommandLine(args, QDir::currentPath());
  if (cl.Console || cl.Pytest) qInstallMessageHandler(ConsoleQtMessages);
  if (cl.Convert) {
    // A file tool: no window, no interface, no settings.
    QCoreApplication core(argc, argv);
    vexo::InstallTranslation(vexo::ReadLanguageChoice(QString::fromStdString(ResolveIniPath(""))));
    if (cl.ConvertIn.isEmpty() || cl.ConvertOut.isEmpty() || !cl.UnknownOption.isEmpty()) {
      PrintOut(cl.UnknownOption.isEmpty() ? ConvertUsageText() : UnknownOptionText(cl.UnknownOption), stderr);
      return 2;
    }
    return TraceConvert(cl.ConvertIn.toStdString(), cl.ConvertOut.toStdString(), std::cerr);
  }
  if (!cl.UnknownOption.isEmpty()) {
    QCoreApplication core(argc, argv);
    vexo::InstallTranslation(vexo::ReadLanguageChoice(QString::fromStdString(ResolveIniPath(""))));
    PrintOut(UnknownOptionText(cl.UnknownOption), stderr);
    return 2;
  }

  // Texts only: no window, no instance, no settings written. Without a display and without a
  // script, a start would run where nobody can see or end it: it says what to do instead.
  if (cl.Help || cl.Version || (noDisplay && !cl.RunFileGiven && !cl.Pytest)) {
    QCoreApplication core(argc, argv);
    vexo::InstallTranslation(vexo::ReadLanguageChoice(QString::fromStdString(ResolveIniPath(""))));
    if (cl.Help) {
      PrintOut(CommandLineHelpText(), stdout);
      return 0;
    }
    if (cl.Version) {
      PrintOut(QStringLiteral("Vexo %1\n").arg(QString::fromStdString(GetFileVersionText())), stdout);
      return 0;
    }
    PrintOut(NoDisplayText(), stderr);
    return 2;
  }

  if (cl.Console || cl.Pytest) {
    // No QApplication: a run without windows cannot create a widget, not even by mistake.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vexo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brevicor"));
    DQuitSignals quit;
    // An unattended run is always its own instance: it neither registers nor hands over.
    vexo::InstallTranslation(vexo::ReadLanguageChoice(QString::fromStdString(ResolveIniPath(""))));
    try {
      return RunConsole(cl, quit);
    } catch (const std::exception &e) {
      AppMessageBox(ClassName(typeid(e)) + QStringLiteral("\n\n") + QString::fromLocal8Bit(e.what()),
                    MbIconError);
    }
    return 1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vexo"));
  QApplication::setOrganizationName(QStringLiteral("Brevicor"));
  QApplication::setQuitOnLastWindowClosed(false);
  vexo::InstallDialogMessageBox();
  DQuitSignals quit;
  quit.SetBeforeQuit(CloseModalWindows);

  // VEXO_INSTANCE_ID keeps a separate set of instances (a second installation, the tests).
  const QString id = qEnvironmentVariable("VEXO_INSTANCE_ID", QString::fromLatin1(DAppInstances::DefaultId));
  auto *instances = new DAppInstances(id, &app);
  // A second start hands its script (absolute path: the first instance runs in another working
  // directory) to the running instance, and says which of its options that instance cannot take.
  QStringList notApplied;
  if (instances->Check(HandOverArguments(cl, args, &notApplied)) == DAppInstances::HandedOver) {
    vexo::InstallTranslation(vexo::ReadLanguageChoice(QString::fromStdString(ResolveIniPath(""))));
    if (!notApplied.isEmpty())
      PrintOut(QCoreApplication::translate("CommandLine", "vexo: handed over to the running instance, which "
                                                          "keeps its own set-up; not applied there: %1\n")
                   .arg(notApplied.join(QLatin1Char(' '))),
               stderr);
    return 0;
  }
  vexo::InstallTranslation(vexo::ReadLanguageChoice(QString::fromStdString(ResolveIniPath(""))));

  try {
    return RunApplication(app, cl, quit, noDisplay);
  } catch (const std::exception &e) {
    AppMessageBox(ClassName(typeid(e)) + QStringLiteral("\n\n") + QString::fromLocal8Bit(e.what()),
                  MbIconError);
  } catch (...) {
    AppMessageBox(QCoreApplication::translate("VexoMain", "Unknown exception during start-up"), MbIconError);
  }
  return 1;
}
