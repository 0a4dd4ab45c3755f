// The CAN monitor window on the simulated bench: variable-list modes and captions, action states,
// moving elements, check boxes, copying objects with their variables, the value edit with on-line
// transmit through a simulated node, the dialogs' validation, the RX logs as shown, and the file
// actions' questions and failures.
#include "can/Sdo_client.h"
#include "canmon/Can_monitor_models.h"
#include "canmon/Form_can_monitor.h"
#include "canmon/Form_edit_dialogs.h"
#include "canmon/Form_log_rx.h"
#include "controls/App_gui_util.h"
#include "core/App_stack.h"
#include "sim/Sim_bench.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

const char *const BenchText = "[Bench]\nAdapters=1\n[Node Drive]\nNodeId=5\nBitRate=125\n"
                              "0x2000.1=u16,rw,1000\n0x2001.0=u8,ro,7\n";

DCanObj Object(const char *name, uint32_t id, int cobType = CobTypePlain, int dir = DirRx) {
  DCanObj o;
  o.Name = name;
  o.CobId = id;
  o.CobIdStr = std::to_string(id);
  o.CobType = cobType;
  o.Dir = dir;
  o.NodeId = 5;
  o.NodeIdStr = "5";
  return o;
}

DCanVar Var(const char *name, int type = CanTypeUint8, uint16_t index = 0x2000, uint16_t sub = 1) {
  DCanVar v;
  v.Name = name;
  v.Type = type;
  v.MapMsb = v.MapLsb = 0;
  v.MapStr = "0";
  v.Index = index;
  v.IndexStr = "0x2000";
  v.SubIndex = sub;
  v.SubIndexStr = std::to_string(sub);
  return v;
}

// The monitor on a simulated bench with one CANopen node, and its window.
struct Bench {
  QTemporaryDir Dir;
  DAppPar Par{Dir.filePath("vexo.ini").toStdString(), false};
  std::unique_ptr<DAppStack> Stack;
  DCanMonitor *Mon = nullptr;
  std::unique_ptr<TFormCanMonitor> Form;
  QStringList Boxes;  // every message box: its text
  int Answer = IdYes; // what the boxes answer

  explicit Bench(bool open = true, const char *benchText = BenchText) {
    Par.UsbDriver = "sim";
    Stack = std::make_unique<DAppStack>(Par);
    if (Stack->LoadBenchText(benchText) != 0) qFatal("%s", Stack->BenchError().c_str());
    Stack->CreateUsbManager();
    Mon = &Stack->CreateMonitor();
    if (open && Mon->OpenInterfaces(false, false) != 0) qFatal("no simulated adapter");
    Form = std::make_unique<TFormCanMonitor>(*Mon, Par);
    Form->Timer1.stop(); // the test applies frames itself
    vexo::SetMessageBoxHandler([this](const QString &, const QString &text, unsigned) {
      Boxes << text;
      return Answer;
    });
  }
  ~Bench() {
    vexo::SetMessageBoxHandler(nullptr);
    Form.reset();
  }
  QStringList VarHeader() const {
    QStringList out;
    for (int c = 0; c < Form->VarModel->columnCount(); ++c)
      out << Form->VarModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
  }
  QString VarCell(int row, int column) const {
    return Form->VarModel->data(Form->VarModel->index(row, column), Qt::DisplayRole).toString();
  }
  QStringList Enabled() const {
    QStringList out;
    for (QAction *a : {Form->ActionObjEdit, Form->ActionVarNew, Form->ActionVarEdit, Form->ActionTxEqRx,
                       Form->ActionMoveUp, Form->ActionRx, Form->ActionTx, Form->ActionTest1})
      if (a->isEnabled()) out << a->objectName().mid(6);
    if (Form->EditValue->isEnabled()) out << "Value";
    return out;
  }
};

QString ExampleFile() {
  // __FILE__ may be relative to the build folder.
  const QString source = QDir(QStringLiteral(VEXO_TEST_BUILD_DIR)).filePath(QStringLiteral(__FILE__));
  return QFileInfo(source).dir().filePath(QStringLiteral("../../examples/monitor_bench.cm"));
}

} // namespace

