// Register accesses through the emulated parallel port and Quarnet50 adapter, per transfer mode,
// with the step sequences the parallel-port library uses (SPP nibble: 9 port operations per read,
// PS2: 10, EPP: 2). A read and a write alternate on one 82527 data register; accesses/s is items/s.

#include "sim/Sim_parallel_port.h"

#include <benchmark/benchmark.h>

namespace {

enum Mode { Spp = 0, Ps2 = 1, Epp = 2 };

struct Host {
  DxSimParallelPort &P;
  unsigned B;
  int M;

  void Ctl(uint8_t c) { P.WritePort(B + 2, c); }
  uint8_t Read(uint8_t r) {
    if (M == Epp) {
      P.WritePort(B + 3, r);
      return P.ReadPort(B + 4);
    }
    P.WritePort(B, r);
    for (uint8_t c : {0x15, 0x1D, 0x15, 0x14})
      Ctl(c);
    if (M == Ps2) {
      Ctl(0x36);
      Ctl(0x36);
      const uint8_t v = P.ReadPort(B);
      Ctl(0x14);
      return v;
    }
    Ctl(0x16);
    const uint8_t h = P.ReadPort(B + 1);
    Ctl(0x12);
    const uint8_t l = P.ReadPort(B + 1);
    Ctl(0x14);
    return static_cast<uint8_t>(h ^ l);
  }
  void Write(uint8_t r, uint8_t v) {
    if (M == Epp) {
      P.WritePort(B + 3, r);
      P.WritePort(B + 4, v);
      return;
    }
    P.WritePort(B, r);
    for (uint8_t c : {0x15, 0x1D, 0x15})
      Ctl(c);
    P.WritePort(B, v);
    for (uint8_t c : {0x17, 0x15, 0x14})
      Ctl(c);
  }
  void Latch(uint8_t x) {
    P.WritePort(B, x);
    for (uint8_t c : {0x10, 0x18, 0x18, 0x10, 0x14})
      Ctl(c);
  }
};

void RegisterAccess(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  DxVirtualBus bus;
  DxSimParallelPortConfig cfg;
  cfg.Ecr = cfg.Epp = cfg.Ps2 = true;
  DxSimParallelPort port(bus, cfg);
  Host h{port, cfg.Base, mode};
  port.WritePort(cfg.Base + DxSimParallelPort::EcrOffset, mode == Epp ? 0x80 : mode == Ps2 ? 0x20 : 0x00);
  h.Latch(static_cast<uint8_t>(6 << 2 | (mode == Spp ? 1 : 2)));
  uint8_t v = 0;
  for (auto _ : state) {
    h.Write(0x17, v);
    benchmark::DoNotOptimize(h.Read(0x17));
    ++v;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
  state.SetLabel(mode == Epp ? "EPP" : mode == Ps2 ? "PS2" : "SPP");
}

} // namespace

BENCHMARK(RegisterAccess)->Arg(Spp)->Arg(Ps2)->Arg(Epp);
