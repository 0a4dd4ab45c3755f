// Script-side throughput on the simulated bench:
// - SDO reads from a Python script (qz_can.SdoRd) next to the same uploads made from C++, both
//   through monitor engine -> CAN-USB interface 0 -> simulated adapter -> bus -> simulated node;
//   the ratio of the two is the cost of the Python layer.
// - GetMsg draining the scripts' message buffer while a receive thread keeps pushing.
// - 200,000 printed lines: queued for a GUI thread (this one) that delivers them, and written
//   straight to /dev/null as a console run does, beside plain "python3 -u" doing the same.

#include "base/App_par.h"
#include "base/App_util.h"
#include "can/Sdo_client.h"
#include "core/App_stack.h"
#include "script/Gui_dispatcher.h"
#include "script/Pym_can.h"
#include "script/Script_runner.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int ReadsPerRun = 200;

// One bench, manager, monitor and script runner for the whole process (the interpreter starts once).
struct ScriptWorld {
  vexo::QueueGuiDispatcher Gui;
  DScriptContext Context;
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_bench_unused.ini").string(), false};
  DAppStack Stack{Par};
  std::unique_ptr<DScriptRunner> Runner;
  std::string Err;
  bool Done = false;
  int Result = 0;

  ScriptWorld() {
    Stack.LoadBenchText(
        "[Bench]\nAdapters=1\n[Node A]\nNodeId=1\nBitRate=1000\n0x2000.1=u32,rw,0x12345678\n");
    Par.UsbDriver = "sim";
    for (auto &usb : Par.CanUsb)
      usb.Baudrate = 8; // 1 MBit/s
    Stack.CreateUsbManager();
    Stack.CreateMonitor().Start();
    Stack.Publish(Context);
    // Printed text is counted, or written straight to PrintFile as a console run's sink does.
    Runner = std::make_unique<DScriptRunner>(
        Gui, Context, vexo::ExePath(), std::string(VEXO_SOURCE_DIR) + "/python",
        DScriptOutputSinks{[this](const std::string &t, bool) {
                             if (PrintFile) {
                               std::fwrite(t.data(), 1, t.size(), PrintFile);
                               std::fflush(PrintFile);
                             } else {
                               Printed += t.size();
                             }
                           },
                           [this](const std::string &t, bool) { Err += t; }});
    Runner->SetStateHandler([this](int state, int result) {
      if (state == RunStateFinished) {
        Done = true;
        Result = result;
      }
    });
  }
  ~ScriptWorld() { Runner.reset(); }

  // Set between runs only (the console run's sink reads it on the script thread).
  FILE *PrintFile = nullptr;
  std::atomic<size_t> Printed{0};

  bool Run(const std::string &script) {
    Done = false;
    Err.clear();
    Runner->RunText(false, script, "");
    Gui.WaitAndProcess([this] { return Done; }, std::chrono::seconds(60));
    return Done && Result == 0;
  }
};

ScriptWorld &World() {
  static ScriptWorld world;
  return world;
}

void BM_SdoRdFromPython(benchmark::State &state) {
  auto &w = World();
  const std::string script = "import qz_can\nfor i in range(" + std::to_string(ReadsPerRun) +
                             "):\n    qz_can.SdoRd_ui32(1, 0x2000, 1)\n";
  for (auto _ : state) {
    if (!w.Run(script)) {
      state.SkipWithError(("script failed: " + w.Err).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * ReadsPerRun);
}
BENCHMARK(BM_SdoRdFromPython)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SdoRdFromCpp(benchmark::State &state) {
  auto &w = World();
  const uint32_t request = MakeCobId(1, 0x600), answer = MakeCobId(1, 0x580);
  for (auto _ : state) {
    for (int i = 0; i < ReadsPerRun; ++i) {
      uint8_t buffer[4] = {};
      int count = 0;
      if (SdoUpload(*w.Stack.Monitor(), buffer, 4, &count, w.Par.CanPp.TimeoutSdoRd, 1, 0x2000, answer,
                    request) != 0) {
        state.SkipWithError("SDO upload failed");
        return;
      }
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * ReadsPerRun);
}
BENCHMARK(BM_SdoRdFromCpp)->Unit(benchmark::kMillisecond)->UseRealTime();

// A receive thread pushes frames as fast as it can (dropping while the buffer is full); the script
// takes Count of them with GetMsg.
void BM_GetMsgThroughput(benchmark::State &state) {
  auto &w = World();
  constexpr int Count = 100000;
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    DCanRxFrame r{};
    r.Rec.Marker = CanMarkerDefault;
    r.Rec.Id = 0x181;
    r.Rec.Dlc = 8;
    while (!stop.load(std::memory_order_relaxed)) {
      ++r.Rec.TimeStamp;
      w.Context.MsgBuffer.FrameReceived(r);
    }
  });
  const std::string script = "import qz_can\nqz_can.EnableMsgBuf()\nn = 0\nwhile n < " +
                             std::to_string(Count) +
                             ":\n    if qz_can.GetMsg() is not None:\n        n += 1\n";
  for (auto _ : state) {
    if (!w.Run(script)) {
      state.SkipWithError(("script failed: " + w.Err).c_str());
      break;
    }
  }
  stop = true;
  producer.join();
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_GetMsgThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int PrintedLines = 200000;
const std::string PrintLoop = "for i in range(" + std::to_string(PrintedLines) + "):\n    print(i)\n";

void BM_PrintQueuedForTheGui(benchmark::State &state) {
  auto &w = World();
  for (auto _ : state) {
    if (!w.Run(PrintLoop)) {
      state.SkipWithError(("script failed: " + w.Err).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * PrintedLines);
}
BENCHMARK(BM_PrintQueuedForTheGui)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrintConsoleToDevNull(benchmark::State &state) {
  auto &w = World();
  FILE *devNull = std::fopen("/dev/null", "w");
  if (devNull == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  // What a console run's sink does: each write goes out at once.
  w.PrintFile = devNull;
  w.Runner->SetConsole(true);
  for (auto _ : state) {
    if (!w.Run(PrintLoop)) {
      state.SkipWithError(("script failed: " + w.Err).c_str());
      break;
    }
  }
  w.Runner->SetConsole(false);
  w.PrintFile = nullptr;
  std::fclose(devNull);
  state.SetItemsProcessed(state.iterations() * PrintedLines);
}
BENCHMARK(BM_PrintConsoleToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the system's python3, unbuffered, printing the same lines (start-up included).
void BM_PrintPlainPython3Unbuffered(benchmark::State &state) {
  const std::string command =
      "python3 -u -c 'for i in range(" + std::to_string(PrintedLines) + "):\n    print(i)' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("python3 failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * PrintedLines);
}
BENCHMARK(BM_PrintPlainPython3Unbuffered)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
