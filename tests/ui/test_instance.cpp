// Single instance: a second start hands its arguments to the first, which shows itself, runs a
// handed-over file, or ignores other argument counts.
#include "shell/App_instance.h"
#include "shell/App_startup.h"
#include "shell/Form_control_center.h"

#include <QApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

class TestInstance : public QObject {
  Q_OBJECT
  QTemporaryDir Dir;
  int Serial = 0;

  QString UniqueId() {
    return QStringLiteral("VexoTest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++Serial);
  }

private slots:
  void firstRegistersSecondHandsOver() {
    const QString id = UniqueId();
    DAppInstances first(id);
    QCOMPARE(first.Check({}), int(DAppInstances::Registered));
    QSignalSpy spy(&first, &DAppInstances::CmdLineReceived);

    // The second start blocks until the first has the message, so the first must keep its event
    // loop running: the second start runs on a helper thread.
    // Written on the helper thread; QThread::wait orders it, but atomically so checkers see it.
    std::atomic<int> rc{-2};
    QThread *t = QThread::create([&] {
      DAppInstances second(id);
      rc = second.Check({QStringLiteral("/x"), QStringLiteral("/tmp/a b.py")});
    });
    t->start();
    QVERIFY(spy.wait(5000));
    QVERIFY(t->wait(5000));
    delete t;
    QCOMPARE(rc.load(), int(DAppInstances::HandedOver));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), (QStringList{"/x", "/tmp/a b.py"}));
  }

  void staleSocketFileIsTakenOver() {
    // A program that died leaves its socket file behind; nobody answers on it.
    const QString id = UniqueId();
    DAppInstances next(id);
    QFile stale(QDir::temp().filePath(next.ServerName()));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    QCOMPARE(next.Check({}), int(DAppInstances::Registered));
    DAppInstances later(id);
    QSignalSpy spy(&next, &DAppInstances::CmdLineReceived);
    std::atomic<int> rc{-2};
    QThread *t = QThread::create([&] { rc = later.Check({}); });
    t->start();
    QVERIFY(spy.wait(5000));
    QVERIFY(t->wait(5000));
    delete t;
    QCOMPARE(rc.load(), int(DAppInstances::HandedOver));
  }

  void malformedMessagesAreDropped() {
    const QString id = UniqueId();
    DAppInstances first(id);
    QCOMPARE(first.Check({}), int(DAppInstances::Registered));
    QSignalSpy spy(&first, &DAppInstances::CmdLineReceived);
    const QByteArray junk[] = {QByteArray("\xff\xff\xff\xff garbage", 13), // size beyond the limit
                               QByteArray("\x00\x00\x00\x04"
                                          "abcd",
                                          8), // wrong magic
                               QByteArray("\x00\x00\x00\x08"
                                          "VXO2\x7f\xff\xff\xff",
                                          12), // a list count far beyond the data
                               QByteArray("\x00\x00\x00\x0c"
                                          "VXO2\x00\x00\x00\x01\x00\x00\x10\x00",
                                          16)}; // string past the end
    for (const QByteArray &bytes : junk) {
      QLocalSocket s;
      s.connectToServer(first.ServerName());
      QVERIFY(s.waitForConnected(2000));
      s.write(bytes);
      QVERIFY(s.waitForBytesWritten(2000));
      // The first instance drops the connection instead of answering.
      QTRY_COMPARE_WITH_TIMEOUT(s.state(), QLocalSocket::UnconnectedState, 5000);
    }
    QCOMPARE(spy.count(), 0);
  }

  void controlCenterActsOnHandOver() {
    TFormControlCenter cc(Dir.filePath(QStringLiteral("vexo.ini")));
    QStringList ran;
    cc.SetRunFileHandler([&](const QString &f) { ran.append(f); });
    cc.HideApplication();
    QVERIFY(cc.ApplicationHidden());

    cc.JvAppInstancesCmdLineReceived({QStringLiteral("/s")}); // another count: nothing visible happens
    QVERIFY(cc.ApplicationHidden());
    QVERIFY(!cc.isVisible());
    cc.JvAppInstancesCmdLineReceived({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QVERIFY(ran.isEmpty());

    cc.JvAppInstancesCmdLineReceived({QStringLiteral("-x"), QStringLiteral("/work/s.py")});
    QCOMPARE(ran, QStringList{QStringLiteral("/work/s.py")});
    QVERIFY(cc.ApplicationHidden()); // running a file does not show the program

    cc.JvAppInstancesCmdLineReceived({}); // no arguments: back from the tray
    QVERIFY(!cc.ApplicationHidden());
    QVERIFY(cc.isVisible());
  }
};

QTEST_MAIN(TestInstance)
#include "test_instance.moc"
