// The GUI helpers: the program's message box (title, icon, buttons, answer), its unattended and
// offscreen routing, the delay that keeps the GUI alive, window captions, the font test and the
// language of the environment.
#include "base/App_par.h"
#include "controls/App_gui_util.h"
#include "ui/support/Stderr_capture.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>

// Each private slot is one test, and each *_data slot feeds rows to the slot of the same name
// through QFETCH; QTEST_MAIN below creates the QApplication that the message boxes and widgets
// need.
class TestGuiUtil : public QObject {
  Q_OBJECT

private slots:
  void messageBoxTitle() {
    // An empty subtitle gives the bare program name; otherwise the name, " - " and the subtitle
    // are joined.
    QCOMPARE(AppMessageBoxTitle(""), QString("Vexo"));
    QCOMPARE(AppMessageBoxTitle("Input Error"), QString("Vexo - Input Error"));
  }

  // A row gives the flags passed in, the QMessageBox icon expected on the box, the standard button
  // clicked and the answer id the call must return for that button.
  void messageBoxDialog_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("click"); // standard button pressed by the "user"
    QTest::addColumn<int>("answer");
    QTest::newRow("error, OK") << unsigned(MbIconError) << int(QMessageBox::Critical) << int(QMessageBox::Ok)
                               << int(IdOk);
    QTest::newRow("warning topmost, OK")
        << unsigned(0x50030) << int(QMessageBox::Warning) << int(QMessageBox::Ok) << int(IdOk);
    QTest::newRow("question, yes/no: no") << unsigned(MbIconQuestion | MbYesNo) << int(QMessageBox::Question)
                                          << int(QMessageBox::No) << int(IdNo);
    QTest::newRow("info, yes/no/cancel: cancel")
        << unsigned(0x40 | MbYesNoCancel) << int(QMessageBox::Information) << int(QMessageBox::Cancel)
        << int(IdCancel);
    QTest::newRow("no icon, retry/cancel: retry")
        << unsigned(MbRetryCancel) << int(QMessageBox::NoIcon) << int(QMessageBox::Retry) << int(IdRetry);
  }
  void messageBoxDialog() {
    QFETCH(unsigned, flags);
    QFETCH(int, icon);
    QFETCH(int, click);
    QFETCH(int, answer);
    QString title;
    int shownIcon = -1;
    // The zero-delay timer fires inside the modal box's own event loop, after DialogMessageBox has
    // shown the box and while that call is still blocked, so the box can be inspected and answered
    // from here.
    QTimer::singleShot(0, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      // With no active modal box, the lambda leaves title and shownIcon untouched, so the
      // comparisons below fail.
      if (!box) return;
      title = box->windowTitle();
      shownIcon = box->icon();
      box->button(QMessageBox::StandardButton(click))->click();
    });
    QCOMPARE(vexo::DialogMessageBox(AppMessageBoxTitle("Caption"), "text", flags), answer);
    QCOMPARE(title, QString("Vexo - Caption"));
    QCOMPARE(shownIcon, icon);
  }

  void unattendedRoutingAndErrorMessage() {
    QStringList seen;
    // While a handler is set, AppMessageBox and ErrorMessageF hand title, text and flags to it
    // instead of showing a dialog, and its return value becomes their answer.
    vexo::SetMessageBoxHandler([&](const QString &title, const QString &text, unsigned flags) {
      seen << QString("%1|%2|%3").arg(title, text).arg(flags);
      return IdYes;
    });
    QCOMPARE(AppMessageBox("question?", MbYesNo | MbIconQuestion), IdYes);
    // ErrorMessageF formats printf-style, so the handler sees "Port 3: busy".
    QCOMPARE(ErrorMessageF("Port %d: %s", 3, "busy"), IdYes);
    // Resetting the handler keeps later tests on the real dialog path.
    vexo::SetMessageBoxHandler(nullptr);
    // The third field is the flags number exactly as the handler received it.
    QCOMPARE(seen, (QStringList{"Vexo|question?|36", "Vexo|Port 3: busy|16"}));
    QCOMPARE(vexo::ConsoleMessageBox("Vexo", "x", MbYesNo), IdYes); // the default button
  }

  // Offscreen nobody can click: the box must not wait, its text goes to standard error.
  void offscreenMessageBoxDoesNotWait() {
    // The no-wait behaviour is only checked on the offscreen platform, so the test fails on any
    // other.
    QCOMPARE(QGuiApplication::platformName(), QString("offscreen"));
    bool waited = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the box did block, the watchdog closes it after 60 s and sets waited, so the test fails
    // instead of hanging.
    connect(&watchdog, &QTimer::timeout, [&] {
      waited = true;
      if (QWidget *w = QApplication::activeModalWidget()) w->close();
    });
    watchdog.start(60000);
    // Standard error is collected until Restore, so Text must be read before restoring.
    DStderrCapture err;
    const int answer = AppMessageBox("Save changes?", MbYesNoCancel | MbIconQuestion, "Editor");
    const QString text = err.Text();
    err.Restore();
    QVERIFY(!waited);
    // With nobody to click, the yes/no/cancel box answers Yes.
    QCOMPARE(answer, IdYes);
    QCOMPARE(text, QString("Vexo - Editor: Save changes?\n"));
  }

  void systemLanguage_data() {
    QTest::addColumn<QString>("language"); // the variables LANGUAGE, LC_ALL, LC_MESSAGES, LANG ("-" unset)
    QTest::addColumn<QString>("expected");
    // Each row holds four space-separated values in column order; the rows show LANGUAGE ahead of
    // LC_ALL ahead of LC_MESSAGES ahead of LANG, with the first two letters of the winning value
    // kept.
    QTest::newRow("nothing set") << "- - - -"
                                 << "en";
    QTest::newRow("LANG only") << "- - - de_DE.UTF-8"
                               << "de";
    QTest::newRow("LANGUAGE like LANG") << "de - - -"
                                        << "de";
    QTest::newRow("LANGUAGE wins over LANG") << "de_AT:en - - en_US.UTF-8"
                                             << "de";
    QTest::newRow("LC_ALL over LANG") << "- fr_FR - de_DE"
                                      << "fr";
    QTest::newRow("LC_MESSAGES over LANG") << "- - de_CH.UTF-8@euro en_GB"
                                           << "de";
    // A C locale counts as no language, so the English default comes back.
    QTest::newRow("C locale") << "- - - C.UTF-8"
                              << "en";
    // A LANGUAGE of only ":" names no language, so LANG decides.
    QTest::newRow("empty LANGUAGE skipped") << ": - - de_DE"
                                            << "de";
  }
  void systemLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, expected);
    const char *names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    const QStringList values = language.split(' ');
    QByteArray saved[4];
    bool had[4];
    // Both presence and value are saved so that restoring can tell a variable that was unset from
    // one that was set but empty.
    for (int i = 0; i < 4; ++i) {
      had[i] = qEnvironmentVariableIsSet(names[i]);
      saved[i] = qgetenv(names[i]);
      if (values[i] == "-")
        qunsetenv(names[i]);
      else
        qputenv(names[i], values[i].toUtf8());
    }
    // The result is taken and the environment restored before QCOMPARE, because a failing QCOMPARE
    // returns at once and would leave the variables changed for later tests.
    const QString lang = vexo::SystemLanguage();
    for (int i = 0; i < 4; ++i) {
      if (had[i])
        qputenv(names[i], saved[i]);
      else
        qunsetenv(names[i]);
    }
    QCOMPARE(lang, expected);
  }

  void delayWithMessages() {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    DelayWithMessages(0); // on the GUI thread: pending events run, no sleep
    QVERIFY(ran);

    std::atomic<bool> returned{false};
    bool eventRanOnWorker = false;
    // The queued event can only run where the GUI thread's events are processed; had the worker's
    // delay processed it, returned would still be false and the flag would be set.
    QTimer::singleShot(0, [&] { eventRanOnWorker = !returned; });
    std::thread worker([&] {
      DelayWithMessages(0); // elsewhere it only sleeps, and 0 returns at once
      returned = true;
    });
    worker.join();
    QVERIFY(returned);
    // Processing here runs the event after the worker has returned, so the flag stays false.
    QCoreApplication::processEvents();
    QVERIFY(!eventRanOnWorker); // the worker did not run the GUI thread's events
  }

  void prepareFormCaption_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "Vexo";
    // A caption that holds the program name in another case gets the name in its proper case.
    QTest::newRow("name inside, other case") << "VEXO - Terminal"
                                             << "Vexo - Terminal";
    QTest::newRow("no name") << "Terminal"
                             << "Terminal";
  }
  void prepareFormCaption() {
    QFETCH(QString, caption);
    QFETCH(QString, expected);
    QWidget w;
    w.setWindowTitle(caption);
    PrepareForm(&w);
    QCOMPARE(w.windowTitle(), expected);
  }

  // A window placed partly off the screen comes back inside; one larger than the screen shrinks.
  void fitInside_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("fitted");
    QTest::newRow("inside stays") << QRect(100, 100, 400, 300) << QRect(100, 100, 400, 300);
    // The bottom would be at 655 + 360 = 1015, past 1000, so the top moves to 1000 - 360 = 640.
    QTest::newRow("below the bottom") << QRect(300, 655, 640, 360) << QRect(300, 640, 640, 360);
    QTest::newRow("left and above") << QRect(-50, -20, 400, 300) << QRect(0, 0, 400, 300);
    // 1500 + 400 = 1900 is past 1600, so the left edge moves to 1600 - 400 = 1200.
    QTest::newRow("right edge") << QRect(1500, 10, 400, 300) << QRect(1200, 10, 400, 300);
    QTest::newRow("larger than the screen") << QRect(10, 10, 2000, 1200) << QRect(0, 0, 1600, 1000);
    // Pushed back to the far corner: 1600 - 200 = 1400 and 1000 - 100 = 900.
    QTest::newRow("far away") << QRect(5000, 5000, 200, 100) << QRect(1400, 900, 200, 100);
  }
  void fitInside() {
    QFETCH(QRect, frame);
    QFETCH(QRect, fitted);
    QCOMPARE(FitInside(frame, QRect(0, 0, 1600, 1000)), fitted);
    // An empty area leaves the frame as it was.
    QCOMPARE(FitInside(frame, QRect()), frame);
  }

  // A stored position comes back, kept on the screen; no or a damaged entry leaves the window be;
  // a window never shown nor placed stores none.
  void formPositionBetweenRuns() {
    QTemporaryDir dir;
    DAppPar par(dir.filePath("vexo.ini").toStdString(), false);
    QWidget never;
    // A widget never shown nor moved writes no entry, so the fallback "none" comes back.
    StoreFormPosition(&never, par, "TFormEditVarSdo");
    QCOMPARE(par.ReadIniString("TFormEditVarSdo", "Position", "none"), std::string("none"));
    QWidget w;
    w.resize(200, 100);
    w.move(40, 50);
    StoreFormPosition(&w, par, "TFormSaveList");
    // The position is stored as "x y".
    QCOMPARE(par.ReadIniString("TFormSaveList", "Position", ""), std::string("40 50"));
    QWidget back;
    back.resize(200, 100);
    back.move(7, 7);
    RestoreFormPosition(&back, par, "TFormEditObj"); // nothing stored there
    QCOMPARE(back.pos(), QPoint(7, 7));
    RestoreFormPosition(&back, par, "TFormSaveList");
    QCOMPARE(back.pos(), QPoint(40, 50));
    // An entry that cannot be read as two numbers leaves the window where it was.
    par.WriteIniString("TFormSaveList", "Position", "x 12");
    RestoreFormPosition(&back, par, "TFormSaveList");
    QCOMPARE(back.pos(), QPoint(40, 50));
    // A stored place far off the screen is pulled inside the primary screen's available area.
    par.WriteIniString("TFormSaveList", "Position", "100000 100000");
    RestoreFormPosition(&back, par, "TFormSaveList");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(back.frameGeometry()), qPrintable(QString("%1,%2").arg(back.x()).arg(back.y())));
  }

  void fontInstalled() {
    // The lookup ignores case, as the second check shows; the check depends on DejaVu Sans being
    // installed on the machine that runs the test.
    QVERIFY(FontInstalled("DejaVu Sans"));
    QVERIFY(FontInstalled("dejavu sans"));
    QVERIFY(!FontInstalled("No Such Font Face Anywhere"));
    QVERIFY(!FontInstalled(""));
  }

  void enumComPortsAppends() {
    QStringList list{"existing"};
    // Found ports are appended, so the entry already in the list stays first.
    QVERIFY(EnumComPorts(list));
    QCOMPARE(list.first(), QString("existing"));
  }
};

QTEST_MAIN(TestGuiUtil)
#include "test_gui_util.moc"
