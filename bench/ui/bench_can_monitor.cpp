// The CAN monitor window keeping up with a saturated 1 Mbit/s bus: about 9,000 eight-byte frames per
// second from the virtual bus reach the monitor through the simulated CAN-USB adapter, spread over
// 100 RX objects with 4 variables each, both RX logs visible, with "Record all" off (rows updated in
// place) and on (every frame a new row, line limit 1000). Each iteration is one 50 ms tick of the
// GUI thread: the frames applied, both logs updated, the windows painted (offscreen). Manual time is
// the GUI thread's wall time per tick; the counters give its median and worst, the same for the GUI
// thread's own CPU time (which a loaded machine does not inflate), the frames sent and applied, and
// the ring's drop count (must stay 0).

#include "canmon/Form_can_monitor.h"
#include "canmon/Form_log_rx.h"
#include "core/App_stack.h"
#include "sim/Sim_virtual_bus.h"
#include "support/Monitor_window.h"
#include "support/Tick_timing.h"

#include <QAction>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_ui_can_monitor";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

constexpr int Objects = 100;
constexpr int FramesPerSecond = 9000;
constexpr uint32_t FirstId = 0x200;

void AddObjects(DCanMonitor &mon) {
  for (int i = 0; i < Objects; ++i) {
    DCanObj obj;
    obj.Name = "Object " + std::to_string(i);
    obj.CobId = FirstId + static_cast<uint32_t>(i);
    const int index = mon.AddObject(obj);
    for (int v = 0; v < 4; ++v) {
      DCanVar var;
      var.Name = obj.Name + "." + std::to_string(v);
      var.Type = CanTypeUint16;
      var.MapLsb = 2 * v;
      var.MapMsb = 2 * v + 1;
      var.LinA = 0.1;
      var.Precision = 1;
      mon.AddVariable(index, var);
    }
  }
}

void RunTicks(benchmark::State &state, bool recordAll) {
  App();
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_bench_monitor_unused.ini").string(), false);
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
  AddObjects(mon);
  ShowMonitorWithLogs(form, recordAll);

  DxBusPort sender(stack.Bench()->Bus(), BusKbitToBaudCode(1000), nullptr);
  sender.Attach();
  std::atomic<bool> stop{false};
  std::atomic<int64_t> sent{0};
  std::thread feeder([&] {
    // 9 frames every millisecond, identifiers round robin, data counting up.
    auto next = Clock::now();
    uint32_t n = 0;
    while (!stop.load()) {
      for (int k = 0; k < FramesPerSecond / 1000; ++k, ++n) {
        ICanRxObj_t f{};
        f.Marker = CanMarkerDefault;
        f.Id = FirstId + n % Objects;
        f.Dlc = 8;
        for (int b = 0; b < 8; ++b)
          f.Data[b] = static_cast<uint8_t>(n >> (b % 4 * 8));
        if (sender.Send(f) == 0) sent.fetch_add(1);
      }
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
    QApplication::processEvents(); // the views take the batch and paint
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
  state.counters["sent"] = static_cast<double>(sent.load());
  state.counters["applied"] = static_cast<double>(applied);
  state.counters["pending"] = static_cast<double>(mon.RxPending());
  state.counters["ring_drops"] = static_cast<double>(mon.RxDropped());
  state.counters["log_rows"] = form.LogVarRx->Log().RowCount();
}

void BM_MonitorTick_Saturated_UpdateInPlace(benchmark::State &state) {
  RunTicks(state, false);
}
BENCHMARK(BM_MonitorTick_Saturated_UpdateInPlace)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_MonitorTick_Saturated_RecordAll(benchmark::State &state) {
  RunTicks(state, true);
}
BENCHMARK(BM_MonitorTick_Saturated_RecordAll)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

} // namespace
