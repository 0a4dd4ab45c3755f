// DBC files in the CAN monitor window: importing the example database on the program's own bench
// (picker, replace or add, summary, named values in the RX-variable log), a file with a syntax
// error, export, and the RX-variable dialog's bit-level mapping with its validation.
// With VEXO_SHOTS=<folder> the windows are also grabbed to PNG files there (in the language the
// environment asks for), for looking at them.
#include "canmon/Can_monitor_models.h"
#include "canmon/Form_can_monitor.h"
#include "canmon/Form_dbc_import.h"
#include "canmon/Form_edit_dialogs.h"
#include "canmon/Form_log_rx.h"
#include "canmon/Signal_bits_view.h"
#include "controls/App_gui_util.h"
#include "core/App_messages.h"
#include "core/App_stack.h"
#include "sim/Sim_bench.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QString SourceFile(const char *relative) {
  const QString source = QDir(QStringLiteral(VEXO_TEST_BUILD_DIR)).filePath(QStringLiteral(__FILE__));
  return QFileInfo(source).dir().filePath(QString::fromLatin1(relative));
}

void Shot(QWidget *w, const char *name) {
  const QString dir = qEnvironmentVariable("VEXO_SHOTS");
  if (dir.isEmpty()) return;
  w->show();
  QApplication::processEvents();
  w->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QLatin1Char('_') + vexo::CurrentLanguage() +
                                    QStringLiteral(".png")));
}

// The texts of boxes are checked in English; a German run only takes the pictures.
bool English() {
  return vexo::CurrentLanguage() != QLatin1String("de");
}

struct Bench {
  QTemporaryDir Dir;
  DAppPar Par{Dir.filePath("vexo.ini").toStdString(), false};
  std::unique_ptr<DAppStack> Stack;
  DCanMonitor *Mon = nullptr;
  std::unique_ptr<TFormCanMonitor> Form;
  QStringList Boxes;

  Bench() {
    Par.UsbDriver = "sim";
    Stack = std::make_unique<DAppStack>(Par);
    if (Stack->LoadBenchText(DxSimBench::DefaultBenchText()) != 0) qFatal("%s", Stack->BenchError().c_str());
    Stack->CreateUsbManager();
    Mon = &Stack->CreateMonitor();
    if (Mon->OpenInterfaces(false, false) != 0) qFatal("no simulated adapter");
    Form = std::make_unique<TFormCanMonitor>(*Mon, Par);
    Form->Timer1.stop();
    vexo::SetMessageBoxHandler([this](const QString &caption, const QString &text, unsigned) {
      Boxes << text;
      if (!qEnvironmentVariable("VEXO_SHOTS").isEmpty()) {
        QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
        Shot(&box, "dbc_summary");
      }
      return IdOk;
    });
  }
  ~Bench() {
    vexo::SetMessageBoxHandler(nullptr);
    Form.reset();
  }
};

} // namespace

