// The CAN monitor decoding a DBC database at a saturated 1 Mbit/s bus: the benchmark database (500
// messages, 5,000 signals: bench/support/Dbc_bench_db.h) imported as RX objects, about 9,000
// eight-byte frames per second of its messages from the virtual bus through the simulated CAN-USB
// adapter, both RX logs visible, "Record all" off (rows updated in place) and on (line limit 1000).
// The first object (a multiplexed message, about one frame per tick) is selected, so its variables'
// latest values show in the variable list, except in the NothingSelected run.
// Each iteration is one 50 ms tick of the GUI thread as bench_ui_can_monitor measures it: manual
// time is its wall time; the counters give median and worst, the same for its CPU time, the frames
// sent and applied, and the ring's drops (must stay 0).

#include "can/Dbc_import.h"
#include "canmon/Form_can_monitor.h"
#include "canmon/Form_log_rx.h"
#include "core/App_stack.h"
#include "sim/Sim_virtual_bus.h"
#include "support/Dbc_bench_db.h"
#include "support/Monitor_window.h"
#include "support/Tick_timing.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_ui_dbc_monitor";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

constexpr int FramesPerMs = 9;

void RunTicks(benchmark::State &state, bool recordAll, bool selected = true) {
  App();
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_bench_dbc_monitor_unused.ini").string(), false);
  par.UsbDriver = "sim";
  par.CanUsb[0].Baudrate = 8; // 1 Mbit/s
  DAppStack stack(par);
  if (stack.LoadBenchText("[Bench]\nAdapters=1\n") != 0) {
    state.SkipWithError(stack.BenchError().c_str());
    return;
  }
  stack.CreateUsbManager();
  DCanMonitor &mon = stack.CreateMonitor();
  if (mon.OpenInterfaces(false, false) != 0) {
    state.SkipWithError("no simulated adapter");
    return;
  }
  TFormCanMonitor form(mon, par);
  DDbcImportSummary summary;
  mon.ImportObjects(DbcToObjects(ParseDbc(vexo_bench::BenchDbcText()), {}, summary), true);
  ShowMonitorWithLogs(form, recordAll);
  if (!selected) form.SelectObject(-1);

  const std::vector<ICanRxObj_t> frames = vexo_bench::BenchDbcFrames(5000);
  DxBusPort sender(stack.Bench()->Bus(), BusKbitToBaudCode(1000), nullptr);
  sender.Attach();
  std::atomic<bool> stop{false};
  std::atomic<int64_t> sent{0};
  std::thread feeder([&] {
    auto next = Clock::now();
    size_t n = 0;
    while (!stop.load()) {
      for (int k = 0; k < FramesPerMs; ++k, n = (n + 1) % frames.size())
        if (sender.Send(frames[n]) == 0) sent.fetch_add(1);
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  });

  std::vector<double> ticks, cpuTicks;
  auto due = Clock::now() + std::chrono::milliseconds(50);
  for (auto _ : state) {
    std::this_thread::sleep_until(due);
    due += std::chrono::milliseconds(50);
    const auto t0 = Clock::now();
    const double cpu0 = ThreadCpuMs();
    mon.Timer1Timer();
    QApplication::processEvents();
    cpuTicks.push_back(ThreadCpuMs() - cpu0);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    ticks.push_back(seconds * 1000.0);
  }
  stop.store(true);
  feeder.join();

  int64_t applied = 0;
  for (const DCanObj &obj : mon.Objects())
    applied += obj.RxCount;
  Spread(state, ticks, "");
  Spread(state, cpuTicks, "cpu_");
  state.counters["objects"] = mon.ObjectCount();
  state.counters["signals"] = summary.Signals;
  state.counters["sent"] = static_cast<double>(sent.load());
  state.counters["applied"] = static_cast<double>(applied);
  state.counters["ring_drops"] = static_cast<double>(mon.RxDropped());
  state.counters["log_rows"] = form.LogVarRx->Log().RowCount();
}

void BM_DbcMonitorTick_Saturated_UpdateInPlace(benchmark::State &state) {
  RunTicks(state, false);
}
BENCHMARK(BM_DbcMonitorTick_Saturated_UpdateInPlace)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// The same without a selected object: the difference is what the variable list's latest values
// (decoding the selected object's frames, repainting its "Value" cells) cost per tick.
void BM_DbcMonitorTick_Saturated_UpdateInPlace_NothingSelected(benchmark::State &state) {
  RunTicks(state, false, false);
}
BENCHMARK(BM_DbcMonitorTick_Saturated_UpdateInPlace_NothingSelected)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_DbcMonitorTick_Saturated_RecordAll(benchmark::State &state) {
  RunTicks(state, true);
}
BENCHMARK(BM_DbcMonitorTick_Saturated_RecordAll)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

} // namespace
