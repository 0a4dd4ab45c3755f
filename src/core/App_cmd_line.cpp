#include "core/App_cmd_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString FullPath(const QString &path, const QString &workingDir) {
  if (path.isEmpty()) return QString();
  return QDir::cleanPath(QFileInfo(QDir(workingDir), path).absoluteFilePath());
}

bool IsShortOption(const QString &arg, QChar letter) {
  return arg.size() == 2 && (arg[0] == QLatin1Char('/') || arg[0] == QLatin1Char('-')) && arg[1] == letter;
}

} // namespace

DCmdLine ParseCommandLine(const QStringList &args, const QString &workingDir) {
  DCmdLine cl;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &arg = args[i];
    if (IsShortOption(arg, QLatin1Char('s'))) {
      cl.StartHidden = true;
    } else if (IsShortOption(arg, QLatin1Char('x'))) {
      cl.RunFileGiven = true;
      // The path is the next argument, even when it looks like a short option; one of our long
      // options is never a file name (a forgotten path must not swallow "--console").
      const bool hasPath = i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"));
      cl.RunFileName = hasPath ? FullPath(args[++i], workingDir) : QString();
      const QFileInfo fi(cl.RunFileName);
      // A folder is not a script: it counts as not found like a missing path.
      cl.RunFileMode = !cl.RunFileName.isEmpty() && fi.exists() && !fi.isDir();
    } else if (arg == QLatin1String("--sim")) {
      cl.Sim = true;
      cl.SimBench.clear();
    } else if (arg.startsWith(QLatin1String("--sim="))) {
      cl.Sim = true;
      cl.SimBench = FullPath(arg.mid(6), workingDir);
    } else if (arg == QLatin1String("--console")) {
      cl.Console = true;
    } else if (arg == QLatin1String("--help")) {
      cl.Help = true;
    } else if (arg == QLatin1String("--version")) {
      cl.Version = true;
    }
  }
  return cl;
}

bool IsRunFileHandOver(const QStringList &args) {
  return args.size() == 2 && args[0].size() >= 2 && args[0][1] == QLatin1Char('x');
}

QString NoDisplayText() {
  return QCoreApplication::translate(
      "CommandLine",
      "vexo: there is no display to show the windows on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
      "Start it in a graphical session, or run a script without windows:\n"
      "  vexo [--sim[=BENCH]] -x FILE --console\n"
      "See vexo --help.\n");
}

QString CommandLineHelpText() {
  return QCoreApplication::translate(
      "CommandLine",
      "Usage: vexo [options]\n"
      "\n"
      "  /s, -s          start hidden in the notification area\n"
      "  /x, -x FILE     run the script FILE at start; the program ends with the script\n"
      "  --sim[=BENCH]   use the simulated bench (default: examples/bench.ini beside the program)\n"
      "  --console       run on its own without a window: script output goes to stdout and\n"
      "                  stderr, the exit status is 0 after a successful run and 1 otherwise\n"
      "  --help          show this text\n"
      "  --version       show the program's version\n");
}
