// The monitor engine with its window keeping up with sixteen saturated 1 Mbit/s buses: 150,000
// eight-byte frames per second from sixteen virtual buses of the simulated bench, entering through
// the real receive path (an interface's receive handler, called on each bus's thread), spread over
// 100 RX objects with 4 variables each. The monitor window is open offscreen with both RX logs
// shown. First argument: "Record all" off (0: rows updated in place) or on (1: every frame a new
// row, line limit 1000); second: the receive ring's size in frames (0: the default). Each iteration
// is one 50 ms tick on the GUI thread: Timer1Timer, then the views take the batch and paint. Manual
// time is the GUI thread's wall time per tick; the counters give the median and worst of it and of
// the GUI thread's own CPU time per tick (which a loaded machine does not inflate; early ticks
// included), the frames sent and applied per second, what was still pending at the end, the ticks
// run early because the receive queue filled half way (as the program's core runs them), and the
// ring's drop count (must stay 0). Third argument: frames per second over all buses (150,000;
// 340,000 is sixteen buses saturated with the shortest frames); fourth: a recording of every frame
// into a trace file during the run (0 none, 1 candump log, 2 BLF, 3 ASC), whose written and
// dropped counts the counters give (rec_dropped must stay 0).

#include "canmon/Form_can_monitor.h"
#include "canmon/Form_log_rx.h"
#include "sim/Sim_virtual_bus.h"
#include "support/Monitor_window.h"
#include "support/Tick_timing.h"

#include <QAction>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Buses = 16;
constexpr int Objects = 100;
constexpr uint32_t FirstId = 0x200;
const int BaudCode = BusKbitToBaudCode(1000);

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_can_sixteen_buses";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// One interface on sixteen buses, as an adapter with sixteen channels would be: every frame any
// bus delivers goes to the engine's receive handler on that bus's thread.
class SixteenBusInterface : public DCanInterface {
public:
  explicit SixteenBusInterface(std::array<std::unique_ptr<DxVirtualBus>, Buses> &buses) {
    for (int b = 0; b < Buses; ++b)
      Ports[static_cast<size_t>(b)] =
          std::make_unique<DxBusPort>(*buses[static_cast<size_t>(b)], BaudCode, [this](const ICanRxObj_t &m) {
            if (CanRxHandler handler = Handler.load()) handler(Context.load(), &m);
          });
  }
  ~SixteenBusInterface() override { Close(); }
  int Open(bool) override {
    Opened = true;
    return 0;
  }
  void Close() override {
    for (auto &port : Ports)
      port->Detach();
    Opened = false;
  }
  bool IsOpen() const override { return Opened; }
  void SetRxHandler(CanRxHandler handler, void *context) override {
    if (handler == nullptr) {
      Close();
      Handler.store(nullptr);
      return;
    }
    Context.store(context);
    Handler.store(handler);
    for (auto &port : Ports)
      port->Attach();
  }
  int SetBaudCode(int) override { return 0; }
  int CanTx(const ICanRxObj_t &) override { return -13; }
  int CanTxRx(const ICanRxObj_t &, ICanRxObj_t &, int) override { return CanResultUsbTimeout; }
  std::string ErrorText(int) const override { return "-"; }
  std::string ConfigLine() const override { return "Active-interface=sixteen buses"; }

private:
  std::array<std::unique_ptr<DxBusPort>, Buses> Ports;
  std::atomic<CanRxHandler> Handler{nullptr};
  std::atomic<void *> Context{nullptr};
  bool Opened = false;
};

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

