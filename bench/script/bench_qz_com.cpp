// Serial parameter round trips ("gp" request, ">>:" answer) against the simulated serial device
// on a pty with no answer delay: from a Python script (qz_com.Gp on the script thread, handed to
// the port's thread) and from C++ on another thread, and on the port's own thread.

#include "base/App_par.h"
#include "base/App_util.h"
#include "comm/Dmo_com_asi.h"
#include "script/Gui_dispatcher.h"
#include "script/Script_runner.h"
#include "sim/Sim_serial_device.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Each benchmark iteration makes 200 requests, and SetItemsProcessed multiplies the iteration
// count by this, so items per second is requests per second.
constexpr int RequestsPerRun = 200;

// One simulated serial device, port thread and script runner, shared by the three benchmarks
// through World().
struct SerialWorld {
  vexo::QueueGuiDispatcher Gui;
  DScriptContext Context;
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_bench_unused.ini").string(), false};
  std::unique_ptr<DxSimSerialPty> Device;
  QThread PortThread; // owns the port and runs its event loop
  // PortCtx is moved to PortThread, so OnPort's blocking invoke on it runs the function on that
  // thread.
  QObject PortCtx;
  std::unique_ptr<TDmoComAsi> Com;
  std::unique_ptr<DScriptRunner> Runner;
  std::string Err;
  bool Done = false;
  int Result = 0;

  SerialWorld() {
    static int argc = 1;
    static char name[] = "bench_script_qz_com";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives with the process
    DxSimSerialConfig cfg;
    // The simulated device holds key 0x2001.0 = 1500, the parameter all three benchmarks ask for.
    cfg.SetKey("0x2001.0", "1500");
    Device = std::make_unique<DxSimSerialPty>(cfg);
    Device->Plug();
    Par.Serial.Enabled = 1;
    Par.Serial.PortName = Device->Path();
    Par.Serial.Baudrate = 115200;
    Par.Serial.DataBits = 8;
    Par.Serial.StopBits = 1;
    Par.Serial.TimeoutGp = 1000;
    // The thread must be running and PortCtx moved to it before the first OnPort. A blocking
    // queued call needs another thread's event loop to run it.
    PortThread.start();
    PortCtx.moveToThread(&PortThread);
    OnPort([this] {
      Com = std::make_unique<TDmoComAsi>();
      Com->OpenPort(Par.Serial);
    });
    Context.AppPar = &Par;
    // OnPort returns only after the port thread has built Com, so the pointer is already set here.
    Context.ComAsi = Com.get();
    Runner = std::make_unique<DScriptRunner>(
        Gui, Context, vexo::ExePath(), std::string(VEXO_SOURCE_DIR) + "/python",
        DScriptOutputSinks{nullptr, [this](const std::string &t, bool) { Err += t; }});
    Runner->SetStateHandler([this](int state, int result) {
      if (state == RunStateFinished) {
        Done = true;
        Result = result;
      }
    });
  }
  // The runner goes first so no script still uses Com. Com is then destroyed on its own thread,
  // and only then is the thread stopped. Quitting first would leave the OnPort call blocked with
  // no event loop to serve it.
  ~SerialWorld() {
    Runner.reset();
    OnPort([this] { Com.reset(); });
    PortThread.quit();
    PortThread.wait();
  }
  void OnPort(const std::function<void()> &fn) {
    QMetaObject::invokeMethod(&PortCtx, fn, Qt::BlockingQueuedConnection);
  }
  // Returns false if the script does not finish within 60 s or finishes with a nonzero result. Err
  // then holds its error output.
  bool Run(const std::string &script) {
    Done = false;
    Err.clear();
    Runner->RunText(false, script, "");
    Gui.WaitAndProcess([this] { return Done; }, std::chrono::seconds(60));
    return Done && Result == 0;
  }
};

// A function-local static builds the world on first use, so the application object and interpreter
// start once for all benchmarks.
SerialWorld &World() {
  static SerialWorld world;
  return world;
}

void BM_GpFromPython(benchmark::State &state) {
  auto &w = World();
  const std::string script =
      "import qz_com\nfor i in range(" + std::to_string(RequestsPerRun) + "):\n    qz_com.Gp(1, 0x2001)\n";
  for (auto _ : state) {
    if (!w.Run(script)) {
      state.SkipWithError(("script failed: " + w.Err).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * RequestsPerRun);
}
BENCHMARK(BM_GpFromPython)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpFromCppThread(benchmark::State &state) {
  auto &w = World();
  for (auto _ : state) {
    for (int i = 0; i < RequestsPerRun; ++i) {
      int32_t v = 0;
      // Called from the benchmark's own thread, not the port thread. Any nonzero return ends the
      // benchmark with an error.
      if (w.Com->GetParam(1, 0x2001, 1000, v, 0) != 0) {
        state.SkipWithError("request failed");
        return;
      }
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * RequestsPerRun);
}
BENCHMARK(BM_GpFromCppThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpOnPortThread(benchmark::State &state) {
  auto &w = World();
  for (auto _ : state) {
    int failed = 0;
    // All 200 requests run inside one blocking hop to the port thread. Failures are counted in the
    // lambda and reported after it returns.
    w.OnPort([&] {
      for (int i = 0; i < RequestsPerRun; ++i) {
        int32_t v = 0;
        failed += w.Com->GetParam(1, 0x2001, 1000, v, 0) != 0;
      }
    });
    if (failed) {
      state.SkipWithError("request failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * RequestsPerRun);
}
BENCHMARK(BM_GpOnPortThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
