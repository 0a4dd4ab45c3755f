// The parallel-port adapter's path, measured on the emulated port, card and 82527:
// - opening and closing the library as the program does at start-up (the port's search, the card's
//   reset and mode tests, the kernel plug-in's load),
// - controller register reads per second in each transfer mode (the port steps of each mode),
// - frames per second from the virtual bus through the chip's interrupt, the kernel plug-in, the
//   library's interrupt thread and the interface into the monitor's receive handler, with one or
//   two frames in flight (the virtual bus has no bit time: this is the rate the path sustains),
// - expedited SDO reads per second through the parallel port and, in the same run, through CAN-USB.

#include "can/Sdo_client.h"
#include "core/App_stack.h"
#include "sim/Sim_parallel_port.h"
#include "tervo32/tervo32.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

const char *const PortSection = "[ParallelPort]\nBase=0x378\nIrq=7\nEcr=1\nEpp=1\nPs2=1\n";

void BM_RegisterRead(benchmark::State &state) {
  const int mode = static_cast<int>(state.range(0));
  DxVirtualBus bus;
  DxSimParallelPortConfig cfg;
  cfg.Ecr = cfg.Epp = cfg.Ps2 = true;
  DxSimParallelPort port(bus, cfg);
  Tervo32PortBackend backend = DxSimParallelPort::Backend(&port);
  tervo32_set_port_backend(&backend);
  can_initTimeStampCounter(20);
  can_enableKernelPlugIn(0);
  if (can_open(0x378, -1, mode, 4) != 0) {
    state.SkipWithError("open failed");
    tervo32_set_port_backend(nullptr);
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(can_getReg(0x3F));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(mode == 0 ? "SPP" : mode == 1 ? "EPP" : "PS2");
  can_close();
  tervo32_set_port_backend(nullptr);
}
BENCHMARK(BM_RegisterRead)->Arg(0)->Arg(2)->Arg(1)->UseRealTime();

void BM_OpenAndClose(benchmark::State &state) {
  DxVirtualBus bus;
  DxSimParallelPortConfig cfg;
  cfg.Ecr = cfg.Epp = cfg.Ps2 = true;
  DxSimParallelPort port(bus, cfg);
  Tervo32PortBackend backend = DxSimParallelPort::Backend(&port);
  tervo32_set_port_backend(&backend);
  can_enableKernelPlugIn(1);
  for (auto _ : state) {
    if (can_open(0, 7, 3, 4) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    can_close();
  }
  can_enableKernelPlugIn(0);
  tervo32_set_port_backend(nullptr);
}
BENCHMARK(BM_OpenAndClose)->Unit(benchmark::kMillisecond)->UseRealTime();

struct TCounting {
  DCanMonitor *Monitor = nullptr;
  std::atomic<uint64_t> Count{0};
  static void Handler(void *ctx, const ICanRxObj_t *rec) {
    auto *self = static_cast<TCounting *>(ctx);
    self->Monitor->ReceiveHandler(rec);
    self->Count.fetch_add(1, std::memory_order_release);
  }
};

void BM_FramesIntoMonitor(benchmark::State &state) {
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_bench_unused.ini").string(), false);
  par.UsbDriver = "sim";
  DAppStack stack(par);
  if (stack.LoadBenchText(std::string("[Bench]\nAdapters=0\n") + PortSection) != 0) {
    state.SkipWithError(stack.BenchError().c_str());
    return;
  }
  stack.CreateUsbManager();
  auto pp = stack.CreatePpInterface();
  TDmoInterfCanPp *ppIf = pp.get();
  DCanMonitor &mon = stack.CreateMonitor(std::move(pp));
  if (mon.OpenInterfaces(false, false) != 0) {
    state.SkipWithError("parallel port not open");
    return;
  }
  TCounting counting;
  counting.Monitor = &mon;
  ppIf->SetRxHandler(&TCounting::Handler, &counting);
  DxBusPort peer(stack.Bench()->Bus(), 4, [](const ICanRxObj_t &) {});
  peer.Attach();
  ICanRxObj_t frame{};
  frame.Marker = CanMarkerDefault;
  frame.Id = 0x181;
  frame.Dlc = 8;
  // The controller holds one frame in its receive object and one waiting behind it, like the real
  // chip; a frame is sent as soon as one of those two places is free, as on a busy bus.
  const int window = static_cast<int>(state.range(0));
  uint64_t sent = 0;
  bool stalled = false;
  auto waitUntil = [&](uint64_t delivered) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counting.Count.load(std::memory_order_acquire) < delivered) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  for (auto _ : state) {
    if (sent >= static_cast<uint64_t>(window) && !waitUntil(sent - window + 1)) {
      stalled = true;
      break;
    }
    frame.Data[0] = static_cast<uint8_t>(sent);
    peer.Send(frame);
    ++sent;
  }
  if (stalled || !waitUntil(sent)) state.SkipWithError("frames lost on the way");
  state.SetItemsProcessed(state.iterations());
  ppIf->SetRxHandler(nullptr, nullptr);
  peer.Detach();
}
// Arg: frames in flight (1: each frame through before the next; 2: the chip's two places).
BENCHMARK(BM_FramesIntoMonitor)->Arg(1)->Arg(2)->UseRealTime();

void SdoReads(benchmark::State &state, bool viaParallelPort) {
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_bench_unused.ini").string(), false);
  par.UsbDriver = "sim";
  DAppStack stack(par);
  const std::string bench = std::string("[Bench]\nAdapters=") + (viaParallelPort ? "0\n" : "1\n") +
                            (viaParallelPort ? PortSection : "") +
                            "[Node N]\nNodeId=5\nBitRate=125\n0x2000.1=u32,ro,0x12345678\n";
  if (stack.LoadBenchText(bench) != 0) {
    state.SkipWithError(stack.BenchError().c_str());
    return;
  }
  stack.CreateUsbManager();
  DCanMonitor &mon = stack.CreateMonitor(viaParallelPort ? stack.CreatePpInterface() : nullptr);
  if (mon.OpenInterfaces(false, false) != 0) {
    state.SkipWithError("no interface");
    return;
  }
  for (auto _ : state) {
    uint8_t buf[4];
    int count = 0;
    if (SdoUpload(mon, buf, 4, &count, 200, 1, 0x2000, 0x585, 0x605) != 0) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SdoReadParallelPort(benchmark::State &state) {
  SdoReads(state, true);
}
BENCHMARK(BM_SdoReadParallelPort)->UseRealTime();

void BM_SdoReadCanUsb(benchmark::State &state) {
  SdoReads(state, false);
}
BENCHMARK(BM_SdoReadCanUsb)->UseRealTime();

} // namespace