class TestCanMonitor : public QObject {
  Q_OBJECT

private slots:
  // The variable pane follows the selected object: its caption, its columns and the actions.
  void modes_captions_and_action_states() {
    Bench b;
    b.Mon->AddObject(Object("Status", 0x185));
    b.Mon->AddObject(Object("Command", 0x205, CobTypePlain, DirTx));
    b.Mon->AddObject(Object("Drive", 0, CobTypeSdo));
    b.Mon->AddVariable(0, Var("Speed"));
    b.Mon->AddVariable(2, Var("Setpoint", CanTypeUint16));
    TFormCanMonitor &f = *b.Form;

    QCOMPARE(f.VarListMode(), 0);
    QCOMPARE(f.DockVariables->windowTitle(), QString("RX-Variables"));
    QCOMPARE(b.VarHeader(), QStringList{"- no CAN-objects selected -"});
    QCOMPARE(b.Enabled(), QStringList());

    f.SelectObject(0);
    QCOMPARE(f.DockVariables->windowTitle(), QString("RX-Object variables"));
    QCOMPARE(b.VarHeader(), (QStringList{"VarName", "Type", "Byte(s)", "Factor (a)", "Offset (b)",
                                         "Filter MIN", "Filter MAX", "Status", "Value"}));
    QCOMPARE(f.ListViewVar->columnWidth(0), 220);
    QCOMPARE(b.Enabled(), (QStringList{"ObjEdit", "VarNew", "MoveUp", "Tx", "Test1"}));
    f.SelectVariable(0);
    QCOMPARE(b.Enabled(), (QStringList{"ObjEdit", "VarNew", "VarEdit", "TxEqRx", "MoveUp", "Tx", "Test1"}));

    f.SelectObject(1); // TX object: RX columns, no variable actions
    QCOMPARE(f.VarListMode(), 1);
    QCOMPARE(b.VarHeader().size(), 9);
    QCOMPARE(b.Enabled(), (QStringList{"ObjEdit", "MoveUp", "Tx", "Test1"}));

    f.SelectObject(2);
    QCOMPARE(f.DockVariables->windowTitle(), QString("SDO-Object variables"));
    QCOMPARE(b.VarHeader(),
             (QStringList{"VarName", "Index", "Subindex", "Type", "TxValue", "RxValue", "Status"}));
    QVERIFY(!f.EditValue->isEnabled());
    f.SelectVariable(0);
    QCOMPARE(b.Enabled(),
             (QStringList{"ObjEdit", "VarNew", "VarEdit", "TxEqRx", "MoveUp", "Rx", "Tx", "Value"}));
    QCOMPARE(f.EditValue->ValueType(), 49); // uint16
    // The status column takes the room left and shows its full text as a tooltip.
    QVERIFY(f.ListViewVar->header()->stretchLastSection());
    const QModelIndex status = f.VarModel->index(0, f.VarModel->StatusColumn());
    QCOMPARE(f.VarModel->data(status, Qt::ToolTipRole), f.VarModel->data(status, Qt::DisplayRole));

    f.SelectObject(-1);
    QCOMPARE(f.VarListMode(), 0);
    QVERIFY(!f.EditValue->isEnabled());
    QCOMPARE(f.EditValue->text(), QString());

    Bench closed(false); // no interface: nothing to receive or transmit with
    closed.Mon->AddObject(Object("Drive", 0, CobTypeSdo));
    closed.Form->SelectObject(0);
    QVERIFY(!closed.Form->ActionRx->isEnabled());
    QVERIFY(!closed.Form->ActionTx->isEnabled());
  }

  // A column width the user set is kept when the mode switches away and back.
  void column_widths_follow_the_mode() {
    Bench b;
    b.Mon->AddObject(Object("A", 1));
    b.Mon->AddObject(Object("S", 0, CobTypeSdo));
    b.Form->SelectObject(0);
    b.Form->ListViewVar->setColumnWidth(1, 99);
    b.Form->SelectObject(1);
    QCOMPARE(b.Form->ListViewVar->columnWidth(1), 70);
    b.Form->SelectObject(0);
    QCOMPARE(b.Form->ListViewVar->columnWidth(1), 99);
  }

  void move_at_the_ends_and_between() {
    Bench b;
    for (const char *n : {"A", "B", "C"})
      b.Mon->AddObject(Object(n, 1));
    for (const char *n : {"x", "y"})
      b.Mon->AddVariable(1, Var(n));
    b.Mon->SetModified(false);
    TFormCanMonitor &f = *b.Form;
    f.SelectObject(0);
    f.MoveElement(true); // first object up: nothing
    QVERIFY(!b.Mon->IsModified());
    f.MoveElement(false);
    QCOMPARE(b.Mon->Objects()[1].Name, std::string("A"));
    QCOMPARE(f.SelectedObject(), 1);
    QVERIFY(b.Mon->IsModified());

    f.SelectObject(0); // B with its variables
    f.SetVarListFocused(true);
    f.SelectVariable(1);
    b.Mon->SetModified(false);
    f.MoveElement(false); // last variable down: nothing
    QVERIFY(!b.Mon->IsModified());
    f.MoveElement(true);
    QCOMPARE(b.VarCell(0, 0), QString("y"));
    QCOMPARE(f.SelectedVariable(), 0);
  }

