// Receive path of the monitor: match a frame against the object list, take it over and decode the
// object's variables. 100 RX objects with 4 variables each; frames/s is reported as items/s.

#include "can/Can_obj.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

DCanObjList MakeList() {
  DCanObjList list(100);
  for (size_t i = 0; i < list.size(); ++i) {
    DCanObj &o = list[i];
    o.CobId = 0x100 + static_cast<uint32_t>(i);
    const int types[4] = {CanTypeInt16, CanTypeUint16, CanTypeUint8, CanTypeInt8};
    for (int v = 0; v < 4; ++v) {
      DCanVar var;
      var.Type = types[v];
      var.MapLsb = v * 2;
      var.MapMsb = (types[v] == CanTypeUint8 || types[v] == CanTypeInt8) ? v * 2 : v * 2 + 1;
      var.LinA = 0.1;
      var.LinB = -40;
      var.FiltrActive = v == 3;
      var.FiltrMax = 100;
      o.Variables.push_back(var);
    }
  }
  return list;
}

// frames: ids spread over the list (`spread` true) or all aimed at the last object (worst case).
void Receive(benchmark::State &state, bool spread) {
  DCanObjList list = MakeList();
  std::vector<ICanRxObj_t> frames(256);
  for (size_t i = 0; i < frames.size(); ++i) {
    ICanRxObj_t &f = frames[i];
    f.Marker = CanMarkerDefault;
    f.Id = spread ? 0x100 + static_cast<uint32_t>((i * 37) % 100) : 0x100 + 99;
    f.Dlc = 8;
    for (int b = 0; b < 8; ++b)
      f.Data[b] = static_cast<uint8_t>(i * 7 + b);
  }
  size_t n = 0;
  int passed = 0;
  for (auto _ : state) {
    const ICanRxObj_t &f = frames[n++ & 255];
    int idx = MatchReceivedFrame(list, f);
    if (idx >= 0) {
      DCanObj &o = list[static_cast<size_t>(idx)];
      o.LastFrame = f;
      o.RxValid = true;
      ++o.RxCount;
      for (DCanVar &v : o.Variables)
        passed += DecodeRxVariable(v, o);
    }
    benchmark::DoNotOptimize(passed);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_MatchDecodeSpread(benchmark::State &state) {
  Receive(state, true);
}
void BM_MatchDecodeLastObject(benchmark::State &state) {
  Receive(state, false);
}

} // namespace

BENCHMARK(BM_MatchDecodeSpread);
BENCHMARK(BM_MatchDecodeLastObject);
