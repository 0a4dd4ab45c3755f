// The monitor engine's receive handler with 100 RX objects (frames/s as items/s), alone and with
// the GUI side applying 50 frames per tick.

#include "can/Can_monitor.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

constexpr int Objects = 100;

std::string UnusedIni() {
  return (std::filesystem::temp_directory_path() / "vexo_bench_unused.ini").string();
}

void AddObjects(DCanMonitor &mon) {
  for (int i = 0; i < Objects; ++i) {
    DCanObj o;
    o.CobId = 0x100u + static_cast<uint32_t>(i);
    mon.AddObject(o);
  }
}

struct NullLog : DCanRxLog {
  void LogObject(DCanObj &) override {}
  void EndBatch() override {}
};

// Arg: which object the frames match: 0 the first, 99 the last (the whole list is scanned), 100 none.
void BM_ReceiveHandler(benchmark::State &state) {
  DAppPar par(UnusedIni(), false);
  DCanMonitor mon(par, nullptr, nullptr);
  AddObjects(mon);
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = 0x100u + static_cast<uint32_t>(state.range(0));
  f.Dlc = 8;
  for (auto _ : state)
    mon.ReceiveHandler(&f); // a full ring keeps dropping the oldest: same work per frame
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveHandler)->Arg(0)->Arg(50)->Arg(99)->Arg(100);

// Receive plus apply: a Timer1Timer tick after every 50 frames, so nothing is dropped.
void BM_ReceiveAndApply(benchmark::State &state) {
  DAppPar par(UnusedIni(), false);
  DCanMonitor mon(par, nullptr, nullptr);
  NullLog log;
  mon.SetRxLogs(&log, &log);
  AddObjects(mon);
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Dlc = 8;
  uint32_t n = 0;
  for (auto _ : state) {
    f.Id = 0x100u + (n % Objects);
    mon.ReceiveHandler(&f);
    if (++n % 50 == 0) mon.Timer1Timer();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveAndApply);

} // namespace
