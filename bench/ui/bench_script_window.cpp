// The script window under load, offscreen.
// - OutputFlood: a script prints 200,000 lines as fast as it can; measured from the start of the
//   run until the last line is in the Output pane. Counters: lines per second, and the GUI
//   thread's worst stall (the longest time between two turns of its event loop during the run).
// - Load50kLines: opening a 50,000-line script in the Python editor.
// - Type50kLines: typing a character into that script (the editor restyles and redraws).

#include "base/App_par.h"
#include "base/App_util.h"
#include "core/Gui_dispatcher_qt.h"
#include "editor/Frame_edit_py.h"
#include "script/Form_script.h"
#include "support/Tick_timing.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

namespace {

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_ui_script_window";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

constexpr int FloodLines = 200000;

void BM_ScriptOutputFlood(benchmark::State &state) {
  App();
  QTemporaryDir dir;
  TQtGuiDispatcher gui;
  DAppPar par(dir.filePath("vexo.ini").toStdString(), false);
  DScriptContext context;
  context.AppPar.store(&par);
  double worstStallMs = 0, worstStallCpuMs = 0;
  {
    TFormScript form(gui, context, &par, nullptr, vexo::ExePath(), VEXO_SOURCE_DIR "/python");
    form.resize(900, 700);
    form.show();
    QApplication::processEvents();
    const std::string script = "for i in range(" + std::to_string(FloodLines) +
                               "):\n    print('line %d of the flood' % i)\nprint('END')\n";
    // The event loop's turns: the longest gap between waking up and the next wake-up.
    // Also in the GUI thread's CPU time, which a loaded machine does not stretch.
    QElapsedTimer turn;
    double turnCpu = -1;
    auto *dispatcher = QAbstractEventDispatcher::instance();
    auto endTurn = [&] {
      if (turn.isValid()) worstStallMs = std::max(worstStallMs, turn.nsecsElapsed() / 1e6);
      if (turnCpu >= 0) worstStallCpuMs = std::max(worstStallCpuMs, ThreadCpuMs() - turnCpu);
    };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] {
      endTurn();
      turn.restart();
      turnCpu = ThreadCpuMs();
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
      endTurn();
      turn.invalidate();
      turnCpu = -1;
    });
    for (auto _ : state) {
      form.SeStdOut->ClearAll();
      turn.invalidate();
      turnCpu = -1;
      form.Runner().RunText(false, script, "flood.py");
      QElapsedTimer limit;
      limit.start();
      while (limit.elapsed() < 300000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const QTextBlock last = form.SeStdOut->document()->lastBlock().previous();
        if (last.isValid() && last.text() == QLatin1String("END")) break;
      }
    }
    QObject::disconnect(dispatcher, nullptr, nullptr, nullptr);
    state.counters["pane_lines"] = form.SeStdOut->document()->blockCount();
  }
  gui.Close();
  state.counters["lines_per_s"] =
      benchmark::Counter(double(FloodLines) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["worst_gui_stall_ms"] = worstStallMs;
  state.counters["worst_gui_stall_cpu_ms"] = worstStallCpuMs;
}
BENCHMARK(BM_ScriptOutputFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

QString Write50kLines(const QTemporaryDir &dir) {
  const QString path = dir.filePath("big.py");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  for (int i = 0; i < 25000; ++i) // two lines each
    f.write(QByteArray("def function_") + QByteArray::number(i) + "(a, b):  # comment\n" +
            (i % 2 ? "    return a + b * 0x10\n" : "    return 'text %d' % a\n"));
  return path;
}

void BM_EditorLoad50kLines(benchmark::State &state) {
  App();
  QTemporaryDir dir;
  const QString path = Write50kLines(dir);
  TFrameEditPy editor;
  editor.resize(900, 600);
  editor.show();
  for (auto _ : state) {
    editor.LoadFromFile(path);
    QApplication::processEvents(); // styled and drawn
  }
  state.counters["lines"] = double(editor.Sci(QsciScintillaBase::SCI_GETLINECOUNT));
}
BENCHMARK(BM_EditorLoad50kLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditorType50kLines(benchmark::State &state) {
  App();
  QTemporaryDir dir;
  TFrameEditPy editor;
  editor.resize(900, 600);
  editor.show();
  editor.LoadFromFile(Write50kLines(dir));
  editor.GotoLine(25000);
  QApplication::processEvents();
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(editor.Edit, &press);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_EditorType50kLines)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
