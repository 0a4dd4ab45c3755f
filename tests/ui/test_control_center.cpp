// The control center: configuration summary, last status, close chain, tray, actions, applying a
// confirmed configuration, and what a run on the simulated bench keeps out of the settings file.
#include "base/App_par.h"
#include "base/App_util.h"
#include "base/Ini_file.h"
#include "controls/App_gui_util.h"
#include "shell/App_startup.h"
#include "shell/Form_control_center.h"
#include "ui/support/Stderr_capture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileSystemWatcher>
#include <QListWidget>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>

#include <thread>

namespace {

// A window module whose close query and last-status hooks the test controls.
class TTestModule : public TAppModule {
public:
  // Tests the control center window: the configuration summary text and its formatting, saving and
  // restoring which module windows show, the close chain across modules, actions and the tray
  // menu, applying a confirmed configuration, and keeping a simulation run's settings out of the
  // settings file. TTestModule stands in for a window module. It logs its close query and its
  // close into a shared list, answers the query from AllowClose, and writes and reads CmFileName,
  // so the order of store and restore shows in the results. init gives each test a fresh temporary
  // directory, so the settings file and the dock layout file start absent.
  TTestModule(const QString &name, QStringList *log) : Log(log) {
    if (!name.isEmpty()) {
      Win = std::make_unique<QWidget>();
      Win->setObjectName(name);
      Win->resize(200, 100);
    }
    Name = name;
  }
  // A module built with an empty name has no window, so it returns null here.
  QWidget *Window() override { return Win.get(); }
  // Logs before it answers, so a test can see which modules were asked and in what order, even
  // when one refuses.
  bool CloseQuery() override {
    Log->append(Name + ":query");
    return AllowClose;
  }
  void Close() override { Log->append(Name + ":close"); }
  // Every module writes its own name into the same field, so after all modules store, the value
  // shows which one stored last.
  void StoreSettings(DAppPar &par) override { par.CmFileName = "/data/" + Name.toStdString() + ".cm"; }
  void RestoreSettings(const DAppPar &par) override {
    Restored = QString::fromStdString(par.CmFileName);
    // Records whether the window was already showing when restore ran, which lets a test check
    // that placement comes before showing.
    VisibleAtRestore = Win && Win->isVisible();
  }
  bool SkipShowingFlag() const override { return Skip; }
  QStringList UnsavedDocuments() const override { return Unsaved; }

  QString Name;
  QStringList *Log;
  std::unique_ptr<QWidget> Win;
  bool AllowClose = true;
  bool Skip = false;
  QStringList Unsaved;
  QString Restored;
  bool VisibleAtRestore = false;
};

// A missing file gives empty text, so a later find simply fails instead of aborting the test.
std::string IniText(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

} // namespace

class TestControlCenter : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> Dir;
  QString Ini() const { return Dir->filePath(QStringLiteral("vexo.ini")); }

private slots:
  // Each test gets a new temporary directory, so no settings file carries over between tests.
  void init() { Dir = std::make_unique<QTemporaryDir>(); }