  // Unticking an object stops its reception at once and marks the data changed.
  void check_box_stops_reception() {
    Bench b;
    b.Mon->AddObject(Object("A", 0x185));
    b.Mon->SetModified(false);
    QVERIFY(b.Form->ObjModel->setData(b.Form->ObjModel->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(b.Mon->IsModified());
    QVERIFY(b.Form->ActionSave->isEnabled() == false); // no file name yet
    b.Mon->Test1(0);
    QCOMPARE(b.Mon->RxPending(), 0u);
    b.Form->ObjModel->setData(b.Form->ObjModel->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    b.Mon->Test1(0);
    QCOMPARE(b.Mon->RxPending(), 1u);
  }

  void copy_object_with_its_variables_and_rename_in_place() {
    Bench b;
    b.Mon->AddObject(Object("Src", 0x181));
    for (const char *n : {"v1", "v2", "v3"})
      b.Mon->AddVariable(0, Var(n));
    b.Mon->AddObject(Object("Other", 0x182));
    TFormCanMonitor &f = *b.Form;
    f.ExecDialog = [](QDialog *d) {
      auto *dlg = qobject_cast<TFormEditObj *>(d);
      dlg->EdName->setText("Copy");
      return dlg->TryAccept();
    };
    f.SelectObject(0);
    f.ActionObjCopyExecute();
    QCOMPARE(b.Mon->ObjectCount(), 3);
    const DCanObj &copy = b.Mon->Objects()[2];
    QCOMPARE(copy.Name, std::string("Copy"));
    QCOMPARE(copy.CobId, 0x181u);
    QCOMPARE(copy.Variables.size(), size_t(3));
    for (size_t i = 0; i < 3; ++i)
      QCOMPARE(copy.Variables[i].Name, b.Mon->Objects()[0].Variables[i].Name);

    b.Mon->SetModified(false);
    f.SelectObject(2);
    QVERIFY(f.VarModel->setData(f.VarModel->index(1, 0), QString("renamed"), Qt::EditRole));
    QCOMPARE(copy.Variables[1].Name, std::string("renamed"));
    QVERIFY(copy.Variables[1].Flags & CanFlagNameChanged);
    QVERIFY(b.Mon->IsModified());
  }

  // Enter in the value edit with "on-line Transmit" writes the value to the node at once: the row
  // shows "writing..." and then the result.
  void online_transmit_through_the_bench() {
    Bench b;
    b.Mon->AddObject(Object("Drive", 0, CobTypeSdo));
    b.Mon->AddVariable(0, Var("Speed", CanTypeUint16));
    TFormCanMonitor &f = *b.Form;
    f.ActionOnlineTx->setChecked(true);
    f.SelectObject(0);
    f.SelectVariable(0);
    QStringList statuses;
    connect(f.VarModel, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &from, const QModelIndex &to) {
              if (from.column() <= 6 && to.column() >= 6) statuses << b.VarCell(0, 6);
            });
    f.EditValue->selectAll();
    QTest::keyClicks(f.EditValue, "0x5DC");
    QTest::keyClick(f.EditValue, Qt::Key_Return);
    QCOMPARE(statuses.first(), QString("")); // the new value's row
    QVERIFY(statuses.contains("writing..."));
    QCOMPARE(statuses.last(), QString("ok"));
    QCOMPARE(b.VarCell(0, 4), QString("0x5DC"));

    // Read back from the node through the window's receive action.
    DCanVar changed = b.Mon->Objects()[0].Variables[0];
    f.SetVarListFocused(true);
    f.ActionRxExecute();
    QCOMPARE(b.VarCell(0, 5), QString("0x05DC")); // 1500 as read
    QVERIFY(b.Mon->IsModified());

    // A bad value is reported and changes nothing.
    f.EditValue->selectAll();
    QTest::keyClicks(f.EditValue, "70000");
    QTest::keyClick(f.EditValue, Qt::Key_Return);
    QCOMPARE(b.Boxes, QStringList{"Value \"70000\" is out of range."});
    QCOMPARE(b.VarCell(0, 4), QString("0x5DC"));
  }

  // Record through the window: the counter shows in the status bar while the SDO exchange goes
  // into the file; a second Record ends it with its figures; a recording a script stops clears
  // the counter; a file the recorder cannot create is an error line.
  void record_action_with_its_counter() {
    Bench b;
    b.Mon->AddObject(Object("Drive", 0, CobTypeSdo));
    b.Mon->AddVariable(0, Var("Speed", CanTypeUint16));
    TFormCanMonitor &f = *b.Form;
    f.show();
    const QString file = b.Dir.filePath("bus.asc");
    f.AskRecordFile = [&] { return file; };
    f.ActionRecord->trigger();
    QVERIFY(f.ActionRecord->isChecked());
    QVERIFY(f.LblRecording->isVisible());
    f.SelectObject(0);
    f.SetVarListFocused(true);
    f.SelectVariable(0);
    f.ActionRxExecute();
    QTRY_VERIFY(f.LblRecording->text().startsWith("Recording bus.asc: 2 frames"));
    f.ActionRecord->trigger();
    QVERIFY(!f.ActionRecord->isChecked());
    QVERIFY(!f.LblRecording->isVisible());
    QTRY_COMPARE(f.ListBoxStatus->item(f.ListBoxStatus->count() - 1)->text(),
                 QString("OK: Recording \"%1\" ended: 2 frames written, 0 dropped.").arg(file));
    QFile asc(file);
    QVERIFY(asc.open(QIODevice::ReadOnly));
    const QByteArray text = asc.readAll();
    QVERIFY2(text.contains("605             Tx   d 8 40 00 20 01") && text.contains("End TriggerBlock"),
             text.constData());

    QVERIFY(b.Mon->Recording().Start(b.Dir.filePath("script.log").toStdString()) == 0);
    f.UpdateRecording();
    QVERIFY(f.ActionRecord->isChecked());
    b.Mon->Recording().Stop();
    f.UpdateRecording();
    QVERIFY(!f.ActionRecord->isChecked() && !f.LblRecording->isVisible());

    f.AskRecordFile = [&] { return b.Dir.filePath("no/such/dir/bus.log"); };
    f.ActionRecord->trigger();
    QVERIFY(!f.ActionRecord->isChecked());
    QTRY_VERIFY(
        f.ListBoxStatus->item(f.ListBoxStatus->count() - 1)->text().startsWith("ERROR: Recording \""));
  }

  void tx_value_from_rx_value() {
    Bench b;
    b.Mon->AddObject(Object("Drive", 0, CobTypeSdo));
    DCanVar v = Var("Speed", CanTypeUint8);
    v.RxValueStr = "42";
    v.RxBuf[0] = 42;
    b.Mon->AddVariable(0, v);
    b.Mon->SetModified(false);
    b.Form->SelectObject(0);
    b.Form->SelectVariable(0);
    b.Form->ActionTxEqRxExecute();
    QCOMPARE(b.VarCell(0, 4), QString("42"));
    QCOMPARE(b.Mon->Objects()[0].Variables[0].Buf[0], uint8_t(42));
    QCOMPARE(b.Form->EditValue->text(), QString("42"));
    QVERIFY(b.Mon->IsModified());
  }

  void object_dialog_dependencies_and_validation() {
    TFormEditObj dlg;
    dlg.ResetForNew();
    QVERIFY(!dlg.ChkTx->isChecked());
    QCOMPARE(dlg.CbxDlen->currentText(), QString("8"));
    QVERIFY(!dlg.CbxDlen->isEnabled());
    for (TDxEdit *e : dlg.EdB)
      QVERIFY(!e->isEnabled());
    dlg.ChkTx->setChecked(true);
    QVERIFY(dlg.CbxDlen->isEnabled());
    for (TDxEdit *e : dlg.EdB)
      QVERIFY(e->isEnabled());
    QVERIFY(!dlg.ChkRange->isEnabled());
    dlg.ChkTx->setChecked(false);

    dlg.ChkRange->setChecked(true);
    QVERIFY(!dlg.EdCobIdMax->isHidden());
    dlg.ChkMask->setChecked(true);
    QVERIFY(dlg.EdCobIdMax->isHidden());
    QVERIFY(!dlg.EdCobIdMask->isHidden());
    dlg.ChkTx->setChecked(true);
    QVERIFY(dlg.EdCobIdMask->isHidden());
    QVERIFY(!dlg.ChkExclusive->isEnabled());

    // CANopen objects take their identifiers from the type and the node.
    dlg.ResetForNew();
    dlg.ChkPdo->setChecked(true);
    QVERIFY(!dlg.ChkSdo->isEnabled());
    dlg.EdNodeId->SetValue("5");
    dlg.CbxPdoType->setCurrentIndex(dlg.CbxPdoType->findText("Guard"));
    QVERIFY(dlg.TryAccept());
    QCOMPARE(dlg.Obj.CobId, 0x705u);
    dlg.ResetForNew();
    dlg.ChkPdo->setChecked(true);
    dlg.CbxPdoType->setCurrentIndex(dlg.CbxPdoType->findText("SYNC"));
    QVERIFY(!dlg.EdNodeId->isEnabled());
    QVERIFY(dlg.TryAccept());
    QCOMPARE(dlg.Obj.CobId, 0x80u);

    // Editing: "SDO" cannot change; a wrong Node-ID keeps the dialog open with the message.
    QStringList boxes;
    vexo::SetMessageBoxHandler([&](const QString &, const QString &text, unsigned) {
      boxes << text;
      return IdOk;
    });
    DCanObj sdo;
    sdo.CobType = CobTypeSdo;
    dlg.FillFrom(sdo);
    QVERIFY(!dlg.ChkSdo->isEnabled());
    QVERIFY(!dlg.ChkPdo->isEnabled());
    dlg.EdNodeId->SetValue("0");
    QVERIFY(!dlg.TryAccept());
    QCOMPARE(boxes, QStringList{"Value \"0\" is out of range."});
    vexo::SetMessageBoxHandler(nullptr);
  }

  // What a user meets first: double-click on a variable's name edits it, the dialogs say whether
  // they create or edit and prefill "no name", the File menu has its shortcuts, and the developer's
  // Test1 and About are not where a user's commands are.
  void dialogs_menus_and_double_click() {
    Bench b;
    b.Mon->AddObject(Object("Motor", 0x181));
    b.Mon->AddVariable(0, Var("Speed"));
    TFormCanMonitor &f = *b.Form;
    QStringList shown; // title and prefilled name of each dialog run
    f.ExecDialog = [&](QDialog *d) {
      QLineEdit *name = nullptr;
      if (auto *o = qobject_cast<TFormEditObj *>(d)) name = o->EdName;
      if (auto *r = qobject_cast<TFormEditVarRx *>(d)) name = r->EdName;
      if (auto *v = qobject_cast<TFormEditVarSdo *>(d)) name = v->EdName;
      shown << d->windowTitle() + ": " + (name ? name->text() : QString());
      return false;
    };
    f.SelectObject(0);
    f.ActionObjNewExecute();
    f.ActionObjEditExecute();
    f.ActionObjCopyExecute();
    f.ActionVarNewExecute();
    f.SelectVariable(0);
    f.ActionVarEditExecute();
    f.ActionVarCopy->trigger();
    QCOMPARE(shown,
             (QStringList{"New CAN Object: no name", "Edit CAN Object: Motor", "New CAN Object: Motor",
                          "New RX-Variable: no name", "Edit RX-Variable: Speed", "New RX-Variable: Speed"}));

    shown.clear();
    f.resize(900, 600);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QRect nameCell = f.ListViewVar->visualRect(f.VarModel->index(0, 0));
    QVERIFY(!nameCell.isEmpty());
    // As the window system delivers it: press, release, then the second press as a double click.
    QWidget *viewport = f.ListViewVar->viewport();
    const QPoint onName = nameCell.center() + QPoint(20, 0);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onName);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, onName, viewport->mapToGlobal(onName), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dbl);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, onName);
    QCOMPARE(shown, QStringList{"Edit RX-Variable: Speed"});