class TestDbcWindow : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    if (!qEnvironmentVariable("VEXO_SHOTS").isEmpty()) vexo::InstallTranslation(QStringLiteral("default"));
  }

  // The example database on the bench: the drive's status frame shows named values.
  void example_database_names_the_bench_values() {
    Bench b;
    TFormCanMonitor &f = *b.Form;
    int offered = 0;
    f.ExecDialog = [&](QDialog *d) {
      auto *dlg = qobject_cast<TFormDbcImport *>(d);
      offered = dlg->ListMessages->count();
      Shot(dlg, "dbc_picker");
      dlg->ListMessages->item(offered - 1)->setCheckState(Qt::Unchecked); // not the heartbeat
      return dlg->Replace();                                              // the list was empty
    };
    QVERIFY(f.ImportDbc(SourceFile("../../examples/bench.dbc")));
    QCOMPARE(offered, 4);
    QCOMPARE(b.Mon->ObjectCount(), 3);
    if (English())
      QVERIFY2(b.Boxes.last().startsWith("Imported 3 message(s) with 15 signal(s)."),
               qPrintable(b.Boxes.last()));
    if (English()) QVERIFY2(b.Boxes.last().contains("2 comment(s)"), qPrintable(b.Boxes.last()));
    QCOMPARE(b.Mon->Objects()[0].Name, std::string("DriveStatus"));
    QCOMPARE(b.Mon->Objects()[0].CobId, 0x181u);

    f.LogVarRx->show();
    f.SelectObject(0);
    f.Timer1.start();
    QTRY_VERIFY_WITH_TIMEOUT(f.LogVarRx->Log().RowCount() >= 14, 20000);
    f.Timer1.stop();
    QMap<QString, QString> shown;
    const DCanRxLogRows &log = f.LogVarRx->Log();
    for (int r = 0; r < log.RowCount(); ++r)
      shown[QString::fromStdString(log.Row(r).Caption)] = QString::fromStdString(log.Row(r).Cells[0]);
    QCOMPARE(shown.value("OperationEnabled"), QString("yes"));
    QCOMPARE(shown.value("Fault"), QString("ok"));
    QCOMPARE(shown.value("Remote"), QString("remote"));
    QVERIFY2(shown.value("Speed").endsWith(" rpm"), qPrintable(shown.value("Speed")));
    // The variable list's last column shows each variable's latest value as the log does.
    const int valueColumn = TCanVarModel::RxValueColumn;
    QCOMPARE(f.VarModel->columnCount(), valueColumn + 1);
    if (English())
      QCOMPARE(f.VarModel->headerData(valueColumn, Qt::Horizontal, Qt::DisplayRole), QVariant("Value"));
    const DCanObj &drive = b.Mon->Objects()[0];
    QCOMPARE(f.VarModel->rowCount(), static_cast<int>(drive.Variables.size()));
    for (int r = 0; r < f.VarModel->rowCount(); ++r) {
      const DCanVar &var = drive.Variables[static_cast<size_t>(r)];
      QVERIFY(var.LogRow >= 0);
      QCOMPARE(f.VarModel->index(r, valueColumn).data().toString(),
               QString::fromStdString(log.Row(var.LogRow).Cells[0]));
    }
    // Its width is kept with the others.
    f.StoreSettings(b.Par);
    QCOMPARE(b.Par.CmVar1ListColWidth.Count, valueColumn + 1);
    QVERIFY(b.Par.CmVar1ListColWidth.Width[valueColumn] > 0);
    Shot(&f, "dbc_monitor");
    Shot(f.LogVarRx, "dbc_varlog");

    // Adding the same file again keeps the objects there and appends the picked ones.
    f.ExecDialog = [](QDialog *d) {
      auto *dlg = qobject_cast<TFormDbcImport *>(d);
      if (dlg->Replace()) return false; // the list is not empty: adding is offered first
      dlg->SetAllPicked(false);
      dlg->ListMessages->item(1)->setCheckState(Qt::Checked);
      return true;
    };
    QVERIFY(f.ImportDbc(SourceFile("../../examples/bench.dbc")));
    QCOMPARE(b.Mon->ObjectCount(), 4);
    QCOMPARE(b.Mon->Objects()[3].Name, std::string("IoInputs"));

    // Export, then import what was written in place of the list: the same objects.
    const QString path = b.Dir.filePath("out.dbc");
    QVERIFY(f.ExportDbc(path));
    // The second IoInputs has the identifier of the first: left out, and said so.
    if (English())
      QVERIFY2(b.Boxes.last().startsWith("Exported 3 message(s) with 15 signal(s)."),
               qPrintable(b.Boxes.last()));
    if (English())
      QVERIFY2(b.Boxes.last().contains("object IoInputs: its identifier is used by an earlier object"),
               qPrintable(b.Boxes.last()));
    const DCanObjList before = b.Mon->Objects();
    f.ExecDialog = [](QDialog *d) {
      qobject_cast<TFormDbcImport *>(d)->RbReplace->setChecked(true);
      return true;
    };
    QVERIFY(f.ImportDbc(path));
    QCOMPARE(b.Mon->ObjectCount(), 3);
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(b.Mon->Objects()[i].Name, before[i].Name);
      QCOMPARE(b.Mon->Objects()[i].Variables.size(), before[i].Variables.size());
    }
  }

  void syntax_errors_are_shown_and_the_rest_imports() {
    Bench b;
    const QString path = b.Dir.filePath("bad.dbc");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("BO_ 100 Good: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\nBO_ 101 Bad: 8 X\n"
               " SG_ B : 0|8@1+ (1,0 [0|0] \"\" X\n");
    file.close();
    QString errors;
    b.Form->ExecDialog = [&](QDialog *d) {
      auto *dlg = qobject_cast<TFormDbcImport *>(d);
      errors = dlg->EdErrors ? dlg->EdErrors->toPlainText() : QString();
      return true;
    };
    QVERIFY(b.Form->ImportDbc(path));
    QCOMPARE(errors, QString("line 4, column 22: expected \")\", found \"[\""));
    QCOMPARE(b.Mon->ObjectCount(), 2);
    if (English())
      QVERIFY2(b.Boxes.last().contains("1 statement(s) with a syntax error"), qPrintable(b.Boxes.last()));

    // Nothing to import, or no file: a box says why and the list stays.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("BO_ x");
    file.close();
    QVERIFY(!b.Form->ImportDbc(path));
    if (English()) QVERIFY2(b.Boxes.last().contains("line 1, column 5"), qPrintable(b.Boxes.last()));
    QVERIFY(!b.Form->ImportDbc(b.Dir.filePath("missing.dbc")));
    if (English()) QVERIFY(b.Boxes.last().contains("does not exist"));
    QCOMPARE(b.Mon->ObjectCount(), 2);
  }

  void variable_dialog_edits_and_checks_the_bit_mapping() {
    QStringList boxes;
    vexo::SetMessageBoxHandler([&](const QString &, const QString &text, unsigned) {
      boxes << text;
      return IdOk;
    });
    TFormEditVarRx dlg;
    dlg.SetObjectLength(8);
    dlg.ResetForNew();
    QVERIFY(!dlg.GrpBits->isChecked());
    dlg.GrpBits->setChecked(true);
    dlg.SpinStartBit->setValue(60);
    dlg.SpinLength->setValue(8);
    QVERIFY(!dlg.TryAccept());
    if (English())
      QVERIFY2(
          boxes.last().startsWith("The signal reaches data byte 8, but its object has a data length of 8"),
          qPrintable(boxes.last()));
    dlg.CbxByteOrder->setCurrentIndex(1); // Motorola from bit 60 runs on into byte 8 as well
    QVERIFY(!dlg.TryAccept());
    dlg.SpinStartBit->setValue(63); // byte 7 whole
    dlg.CbxValueType->setCurrentIndex(1);
    dlg.EdUnit->setText("rpm");
    dlg.EdValueTable->setPlainText("0 Off\nx On\n");
    QVERIFY(!dlg.TryAccept());
    if (English()) QVERIFY(boxes.last().startsWith("Line 2 of the value table"));
    dlg.EdValueTable->setPlainText("0 Off\n-1   Not available \n\n0x10 Sixteen");
    dlg.CbxMux->setCurrentIndex(MuxSelected);
    dlg.EdMuxValue->setText("3");
    Shot(&dlg, "dbc_variable");
    QVERIFY(dlg.TryAccept());
    QCOMPARE(dlg.Var.BitStart, 63);
    QCOMPARE(dlg.Var.BitLength, 8);
    QCOMPARE(dlg.Var.BitOrder, int32_t(BitOrderMotorola));
    QCOMPARE(dlg.Var.BitValueType, int32_t(BitValueSigned));
    QCOMPARE(dlg.Var.MapStr, std::string("63|8@0-"));
    QCOMPARE(dlg.Var.UnitStr, std::string("rpm"));
    QCOMPARE(dlg.Var.MuxRole, int32_t(MuxSelected));
    QCOMPARE(dlg.Var.MuxValue, int64_t(3));
    QCOMPARE(dlg.Var.ValueTable,
             (std::vector<DxValueText>{{0, "Off"}, {-1, "Not available"}, {16, "Sixteen"}}));

    // A float signal needs 32 bits; a shorter object refuses the signal.
    dlg.CbxValueType->setCurrentIndex(BitValueFloat);
    QVERIFY(!dlg.TryAccept());
    if (English()) QVERIFY(boxes.last().startsWith("A float signal has 32 bits"));
    dlg.CbxValueType->setCurrentIndex(BitValueUnsigned);
    dlg.SetObjectLength(7);
    QVERIFY(!dlg.TryAccept());

    // Editing a bit-level variable shows it; back to bytes restores a byte mapping.
    DCanVar v = dlg.Var;
    TFormEditVarRx again;
    again.FillFrom(v);
    QVERIFY(again.GrpBits->isChecked());
    QCOMPARE(again.SpinStartBit->value(), 63);
    QCOMPARE(again.EdValueTable->toPlainText(), QString("0 Off\n-1 Not available\n16 Sixteen"));
    QVERIFY(!again.CbxLsb->isEnabled());
    again.GrpBits->setChecked(false);
    QCOMPARE(again.Var.BitLength, 0);
    QVERIFY(again.CbxLsb->isEnabled());
    QVERIFY(again.TryAccept());
    QCOMPARE(again.Var.BitLength, 0);
    QCOMPARE(again.Var.MapStr, FormatMapStr(again.Var));
    vexo::SetMessageBoxHandler(nullptr);
  }
};

QTEST_MAIN(TestDbcWindow)
#include "test_dbc_window.moc"
