#include "shell/App_main.h"

#include "base/App_debug.h"
#include "base/App_par.h"
#include "shell/App_cmd_line.h"
#include "shell/App_gui_util.h"
#include "shell/App_instance.h"
#include "shell/App_paths.h"
#include "shell/App_startup.h"
#include "shell/Form_control_center.h"
#include "shell/Gui_dispatcher_qt.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <signal.h>
#include <sys/socket.h>
#include <typeinfo>
#include <unistd.h>

namespace {

void PrintOut(const QString &text, FILE *stream) {
  const QByteArray utf8 = text.toUtf8();
  std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
  std::fflush(stream);
}

QString NotFoundText(const QString &path) {
  return QCoreApplication::translate("VexoMain", "File for execution not found:") + QStringLiteral("\n\n\"") +
         path + QLatin1Char('"');
}

// A second start sends absolute paths: the first instance runs in another working directory.
QStringList HandOverArgs(const QStringList &args) {
  QStringList out = args;
  if (IsRunFileHandOver(out) && !out[1].isEmpty()) out[1] = QDir::current().absoluteFilePath(out[1]);
  return out;
}

int RunApplication(QApplication &app, const DCmdLine &cl) {
  StartHidden = cl.StartHidden || cl.RunFileMode;
  RunFileMode = cl.RunFileMode;
  RunFileName = cl.RunFileName;
  if (cl.RunFileGiven && !cl.RunFileMode) {
    AppMessageBox(NotFoundText(cl.RunFileName), MbIconWarning | MbSetForeground | MbTopmost);
    // Unattended, nobody would see the program that starts normally now.
    if (cl.Console) return 1;
  }

  // The dispatcher outlives the control center and with it every module: a script thread still
  // ending during their destruction finds it closed, never destroyed.
  TQtGuiDispatcher dispatcher;
  TFormControlCenter cc;
  QObject::connect(
      &cc, &TFormControlCenter::Closed, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  if (cl.Sim || cc.AppPar().SimEnabled) {
    cc.SetSimulationOverride(cl.Sim ? (cl.SimBench.isEmpty() ? vexo::DefaultBenchFile() : cl.SimBench)
                                    : QString::fromStdString(cc.AppPar().SimBenchFile));
  }

  DAppContext ctx{cc.AppPar(), cc, cl, dispatcher};
  DStartupRegistry registry;
  RegisterAppModules(registry);
  registry.Run(ctx);

  DAppInstances *instances = app.findChild<DAppInstances *>();
  if (instances)
    QObject::connect(instances, &DAppInstances::CmdLineReceived, &cc, [&cc](const QStringList &args) {
      if (IsRunFileHandOver(args))
        StartRunFile(cc, args[1]);
      else
        cc.JvAppInstancesCmdLineReceived(args);
    });

  if (RunFileMode || StartHidden)
    cc.HideApplication();
  else
    cc.show();
  cc.RestoreLastStatus();
  if (RunFileMode) QTimer::singleShot(0, &cc, [&cc] { StartRunFile(cc, RunFileName); });
  if (cc.isVisible()) {
    cc.raise();
    cc.activateWindow();
  }
  const int rc = app.exec();
  dispatcher.Close();
  return rc;
}

// SIGTERM and SIGINT (log-out, kill, Ctrl+C in a terminal) end the message loop like a normal exit, so
// the modules are destroyed in order and the instance socket is removed. The handler only writes a
// byte into a pipe; the GUI thread reads it.
int SignalPipe[2] = {-1, -1};

void OnQuitSignal(int) {
  const char b = 1;
  [[maybe_unused]] ssize_t n = ::write(SignalPipe[1], &b, 1);
}

void InstallQuitSignals(QObject *owner) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0) return;
  auto *notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    char b = 0;
    [[maybe_unused]] ssize_t n = ::read(SignalPipe[0], &b, 1);
    QCoreApplication::exit(RunFileMode ? 1 : 0);
  });
  struct sigaction sa = {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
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

void ChooseQtPlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

void AppTerminate(int exitCode) {
  QCoreApplication::exit(exitCode);
}

void StartRunFile(TFormControlCenter &cc, const QString &fileName) {
  // The script window's run operation, when that window exists, shows the run and ends the program
  // at its end while RunFileMode is set.
  if (cc.RunFile(fileName)) return;
  // VEXO-RUNFILE: the unattended runner of the script host starts the file here once it is available.
  AppMessageBox(QCoreApplication::translate("VexoMain", "Scripts cannot be run yet:") +
                    QStringLiteral("\n\n\"") + fileName + QLatin1Char('"'),
                MbIconError);
  if (RunFileMode) AppTerminate(1);
}

int VexoMain(int argc, char **argv) {
  ChooseQtPlatform();
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args.append(QString::fromLocal8Bit(argv[i]));
  const DCmdLine cl = ParseCommandLine(args, QDir::currentPath());
  if (cl.Console) qInstallMessageHandler(ConsoleQtMessages);

  if (cl.Help) {
    QCoreApplication core(argc, argv);
    vexo::InstallTranslation(vexo::ReadLanguageChoice(QString::fromStdString(ResolveIniPath(""))));
    PrintOut(CommandLineHelpText(), stdout);
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vexo"));
  QApplication::setOrganizationName(QStringLiteral("Brevicor"));
  QApplication::setQuitOnLastWindowClosed(false);
  InstallQuitSignals(&app);
  if (cl.Console) vexo::SetMessageBoxHandler(vexo::ConsoleMessageBox);

  // An unattended run is always its own instance: it neither registers nor hands over.
  if (!cl.Console) {
    // VEXO_INSTANCE_ID keeps a separate set of instances (a second installation, the tests).
    const QString id =
        qEnvironmentVariable("VEXO_INSTANCE_ID", QString::fromLatin1(DAppInstances::DefaultId));
    auto *instances = new DAppInstances(id, &app);
    if (instances->Check(HandOverArgs(args)) == DAppInstances::HandedOver) return 0;
  }
  vexo::InstallTranslation(vexo::ReadLanguageChoice(QString::fromStdString(ResolveIniPath(""))));

  try {
    return RunApplication(app, cl);
  } catch (const std::exception &e) {
    AppMessageBox(ClassName(typeid(e)) + QStringLiteral("\n\n") + QString::fromLocal8Bit(e.what()),
                  MbIconError);
  } catch (...) {
    AppMessageBox(QCoreApplication::translate("VexoMain", "Unknown exception during start-up"), MbIconError);
  }
  return 1;
}
