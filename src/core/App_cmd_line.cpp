/*
 * Turns the program's argument list into a DCmdLine, makes relative paths absolute, lets Qt's own
 * options through and records the first unknown option. It also builds what a second start hands
 * to the running instance, reads byte sizes, and provides the translated texts for errors and
 * help. ParseCommandLine makes one pass over the arguments. An option that takes a value advances
 * the shared index itself, so the loop never sees that value as an argument of its own.
 * IsShortOption and IsQtOption help it decide what an argument is, and ParseByteSize reads the
 * "--record-split" size.
 */
#include "core/App_cmd_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// An empty path stays empty, so a missing operand never becomes the working directory. A relative
// one is resolved against workingDir and cleaned: "../a.py" in "/home/u/w" gives "/home/u/a.py".
QString FullPath(const QString &path, const QString &workingDir) {
  if (path.isEmpty()) return QString();
  return QDir::cleanPath(QFileInfo(QDir(workingDir), path).absoluteFilePath());
}

// Only exactly two characters match, so "-sx" or "/start" is never taken for "/s".
bool IsShortOption(const QString &arg, QChar letter) {
  return arg.size() == 2 && (arg[0] == QLatin1Char('/') || arg[0] == QLatin1Char('-')) && arg[1] == letter;
}

// Qt's own command-line options, with one or two dashes: those that take the next argument as their
// value, and those that stand alone.
bool IsQtOption(const QString &arg, bool &takesValue) {
  static const char *const WithValue[] = {"platform",      "platformpluginpath",
                                          "platformtheme", "plugin",
                                          "style",         "stylesheet",
                                          "session",       "display",
                                          "geometry",      "qwindowgeometry",
                                          "qwindowtitle",  "qwindowicon",
                                          "name",          "title",
                                          "visual"};
  static const char *const Alone[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
  // "--style=Fusion" gives the name "style" with an inline value, so takesValue becomes false and
  // the next argument is not skipped.
  QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
  const qsizetype eq = name.indexOf(QLatin1Char('='));
  const bool inlineValue = eq >= 0;
  if (inlineValue) name.truncate(eq);
  for (const char *o : WithValue)
    if (name == QLatin1String(o)) {
      takesValue = !inlineValue;
      return true;
    }
  // A stand-alone option written with "=value" is not recognised here, so the caller records it as
  // unknown.
  for (const char *o : Alone)
    if (name == QLatin1String(o) && !inlineValue) {
      takesValue = false;
      return true;
    }
  return false;
}

} // namespace

DCmdLine ParseCommandLine(const QStringList &args, const QString &workingDir) {
  DCmdLine cl;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &arg = args[i];
    if (arg == QLatin1String("--")) {
      // pytest's options, untouched; without --pytest nobody would take them.
      cl.PytestOptions = args.mid(i + 1);
      // The loop stops at "--", so "--pytest" only counts when it comes before it; otherwise "--"
      // itself is recorded as the unknown option.
      if (!cl.Pytest && cl.UnknownOption.isEmpty()) cl.UnknownOption = arg;
      break;
    }
    if (arg == QLatin1String("--pytest")) {
      cl.Pytest = true;
      // Its paths are the arguments up to the next option; a test's "::name" stays as it is.
      while (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-'))) {
        const QString &given = args[++i];
        const qsizetype sep = given.indexOf(QLatin1String("::"));
        // "tests/t.py::test_a" gives FullPath("tests/t.py") with "::test_a" appended unchanged.
        cl.PytestPaths.append(sep < 0 ? FullPath(given, workingDir)
                                      : FullPath(given.left(sep), workingDir) + given.mid(sep));
      }
    } else if (IsShortOption(arg, QLatin1Char('s'))) {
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
      // A plain "--sim" after "--sim=BENCH" drops the named bench: the last form given wins.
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
    } else if (arg == QLatin1String("--record")) {
      if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
        cl.RecordFile = FullPath(args[++i], workingDir);
      else if (cl.UnknownOption.isEmpty())
        cl.UnknownOption = arg; // without its file it is no option we know
    } else if (arg.startsWith(QLatin1String("--record="))) {
      cl.RecordFile = FullPath(arg.mid(9), workingDir);
    } else if (arg == QLatin1String("--record-split") || arg.startsWith(QLatin1String("--record-split="))) {
      // "--record-split" is 14 characters long, so anything longer is the "=" form and its value
      // starts at index 15. For example, "--record-split=100M" gives "100M", which is 104857600
      // bytes.
      const bool joined = arg.size() > 14;
      const QString value = joined ? arg.mid(15) : (i + 1 < args.size() ? args[i + 1] : QString());
      cl.RecordSplitBytes = ParseByteSize(value);
      // Zero means the text was not a size. The separate form takes the next argument only when it
      // parsed, so a bad value is left for the loop to examine as an argument of its own.
      if (cl.RecordSplitBytes == 0) {
        // A size that is none is refused with what was given, never a recording without limit.
        if (cl.UnknownOption.isEmpty())
          cl.UnknownOption = joined || value.isEmpty() ? arg : arg + QLatin1Char(' ') + value;
      } else if (!joined) {
        ++i;
      }
    } else if (arg == QLatin1String("--convert")) {
      cl.Convert = true;
      // Its two operands are the next two arguments, unless one of our long options comes first.
      for (QString *operand : {&cl.ConvertIn, &cl.ConvertOut})
        if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
          *operand = FullPath(args[++i], workingDir);
    } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
      bool takesValue = false;
      if (IsQtOption(arg, takesValue)) {
        // The value of a Qt option is skipped unexamined. When the option was the last argument,
        // the loop simply ends.
        if (takesValue) ++i;
      } else if (cl.UnknownOption.isEmpty()) {
        cl.UnknownOption = arg;
      }
    }
  }
  return cl;
}

