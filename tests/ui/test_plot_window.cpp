// Plot windows opened from the CAN monitor on a simulated drive whose speed runs a ramp: live
// values, the variable list's "Plot", pause and zoom, exports, and the configuration through the
// data file.
#include "canmon/Form_can_monitor.h"
#include "controls/App_gui_util.h"
#include "core/App_messages.h"
#include "core/App_stack.h"
#include "plot/Form_plot.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

const char *const BenchText = "[Bench]\nAdapters=1\n"
                              "[Node Drive]\nNodeId=1\nBitRate=125\n"
                              "0x2001.0=f32,rw,21.5\n"
                              "Ramp=0x381,5,0,1000,10\n";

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
    if (Stack->LoadBenchText(BenchText) != 0) qFatal("%s", Stack->BenchError().c_str());
    Stack->CreateUsbManager();
    Mon = &Stack->CreateMonitor();
    Form = std::make_unique<TFormCanMonitor>(*Mon, Par);
    vexo::SetMessageBoxHandler([this](const QString &, const QString &text, unsigned) {
      Boxes << text;
      return IdOk;
    });
    // The drive's ramp (a 32-bit value, a filter of 0..800 marking the top) and an SDO object.
    DCanObj ramp;
    ramp.Name = "Ramp";
    ramp.CobId = 0x381;
    const int r = Mon->AddObject(ramp);
    DCanVar speed;
    speed.Name = "Speed";
    speed.Type = CanTypeInt32;
    speed.UnitStr = "rpm";
    speed.FiltrActive = true;
    speed.FiltrMax = 800;
    Mon->AddVariable(r, speed);
    DCanObj sdo;
    sdo.Name = "Drive";
    sdo.CobType = CobTypeSdo;
    sdo.NodeId = 1;
    const int s = Mon->AddObject(sdo);
    DCanVar temp;
    temp.Name = "Temperature";
    temp.Type = CanTypeFloat;
    temp.Index = 0x2001;
    Mon->AddVariable(s, temp);
  }
  ~Bench() {
    vexo::SetMessageBoxHandler(nullptr);
    Form.reset();
  }
  TFormPlot *PlotFromContextMenu(int obj, int var) {
    Form->SelectObject(obj);
    Form->SelectVariable(var);
    Form->ActionVarPlot->trigger();
    const auto all = Form->Plots->Windows();
    return all.empty() ? nullptr : all.back();
  }
};

} // namespace