void BM_SixteenSaturatedBuses(benchmark::State &state) {
  App();
  const bool recordAll = state.range(0) != 0;
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_bench_sixteen_unused.ini").string(), false);
  // Arg 1: the receive ring a user watching sixteen buses sets (CmMsgBuffLen, frames); the default
  // 10,240 holds 68 ms of them, which a GUI thread held up on a loaded machine can exceed.
  if (state.range(1) > 0) par.CmMsgBuffLen = static_cast<int32_t>(state.range(1));
  const int framesPerMs = static_cast<int>(state.range(2) / 1000);
  static const char *const Extensions[] = {"", ".log", ".blf", ".asc"};
  const std::string recordPath = state.range(3) > 0 && state.range(3) <= 3
                                     ? (std::filesystem::temp_directory_path() /
                                        ("vexo_bench_sixteen" + std::string(Extensions[state.range(3)])))
                                           .string()
                                     : std::string();
  std::array<std::unique_ptr<DxVirtualBus>, Buses> buses;
  for (auto &bus : buses)
    bus = std::make_unique<DxVirtualBus>();
  DCanMonitor mon(par, std::make_unique<SixteenBusInterface>(buses), nullptr);
  if (mon.OpenInterfaces(false, false) != 0) {
    state.SkipWithError("the interface did not open");
    return;
  }
  {
    TFormCanMonitor form(mon, par);
    AddObjects(mon);
    ShowMonitorWithLogs(form, recordAll);

    std::vector<std::unique_ptr<DxBusPort>> senders;
    for (auto &bus : buses) {
      senders.push_back(std::make_unique<DxBusPort>(*bus, BaudCode, nullptr));
      senders.back()->Attach();
    }
    if (!recordPath.empty() && mon.Recording().Start(recordPath) != 0) {
      state.SkipWithError(mon.Recording().Error().c_str());
      return;
    }
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0};
    std::thread feeder([&] {
      // framesPerMs frames every millisecond, the buses and identifiers round robin, data counting up.
      auto next = Clock::now();
      uint32_t n = 0;
      while (!stop.load()) {
        for (int k = 0; k < framesPerMs; ++k, ++n) {
          ICanRxObj_t f{};
          f.Marker = CanMarkerDefault;
          f.Id = FirstId + n % Objects;
          f.Dlc = 8;
          for (int b = 0; b < 8; ++b)
            f.Data[b] = static_cast<uint8_t>(n >> (b % 4 * 8));
          if (senders[n % Buses]->Send(f) == 0) sent.fetch_add(1);
        }
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
      }
    });

    // As in the program: a receive queue half full asks for a tick before the next timer tick.
    std::atomic<bool> backlog{false};
    mon.ReceivePath().SetBacklogHandler([&backlog] { backlog.store(true); });
    int64_t earlyTicks = 0;
    std::vector<double> ticks, cpuTicks;
    const auto start = Clock::now();
    auto due = start + std::chrono::milliseconds(50);
    for (auto _ : state) {
      while (Clock::now() < due) {
        if (backlog.exchange(false)) {
          const double cpu0 = ThreadCpuMs();
          mon.Timer1Timer();
          cpuTicks.push_back(ThreadCpuMs() - cpu0);
          ++earlyTicks;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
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
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stop.store(true);
    feeder.join();

    if (!recordPath.empty()) {
      const DxTraceRecordResult rec = mon.Recording().Stop();
      state.counters["rec_written"] = static_cast<double>(rec.Written);
      state.counters["rec_dropped"] = static_cast<double>(rec.Dropped);
      state.counters["rec_MB"] = static_cast<double>(rec.Bytes) / 1e6;
      if (!rec.Error.empty()) state.SkipWithError(rec.Error.c_str());
      std::filesystem::remove(recordPath);
    }
    int64_t applied = 0;
    for (const DCanObj &obj : mon.Objects())
      applied += obj.RxCount;
    Spread(state, ticks, "");
    Spread(state, cpuTicks, "cpu_");
    state.counters["sent_per_s"] = static_cast<double>(sent.load()) / elapsed;
    state.counters["applied_per_s"] = static_cast<double>(applied) / elapsed;
    state.counters["pending"] = static_cast<double>(mon.RxPending());
    state.counters["ring_drops"] = static_cast<double>(mon.RxDropped());
    state.counters["early_ticks"] = static_cast<double>(earlyTicks);
    mon.ReceivePath().SetBacklogHandler(nullptr);
    for (auto &sender : senders)
      sender->Detach();
    mon.CloseInterfaces();
  }
}
BENCHMARK(BM_SixteenSaturatedBuses)
    ->Args({0, 0, 150000, 0})
    ->Args({0, 1 << 17, 150000, 0})
    ->Args({1, 1 << 17, 150000, 0})
    ->Args({0, 1 << 17, 340000, 1})
    ->Args({0, 1 << 17, 340000, 2})
    ->Args({0, 1 << 17, 340000, 3})
    ->ArgNames({"record_all", "ring", "fps", "rec"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

} // namespace