    QCOMPARE(f.ActionNew->shortcut(), QKeySequence(QKeySequence::New));
    QCOMPARE(f.ActionOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(f.ActionSave->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(!f.ToolBarMain->actions().contains(f.ActionTest1));
    bool test1InMenu = false;
    for (QAction *title : f.menuBar()->actions()) {
      QVERIFY2(title->menu() != nullptr, qPrintable(title->text())); // every title opens a menu
      test1InMenu = test1InMenu || title->menu()->actions().contains(f.ActionTest1);
    }
    QVERIFY(test1InMenu);
    QVERIFY(!f.ActionAbout->associatedObjects().isEmpty());
  }

  // The status panel is red after an ERROR line and green after any other; a failed opening of an
  // interface (the error state without a line) turns it red too, also for a window opened later.
  void status_panel_follows_the_error_state() {
    Bench b;
    TFormCanMonitor &f = *b.Form;
    QVERIFY(!f.StatusPanelRed());
    b.Mon->StatusPrint("ERROR: [CAN] - no answer");
    QTRY_VERIFY(f.StatusPanelRed());
    QCOMPARE(f.PanelStatus->palette().color(QPalette::Window), QColor(255, 0, 0));
    b.Mon->StatusPrint("CAN opened");
    QTRY_VERIFY(!f.StatusPanelRed());
    b.Mon->Status().SetError(true);
    QTRY_VERIFY(f.StatusPanelRed());
    b.Form.reset();
    TFormCanMonitor later(*b.Mon, b.Par);
    QVERIFY(later.StatusPanelRed());
  }

  void variable_dialogs() {
    TFormEditVarRx rx;
    rx.ResetForNew();
    rx.CbxType->setCurrentIndex(CanTypeInt16);
    QVERIFY(rx.CbxMsb->isEnabled());
    rx.CbxMsb->setCurrentIndex(3);
    emit rx.CbxMsb->activated(3);
    QCOMPARE(TFormEditVarRx::Offered(rx.CbxLsb), (QList<int>{2, 4}));
    QCOMPARE(rx.Var.MapStr, std::string("3 - 2"));
    rx.CbxType->setCurrentIndex(CanTypeInt32);
    rx.CbxLsb->setCurrentIndex(6);
    emit rx.CbxLsb->activated(6);
    QCOMPARE(TFormEditVarRx::Offered(rx.CbxMsb), QList<int>{3});
    QCOMPARE(rx.Var.MapStr, std::string("3 - 6"));
    rx.CbxType->setCurrentIndex(CanTypeUint8);
    QVERIFY(!rx.CbxMsb->isEnabled());
    QVERIFY(!rx.EdMin->isEnabled());
    rx.ChkFilter->setChecked(true);
    QVERIFY(rx.EdMin->isEnabled());
    rx.EdA->SetValue("0.1");
    QVERIFY(rx.TryAccept());
    QCOMPARE(rx.Var.LinA, 0.1);
    QVERIFY(rx.Var.FiltrActive);

    QStringList boxes;
    vexo::SetMessageBoxHandler([&](const QString &, const QString &text, unsigned) {
      boxes << text;
      return IdOk;
    });
    // A mapping beyond the object's data length is refused with the reason: an int32 at bytes 0..3
    // of a two-byte object would show bytes never received.
    rx.ResetForNew();
    rx.SetObjectLength(2);
    rx.CbxType->setCurrentIndex(CanTypeInt32);
    QVERIFY(!rx.TryAccept());
    QCOMPARE(boxes.size(), 1);
    QVERIFY(
        boxes[0].startsWith("The variable reads data byte 3, but its object has a data length of 2 bytes"));
    rx.CbxType->setCurrentIndex(CanTypeInt16);
    QVERIFY(rx.TryAccept());
    rx.SetObjectLength(8);
    boxes.clear();

    TFormEditVarSdo sdo;
    sdo.ResetForNew();
    sdo.CbxType->setCurrentIndex(CanTypeUint8);
    sdo.EdValue->SetValue("300");
    QVERIFY(!sdo.TryAccept());
    QCOMPARE(boxes, QStringList{"Value \"300\" is out of range."});
    sdo.EdValue->SetValue("0x20");
    sdo.EdSubIndex->SetValue("0x10");
    QVERIFY(sdo.TryAccept());
    QCOMPARE(sdo.Var.Buf[0], uint8_t(0x20));
    QCOMPARE(sdo.Var.SubIndex, uint16_t(16));
    vexo::SetMessageBoxHandler(nullptr);
  }

  // The logs as the window shows them: fed by the monitor's tick, bounded with Record all, saved
  // as the user sees them.
  void rx_logs_in_the_window() {
    Bench b;
    DCanObj motor = Object("Motor", 0x181);
    motor.Dlen = 2;
    motor.Buf[0] = 1;
    motor.Buf[1] = 2;
    b.Mon->AddObject(motor);
    DCanVar speed = Var("Speed");
    b.Mon->AddVariable(0, speed);
    TFormCanMonitor &f = *b.Form;
    f.ActionViewObjRx->trigger();
    f.ActionViewVarRx->trigger();
    TFormLogRx &objLog = *f.LogObjRx;
    objLog.Log().SetMaxLineCount(3);
    objLog.ActionRecordAll->setChecked(true);
    f.SelectObject(0);
    for (int i = 0; i < 5; ++i) {
      b.Mon->Test1(0);
      b.Mon->Timer1Timer();
    }
    QCOMPARE(objLog.ListView->model()->rowCount(), 4);
    QCOMPARE(f.LogVarRx->ListView->model()->rowCount(), 1);
    QCOMPARE(f.LogVarRx->ListView->model()->index(0, 3).data().toString(), QString("5"));
    QCOMPARE(objLog.SelectedRow(), 3); // scrolled to the newest
    objLog.ActionClearCounterExecute();
    QCOMPARE(b.Mon->Objects()[0].RxCount, 0);

    const QString path = b.Dir.filePath("log.lgo");
    objLog.AskFileName = [&] { return path; };
    objLog.ActionSaveExecute();
    QVERIFY(objLog.windowTitle().endsWith("[" + path + "]"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[3].startsWith("Motor\t385 (181h)\t"));
    QVERIFY(lines[3].endsWith("\t0\t01 02 \t\r"));

    b.Answer = IdNo;
    objLog.ActionDeleteListExecute();
    QCOMPARE(objLog.ListView->model()->rowCount(), 4);
    b.Answer = IdYes;
    objLog.ActionDeleteListExecute();
    QCOMPARE(objLog.ListView->model()->rowCount(), 0);
    QCOMPARE(b.Boxes.last(), QString("Clear all list entries ?"));

    objLog.hide(); // hidden logs take nothing
    b.Mon->Test1(0);
    b.Mon->Timer1Timer();
    QCOMPARE(objLog.ListView->model()->rowCount(), 0);
  }

  // The example data file on the program's own bench: a new user sees decoded values arrive.
  void example_file_shows_live_values() {
    Bench b(true, DxSimBench::DefaultBenchText());
    TFormCanMonitor &f = *b.Form;
    QVERIFY(f.LoadFile(ExampleFile()));
    QVERIFY(b.Mon->ObjectCount() >= 4);
    f.LogVarRx->show();
    f.LogObjRx->show();
    f.Timer1.start();
    // Status word, speed, scaled speed and the filtered speed of 0x181, two variables of 0x182.
    QTRY_VERIFY_WITH_TIMEOUT(f.LogVarRx->Log().RowCount() == 6, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(f.LogObjRx->Log().RowCount() == 2, 20000);
    const DCanRxLogRows &vars = f.LogVarRx->Log();
    QStringList values;
    for (int r = 0; r < vars.RowCount(); ++r)
      values << QString::fromStdString(vars.Row(r).Caption + "=" + vars.Row(r).Cells[0]);
    values.sort();
    QCOMPARE(values,
             (QStringList{"Digital inputs=A5h", "Inputs as int16 (big-endian)=-23296", "Speed [1/s]=16.67",
                          "Speed [rpm]=1000", "Speed within 500..1500 rpm=1000", "Status word=637h"}));

    // The SDO object reads its variables from the drive.
    f.SelectObject(3);
    f.SetVarListFocused(false);
    f.ActionRxExecute();
    QCOMPARE(b.VarCell(0, 6), QString("ok"));
    QCOMPARE(b.VarCell(3, 6), QString("ok"));
  }

  // File actions: the questions, and failures that keep the lists, the modified state and the
  // file name, with a message saying why.
  void files_questions_and_failures() {
    Bench b;
    TFormCanMonitor &f = *b.Form;
    b.Mon->AddObject(Object("Keep", 1));
    QVERIFY(b.Mon->IsModified());
    QVERIFY(f.windowTitle().endsWith(" - [no name]"));

    QVERIFY(!f.LoadFile(b.Dir.filePath("missing.cm")));
    QCOMPARE(b.Mon->ObjectCount(), 1);
    QVERIFY(b.Mon->IsModified());
    QVERIFY(b.Boxes.last().contains("does not exist"));

    QVERIFY(!f.SaveTo(b.Dir.filePath("no/such/dir/x.cm")));
    QVERIFY(b.Mon->IsModified());
    QCOMPARE(b.Mon->FilePath(), std::string());
    QVERIFY(b.Boxes.last().contains("cannot be saved"));

    // Closing the program: a failed save keeps it running; No lets it go.
    f.AskFileName = [&](bool) { return b.Dir.filePath("no/such/dir/y.cm"); };
    b.Answer = IdYes;
    QVERIFY(!f.CloseQuery());
    b.Answer = IdCancel;
    QVERIFY(!f.CloseQuery());
    b.Answer = IdNo;
    QVERIFY(f.CloseQuery());
    QCOMPARE(f.UnsavedDocuments().size(), 1);

    const QString path = b.Dir.filePath("data.cm");
    f.AskFileName = [&](bool) { return path; };
    b.Answer = IdYes;
    QVERIFY(f.CloseQuery()); // saved
    QVERIFY(!b.Mon->IsModified());
    QVERIFY(f.windowTitle().endsWith("[" + path + "]"));
    QVERIFY(!f.ActionSave->isEnabled());

    b.Answer = IdCancel;
    f.ActionNewExecute();
    QCOMPARE(b.Mon->ObjectCount(), 1);
    b.Answer = IdOk;
    f.ActionNewExecute();
    QCOMPARE(b.Mon->ObjectCount(), 0);
    QVERIFY(f.windowTitle().endsWith("[no name]"));

    // Open with unsaved changes: Cancel keeps everything, No discards and loads.
    b.Mon->AddObject(Object("Unsaved", 2));
    b.Answer = IdCancel;
    f.ActionOpenExecute();
    QCOMPARE(b.Mon->Objects()[0].Name, std::string("Unsaved"));
    b.Answer = IdNo;
    f.ActionOpenExecute();
    QCOMPARE(b.Mon->Objects()[0].Name, std::string("Keep"));
    QVERIFY(!b.Mon->IsModified());
  }

  // Last: the German catalogue stays installed afterwards.
  void screenshots() {
    if (!qEnvironmentVariableIsSet("VEXO_SCREENSHOT_DIR")) QSKIP("VEXO_SCREENSHOT_DIR not set");
    Bench b(true, DxSimBench::DefaultBenchText());
    QVERIFY(b.Form->LoadFile(ExampleFile()));
    b.Form->LogVarRx->show();
    b.Form->LogObjRx->show();
    b.Form->Timer1.start();
    QTRY_VERIFY_WITH_TIMEOUT(b.Form->LogVarRx->Log().RowCount() == 6, 20000);
    b.Form->SelectObject(3);
    b.Form->ActionRxExecute();
    Screenshots(b, QStringLiteral("en"));
  }

private:
  // Pictures for a person to look at: the monitor with the example file and live values, both
  // logs, each dialog; in the language given and then in German.
  void Screenshots(Bench &b, const QString &language) {
    const QString dir = qEnvironmentVariable("VEXO_SCREENSHOT_DIR");
    TFormCanMonitor &f = *b.Form;
    f.resize(1000, 680);
    f.show();
    f.SelectVariable(0);
    QTest::qWait(300);
    QVERIFY(f.grab().save(dir + "/monitor_" + language + ".png"));
    QVERIFY(b.Mon->Recording().Start((dir + "/recording_" + language + ".blf").toStdString()) == 0);
    QTest::qWait(600);
    f.UpdateRecording();
    QVERIFY(f.grab().save(dir + "/monitor_recording_" + language + ".png"));
    b.Mon->Recording().Stop();
    f.UpdateRecording();
    f.LogObjRx->resize(640, 200);
    f.LogVarRx->resize(640, 260);
    QVERIFY(f.LogObjRx->grab().save(dir + "/log_objects_" + language + ".png"));
    QVERIFY(f.LogVarRx->grab().save(dir + "/log_variables_" + language + ".png"));
    f.DlgEditObj->FillFrom(b.Mon->Objects()[0]);
    f.DlgEditObj->ChkRange->setChecked(true);
    QVERIFY(f.DlgEditObj->grab().save(dir + "/dialog_object_" + language + ".png"));
    f.DlgEditObj->ResetForNew();
    f.DlgEditObj->ChkTx->setChecked(true);
    f.DlgEditObj->EdB[1]->SetValue("0x1FF");
    QVERIFY(f.DlgEditObj->grab().save(dir + "/dialog_object_tx_" + language + ".png"));
    f.DlgEditVarRx->FillFrom(b.Mon->Objects()[0].Variables[3]);
    QVERIFY(f.DlgEditVarRx->grab().save(dir + "/dialog_rx_variable_" + language + ".png"));
    f.DlgEditVarSdo->FillFrom(b.Mon->Objects()[3].Variables[0]);
    QVERIFY(f.DlgEditVarSdo->grab().save(dir + "/dialog_sdo_variable_" + language + ".png"));
    if (language != QLatin1String("en")) return;
    vexo::InstallTranslation(QStringLiteral("de"));
    {
      Bench german(true, DxSimBench::DefaultBenchText());
      QVERIFY(german.Form->LoadFile(ExampleFile()));
      german.Form->LogVarRx->show();
      german.Form->LogObjRx->show();
      german.Form->Timer1.start();
      QTRY_VERIFY_WITH_TIMEOUT(german.Form->LogVarRx->Log().RowCount() == 6, 20000);
      german.Form->SelectObject(3);
      german.Form->ActionRxExecute();
      Screenshots(german, QStringLiteral("de"));
    }
  }
};

QTEST_MAIN(TestCanMonitor)
#include "test_can_monitor.moc"
