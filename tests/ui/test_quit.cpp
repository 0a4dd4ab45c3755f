// Quit signals: a signal reaches the GUI thread, closes every modal window, even nested ones, and
// asks the program to end.
#include "controls/App_gui_util.h"
#include "core/App_quit.h"

#include <QDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <signal.h>

class TestQuit : public QObject {
  Q_OBJECT

private slots:
  void signalClosesModalWindowsAndAsksToQuit_data() {
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
  }
  void signalClosesModalWindowsAndAsksToQuit() {
    QFETCH(int, sig);
    DQuitSignals quit;
    quit.SetBeforeQuit(CloseModalWindows); // as the windowed program sets it
    QSignalSpy asked(&quit, &DQuitSignals::Quit);
    QDialog outer;
    outer.setModal(true);
    int innerResult = -1;
    bool innerReturned = false;
    // A question box opened from a modal dialog: the situation in which nobody answers.
    QTimer::singleShot(0, &outer, [&] {
      QMessageBox inner(QMessageBox::Question, "Vexo", "Save changes?", QMessageBox::Yes | QMessageBox::No);
      QTimer::singleShot(0, &inner, [sig] { ::raise(sig); });
      innerResult = inner.exec();
      innerReturned = true;
    });
    // Should the signal not close them, the test still ends (and fails below).
    bool watchdog = false;
    QTimer::singleShot(60000, &outer, [&] {
      watchdog = true;
      while (QWidget *w = QApplication::activeModalWidget())
        w->hide();
    });
    const int outerResult = outer.exec();
    QVERIFY(!watchdog);
    QVERIFY(innerReturned);
    QVERIFY(innerResult != QMessageBox::Yes);
    QCOMPARE(outerResult, int(QDialog::Rejected));
    QCOMPARE(asked.count(), 1);
    QVERIFY(quit.Requested());
  }
};

QTEST_MAIN(TestQuit)
#include "test_quit.moc"
