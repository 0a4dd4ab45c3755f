// End to end: the real program, headless, as an unattended run would start it, and windowed on the
// offscreen platform where a test needs the windows.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

class TestApp : public QObject {
  Q_OBJECT
  QTemporaryDir Work;

  struct Result {
    int ExitCode = -1;
    QString Out;
    QString Err;
  };

  QProcessEnvironment Env(const QString &instanceId = QString()) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM"); // the program must choose the offscreen platform itself
    env.insert("HOME", Work.path());
    env.insert("VEXO_INSTANCE_ID",
               instanceId.isEmpty() ? QStringLiteral("VexoTestApp_%1").arg(QCoreApplication::applicationPid())
                                    : instanceId);
    return env;
  }

  // Waits until `path` exists, woken by changes of its folder.
  static bool WaitForFile(const QString &path, int timeoutMs) {
    QFileSystemWatcher watcher({QFileInfo(path).absolutePath()});
    QSignalSpy spy(&watcher, &QFileSystemWatcher::directoryChanged);
    QDeadlineTimer deadline(timeoutMs);
    while (!QFile::exists(path)) {
      if (deadline.hasExpired()) return false;
      spy.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
  }

  // Runs the program in a fresh working folder with its own ".Vexo" settings folder and no display.
  Result Run(const QStringList &args, const QString &program = QStringLiteral(VEXO_BIN_DIR "/vexo"),
             const QString &workDir = QString()) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingDirectory(workDir.isEmpty() ? Work.path() : workDir);
    QProcessEnvironment env = Env();
    env.insert("BUILD_DIR", VEXO_TEST_BUILD_DIR);
    p.setProcessEnvironment(env);
    p.start();
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }

