// Command line: the two-character options, the "/x" path rules and our long options.
#include "core/App_cmd_line.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// One temporary folder serves every slot. initTestCase fills it once, and every ParseCommandLine
// call gets its path as the base for relative paths, so each data row relies on what that slot
// created.
class TestCmdLine : public QObject {
  Q_OBJECT
  QTemporaryDir Dir;

private slots:
  // Runs once before all other slots. It makes run.py a real file and folder.py a directory, so
  // the "/x" rows can tell an existing script from a missing one and from a folder whose name
  // looks like a script.
  void initTestCase() {
    QVERIFY(Dir.isValid());
    QFile f(Dir.filePath(QStringLiteral("run.py")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("print('hi')\n");
    QVERIFY(QDir(Dir.path()).mkdir(QStringLiteral("folder.py")));
  }

  // Every row lists the arguments without a program name. The columns say what each parsed field
  // must be; the "runFile" and "bench" texts are resolved against the temporary folder in
  // options().
  void options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("runGiven");
    QTest::addColumn<bool>("runMode");
    QTest::addColumn<QString>("runFile"); // relative to the temporary folder; "" = empty path
    QTest::addColumn<bool>("sim");
    QTest::addColumn<QString>("bench");
    QTest::addColumn<bool>("console");

    QTest::newRow("nothing") << QStringList{} << false << false << false << "" << false << "" << false;
    QTest::newRow("/s") << QStringList{"/s"} << true << false << false << "" << false << "" << false;
    QTest::newRow("-s") << QStringList{"-s"} << true << false << false << "" << false << "" << false;
    // An option must match exactly: two characters, a lower-case letter, and a '/' or '-' in
    // front. "/S", "/sx" and "+s" each leave every field off.
    QTest::newRow("/S capital ignored")
        << QStringList{"/S"} << false << false << false << "" << false << "" << false;
    QTest::newRow("/sx three chars ignored")
        << QStringList{"/sx"} << false << false << false << "" << false << "" << false;
    QTest::newRow("+s other prefix ignored")
        << QStringList{"+s"} << false << false << false << "" << false << "" << false;
    // RunFileGiven only says that "/x" or "-x" appeared. RunFileMode also needs the path to name
    // an existing regular file. The name is kept either way: "nope.py" gives given true, mode
    // false, and the absolute path.
    QTest::newRow("/x existing relative")
        << QStringList{"/x", "run.py"} << false << true << true << "run.py" << false << "" << false;
    QTest::newRow("-x existing, then /s")
        << QStringList{"-x", "run.py", "/s"} << true << true << true << "run.py" << false << "" << false;
    QTest::newRow("/x missing file") << QStringList{"/x", "nope.py"} << false << true << false << "nope.py"
                                     << false << "" << false;
    // "/x" as the last argument has no path to take, so it counts as given with an empty name. The
    // "/s" before it still applies.
    QTest::newRow("/x last: empty path")
        << QStringList{"/s", "/x"} << true << true << false << "" << false << "" << false;
    QTest::newRow("/x folder is not a file")
        << QStringList{"/x", "folder.py"} << false << true << false << "folder.py" << false << "" << false;
    // The argument after "/x" is taken as the path even when it looks like "/s", so hidden stays
    // false. Because "/s" is already absolute, resolving it leaves it unchanged.
    QTest::newRow("/x consumes an option-like path")
        << QStringList{"/x", "/s"} << false << true << false << "/s" << false << "" << false;
    // A forgotten path must not swallow the option after it.
    QTest::newRow("/x before a long option")
        << QStringList{"-x", "--console"} << false << true << false << "" << false << "" << true;
    QTest::newRow("--sim default bench")
        << QStringList{"--sim"} << false << false << false << "" << true << "" << false;
    // The bench file is resolved against the base folder like the script is, but options() does
    // not pass it through cleanPath.
    QTest::newRow("--sim=BENCH") << QStringList{"--sim=b.ini"} << false << false << false << "" << true
                                 << "b.ini" << false;
    QTest::newRow("console run") << QStringList{"--sim", "-x", "run.py", "--console"} << false << true << true
                                 << "run.py" << true << "" << true;
    // Plain arguments and unknown slash options are skipped without effect here; unknownOptions
    // shows that "/q" is not refused either.
    QTest::newRow("other arguments ignored")
        << QStringList{"file.txt", "/q"} << false << false << false << "" << false << "" << false;
  }

  void options() {
    QFETCH(QStringList, args);
    QFETCH(bool, hidden);
    QFETCH(bool, runGiven);
    QFETCH(bool, runMode);
    QFETCH(QString, runFile);
    QFETCH(bool, sim);
    QFETCH(QString, bench);
    QFETCH(bool, console);
    const DCmdLine cl = ParseCommandLine(args, Dir.path());
    QCOMPARE(cl.StartHidden, hidden);
    QCOMPARE(cl.RunFileGiven, runGiven);
    QCOMPARE(cl.RunFileMode, runMode);
    // An empty column means no file is expected. Otherwise the name is joined to the temporary
    // folder and cleaned, e.g. "run.py" becomes "<folder>/run.py".
    const QString expectFile =
        runFile.isEmpty() ? QString() : QDir::cleanPath(QDir(Dir.path()).absoluteFilePath(runFile));
    QCOMPARE(cl.RunFileName, expectFile);
    QCOMPARE(cl.Sim, sim);
    // Only the run file is compared after cleanPath; the bench path is compared as
    // absoluteFilePath returns it.
    const QString expectBench = bench.isEmpty() ? QString() : QDir(Dir.path()).absoluteFilePath(bench);
    QCOMPARE(cl.SimBench, expectBench);
    QCOMPARE(cl.Console, console);
  }

  // "--record FILE" with a split size in either spelling; the size's units are binary.
  void recordOptions() {
    const DCmdLine cl =
        ParseCommandLine({"--record", "bus.log", "--record-split", "100M", "-x", "run.py"}, Dir.path());
    QCOMPARE(cl.RecordFile, QDir::cleanPath(QDir(Dir.path()).absoluteFilePath("bus.log")));
    // The "M" suffix multiplies by 1024 twice: 100M is 104857600 bytes.
    QCOMPARE(cl.RecordSplitBytes, quint64(100) * 1024 * 1024);
    QVERIFY(cl.UnknownOption.isEmpty());
    QCOMPARE(ParseCommandLine({"--record-split=512k"}, Dir.path()).RecordSplitBytes, quint64(512 * 1024));
    const struct {
      const char *Text;
      quint64 Bytes;
    } sizes[] = {{"4096", 4096}, {"2G", 2ull << 30}, {"0", 0}, {"-5M", 0}, {"M", 0}, {"99999999999999G", 0}};
    for (const auto &c : sizes)
      QCOMPARE(ParseByteSize(QString::fromLatin1(c.Text)), c.Bytes);
  }

  // "--pytest PATH..." takes its paths up to the next option (a test's "::name" kept); after "--"
  // everything is pytest's, also what looks like one of ours.
  void pytestOptions() {
    // "tests/bench" and "t.py::test_a" are paths because they come before the next option. "--sim"
    // in front of "--" still sets Sim; the "--sim" after it goes to pytest word for word.
    const DCmdLine cl = ParseCommandLine(
        {"--pytest", "tests/bench", "t.py::test_a", "--sim", "--", "--junitxml=r.xml", "-k", "x", "--sim"},
        Dir.path());
    QVERIFY(cl.Pytest);
    QVERIFY(cl.Sim);
    // Each path is joined to the base folder and cleaned. The "::test_a" suffix is attached again
    // after the file part is cleaned.
    QCOMPARE(cl.PytestPaths, (QStringList{QDir::cleanPath(Dir.path() + "/tests/bench"),
                                          QDir::cleanPath(Dir.path() + "/t.py") + "::test_a"}));
    QCOMPARE(cl.PytestOptions, (QStringList{"--junitxml=r.xml", "-k", "x", "--sim"}));
    QVERIFY(cl.UnknownOption.isEmpty());
    // "--pytest" with nothing after it gives an empty path list.
    QVERIFY(ParseCommandLine({"--pytest"}, Dir.path()).PytestPaths.isEmpty());
    QVERIFY(CommandLineHelpText().contains("--pytest PATH"));
  }

  void helpAndVersion() {
    QVERIFY(ParseCommandLine({"--help"}, Dir.path()).Help);
    // Help and Version are separate flags: "/s" in front does not stop "--version", and "--help"
    // does not set Version.
    QVERIFY(ParseCommandLine({"/s", "--version"}, Dir.path()).Version);
    QVERIFY(!ParseCommandLine({"--help"}, Dir.path()).Version);
    QVERIFY(CommandLineHelpText().contains("--version"));
  }

  // An argument that looks like an option and is none is refused (the first one is named); Qt's own
  // options and their values pass.
  void unknownOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("unknown");
    // Only the first unknown argument is named, even though valid options follow it.
    QTest::newRow("mistyped long option")
        << QStringList{"--recrod", "x.log", "-x", "run.py", "--console"} << "--recrod";
    QTest::newRow("unknown short option") << QStringList{"-q", "--verbose"} << "-q";
    // "-platform" takes "offscreen" as its value. "--style=Fusion" and "-reverse" also pass, so
    // none of them is reported.
    QTest::newRow("Qt's option and its value")
        << QStringList{"-platform", "offscreen", "-x", "run.py", "--style=Fusion", "-reverse"} << "";
    QTest::newRow("slash spellings and plain arguments") << QStringList{"/s", "/q", "file.txt"} << "";
    QTest::newRow("a lone dash is a file name") << QStringList{"-"} << "";
    // A bad size in the separate spelling is reported together with its value, joined by a space.
    // The '=' spelling is reported as written.
    QTest::newRow("a split size that is none")
        << QStringList{"--record-split", "12Q", "-x", "run.py"} << "--record-split 12Q";
    QTest::newRow("a split size of nothing") << QStringList{"--record-split="} << "--record-split=";
    // "--" is refused when no "--pytest" came before it.
    QTest::newRow("pytest's options without --pytest") << QStringList{"--", "-q"} << "--";
  }
  void unknownOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, unknown);
    QCOMPARE(ParseCommandLine(args, Dir.path()).UnknownOption, unknown);
    QVERIFY(UnknownOptionText("--recrod").contains("--help"));
  }

  // A second start hands its script over, whatever else it carries, and names what the running
  // instance cannot take; without a script it asks the instance to show itself.
  void handOverArguments() {
    const QString run = QDir::cleanPath(QDir(Dir.path()).absoluteFilePath("run.py"));
    QStringList notApplied;
    const QStringList withSim{"--sim", "-x", "run.py"};
    // The hand-over keeps only "-x" and the resolved absolute script path. "--sim" cannot be
    // applied by the running instance, so it goes to notApplied.
    QCOMPARE(HandOverArguments(ParseCommandLine(withSim, Dir.path()), withSim, &notApplied),
             (QStringList{"-x", run}));
    QCOMPARE(notApplied, QStringList{"--sim"});
    // What HandOverArguments produces passes IsRunFileHandOver, so the receiving side sees a
    // script run. A null notApplied pointer is accepted.
    QVERIFY(IsRunFileHandOver(HandOverArguments(ParseCommandLine(withSim, Dir.path()), withSim, nullptr)));
    const QStringList simOnly{"--sim=b.ini"};
    // With no script there is nothing to hand over, and the whole "--sim=b.ini" argument is
    // reported as not applied.
    QCOMPARE(HandOverArguments(ParseCommandLine(simOnly, Dir.path()), simOnly, &notApplied), QStringList{});
    QCOMPARE(notApplied, simOnly);
    const QStringList hidden{"/s"};
    QCOMPARE(HandOverArguments(ParseCommandLine(hidden, Dir.path()), hidden, &notApplied), hidden);
    QVERIFY(notApplied.isEmpty());
  }

  void handOverRule_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("runs");
    // The rows show the rule: exactly two arguments, and the first one has 'x' as its second
    // character. That is why "/xyz a.py" counts, while "/x" alone, three arguments, "/s a.py" and
    // an empty first argument do not.
    QTest::newRow("/x FILE") << QStringList{"/x", "a.py"} << true;
    QTest::newRow("-x FILE") << QStringList{"-x", "a.py"} << true;
    QTest::newRow("letter x second of longer arg") << QStringList{"/xyz", "a.py"} << true;
    QTest::newRow("/x alone") << QStringList{"/x"} << false;
    QTest::newRow("three args") << QStringList{"/x", "a.py", "/s"} << false;
    QTest::newRow("/s FILE") << QStringList{"/s", "a.py"} << false;
    QTest::newRow("empty first") << QStringList{"", "a.py"} << false;
  }
  void handOverRule() {
    QFETCH(QStringList, args);
    QFETCH(bool, runs);
    QCOMPARE(IsRunFileHandOver(args), runs);
  }
};

QTEST_GUILESS_MAIN(TestCmdLine)
#include "test_cmd_line.moc"
