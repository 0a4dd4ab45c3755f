// The CANopen network window on the shipped bench, opened from the monitor's View menu: both nodes
// operational with their heartbeats; a reset shows boot-up and pre-operational and a start brings
// operational back; the drive's EDS browses and reads, an EMCY triggered by a write shows decoded,
// a heartbeat silenced by writing 0x1017 turns the row red; entries go to the monitor as SDO
// variables; the dictionary is saved as a DCF with the values read; node guarding keeps each
// node's guard time. Screenshots in English and German when asked for.

#include "canmon/Form_can_monitor.h"
#include "canopen/Form_canopen.h"
#include "core/App_messages.h"
#include "core/App_stack.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

const QString EdsPath = QStringLiteral(VEXO_SOURCE_DIR "/examples/bench_drive.eds");

struct Bench {
  QTemporaryDir Dir;
  DAppPar Par{Dir.filePath("vexo.ini").toStdString(), false};
  std::unique_ptr<DAppStack> Stack;
  DCanMonitor *Mon = nullptr;
  std::unique_ptr<TFormCanMonitor> Form;
  TFormCanopen *Net = nullptr;

  Bench() {
    Par.UsbDriver = "sim";
    Stack = std::make_unique<DAppStack>(Par);
    if (Stack->LoadBenchText(DxSimBench::DefaultBenchText()) != 0) qFatal("%s", Stack->BenchError().c_str());
    Stack->CreateUsbManager();
    Mon = &Stack->CreateMonitor();
    if (Mon->OpenInterfaces(false, false) != 0) qFatal("no simulated adapter");
    Form = std::make_unique<TFormCanMonitor>(*Mon, Par); // its tick updates the network model
    TFormCanopen::AskEdsFile = [](QWidget *, const QString &) { return EdsPath; };
    auto *action = Form->findChild<QAction *>(QStringLiteral("ActionCanopen"));
    if (action) action->trigger();
    Net = Form->FormCanopen;
  }
  ~Bench() { Form.reset(); }
  QString Cell(int node, int column) const {
    for (int r = 0; r < Net->NodeTable->rowCount(); ++r)
      if (Net->NodeTable->item(r, 0)->text() == QString::number(node))
        return Net->NodeTable->item(r, column)->text();
    return QString();
  }
  bool Red(int node) const {
    for (int r = 0; r < Net->NodeTable->rowCount(); ++r)
      if (Net->NodeTable->item(r, 0)->text() == QString::number(node))
        return Net->NodeTable->item(r, 2)->background().style() != Qt::NoBrush;
    return false;
  }
  bool Write(uint16_t index, uint8_t sub, const QString &value) {
    if (!Net->SelectEntry(index, sub)) return false;
    Net->EditValue->setText(value);
    Net->WriteCurrentEntry();
    return true;
  }
};

enum { ColState = 2, ColMeasured = 3, ColConfigured = 4, ColGuarding = 6, ColEmcy = 8 };

} // namespace

