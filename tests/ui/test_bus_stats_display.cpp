// The bus statistics where the user sees them: the CAN monitor's status bar (the interface in use,
// every open one in the tooltip) and the control center's summary, live from the simulated bench's
// cyclic traffic; a picture of the monitor's status bar in English and German.
#include "base/App_par.h"
#include "can/Can_monitor.h"
#include "canmon/Form_can_monitor.h"
#include "controls/App_gui_util.h"
#include "core/App_bus_stats.h"
#include "core/App_stack.h"
#include "shell/Form_control_center.h"

#include <QDir>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

class TestBusStatsDisplay : public QObject {
  Q_OBJECT

private slots:
  void statusBarAndSummary_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("frames");
    QTest::addColumn<QString>("heading");
    QTest::newRow("en") << "en"
                        << "frames/s, load"
                        << "Bus statistics (last second):";
    QTest::newRow("de") << "de"
                        << "Frames/s, Last"
                        << "Busstatistik (letzte Sekunde):";
  }
  void statusBarAndSummary() {
    QFETCH(QString, language);
    QFETCH(QString, frames);
    QFETCH(QString, heading);
    vexo::InstallTranslation(language);
    QTemporaryDir dir;
    DAppPar par(dir.filePath("vexo.ini").toStdString(), false);
    par.UsbDriver = "sim";
    par.SimEnabled = 1;
    par.SimBenchFile = VEXO_SOURCE_DIR "/examples/bench.ini";
    DAppStack stack(par);
    QCOMPARE(stack.LoadBench(), 0);
    stack.CreateUsbManager();
    DCanMonitor &monitor = stack.CreateMonitor();
    QCOMPARE(monitor.OpenInterfaces(false, false), 0);
    {
      TFormCanMonitor form(monitor, par);
      form.resize(900, 500);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      // The bench sends 0x181 ten times and 0x182 twice a second on the CAN-USB bus.
      QTRY_VERIFY_WITH_TIMEOUT(monitor.BusLoad(CanSourceUsb).FramesPerS >= 11, 5000);
      form.UpdateBusStats();
      QVERIFY2(form.LblBusStats->isVisible() && form.LblBusStats->text().contains(frames),
               qPrintable(form.LblBusStats->text()));
      QVERIFY2(form.LblBusStats->toolTip().contains("CAN-USB: "), qPrintable(form.LblBusStats->toolTip()));
      const QString shots = VEXO_TEST_BUILD_DIR "/screenshots";
      QDir().mkpath(shots);
      QVERIFY(form.grab().save(shots + "/monitor_bus_stats_" + language + ".png"));

      TFormControlCenter cc(dir.filePath("cc.ini"));
      cc.SetBusStatsProvider([&monitor] { return BusStatsLines(monitor); });
      cc.ShowConfigSummary();
      const QString summary = cc.findChild<QTextEdit *>("RichEditInfos")->toPlainText();
      QVERIFY2(summary.contains(heading + "\n   CAN-USB: "), qPrintable(summary));
      QVERIFY2(summary.contains(" kBit/s"), qPrintable(summary));
      cc.SetBusStatsProvider(nullptr);
    }
  }
};

QTEST_MAIN(TestBusStatsDisplay)
#include "test_bus_stats_display.moc"
