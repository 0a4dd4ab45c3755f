// Expedited SDO reads per second through the whole stack: monitor engine, CAN-USB interface 0,
// manager, connection and link protocol, the simulated adapter's firmware, the virtual bus and a
// simulated CANopen node. No artificial delays anywhere on the path.

#include "can/Sdo_client.h"
#include "core/App_stack.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

void RunReads(benchmark::State &state, bool segmented) {
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_bench_unused.ini").string(), false);
  par.UsbDriver = "sim";
  DAppStack stack(par);
  if (stack.LoadBenchText("[Bench]\nAdapters=1\n[Node N]\nNodeId=5\nBitRate=125\n"
                          "0x2000.1=u32,ro,0x12345678\n0x2001.0=str,ro,twenty-one characters\n") != 0) {
    state.SkipWithError(stack.BenchError().c_str());
    return;
  }
  stack.CreateUsbManager();
  DCanMonitor &mon = stack.CreateMonitor();
  if (mon.OpenInterfaces(false, false) != 0) {
    state.SkipWithError("no adapter");
    return;
  }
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