  // variant picks which settings and providers configSummary sets before it builds the summary.
  // Each row gives the exact text expected.
  void configSummary_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("expected");
    QTest::newRow("defaults")
        << 0
        << QString("CAN-ParallelPort:\n"
                   "   Available\tNo\n"
                   "   Port\t\tAUTO\n   Interrupt\tAUTO\n   Mode\t\t---\n"
                   "   Baudrate\t125 kBit/s\n   Enabled\tYes\n\n"
                   "CAN-USB interface:\n   Connected\tNO\n\n"
                   "Serial interface:\n   Port\t\t/dev/ttyS0\n   Baudrate\t9600\n   Enabled\tNo\n");
    QTest::newRow("LPT2, EPP, adapter connected")
        << 1
        << QString("CAN-ParallelPort:\n"
                   "   Port\t\tLPT2\n   Interrupt\t7\n   Mode\t\tEPP\n"
                   "   Baudrate\t1 MBit/s\n   Enabled\tNo\n\n"
                   "CAN-USB interface:\n   Connected\tYES\n   FW-Version\t1.02.0A.0B\n\n"
                   "Serial interface:\n   Port\t\t/dev/ttyS2\n   Baudrate\t115200\n   Enabled\tYes\n");
    // IoAddr 0x2E8 is shown as a raw address. Mode 3 shows the text for the mode provider's
    // answer, and Baudrate 9 has no text, so that value is empty.
    QTest::newRow("odd address, detected mode, bad bit rate, device path")
        << 2
        << QString("CAN-ParallelPort:\n"
                   "   Port\t\t0x2E8\n   Interrupt\tAUTO\n   Mode\t\tPS2 (bi-dir)\n"
                   "   Baudrate\t\n   Enabled\tYes\n\n"
                   "CAN-USB interface:\n   Connected\tNO\n\n"
                   "Serial interface:\n   Port\t\t/dev/ttyUSB0\n   Baudrate\t9600\n   Enabled\tNo\n");
    // The port in use replaces the settings' port, and Enabled shows Yes although the defaults
    // show No.
    QTest::newRow("simulated serial device in place of the settings' port")
        << 3
        << QString("CAN-ParallelPort:\n"
                   "   Available\tNo\n"
                   "   Port\t\tAUTO\n   Interrupt\tAUTO\n   Mode\t\t---\n"
                   "   Baudrate\t125 kBit/s\n   Enabled\tYes\n\n"
                   "CAN-USB interface:\n   Connected\tNO\n\n"
                   "Serial interface:\n   Port\t\t/dev/pts/7\n   Baudrate\t9600\n   Enabled\tYes\n");
    // The Linux CAN section appears only in this row, which makes a fourth heading.
    QTest::newRow("Linux CAN switched on and chosen for traffic")
        << 4
        << QString("CAN-ParallelPort:\n"
                   "   Available\tNo\n"
                   "   Port\t\tAUTO\n   Interrupt\tAUTO\n   Mode\t\t---\n"
                   "   Baudrate\t125 kBit/s\n   Enabled\tYes\n\n"
                   "CAN-USB interface:\n   Connected\tNO\n\n"
                   "Linux CAN:\n   Driver\tslcan\n   Device\t/dev/ttyACM0\n   Baudrate\t500 kBit/s\n"
                   "   Listen-only\tYes\n   Active\tlinux\n\n"
                   "Serial interface:\n   Port\t\t/dev/ttyS0\n   Baudrate\t9600\n   Enabled\tNo\n");
  }

  void configSummary() {
    QFETCH(int, variant);
    QFETCH(QString, expected);
    TFormControlCenter cc(Ini());
    DAppPar &par = cc.AppPar();
    if (variant == 1 || variant == 2) cc.SetPpAvailable(true);
    if (variant == 3) cc.SetSerialPortInUse(QStringLiteral("/dev/pts/7"));
    if (variant == 4) {
      par.CanLinux = {true, "slcan", "/dev/ttyACM0", 500, 1, 115200, 0, 0, 200, 200};
      par.ActiveCanInterface = "linux";
    }
    if (variant == 1) {
      par.CanPp.IoAddr = 0x278;
      par.CanPp.IrqNr = 7;
      par.CanPp.Mode = 1;
      par.CanPp.Baudrate = 8;
      par.CanPp.Enabled = false;
      par.Serial.ComNr = 3;
      par.Serial.Baudrate = 115200;
      par.Serial.Enabled = 1;
      // The provider fills the firmware word and returns true, which gives Connected YES.
      // 0x01020A0B shows as 1.02.0A.0B: its bytes run from high to low, and the first has no
      // leading zero.
      cc.SetUsbStateProvider([](uint32_t &fw) {
        fw = 0x01020A0B;
        return true;
      });
    } else if (variant == 2) {
      par.CanPp.IoAddr = 0x2E8;
      par.CanPp.Mode = 3;
      par.CanPp.Baudrate = 9;
      par.Serial.PortName = "/dev/ttyUSB0";
      cc.SetPpModeProvider([] { return 2; });
      cc.SetUsbStateProvider([](uint32_t &) { return false; });
    }
    cc.ShowConfigSummary();
    QCOMPARE(cc.InfosMemo()->toPlainText(), expected);

    // Headings bold and green, values plain.
    int headings = 0;
    // Walks every text fragment. A fragment that ends with ':' and does not start with a space
    // counts as a heading and must be bold and green. Every other fragment must not be bold.
    for (QTextBlock b = cc.InfosMemo()->document()->begin(); b.isValid(); b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        const bool isHeading = frag.text().endsWith(':') && !frag.text().startsWith(' ');
        QCOMPARE(frag.charFormat().fontWeight() == QFont::Bold, isHeading);
        if (isHeading) {
          QCOMPARE(frag.charFormat().foreground().color(), QColor(0, 128, 0));
          ++headings;
        }
      }
    }
    // There are three sections, plus Linux CAN in variant 4.
    QCOMPARE(headings, variant == 4 ? 4 : 3);
  }

  void lastStatusSavedAndRestored() {
    QStringList log;
    {
      TFormControlCenter cc(Ini());
      auto shown = std::make_unique<TTestModule>("FormShown", &log);
      auto hidden = std::make_unique<TTestModule>("FormHidden", &log);
      auto skipped = std::make_unique<TTestModule>("FormSkipped", &log);
      skipped->Skip = true;
      shown->Win->show();
      skipped->Win->show();
      cc.AddModule("shown", std::move(shown));
      cc.AddModule("hidden", std::move(hidden));
      cc.AddModule("skipped", std::move(skipped));
      // Saved while the modules live. The block's end destroys this control center before the file
      // is read back.
      cc.SaveLastStatus();
    }
    vexo::DxIniFile ini;
    QCOMPARE(ini.LoadFile(Ini().toStdString()), 0);
    QVERIFY(ini.ReadBool("AppLastStatus", "StatusValid", false));
    QCOMPARE(ini.ReadString("AppLastStatus", "FormShownShowing", ""), std::string("1"));
    QCOMPARE(ini.ReadString("AppLastStatus", "FormHiddenShowing", ""), std::string("0"));
    // A module whose SkipShowingFlag is set gets no Showing key at all, not even 0.
    QVERIFY(!ini.HasKey("AppLastStatus", "FormSkippedShowing"));
    QVERIFY(ini.ReadString("AppLastStatus", "CmFileName", "").find(".cm") != std::string::npos);

    // Hidden to the tray: nothing is restored, and the first tray double click does it later.
    TFormControlCenter cc(Ini());
    auto *shown = new TTestModule("FormShown", &log);
    auto *hidden = new TTestModule("FormHidden", &log);
    cc.AddModule("shown", std::unique_ptr<TAppModule>(shown));
    cc.AddModule("hidden", std::unique_ptr<TAppModule>(hidden));
    // Hiding before RestoreLastStatus defers the restore. Nothing shows, and StatusRestored stays
    // false until the tray double click.
    cc.HideApplication();
    cc.RestoreLastStatus();
    QVERIFY(!cc.StatusRestored());
    QVERIFY(!shown->Win->isVisible());

    // Run-file mode is set to show that the double click also leaves it.
    cc.SetRunFileMode(true);
    cc.TrayIconDblClick();
    QVERIFY(!cc.RunFileMode());
    QVERIFY(cc.isVisible());
    QVERIFY(cc.StatusRestored());
    QVERIFY(shown->Win->isVisible());
    QVERIFY(!hidden->Win->isVisible());
    QCOMPARE(shown->Restored, QString("/data/FormSkipped.cm")); // every module stored, the last one won
    // A window gets its place before it shows: shown first, it would be placed as a new window, and
    // a window manager may keep that place over the restored one.
    QVERIFY(!shown->VisibleAtRestore);

    // A second double click hides everything again.
    cc.TrayIconDblClick();
    QVERIFY(cc.ApplicationHidden());
    QVERIFY(!cc.isVisible());
    QVERIFY(!shown->Win->isVisible());
  }

  void closeChainStopsAtARefusal() {
    QStringList log;
    TFormControlCenter cc(Ini());
    auto *monitor = new TTestModule("FormCanMonitor", &log);
    auto *script = new TTestModule("FormScript", &log);
    cc.AddModule("monitor", std::unique_ptr<TAppModule>(monitor));
    cc.AddModule("script", std::unique_ptr<TAppModule>(script));
    QSignalSpy closed(&cc, &TFormControlCenter::Closed);
    cc.show();

    script->AllowClose = false;
    // close returns false as soon as one module refuses. Later modules are not asked, and no
    // module is closed.
    QVERIFY(!cc.close());
    QCOMPARE(log, QStringList{"FormScript:query"}); // the script window is asked first
    script->AllowClose = true;
    monitor->AllowClose = false;
    log.clear();
    QVERIFY(!cc.close());
    QCOMPARE(log, (QStringList{"FormScript:query", "FormCanMonitor:query"}));
    QVERIFY(cc.isVisible());
    QVERIFY(!cc.Closing());
    QCOMPARE(closed.count(), 0);
    QVERIFY(!QFile::exists(Ini())); // nothing saved while the program keeps running

    monitor->AllowClose = true;
    log.clear();
    QVERIFY(cc.close());
    // Every query runs before any close, in the same order of script then monitor. The status is
    // saved only once all modules agree.
    QCOMPARE(log, (QStringList{"FormScript:query", "FormCanMonitor:query", "FormScript:close",
                               "FormCanMonitor:close"}));
    QVERIFY(cc.Closing());
    QCOMPARE(closed.count(), 1);
    QVERIFY(IniText(Ini()).find("StatusValid=1") != std::string::npos);

    // A repeated close event runs nothing again.
    log.clear();
    cc.show();
    QVERIFY(cc.close());
    QVERIFY(log.isEmpty());
    QCOMPARE(closed.count(), 1);
  }

  void onlyExistingWindowsHaveActions() {
    TFormControlCenter cc(Ini());
    auto visibleTexts = [](const QList<QAction *> &actions) {
      QStringList t;
      for (QAction *a : actions)
        if (a->isVisible()) t.append(a->isSeparator() ? QString("-") : a->text());
      return t;
    };
    QToolBar *bar = cc.findChild<QToolBar *>("ToolBarMain");
    QVERIFY(bar);
    QCOMPARE(visibleTexts(bar->actions()).size(), 2); // support drop-down and about
    QVERIFY(!cc.ActionActivateScript->isVisible());
    QVERIFY(!cc.ActionConfigHw->isVisible());

    QWidget script;
    cc.SetSwitchWindow(TFormControlCenter::SwitchScript, &script);
    // A config dialog callback makes Config Hardware visible, and a switch window makes its script
    // actions visible.
    cc.SetConfigDialog([](DAppPar &) { return false; });
    QCOMPARE(visibleTexts(cc.TrayMenu()->actions()),
             (QStringList{"&Python Script", "Config &Hardware", "-", "&Exit", "-", "&About Vexo ..."}));
    QVERIFY(cc.ActionActivateScript->isVisible());

    // Switching to the script window leaves run-file mode, just as the tray double click does.
    cc.SetRunFileMode(true);
    cc.ActionSwitchToScript->trigger();
    QVERIFY(script.isVisible());
    QVERIFY(!cc.RunFileMode());
  }

  void confirmedConfigurationIsAppliedOnlyWhenChanged() {
    TFormControlCenter cc(Ini());
    QStringList reopened;
    cc.SetReopenCanHandler([&] { reopened << "can"; });
    cc.SetReopenSerialHandler([&] { reopened << "serial"; });

    cc.SetConfigDialog([](DAppPar &) { return true; }); // OK without a change
    cc.ActionConfigHw->trigger();
    // OK without a change writes no settings file and reopens nothing.
    QVERIFY(!QFile::exists(Ini()));
    QVERIFY(reopened.isEmpty());

    cc.SetConfigDialog([](DAppPar &p) {
      p.Serial.Baudrate = 19200;
      return false; // cancelled
    });
    cc.ActionConfigHw->trigger();
    // Cancel drops the callback's edit, so the control center's settings keep 9600 and no file is
    // written.
    QCOMPARE(cc.AppPar().Serial.Baudrate, 9600);
    QVERIFY(!QFile::exists(Ini()));

    cc.SetConfigDialog([](DAppPar &p) {
      p.Serial.Baudrate = 19200;
      return true;
    });
    cc.ActionConfigHw->trigger();
    QCOMPARE(cc.AppPar().Serial.Baudrate, 19200);
    // A confirmed change reopens CAN before serial, refreshes the summary and saves the file.
    QCOMPARE(reopened, (QStringList{"can", "serial"}));
    QVERIFY(cc.InfosMemo()->toPlainText().contains("Baudrate\t19200"));
    QCOMPARE(DAppPar(Ini().toStdString()).Serial.Baudrate, 19200);
  }

  void simulationStaysOutOfTheSettingsFile_data() {
    QTest::addColumn<bool>("fileFirst");
    QTest::newRow("settings file with the user's driver") << true;
    // Load keeps what the object holds for a missing key: the run's own choice must not be it.
    QTest::newRow("no settings file yet") << false;
  }
  void simulationStaysOutOfTheSettingsFile() {
    QFETCH(bool, fileFirst);
    if (fileFirst) {
      DAppPar user(Ini().toStdString(), false);
      user.UsbDriver = "tty";
      QCOMPARE(user.Save(), 0);
    }
    TFormControlCenter cc(Ini());
    // The override switches this run's driver to sim and sets the bench file in the in-memory
    // settings.
    cc.SetSimulationOverride("/benches/b.ini");
    QCOMPARE(cc.AppPar().UsbDriver, std::string("sim"));
    for (int round = 0; round < 2; ++round) {
      cc.RestoreLastStatus(); // loads the file again, as every start does
      QCOMPARE(cc.AppPar().UsbDriver, std::string("sim"));
      QCOMPARE(cc.AppPar().SimBenchFile, std::string("/benches/b.ini"));
      // Each round saves and then reloads, so the second round checks that a saved file does not
      // carry sim back in.
      cc.SaveLastStatus();
      const DAppPar file(Ini().toStdString());
      QCOMPARE(file.UsbDriver, std::string("tty"));
      QCOMPARE(file.SimEnabled, 0);
      QCOMPARE(file.SimBenchFile, std::string());
    }
  }

  void quitSignalAsksNothing_data() {
    QTest::addColumn<bool>("saveStatus");
    QTest::newRow("windowed run") << true;
    QTest::newRow("unattended run") << false;
  }
  void quitSignalAsksNothing() {
    QFETCH(bool, saveStatus);
    QStringList log;
    TFormControlCenter cc(Ini());
    auto *monitor = new TTestModule("FormCanMonitor", &log);
    auto *script = new TTestModule("FormScript", &log);
    script->AllowClose = false; // it would ask about unsaved scripts
    script->Unsaved = QStringList{"/work/a.py", "Untitled 2"};
    monitor->Unsaved = QStringList{"/work/plant.cm"};
    script->Win->show();
    cc.AddModule("monitor", std::unique_ptr<TAppModule>(monitor));
    cc.AddModule("script", std::unique_ptr<TAppModule>(script));
    QSignalSpy closed(&cc, &TFormControlCenter::Closed);
    cc.show();

    // Captures stderr, where the quit path lists unsaved documents instead of asking about them.
    DStderrCapture err;
    cc.QuitWithoutQuestions(saveStatus);
    cc.QuitWithoutQuestions(saveStatus); // a second signal runs nothing again
    QVERIFY(cc.close());                 // nor does a close event arriving meanwhile
    const QString text = err.Text();
    err.Restore();
    vexo::SetMessageBoxHandler(nullptr);

    QCOMPARE(log, (QStringList{"FormScript:close", "FormCanMonitor:close"})); // no close query
    QCOMPARE(closed.count(), 1);
    // Documents appear in module order, monitor then script, joined by commas.
    QVERIFY2(text.contains("unsaved changes were not saved: /work/plant.cm, /work/a.py, Untitled 2\n"),
             qPrintable(text));
    // Only a windowed quit writes the status. An unattended quit leaves no settings file at all.
    QCOMPARE(QFile::exists(Ini()), saveStatus);
    if (saveStatus) {
      const std::string ini = IniText(Ini());
      QVERIFY(ini.find("StatusValid=1") != std::string::npos);
      QVERIFY(ini.find("FormScriptShowing=1") != std::string::npos);
      QVERIFY(ini.find("CmFileName=/data/FormScript.cm") != std::string::npos);
    }
  }

  void startHiddenWithoutANotificationArea() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("this desktop has a notification area");
    TFormControlCenter cc(Ini());
    cc.HideAtStart();
    // Nothing could bring a hidden program back: the window shows and says why.
    QVERIFY(cc.isVisible());
    QVERIFY(!cc.ApplicationHidden());
    // QTRY allows the explanatory line to arrive through the event loop.
    QTRY_COMPARE(cc.StatusList()->count(), 1);
    QVERIFY(cc.StatusList()->item(0)->text().contains("No notification area"));
  }

  void statusLinesFromAnyThread() {
    TFormControlCenter cc(Ini());
    cc.AddStatusLine("OK: CAN-USB interface 0 opened");
    // A line added from another thread reaches the pane as the second item once events run.
    std::thread t([&] { cc.AddStatusLine("ERROR: parallel port not found"); });
    t.join();
    QTRY_COMPARE(cc.StatusList()->count(), 2);
    QCOMPARE(cc.StatusList()->item(1)->text(), QString("ERROR: parallel port not found"));
    // A line starting with ERROR: is drawn in red (200, 0, 0).
    QCOMPARE(cc.StatusList()->item(1)->foreground().color(), QColor(200, 0, 0));

    // A line longer than the pane is wide wraps: its row grows instead of cutting the text.
    const QString longLine = "OK: " + QString("CAN-Parallelport-Schnittstelle ").repeated(6);
    cc.AddStatusLine(longLine);
    cc.resize(500, 300);
    cc.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cc));
    QTRY_COMPARE(cc.StatusList()->count(), 3);
    QCOMPARE(cc.StatusList()->item(2)->toolTip(), longLine);
    // A wrapped row must reach about twice a single row's height, with 2 pixels of slack for
    // rounding.
    QTRY_VERIFY(cc.StatusList()->visualItemRect(cc.StatusList()->item(2)).height() >
                2 * cc.StatusList()->visualItemRect(cc.StatusList()->item(1)).height() - 2);
  }

  void geometryAndLayoutSurviveARestart() {
    {
      TFormControlCenter cc(Ini());
      cc.resize(812, 377);
      cc.SaveLastStatus();
    }
    // The dock layout goes into its own file beside the settings. The size is restored from the
    // saved status when the next control center is built.
    QVERIFY(QFile::exists(Dir->filePath("vexo_dock_control_center.ini")));
    TFormControlCenter cc(Ini());
    QCOMPARE(cc.size(), QSize(812, 377));
  }

  void firstActivationFocusesTheLastFocusedWindow() {
    QStringList log;
    TFormControlCenter cc(Ini());
    auto *script = new TTestModule("FormScript", &log);
    cc.AddModule("script", std::unique_ptr<TAppModule>(script));
    cc.AppPar().LastFocusedForm = "FormScript";
    script->Win->show();
    // FirstActivation is still set before the window shows. It clears once activation has moved
    // focus to the window named by LastFocusedForm.
    QVERIFY(cc.FirstActivation());
    cc.show();
    cc.activateWindow();
    QTRY_VERIFY(!cc.FirstActivation());
    QTRY_COMPARE(QApplication::activeWindow(), script->Win.get());
  }

  void unreadableSettingsAreReportedAndDefaultsKept() {
    QVERIFY(QDir(Dir->path()).mkdir("vexo.ini")); // a folder where the file should be
    QStringList boxes;
    vexo::SetMessageBoxHandler([&](const QString &, const QString &text, unsigned) {
      boxes << text;
      return 1;
    });
    TFormControlCenter cc(Ini());
    vexo::SetMessageBoxHandler(nullptr);
    // The failed read is reported once, and the settings keep their defaults, such as rate 9600.
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0].startsWith("The settings could not be read:"));
    QCOMPARE(cc.AppPar().Serial.Baudrate, 9600);
  }

  void supportPythonStartsWithThePythonFolderOnItsPath() {
    const QString out = Dir->filePath("support.txt");
    const QString part = Dir->filePath("support.part");
    // Written under another name and renamed, so the watcher never sees half a file.
    const QString statement = QString("import sys, os; open(r'%1','w').write(os.pathsep.join(sys.path)); "
                                      "os.rename(r'%1', r'%2')")
                                  .arg(part, out);
    // The directory watcher wakes the wait loop on each change, so the loop checks for the file
    // for up to 20 seconds without busy waiting.
    QFileSystemWatcher watcher({Dir->path()});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    QVERIFY(TFormControlCenter::StartSupportPython(statement));
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(out) && !deadline.hasExpired())
      changed.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList path = QString::fromUtf8(f.readAll()).split(':');
    QVERIFY2(path.contains(QString::fromStdString(PythonDir())), qPrintable(path.join(" ")));
  }

  // Join Session tells the user why nothing opens: no support session is configured, or (in a
  // build without the Python folder) the support module is missing.
  void joinSessionSaysWhyItFailed() {
    QStringList boxes;
    vexo::SetMessageBoxHandler([&](const QString &, const QString &text, unsigned) {
      boxes << text;
      return IdOk;
    });
    TFormControlCenter cc(Ini());
    cc.ActionJoinSession->trigger();
    // Up to 20 seconds are allowed for the single box to appear.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 20000);
    vexo::SetMessageBoxHandler(nullptr);
    QVERIFY2(boxes[0].startsWith("The support session could not be joined."), qPrintable(boxes[0]));
    QVERIFY2(boxes[0].contains("No support session is configured") || boxes[0].contains("No module named"),
             qPrintable(boxes[0]));
  }

  void supportStatements() {
    // Only de and en pass a language argument. Any other code gets a bare Support_Join().
    QCOMPARE(TFormControlCenter::SupportJoinStatement("de"),
             QString("from qz.cmdutil import *; Support_Join(language='de')"));
    QCOMPARE(TFormControlCenter::SupportJoinStatement("en"),
             QString("from qz.cmdutil import *; Support_Join(language='en')"));
    QCOMPARE(TFormControlCenter::SupportJoinStatement("fr"),
             QString("from qz.cmdutil import *; Support_Join()"));
    QCOMPARE(TFormControlCenter::SupportExitStatement(), QString("from qz.cmdutil import *; Support_Exit()"));
  }
};

QTEST_MAIN(TestControlCenter)
#include "test_control_center.moc"
