// The start-up order and the program's own windows on the core over the simulated bench: the monitor reports
// in the "Status" pane, the summary shows the adapter, the script host runs files and shows its state in the
// tray icon.
#include "base/App_par.h"
#include "comm/Dmo_com_asi.h"
#include "controls/App_gui_util.h"
#include "core/App_cmd_line.h"
#include "core/App_core.h"
#include "shell/App_startup.h"
#include "shell/Form_control_center.h"

#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

class TestStartup : public QObject {
  Q_OBJECT

private slots:
  void stepsRunInSlotOrder() {
    QTemporaryDir dir;
    DAppCore core(dir.filePath("vexo.ini").toStdString()); // outlives the windows, as in the program
    TFormControlCenter cc(core.Settings());
    DCmdLine cl;
    DAppContext ctx{core, cc, cl};
    DStartupRegistry reg;
    auto none = [](DAppContext &) { return std::unique_ptr<TAppModule>(); };
    auto one = [](DAppContext &) { return std::make_unique<TAppModule>(); };
    reg.Register(StartupSlot::Terminal, "terminal", one);
    reg.Register(StartupSlot::CanMonitor, "monitor", one);
    reg.Register(StartupSlot::ConfigHw, "config", none);
    reg.Register(StartupSlot::CanMonitor, "monitor-2", none);
    reg.Register(StartupSlot::Core, "core", one);
    const auto ran = reg.Run(ctx);
    QCOMPARE(QStringList(ran.begin(), ran.end()),
             (QStringList{"core", "config", "monitor", "monitor-2", "terminal"}));
    QCOMPARE(int(cc.Modules().size()), 3); // steps that returned nothing leave nothing to own
  }

  // A bench file that cannot be used: the windowed program reports it and goes on with its windows.
  void failedStartIsReportedAndTheWindowsStillCome() {
    QTemporaryDir dir;
    QStringList boxes;
    vexo::SetMessageBoxHandler([&](const QString &, const QString &text, unsigned) {
      boxes << text;
      return 1;
    });
    DAppCore core(dir.filePath("vexo.ini").toStdString());
    core.Settings().SetSimulationOverride(dir.path().toStdString()); // a folder, not a bench file
    TFormControlCenter cc(core.Settings());
    DCmdLine cl;
    DAppContext ctx{core, cc, cl};
    DStartupRegistry reg;
    RegisterAppModules(reg);
    reg.Run(ctx);
    vexo::SetMessageBoxHandler(nullptr);
    QVERIFY(ctx.StartFailed);
    QVERIFY2(boxes.size() == 1 && boxes[0].startsWith("The bench file cannot be used:"),
             qPrintable(boxes.join('|')));
    QVERIFY(cc.ActionActivateCanMonitor->isVisible());
    QVERIFY(cc.close());
  }

  void programModulesOnTheSimulatedBench() {
    QTemporaryDir dir;
    DAppCore core(dir.filePath("vexo.ini").toStdString());
    TFormControlCenter cc(core.Settings());
    cc.SetSimulationOverride(VEXO_SOURCE_DIR "/examples/bench.ini");
    DCmdLine cl;
    DAppContext ctx{core, cc, cl};
    DStartupRegistry reg;
    RegisterAppModules(reg);
    reg.Run(ctx);
    QVERIFY(core.Monitor());
    QVERIFY(core.UsbManager());
    QVERIFY(core.ComAsi() && core.ComAsi()->IsOpen()); // the bench's serial device on its pty
    QVERIFY(cc.ActionActivateTerminal->isVisible());
    QVERIFY(cc.HasRunFileHandler());

    // The monitor's RX logs keep their "Showing" flags like every other window.
    QWidget *logObj = nullptr, *logVar = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QLatin1String("FormLogObjRx")) logObj = w;
      if (w->objectName() == QLatin1String("FormLogVarRx")) logVar = w;
    }
    QVERIFY(logObj && logVar);
    logObj->show();
    cc.SaveLastStatus();
    QVERIFY(core.Par().ReadFormShowing("FormLogObjRx"));
    QCOMPARE(core.Par().ReadIniString("AppLastStatus", "FormLogVarRxShowing", "unset"), std::string("0"));
    logObj->hide();

    QStringList lines;
    for (int i = 0; i < cc.StatusList()->count(); ++i)
      lines << cc.StatusList()->item(i)->text();
    QVERIFY2(lines.contains("OK: CAN-USB interface was initialized."), qPrintable(lines.join('|')));
    const QString summary = cc.InfosMemo()->toPlainText();
    QVERIFY2(summary.contains("CAN-USB interface:\n   Connected\tYES\n   FW-Version\t"), qPrintable(summary));

    cc.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cc));
    QDir().mkpath(VEXO_TEST_BUILD_DIR "/screenshots");
    QVERIFY(cc.grab().save(VEXO_TEST_BUILD_DIR "/screenshots/control_center_sim.png"));

    // A failing script leaves the tray icon in its error state, a good one brings it back to rest.
    QFile bad(QDir(dir.path()).filePath("bad.py"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("raise RuntimeError('x')\n");
    bad.close();
    QVERIFY(cc.RunFile(bad.fileName()));
    QTRY_COMPARE_WITH_TIMEOUT(cc.TrayIconIndex(), 4, 20000);
    QFile good(QDir(dir.path()).filePath("good.py"));
    QVERIFY(good.open(QIODevice::WriteOnly));
    good.write("import qz_can\nassert qz_can.IsOpened()\n");
    good.close();
    QVERIFY(cc.RunFile(good.fileName()));
    QTRY_COMPARE_WITH_TIMEOUT(cc.TrayIconIndex(), 1, 20000);

    // Closing the program while a script runs (and writes output through the GUI thread) stops it.
    QFile endless(QDir(dir.path()).filePath("endless.py"));
    QVERIFY(endless.open(QIODevice::WriteOnly));
    endless.write("import time\nwhile True:\n    print('tick')\n    time.sleep(0.001)\n");
    endless.close();
    QVERIFY(cc.RunFile(endless.fileName()));
    QTRY_COMPARE_WITH_TIMEOUT(cc.TrayIconIndex(), 2, 20000);
    QSignalSpy closed(&cc, &TFormControlCenter::Closed);
    QVERIFY(cc.close());
    QCOMPARE(closed.count(), 1);
    core.Dispatcher().Close();
  }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
