// The bus statistics on the receive path: every frame's wire length (CRC and stuff bits walked)
// and its count into the current slot, as a receive thread pays for it; frames/s as items/s.

#include "can/Can_bus_stats.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

void CountFrames(benchmark::State &state) {
  DCanBusStats stats;
  std::vector<DCanRxFrame> frames(256);
  for (size_t i = 0; i < frames.size(); ++i) {
    DCanRxFrame &f = frames[i];
    f.Rec.Marker = CanMarkerDefault;
    f.Rec.Id = static_cast<uint32_t>(0x100 + i * 7) | (i % 4 == 0 ? CanIdExtendedFlag : 0u);
    f.Rec.Dlc = static_cast<uint8_t>(i % 9);
    for (int b = 0; b < 8; ++b)
      f.Rec.Data[b] = static_cast<uint8_t>(i * 31 + static_cast<size_t>(b) * 17);
    f.Source = CanSourceUsb;
  }
  size_t n = 0;
  for (auto _ : state) {
    stats.FrameReceived(frames[n++ & 255]);
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(stats.Measure(CanSourceUsb, 500));
}
BENCHMARK(CountFrames);

void WireBits(benchmark::State &state) {
  ICanRxObj_t frame{};
  frame.Id = 0x181;
  frame.Dlc = 8;
  uint8_t x = 0;
  for (auto _ : state) {
    frame.Data[0] = x++;
    benchmark::DoNotOptimize(CanFrameWireBits(frame));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WireBits);

} // namespace

BENCHMARK_MAIN();
