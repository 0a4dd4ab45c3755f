// Expedited SDO reads per second through the whole stack: monitor engine, CAN-USB interface 0,
// manager, connection and link protocol, the simulated adapter's firmware, the virtual bus and a
// simulated CANopen node. No artificial delays anywhere on the path.

#include "can/Can_monitor.h"
#include "comm/Can_interf_usb.h"
#include "comm/Dmo_interf_can_usb.h"
#include "comm/support/Usb_timing.h"
#include "sim/Sim_canopen_node.h"
#include "sim/Sim_usb_adapter.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

void RunReads(benchmark::State &state, bool segmented) {
  DxVirtualBus bus;
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_bench_unused.ini").string(), false);
  auto sim = std::make_shared<DxSimD2xx>();
  sim->AddAdapter(bus, "QZ000001");
  DxSimCanNode node(bus, 5, 4);
  node.AddEntry({0x2000, 1, DxOdType::U32, DxOdAccess::Ro, OdBytesU32(0x12345678)});
  node.AddEntry({0x2001, 0, DxOdType::Str, DxOdAccess::Ro, OdBytesStr("twenty-one characters")});
  node.Start();
  {
    TDmoInterfCanUsb usb(par, sim);
    usb.Timing = NoPauses();
    DCanMonitor mon(par, std::make_unique<TCanInterfUsb>(usb), nullptr);
    if (mon.OpenInterfaces(false, false) != 0) {
      state.SkipWithError("no adapter");
    } else {
      for (auto _ : state) {
        uint8_t buf[32];
        int count = 0;
        const int rc = segmented ? SdoUpload(mon, buf, 32, &count, 200, 0, 0x2001, 0x585, 0x605)
                                 : SdoUpload(mon, buf, 4, &count, 200, 1, 0x2000, 0x585, 0x605);
        if (rc != 0) {
          state.SkipWithError("read failed");
          break;
        }
      }
      state.SetItemsProcessed(state.iterations());
    }
  }
  sim->DetachAll();
}

void BM_SdoExpeditedRead(benchmark::State &state) {
  RunReads(state, false);
}
BENCHMARK(BM_SdoExpeditedRead)->UseRealTime();

// For comparison: a 21-byte segmented read (four request/answer pairs).
void BM_SdoSegmentedRead21(benchmark::State &state) {
  RunReads(state, true);
}
BENCHMARK(BM_SdoSegmentedRead21)->UseRealTime();

} // namespace