class TestCanopenWindow : public QObject {
  Q_OBJECT

private slots:
  void nmt_heartbeat_and_reset_cycle() {
    Bench b;
    QVERIFY(b.Net);
    QCOMPARE(b.Net->windowTitle(), QStringLiteral("CANopen network"));
    // Both nodes, operational, with a measured heartbeat (the drive's every second).
    QTRY_VERIFY_WITH_TIMEOUT(b.Cell(1, ColMeasured).endsWith(QLatin1String(" ms")) &&
                                 b.Cell(2, ColMeasured).endsWith(QLatin1String(" ms")),
                             8000);
    QCOMPARE(b.Net->NodeTable->rowCount(), 2);
    QCOMPARE(b.Cell(1, ColState), QStringLiteral("operational"));
    QCOMPARE(b.Cell(2, ColState), QStringLiteral("operational"));

    b.Net->SelectNode(1);
    b.Net->ActionResetNode->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(b.Mon->Network().Reported(1, NmtStateBootUp), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(b.Cell(1, ColState), QStringLiteral("pre-operational"), 3000);
    b.Net->ActionStart->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(b.Cell(1, ColState), QStringLiteral("operational"), 3000);

    // All nodes: stop, then start again.
    b.Net->ActionAllNodes->setChecked(true);
    b.Net->ActionStop->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(b.Cell(1, ColState) == QLatin1String("stopped") &&
                                 b.Cell(2, ColState) == QLatin1String("stopped"),
                             3000);
    b.Net->ActionStart->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(b.Cell(1, ColState) == QLatin1String("operational") &&
                                 b.Cell(2, ColState) == QLatin1String("operational"),
                             3000);
  }

  void dictionary_emcy_silence_and_monitor_variables() {
    Bench b;
    QTRY_VERIFY_WITH_TIMEOUT(b.Net->NodeTable->rowCount() == 2, 3000);
    b.Net->SelectNode(1);
    b.Net->ActionReadInfo->trigger();
    QCOMPARE(b.Cell(1, ColConfigured), QStringLiteral("1000 ms"));
    QCOMPARE(b.Cell(1, 1), QStringLiteral("Vexo simulated drive unit DS402"));
    b.Net->ActionAssignEds->trigger();
    QVERIFY(b.Net->EdsOf(1));
    QCOMPARE(b.Net->DictTree->topLevelItemCount(), 12);

    QVERIFY(b.Net->SelectEntry(0x1018, 1));
    b.Net->ReadSelectedEntries();
    QCOMPARE(b.Net->EntryValueText(0x1018, 1), QStringLiteral("1234 (0x000004D2)"));
    QVERIFY(b.Write(0x2000, 1, QStringLiteral("4000"))); // above its limit: not sent
    QCOMPARE(b.Net->EntryValueText(0x2000, 1), QString());
    QVERIFY(b.Write(0x2000, 1, QStringLiteral("2500")));
    QCOMPARE(b.Net->EntryValueText(0x2000, 1), QStringLiteral("2500 (0x09C4)"));

    QVERIFY(b.Write(0x2010, 0, QStringLiteral("0x014210"))); // the drive's EMCY trigger
    QTRY_COMPARE_WITH_TIMEOUT(b.Cell(1, ColEmcy), QStringLiteral("0x4210 temperature"), 3000);
    QCOMPARE(b.Net->EmcyTable->rowCount(), 1);
    QCOMPARE(b.Net->EmcyTable->item(0, 2)->text(), QStringLiteral("0x01 (generic)"));

    QVERIFY(!b.Red(1));
    QVERIFY(b.Write(0x1017, 0, QStringLiteral("0")));
    QTRY_VERIFY_WITH_TIMEOUT(b.Red(1), 3000); // 1000 ms configured + 500 ms
    QVERIFY(!b.Red(2));
    bool reported = false;
    for (const std::string &line : b.Mon->StatusLines())
      reported = reported || line.rfind("ERROR: CANopen node 1: heartbeat overdue", 0) == 0;
    QVERIFY(reported);
    QVERIFY(b.Write(0x1017, 0, QStringLiteral("200")));
    QTRY_VERIFY_WITH_TIMEOUT(!b.Red(1), 3000);

    // Entries to the monitor: the identity record.
    for (uint8_t sub = 1; sub <= 4; ++sub)
      QVERIFY(b.Net->SelectEntry(0x1018, sub, sub > 1));
    b.Net->AddSelectedToMonitor();
    QCOMPARE(b.Mon->ObjectCount(), 1);
    const DCanObj &o = b.Mon->Objects()[0];
    QCOMPARE(o.CobType, int(CobTypeSdo));
    QCOMPARE(o.Variables.size(), size_t(4));
    QCOMPARE(o.Variables[3].Name, std::string("Serial number"));

    // Saved as a DCF: the values read (and read back after a write) are its configured values.
    QTemporaryDir dir;
    const QString dcfPath = dir.filePath(QStringLiteral("drive.dcf"));
    QString suggested;
    TFormCanopen::AskDcfFile = [&](QWidget *, const QString &proposal) {
      suggested = proposal;
      return dcfPath;
    };
    b.Net->ActionSaveDcf->trigger();
    QVERIFY(suggested.endsWith(QLatin1String("/bench_drive_node1.dcf")));
    DCanEds dcf;
    QCOMPARE(dcf.LoadFile(dcfPath.toStdString()), 0);
    QVERIFY(dcf.Errors().empty());
    QCOMPARE(dcf.DcfNodeId, 1);
    QCOMPARE(dcf.DcfNodeName, std::string("Vexo simulated drive unit DS402"));
    QVERIFY(dcf.DcfBaudrate > 0);
    QCOMPARE(dcf.Find(0x1018, 1)->ParameterValue, std::string("0x000004D2"));
    QCOMPARE(dcf.Find(0x2000, 1)->ParameterValue, std::string("0x09C4"));
    QCOMPARE(dcf.Find(0x1018, 2)->ParameterValue, std::string()); // not read
    QCOMPARE(dcf.Objects().size(), b.Net->EdsOf(1)->Objects().size());

    // The assignment comes back with the next window.
    b.Net->close();
    TFormCanopen again(*b.Mon, b.Par);
    QVERIFY(again.EdsOf(1));
    QCOMPARE(again.EdsOf(1)->FileName(), EdsPath.toStdString());
    QVERIFY(!again.EdsOf(2));
  }

  void guard_time_per_node() {
    Bench b;
    QTRY_VERIFY_WITH_TIMEOUT(b.Net->NodeTable->rowCount() == 2, 3000);
    b.Net->SelectNode(2);
    b.Net->SpinGuardTime->setValue(300);
    b.Net->ActionGuarding->trigger();
    DCanNodeInfo info;
    QVERIFY(b.Mon->Network().Node(2, info));
    QVERIFY(info.Guarding);
    QCOMPARE(info.GuardTimeMs, 300);
    QCOMPARE(b.Cell(2, ColGuarding), QStringLiteral("every 300 ms"));

    // Each node shows its own time; a change applies to a guarded node at once.
    b.Net->SelectNode(1);
    b.Net->Refresh();
    QCOMPARE(b.Net->SpinGuardTime->value(), 1000);
    b.Net->SelectNode(2);
    b.Net->Refresh();
    QCOMPARE(b.Net->SpinGuardTime->value(), 300);
    b.Net->SpinGuardTime->setValue(200);
    QVERIFY(b.Mon->Network().Node(2, info));
    QCOMPARE(info.GuardTimeMs, 200);
    QVERIFY(b.Mon->Network().Node(1, info));
    QVERIFY(!info.Guarding);

    // The bench answers: the node stays normal, its toggle bit right.
    QTest::qWait(1200);
    QVERIFY(b.Mon->Network().Node(2, info));
    QVERIFY(!info.Overdue);
    QCOMPARE(info.GuardToggleErrors, uint64_t(0));
    QVERIFY(!b.Red(2));
    b.Net->ActionGuarding->trigger();
    QVERIFY(b.Mon->Network().Node(2, info));
    QVERIFY(!info.Guarding);

    // The chosen times come back with the next window; pairs a hand edit broke are left out.
    b.Net->close();
    QCOMPARE(b.Par.ReadIniString("TFormCanopen", "GuardTimes", ""), std::string("2:200"));
    b.Par.WriteIniString("TFormCanopen", "GuardTimes", "2:200,x:5,3:99999,4,0:300,5: 400");
    b.Mon->Network().AddNode(3);
    b.Mon->Network().AddNode(5);
    TFormCanopen again(*b.Mon, b.Par);
    const auto shown = [&](int node) {
      again.Refresh();
      again.SelectNode(node);
      again.Refresh();
      return again.SpinGuardTime->value();
    };
    QCOMPARE(shown(2), 200);
    QCOMPARE(shown(1), 1000);
    QCOMPARE(shown(5), 400);
    QCOMPARE(shown(3), 1000); // out of range
  }

  // Last: the German catalogue stays installed afterwards.
  void screenshots() {
    if (!qEnvironmentVariableIsSet("VEXO_SCREENSHOT_DIR")) QSKIP("VEXO_SCREENSHOT_DIR not set");
    Shots(QStringLiteral("en"));
    vexo::InstallTranslation(QStringLiteral("de"));
    Shots(QStringLiteral("de"));
  }

private:
  void Shots(const QString &language) {
    const QString dir = qEnvironmentVariable("VEXO_SCREENSHOT_DIR");
    Bench b;
    QTRY_VERIFY_WITH_TIMEOUT(b.Cell(1, ColMeasured).endsWith(QLatin1String(" ms")) &&
                                 b.Cell(2, ColMeasured).endsWith(QLatin1String(" ms")),
                             8000);
    b.Net->SelectNode(1);
    b.Net->ActionReadInfo->trigger();
    b.Net->ActionAssignEds->trigger();
    b.Write(0x2010, 0, QStringLiteral("0x014210"));
    b.Write(0x2010, 0, QStringLiteral("0x00"));
    b.Net->SelectNode(2);
    b.Net->Refresh();
    b.Net->SpinGuardTime->setValue(500);
    b.Net->ActionGuarding->trigger();
    b.Net->SelectNode(1);
    b.Net->Tabs->setCurrentIndex(0);
    b.Net->resize(1150, 640);
    b.Net->show();
    QTest::qWait(400);
    QVERIFY(b.Net->grab().save(dir + "/canopen_network_" + language + ".png"));
    b.Net->Tabs->setCurrentIndex(1);
    b.Net->DictTree->expandAll();
    b.Net->SelectEntry(0x1018, 1);
    b.Net->SelectEntry(0x1018, 4, true);
    b.Net->SelectEntry(0x2000, 1, true);
    b.Net->SelectEntry(0x2001, 0, true);
    b.Net->ReadSelectedEntries();
    QTest::qWait(300);
    QVERIFY(b.Net->grab().save(dir + "/canopen_dictionary_" + language + ".png"));
  }
};

QTEST_MAIN(TestCanopenWindow)
#include "test_canopen.moc"
