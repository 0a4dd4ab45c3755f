// End to end: the real program, headless, as an unattended run would start it.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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
  Result Run(const QStringList &args) {
    QProcess p;
    p.setProgram(QStringLiteral(VEXO_BIN_DIR "/vexo"));
    p.setArguments(args);
    p.setWorkingDirectory(Work.path());
    p.setProcessEnvironment(Env());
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

  void help() {
    const Result r = Run({"--help"});
    QCOMPARE(r.ExitCode, 0);
    QVERIFY(r.Out.contains("--console"));
    QVERIFY(r.Out.contains("/x"));
  }

  void missingRunFileFailsAnUnattendedRun_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << QStringList{"--console", "-x", "missing.py"}
                                  << QDir(Work.path()).filePath("missing.py");
    QTest::newRow("/x last") << QStringList{"--console", "/x"} << QString();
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

  void unusableBenchFailsTheRun() {
    QFile bench(Work.filePath("broken.ini"));
    QVERIFY(bench.open(QIODevice::WriteOnly));
    bench.write("[Bench]\nAdapters=x\n");
    bench.close();
    const Result r = Run({"--sim=broken.ini", "-x", VEXO_BIN_DIR "/examples/read_device.py", "--console"});
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains("The bench file cannot be used:\n\n" + Work.filePath("broken.ini") + ":2:"),
             qPrintable(r.Err));
  }

  void secondStartHandsOverToTheFirst() {
    const QString id = QStringLiteral("VexoTestHandOver_%1").arg(QCoreApplication::applicationPid());
    const QString socket = QDir::temp().filePath(id + "-" + QString::number(::getuid()));
    QProcess first;
    first.setProgram(VEXO_BIN_DIR "/vexo");
    first.setArguments({"-s"});
    first.setWorkingDirectory(QDir::rootPath()); // not where the second start runs
    first.setProcessEnvironment(Env(id));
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