QStringList HandOverArguments(const DCmdLine &cl, const QStringList &args, QStringList *notApplied) {
  const auto isSim = [](const QString &arg) {
    return arg == QLatin1String("--sim") || arg.startsWith(QLatin1String("--sim="));
  };
  // Only "--sim" forms, and "/s" when a run file was also given, are listed here.
  if (notApplied != nullptr) {
    notApplied->clear();
    for (const QString &arg : args)
      if (isSim(arg) || (cl.RunFileGiven && IsShortOption(arg, QLatin1Char('s')))) notApplied->append(arg);
  }
  // With "-x" given, nothing but the run file is handed over, even when RunFileName is empty
  // because the path was missing.
  if (cl.RunFileGiven) return {QStringLiteral("-x"), cl.RunFileName};
  QStringList rest; // "/s" alone stays what it was for the running instance: nothing to do
  for (const QString &arg : args)
    if (!isSim(arg)) rest.append(arg);
  return rest;
}

quint64 ParseByteSize(const QString &text) {
  QString t = text.trimmed();
  quint64 unit = 1;
  if (!t.isEmpty()) {
    // The unit letter is matched without regard to case, so "512k" and "512K" are both 524288.
    switch (t.back().toUpper().toLatin1()) {
    case 'K':
      unit = 1024;
      break;
    case 'M':
      unit = 1024 * 1024;
      break;
    case 'G':
      unit = 1024ull * 1024 * 1024;
      break;
    default:
      break;
    }
    if (unit != 1) t.chop(1);
  }
  bool ok = false;
  const quint64 n = t.toULongLong(&ok);
  // This rejects text that is not a number, a zero count, and products that would overflow 64
  // bits. For example, "2G" gives 2 × 1073741824 = 2147483648, well within range.
  if (!ok || n == 0 || n > (~quint64(0)) / unit) return 0;
  return n * unit;
}

QString ConvertUsageText() {
  return QCoreApplication::translate("CommandLine", "vexo: --convert needs two files: --convert IN OUT\n");
}

QString UnknownOptionText(const QString &option) {
  return QCoreApplication::translate("CommandLine", "vexo: unknown option \"%1\"\nSee vexo --help.\n")
      .arg(option);
}

bool IsRunFileHandOver(const QStringList &args) {
  // This checks only the second character, so it accepts both "-x" and "/x", the forms
  // HandOverArguments and the short option use.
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
      "  --record FILE   record every frame the CAN interfaces receive and the program sends\n"
      "                  into FILE for the whole run (format by extension: .log, .asc, .trc,\n"
      "                  .blf)\n"
      "  --record-split SIZE\n"
      "                  with --record: go on in FILE_001, FILE_002, ... each time the file\n"
      "                  reaches SIZE bytes (K, M, G: KiB, MiB, GiB), without losing a frame\n"
      "  --convert IN OUT\n"
      "                  convert the trace IN into OUT, formats by extension (candump .log,\n"
      "                  Vector .asc and .blf, PEAK .trc); exit status 1 when records were\n"
      "                  skipped, 2 when a file cannot be read or written\n"
      "  --pytest PATH... [-- OPTIONS]\n"
      "                  run the pytest tests in PATH (files or folders) without a window, with\n"
      "                  the qz test bench plugin; OPTIONS go to pytest (--junitxml=FILE, -k, -x,\n"
      "                  -q, ...); the exit status is pytest's: 0 all passed, 1 failures,\n"
      "                  2 interrupted (Ctrl+C, SIGTERM: the report is written), 5 no tests\n"
      "  --help          show this text\n"
      "  --version       show the program's version\n"
      "\n"
      "Environment:\n"
      "  VEXO_DEBUG=N    with N above 0, diagnostics on stderr (as DebugLevel in the settings)\n");
}