private slots:
  void initTestCase() {
    QVERIFY(QFile::exists(VEXO_BIN_DIR "/vexo"));
    QVERIFY(QDir(Work.path()).mkdir(".Vexo"));
  }

  QString SettingsFile() const { return Work.filePath(".Vexo/vexo.ini"); }

  // Without a display a start that has no script to run could neither be seen nor ended: it says
  // what to do instead. The texts need no display at all.
  void startsWithoutADisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Vexo 0."
                               << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "--console"
                            << "";
    QTest::newRow("nothing") << QStringList{} << 2 << ""
                             << "-x FILE --console";
    QTest::newRow("-h is refused with the hint") << QStringList{"-h"} << 2 << ""
                                                 << "unknown option \"-h\"\nSee vexo --help.";
    QTest::newRow("--console alone") << QStringList{"--console"} << 2 << ""
                                     << "there is no display";
    QTest::newRow("/s") << QStringList{"/s", "--sim"} << 2 << ""
                        << "there is no display";
  }
  void startsWithoutADisplay() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Result r = Run(args);
    QCOMPARE(r.ExitCode, exitCode);
    QVERIFY2(r.Out.contains(out), qPrintable(r.Out));
    QVERIFY2(r.Err.contains(err), qPrintable(r.Err));
    QVERIFY(!QFile::exists(SettingsFile()));
  }

  // The message box of a missing file cannot be clicked away without a display: its text goes to
  // stderr, and the program that would start normally now says that it cannot.
  void missingRunFileWithoutADisplay() {
    const Result r = Run({"-x", "missing.py"});
    QCOMPARE(r.ExitCode, 2);
    QVERIFY2(r.Err.contains("Vexo: File for execution not found:\n\n\"" + Work.filePath("missing.py") + "\""),
             qPrintable(r.Err));
    QVERIFY2(r.Err.contains("there is no display"), qPrintable(r.Err));
  }

  void missingRunFileFailsAnUnattendedRun_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << QStringList{"--console", "-x", "missing.py"}
                                  << QDir(Work.path()).filePath("missing.py");
    QTest::newRow("/x last") << QStringList{"--console", "/x"} << QString();
    QTest::newRow("/x before --console") << QStringList{"-x", "--console"} << QString();
  }
  void missingRunFileFailsAnUnattendedRun() {
    QFETCH(QStringList, args);
    QFETCH(QString, path);
    const Result r = Run(args);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains("File for execution not found:\n\n\"" + path + "\""), qPrintable(r.Err));
    // An unattended run leaves no settings behind.
    QVERIFY(!QFile::exists(Work.filePath(".Vexo/vexo.ini")));
  }

  void unattendedRunEndsWithTheScript_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("success") << QByteArray(
                                    "import sys\nprint('to stdout')\nprint('to stderr', file=sys.stderr)\n")
                             << 0 << "to stdout\n"
                             << "to stderr\n";
    QTest::newRow("exception") << QByteArray("print('before')\nraise ValueError('boom')\n") << 1 << "before\n"
                               << "ValueError: boom";
    QTest::newRow("syntax error") << QByteArray("def (:\n") << 1 << ""
                                  << "SyntaxError";
  }
  void unattendedRunEndsWithTheScript() {
    QFETCH(QByteArray, script);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFile f(Work.filePath("run.py"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script);
    f.close();
    const Result r = Run({"--sim", "-x", "run.py", "--console"});
    QCOMPARE(r.ExitCode, exitCode);
    QCOMPARE(r.Out, out);
    QVERIFY2(r.Err.contains(err), qPrintable(r.Err));
  }

  void exampleReadsTheSimulatedBench() {
    const Result r = Run({"--sim", "-x", VEXO_BIN_DIR "/examples/read_device.py", "--console"});
    QVERIFY2(r.ExitCode == 0, qPrintable(r.Err));
    QVERIFY2(r.Out.contains(QRegularExpression("Drive: device type +0x00020192")), qPrintable(r.Out));
    QCOMPARE(r.Out.count('\n'), 13);
    // The simulation was this run's choice: the settings file keeps no trace of it.
    QFile ini(Work.filePath(".Vexo/vexo.ini"));
    QVERIFY(!ini.exists() || !ini.open(QIODevice::ReadOnly) || !ini.readAll().contains("Driver=sim"));
  }

  // Running on another bench than the one named would pass off wrong results: the start fails.
  void unusableBenchFailsTheStart_data() {
    QTest::addColumn<QString>("bench");
    QTest::addColumn<QString>("why");
    QTest::newRow("malformed") << "broken.ini"
                               << "broken.ini:2:";
    QTest::newRow("missing") << "missing.ini"
                             << "missing.ini: cannot open the bench file";
    QTest::newRow("a folder") << "benches"
                              << "benches: not a bench file";
  }
  void unusableBenchFailsTheStart() {
    QFETCH(QString, bench);
    QFETCH(QString, why);
    QFile broken(Work.filePath("broken.ini"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("[Bench]\nAdapters=x\n");
    broken.close();
    QDir(Work.path()).mkpath("benches");
    const Result r = Run({"--sim=" + bench, "-x", VEXO_BIN_DIR "/examples/read_device.py", "--console"});
    QCOMPARE(r.ExitCode, 2);
    QVERIFY2(r.Err.contains("The bench file cannot be used:\n\n" + Work.filePath(why)), qPrintable(r.Err));
    QCOMPARE(r.Out, QString());                              // the script never ran
    QVERIFY2(!r.Err.contains("CAN-USB"), qPrintable(r.Err)); // nor did the interfaces open
  }

  // A quit signal runs the normal shutdown: the settings and the window state are written, and the
  // simulation chosen on the command line stays out of them.
  void quitSignalSavesTheLastStatus_data() {
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
  }
  void quitSignalSavesTheLastStatus() {
    QFETCH(int, sig);
    QFile::remove(SettingsFile());
    const QString id = QStringLiteral("VexoTestQuit_%1_%2").arg(QCoreApplication::applicationPid()).arg(sig);
    const QString socket = QDir::temp().filePath(id + "-" + QString::number(::getuid()));
    QProcess p;
    p.setProgram(VEXO_BIN_DIR "/vexo");
    p.setArguments({"--sim"});
    p.setWorkingDirectory(Work.path());
    QProcessEnvironment env = Env(id);
    env.insert("QT_QPA_PLATFORM", "offscreen"); // windowed, on purpose without a display
    p.setProcessEnvironment(env);
    p.start();
    QVERIFY(p.waitForStarted());
    QVERIFY2(WaitForFile(socket, 30000), "the program never listened");
    ::kill(pid_t(p.processId()), sig);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    QFile ini(SettingsFile());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    QVERIFY2(text.contains("StatusValid=1"), qPrintable(text));
    QVERIFY2(text.contains("[TFormControlCenter]\nGeometry="), qPrintable(text));
    QVERIFY2(text.contains("[Simulation]\nEnabled=0\n"), qPrintable(text));
    QVERIFY2(!text.contains("Driver=sim"), qPrintable(text));
    QVERIFY(QFile::exists(Work.filePath(".Vexo/vexo_dock_control_center.ini")));
  }

  // Unattended, a quit signal stops the script and fails the run; the settings stay untouched.
  void quitSignalEndsAnUnattendedRun() {
    QFile::remove(SettingsFile());
    QFile script(Work.filePath("sleep.py"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("import time\nprint('started', flush=True)\ntime.sleep(600)\nprint('finished')\n");
    script.close();
    QProcess p;
    p.setProgram(VEXO_BIN_DIR "/vexo");
    p.setArguments({"--sim", "-x", "sleep.py", "--console"});
    p.setWorkingDirectory(Work.path());
    p.setProcessEnvironment(Env());
    p.start();
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QDeadlineTimer deadline(60000);
    while (!out.contains("started\n") && !deadline.hasExpired() && p.state() == QProcess::Running) {
      p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
      out += p.readAllStandardOutput();
    }
    QVERIFY2(out.contains("started\n"), p.readAllStandardError().constData());
    p.terminate();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(!p.readAllStandardOutput().contains("finished"));
    QVERIFY(!QFile::exists(SettingsFile()));
  }

  // scripts/run starts the program where it was called: a relative script path means what it says.
  void runScriptKeepsTheWorkingDirectory() {
    const QString sub = Work.filePath("project");
    QVERIFY(QDir(Work.path()).mkpath("project"));
    QFile script(sub + "/hello.py");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("import os\nprint('hello from', os.getcwd())\n");
    script.close();
    const Result r =
        Run({"--sim", "-x", "hello.py", "--console"}, QStringLiteral(VEXO_SOURCE_DIR "/scripts/run"), sub);
    QVERIFY2(r.ExitCode == 0, qPrintable(r.Err));
    QCOMPARE(r.Out, "hello from " + sub + "\n");
  }

  void secondStartHandsOverToTheFirst() {
    const QString id = QStringLiteral("VexoTestHandOver_%1").arg(QCoreApplication::applicationPid());
    const QString socket = QDir::temp().filePath(id + "-" + QString::number(::getuid()));
    QProcess first;
    first.setProgram(VEXO_BIN_DIR "/vexo");
    first.setArguments({"-s"});
    first.setWorkingDirectory(QDir::rootPath()); // not where the second start runs
    QProcessEnvironment env = Env(id);
    env.insert("QT_QPA_PLATFORM", "offscreen"); // a windowed instance, without a display
    first.setProcessEnvironment(env);
    first.start();
    QVERIFY(first.waitForStarted());
    QVERIFY2(WaitForFile(socket, 30000), "the first instance never listened");

    // A relative path of the second start must reach the first as the file the user meant.
    const QString marker = Work.filePath("handed_over.txt");
    QFile script(Work.filePath("hand_over.py"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QString("open(r'%1', 'w').write('ran')\n").arg(marker).toUtf8());
    script.close();
    QProcess second;
    second.setProgram(VEXO_BIN_DIR "/vexo");
    second.setArguments({"-x", "hand_over.py"});
    second.setWorkingDirectory(Work.path());
    second.setProcessEnvironment(Env(id));
    second.start();
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(WaitForFile(marker, 30000), "the first instance did not run the handed-over file");
    QCOMPARE(first.state(), QProcess::Running); // a handed-over run does not end the program

    // SIGTERM ends it in order: its instance socket goes away with it.
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!QFile::exists(socket));
  }
};

QTEST_GUILESS_MAIN(TestApp)
#include "test_app.moc"
