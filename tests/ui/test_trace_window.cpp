// The trace window opened from the CAN monitor's File menu: rows of a small candump log with the
// monitor's object names, filter, find, go to time, a replay refused for want of an interface, a
// file that cannot be read, and the window's settings.
#include "canmon/Form_can_monitor.h"
#include "controls/App_gui_util.h"
#include "core/App_stack.h"
#include "trace/Form_trace.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char *const BenchText = "[Bench]\nAdapters=1\n";

// 2000 frames 10 ms apart on can0 and can1: identifiers 100h..10Fh, first data byte the row's low
// byte, second byte 3Fh on every 50th row.
QByteArray TraceText() {
  QByteArray text;
  for (int i = 0; i < 2000; ++i) {
    const int second = i / 100, micro = (i % 100) * 10000;
    text += QStringLiteral("(%1.%2) can%3 %4#%5%6AA\n")
                .arg(1700000000 + second)
                .arg(micro, 6, 10, QLatin1Char('0'))
                .arg(i % 2)
                .arg(0x100 + i % 16, 3, 16, QLatin1Char('0'))
                .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                .arg(i % 50 == 0 ? 0x3F : 0x00, 2, 16, QLatin1Char('0'))
                .toLatin1();
  }
  return text;
}

struct Bench {
  QTemporaryDir Dir;
  DAppPar Par{Dir.filePath("vexo.ini").toStdString(), false};
  std::unique_ptr<DAppStack> Stack;
  DCanMonitor *Mon = nullptr;
  std::unique_ptr<TFormCanMonitor> Form;
  QStringList Boxes;
  QString Path;

  Bench() {
    Par.UsbDriver = "sim";
    Stack = std::make_unique<DAppStack>(Par);
    if (Stack->LoadBenchText(BenchText) != 0) qFatal("%s", Stack->BenchError().c_str());
    Stack->CreateUsbManager();
    Mon = &Stack->CreateMonitor(); // no interface opened: a replay is refused
    Form = std::make_unique<TFormCanMonitor>(*Mon, Par);
    Form->Timer1.stop();
    vexo::SetMessageBoxHandler([this](const QString &, const QString &text, unsigned) {
      Boxes << text;
      return IdOk;
    });
    Path = Dir.filePath("t.log");
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly) || f.write(TraceText()) < 0) qFatal("cannot write the trace");
  }
  ~Bench() {
    vexo::SetMessageBoxHandler(nullptr);
    TFormTrace::AskFileName = Ask;
    Form.reset();
  }
  // The window the File menu opens for `path`.
  TFormTrace *OpenFromMenu(const QString &path) {
    TFormTrace::AskFileName = [path](QWidget *, const QString &) { return path; };
    auto *action = Form->findChild<QAction *>(QStringLiteral("ActionOpenTrace"));
    if (!action) return nullptr;
    action->trigger();
    const QList<TFormTrace *> all = Form->findChildren<TFormTrace *>();
    return all.isEmpty() ? nullptr : all.last();
  }
  // Until the window's table has no job running.
  static void Settle(TFormTrace &w) {
    w.Table().Wait();
    w.PollTick();
  }
  static QString Cell(TFormTrace &w, int row, DxTraceColumn column) {
    return w.Model->data(w.Model->index(row, static_cast<int>(column)), Qt::DisplayRole).toString();
  }
  std::function<QString(QWidget *, const QString &)> Ask = TFormTrace::AskFileName;
};

} // namespace