class TestPlotWindow : public QObject {
  Q_OBJECT

private slots:
  void live_ramp_pause_zoom_and_exports() {
    Bench b;
    QCOMPARE(b.Mon->Start(), 0);
    TFormPlot *w = b.PlotFromContextMenu(0, 0);
    QVERIFY(w != nullptr);
    QCOMPARE(b.PlotFromContextMenu(1, 0), w); // the window used last gets the next variable
    QCOMPARE(w->Session().Count(), 2);
    QCOMPARE(w->Legend->topLevelItemCount(), 2);
    QCOMPARE(w->Legend->topLevelItem(0)->text(0), QStringLiteral("Speed [rpm]"));
    w->Session().SetPollMs(1, 20);

    // Every frame of the ramp arrives (5 ms apart), not one value per redraw: each moves by 10 (up
    // to 1000 and down again, so a slow machine that collects more than one leg still counts).
    QTRY_VERIFY_WITH_TIMEOUT(w->Session().Series(0).Samples->Size() > 60, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(w->Session().Series(1).Samples->Size() > 2, 10000);
    const DPlotSeries &speed = *w->Session().Series(0).Samples;
    int steps = 0;
    for (size_t i = 1; i < speed.Size(); ++i)
      steps += std::fabs(speed.At(i).V - speed.At(i - 1).V) == 10.0;
    QVERIFY2(steps > static_cast<int>(speed.Size()) * 8 / 10,
             qPrintable(QStringLiteral("%1 of %2").arg(steps).arg(speed.Size())));
    QCOMPARE(w->Session().Series(1).Samples->At(0).V, 21.5);

    // Pause by zooming: the range stays while values keep coming.
    QVERIFY(w->Canvas->Live());
    const double t1 = speed.Last().T;
    w->Canvas->SetRange(t1 - 0.2, t1);
    QVERIFY(!w->Canvas->Live());
    QVERIFY(!w->ActionLive->isChecked());
    const size_t kept = speed.Size();
    QTRY_VERIFY(speed.Size() > kept + 10);
    w->Tick();
    QCOMPARE(w->Canvas->T1(), t1);
    w->Canvas->SetCursorTime(t1 - 0.1);

    // The wheel zooms around the pointer, a drag pans by the distance moved.
    w->Canvas->grab(); // a paint tells the canvas where its plot area is
    const QPointF middle(w->Canvas->width() / 2.0, w->Canvas->height() / 2.0);
    QWheelEvent wheel(middle, w->Canvas->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->Canvas, &wheel);
    QVERIFY(w->Canvas->T1() - w->Canvas->T0() < 0.2 * 0.81);
    const double span = w->Canvas->T1() - w->Canvas->T0(), before = w->Canvas->T0();
    QTest::mousePress(w->Canvas, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    QTest::mouseMove(w->Canvas, middle.toPoint() + QPoint(100, 0));
    QTest::mouseRelease(w->Canvas, Qt::LeftButton, Qt::NoModifier, middle.toPoint() + QPoint(100, 0));
    QVERIFY(w->Canvas->T0() < before); // dragged to the right: earlier values come into view
    QVERIFY(std::fabs(w->Canvas->T1() - w->Canvas->T0() - span) < 1e-9);
    QVERIFY(std::isfinite(w->Canvas->CursorTime()));
    w->ActionLive->trigger();
    QVERIFY(w->Canvas->Live());

    // Exports: an image, a drawing, the kept samples.
    const QString png = b.Dir.filePath("p.png"), svg = b.Dir.filePath("p.svg"), csv = b.Dir.filePath("p.csv");
    QVERIFY(w->ExportPng(png, QSize(640, 360)));
    QCOMPARE(QImage(png).size(), QSize(640, 360));
    QVERIFY(w->ExportSvg(svg, QSize(640, 360)));
    QFile s(svg);
    QVERIFY(s.open(QIODevice::ReadOnly));
    QVERIFY(s.readAll().contains("<svg"));
    w->Session().Series(1).Config.Visible = false; // only the shown series
    const size_t n = speed.Size();
    QVERIFY(w->ExportCsv(csv));
    QFile c(csv);
    QVERIFY(c.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = c.readAll().split('\n');
    QCOMPARE(lines.front(), QByteArray("time_s;series;unit;value"));
    QCOMPARE(static_cast<size_t>(lines.size()), n + 2); // header, samples, the final line break
    QVERIFY(lines[1].contains(";\"Speed\";\"rpm\";"));
    QVERIFY(!w->ExportCsv(b.Dir.filePath("missing/dir/p.csv")));
  }

  void configuration_comes_back_with_the_data_file() {
    Bench b;
    TFormPlot *w = b.PlotFromContextMenu(0, 0);
    QVERIFY(w != nullptr);
    w->Session().Series(0).Config.OwnScale = true;
    w->SpinWindow->setValue(42);
    w->CheckAutoY->setChecked(false);
    b.Form->ActionViewPlot->trigger(); // a second, empty window
    QCOMPARE(b.Form->Plots->Windows().size(), size_t(2));
    const QString file = b.Dir.filePath("m.cm");
    QVERIFY(b.Form->SaveTo(file));
    b.Form->Plots->CloseAll();
    QVERIFY(b.Form->LoadFile(file));
    const auto windows = b.Form->Plots->Windows();
    QCOMPARE(windows.size(), size_t(2));
    DPlotSession &s = windows[0]->Session();
    QCOMPARE(s.Count(), 1);
    QCOMPARE(s.Series(0).Config.Name, std::string("Speed"));
    QVERIFY(s.Series(0).Config.OwnScale);
    QCOMPARE(windows[0]->SpinWindow->value(), 42.0);
    QVERIFY(!windows[0]->CheckAutoY->isChecked());

    // Without plot windows the file is written as before: no plot keys.
    b.Form->Plots->CloseAll();
    QVERIFY(b.Form->SaveTo(file));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!f.readAll().contains("[Plot0]"));
  }

  // Each edit of a plot's configuration marks the data file modified, as the monitor's own edits do,
  // so that leaving asks to save it; loading a file does not. Windows come back at their place.
  void edits_mark_the_file_modified_and_windows_keep_their_place() {
    Bench b;
    TFormPlot *w = b.PlotFromContextMenu(0, 0);
    QVERIFY(w != nullptr);
    w->move(30, 40);
    w->resize(600, 400);
    const QString file = b.Dir.filePath("m.cm");
    QVERIFY(b.Form->SaveTo(file));
    const std::pair<const char *, std::function<void(TFormPlot *)>> edits[] = {
        {"time window", [](TFormPlot *p) { p->SpinWindow->setValue(p->SpinWindow->value() + 5); }},
        {"fixed y range", [](TFormPlot *p) { p->CheckAutoY->setChecked(!p->CheckAutoY->isChecked()); }},
        {"hidden", [](TFormPlot *p) { p->Legend->topLevelItem(0)->setCheckState(0, Qt::Unchecked); }},
        {"own scale", [](TFormPlot *p) { p->Legend->topLevelItem(0)->setCheckState(2, Qt::Checked); }},
        {"removed",
         [](TFormPlot *p) {
           p->Legend->setCurrentItem(p->Legend->topLevelItem(0));
           p->ActionRemove->trigger();
         }},
        {"added", [&b](TFormPlot *) { b.PlotFromContextMenu(1, 0); }},
        {"closed", [](TFormPlot *p) { p->close(); }},
    };
    for (const auto &[what, edit] : edits) {
      QVERIFY(b.Form->LoadFile(file));
      const auto windows = b.Form->Plots->Windows();
      QCOMPARE(windows.size(), size_t(1));
      windows[0]->Tick();
      QVERIFY2(!b.Mon->IsModified(), what);
      QCOMPARE(windows[0]->pos(), QPoint(30, 40));
      QCOMPARE(windows[0]->size(), QSize(600, 400));
      QVERIFY(!b.Form->ActionSave->isEnabled());
      edit(windows[0]);
      QVERIFY2(b.Mon->IsModified(), what);
      QVERIFY2(b.Form->ActionSave->isEnabled(), what);
    }

    // A place off the screen (a screen no longer there) lands on it.
    QVERIFY(b.Form->LoadFile(file));
    b.Form->Plots->Windows()[0]->move(-5000, 9000);
    QVERIFY(b.Form->SaveTo(file));
    QVERIFY(b.Form->LoadFile(file));
    const QRect frame = b.Form->Plots->Windows()[0]->frameGeometry();
    QVERIFY2(QGuiApplication::primaryScreen()->availableGeometry().contains(frame),
             qPrintable(QStringLiteral("%1 %2").arg(frame.x()).arg(frame.y())));
  }

  void script_values_open_a_plot() {
    Bench b;
    QVERIFY(b.Form->Plots->Windows().empty());
    b.Mon->PlotValues().Push("efficiency", "%", b.Mon->ReceivePath().Stamp({}, 0).HostTimeNs, 93.0);
    QTRY_COMPARE(b.Form->Plots->Windows().size(), size_t(1));
    TFormPlot *w = b.Form->Plots->Windows().front();
    w->Tick();
    QCOMPARE(w->Session().Count(), 1);
    QCOMPARE(w->Legend->topLevelItem(0)->text(0), QStringLiteral("efficiency [%]"));
  }

  // A live plot with several series and a zoomed, paused one with the cursor, in both languages.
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
    QCOMPARE(b.Mon->Start(), 0);
    TFormPlot *w = b.PlotFromContextMenu(0, 0);
    QVERIFY(w != nullptr);
    b.PlotFromContextMenu(1, 0);
    w->Session().SetPollMs(1, 100);
    w->Session().Series(1).Config.OwnScale = true;
    for (int i = 0; i < 3; ++i)
      b.Mon->PlotValues().Push("Efficiency", "%", b.Mon->ReceivePath().Stamp({}, 0).HostTimeNs, 90.0 + i);
    w->SpinWindow->setValue(5);
    w->resize(1000, 560);
    w->show();
    QTest::qWait(3000);
    w->Tick();
    QVERIFY(w->grab().save(dir + "/plot_live_" + language + ".png"));
    const double t1 = w->Session().Series(0).Samples->Last().T;
    w->Canvas->SetRange(t1 - 0.6, t1);
    w->Canvas->SetCursorTime(t1 - 0.3);
    w->Tick();
    QTest::qWait(200);
    QVERIFY(w->grab().save(dir + "/plot_paused_" + language + ".png"));
  }
};

QTEST_MAIN(TestPlotWindow)
#include "test_plot_window.moc"