class TestTraceWindow : public QObject {
  Q_OBJECT

private slots:
  void rows_filter_find_and_go_to_time() {
    Bench b;
    DCanObj speed;
    speed.Name = "Speed";
    speed.CobId = 0x105;
    b.Mon->AddObject(speed);
    TFormTrace *w = b.OpenFromMenu(b.Path);
    QVERIFY(w);
    Bench::Settle(*w);
    QCOMPARE(w->Model->rowCount(), 2000);
    QCOMPARE(Bench::Cell(*w, 5, DxTraceColumn::Id), QString("105"));
    QCOMPARE(Bench::Cell(*w, 5, DxTraceColumn::Channel), QString("can1"));
    QCOMPARE(Bench::Cell(*w, 5, DxTraceColumn::Data), QString("05 00 AA"));
    QCOMPARE(Bench::Cell(*w, 5, DxTraceColumn::Objects), QString("Speed"));
    QVERIFY(w->LblStatus->text().contains("2,000") || w->LblStatus->text().contains("2000"));
    QCOMPARE(w->ComboChannel->count(), 3); // any, can0, can1

    // Identifiers 104h..107h on can0: 104h and 106h, every 16th row each.
    w->EditIdFrom->setText("104");
    w->EditIdTo->setText("107");
    w->ComboChannel->setCurrentIndex(w->ComboChannel->findText("can0"));
    w->BtnApply->click();
    Bench::Settle(*w);
    QCOMPARE(w->Model->rowCount(), 250);
    QCOMPARE(Bench::Cell(*w, 0, DxTraceColumn::Id), QString("104"));
    QCOMPARE(Bench::Cell(*w, 1, DxTraceColumn::Id), QString("106"));
    QVERIFY(w->LblStatus->text().contains("250"));

    // Find in the selection: the next 3Fh second byte after the selection's first row is file row
    // 100 (identifier 104h), the selection's row 12 (six rows each of 104h and 106h come before).
    w->EditFindData->setText("?? 3F");
    w->Grid->selectRow(0);
    w->BtnFindNext->click();
    Bench::Settle(*w);
    QCOMPARE(w->Grid->currentIndex().row(), 12);
    QCOMPARE(Bench::Cell(*w, 12, DxTraceColumn::Data), QString("64 3F AA"));

    w->BtnClear->click();
    QCOMPARE(w->Model->rowCount(), 2000);
    // Relative to row 1000 (10 s in), then go to 2.5 s after it.
    w->Grid->selectRow(1000);
    w->ActionRelativeHere->trigger();
    QCOMPARE(w->ComboTimeMode->currentIndex(), 1);
    QCOMPARE(Bench::Cell(*w, 1001, DxTraceColumn::Time), QString("0.010000"));
    w->EditGoTime->setText("2,5");
    w->BtnGoTime->click();
    QCOMPARE(w->Grid->currentIndex().row(), 1250);
    w->EditGoTime->setText("soon");
    w->BtnGoTime->click();
    QCOMPARE(b.Boxes.size(), 1);
    QVERIFY(b.Boxes.last().contains("seconds"));
  }

  void replay_without_interface_and_bad_files() {
    Bench b;
    TFormTrace *w = b.OpenFromMenu(b.Path);
    QVERIFY(w);
    Bench::Settle(*w);
    QVERIFY(w->BtnPlay->isEnabled());
    w->BtnPlay->click();
    QTRY_VERIFY_WITH_TIMEOUT(!b.Mon->Replay().Running(), 5000);
    w->PollTick();
    QVERIFY2(w->LblReplay->text().contains("no CAN interface"), qPrintable(w->LblReplay->text()));

    // A file that is gone, and one whose lines are not frames.
    QVERIFY(!w->OpenFile(b.Dir.filePath("gone.log")));
    QCOMPARE(b.Boxes.size(), 1);
    QVERIFY(b.Boxes.last().contains("gone.log"));
    QCOMPARE(w->Model->rowCount(), 0);
    const QString bad = b.Dir.filePath("bad.log");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("(1.0) can0 123#11\nnot a frame\n(2.0) can0 1G3#11\n");
    f.close();
    QVERIFY(w->OpenFile(bad));
    Bench::Settle(*w);
    QCOMPARE(w->Model->rowCount(), 1);
    QVERIFY(w->LblStatus->text().contains("2 malformed records skipped"));
    QVERIFY(w->LblStatus->toolTip().contains("line 2"));

    // Cancelling the dialog opens no window.
    const int before = b.Form->findChildren<TFormTrace *>().size();
    b.OpenFromMenu(QString());
    QCOMPARE(b.Form->findChildren<TFormTrace *>().size(), before);
  }

  void keeps_geometry_and_replay_options() {
    Bench b;
    {
      TFormTrace *w = b.OpenFromMenu(b.Path);
      QVERIFY(w);
      w->resize(900, 555);
      w->CheckLoop->setChecked(true);
      w->SpinSpeed->setValue(2.5);
      w->close(); // deletes itself
    }
    QVERIFY(!b.Par.ReadIniString("TFormTrace", "Geometry", "").empty());
    TFormTrace *again = b.OpenFromMenu(b.Path);
    QVERIFY(again);
    QCOMPARE(again->height(), 555);
    QVERIFY(again->CheckLoop->isChecked());
    QCOMPARE(again->SpinSpeed->value(), 2.5);
  }
};

QTEST_MAIN(TestTraceWindow)
#include "test_trace_window.moc"
