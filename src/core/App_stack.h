#pragma once
// DAppStack: the program's components built from the settings, in start-up order: the simulated
// bench (when the settings choose simulation), the CAN-USB interface manager on the driver the
// settings select, and the CAN monitor engine on the manager's interface 0; Publish hands them to
// the script modules through a script context. The parallel-port interface, when asked for, is
// built on the bench's emulated port or on the real ports. The start-up, the tests and the benchmarks all
// build through this class, so they run the same wiring.
//
// Usage:
//   DAppStack stack(appPar);
//   if (stack.LoadBench() != 0) report(stack.BenchError());   // does nothing unless simulating
//   stack.CreateUsbManager();
//   stack.CreateMonitor();        // optionally with a parallel-port interface; then Start() it
//   stack.Publish(scriptContext);
// or stack.Build() for the first three steps. The program calls the steps at their places in its
// start-up order.
//
// Threads: create, publish and destroy on one thread (the GUI thread in the program), while no
// script runs. Destruction runs in reverse order: the published context entries are cleared
// first, the monitor closes its interfaces (waiting for an SDO transfer still running), the manager
// closes every connection before the bench's adapters go away.

#include "base/App_par.h"
#include "can/Can_interface.h"
#include "can/Can_monitor.h"
#include "comm/Dmo_interf_can_linux.h"
#include "comm/Dmo_interf_can_pp.h"
#include "comm/Dmo_interf_can_usb.h"
#include "script/Script_context.h"
#include "sim/Sim_bench.h"

#include <memory>
#include <string>

class DAppStack {
public:
  explicit DAppStack(DAppPar &par);
  ~DAppStack();
  DAppStack(const DAppStack &) = delete;
  DAppStack &operator=(const DAppStack &) = delete;

  // Loads the bench the settings name ("BenchFile"; the built-in bench when none is named). Does
  // nothing and returns 0 when not simulating. -1 when the file cannot be used: then no bench
  // exists, so no simulated adapter answers and every CAN operation says so -- running on another
  // bench than the one asked for would pass off wrong results.
  int LoadBench();
  // A bench from text (tests, benchmarks), whatever the settings say. 0 or -1.
  int LoadBenchText(const std::string &text, const std::string &name = "bench");
  const std::string &BenchError() const { return BenchErrorText; }

  // The manager on the driver the settings select (the bench's adapters when simulating).
  TDmoInterfCanUsb &CreateUsbManager();
  // The parallel-port interface on the port the settings select: when simulating, the bench's
  // emulated port (a bench without one has no port), else the real ports through ppdev. The
  // library's port is chosen here, so call it before any other parallel-port use and after the
  // bench is loaded: the library then drives that bench's port until the stack goes.
  std::unique_ptr<TDmoInterfCanPp> CreatePpInterface();
  // Whether the parallel-port library can reach a port at all (the bench has one, or the kernel
  // knows one).
  bool PpAvailable() const;
  // The Linux CAN interface ([CAN-Linux]); when simulating, slcan on the bench's simulated adapter
  // (nullptr when the bench has no [Slcan] section).
  std::unique_ptr<DInterfCanLinux> CreateLinuxInterface();
  // The monitor engine on the manager's interface 0 (when a manager exists), pp and linuxIf; the
  // published context's message buffer listens to it. Not started.
  DCanMonitor &CreateMonitor(std::unique_ptr<DCanInterface> pp = nullptr,
                             std::unique_ptr<DCanInterface> linuxIf = nullptr);
  // LoadBench, CreateUsbManager, CreateMonitor; returns LoadBench's result.
  int Build();

  // Fills context with the settings and the parts created so far and registers its message buffer
  // with the monitor; the entries are cleared and the buffer removed again when the stack goes (or
  // at the next Publish to another context).
  void Publish(DScriptContext &context);
  // Clears the published entries now (a context that goes before the stack).
  void Unpublish();

  DAppPar &Par() { return AppPar; }
  DxSimBench *Bench() { return SimBench.get(); }
  TDmoInterfCanUsb *UsbManager() { return Manager.get(); }
  DCanMonitor *Monitor() { return CanMonitor.get(); }

private:
  DAppPar &AppPar;
  std::unique_ptr<DxSimBench> SimBench;
  bool PortBackendSet = false; // the library routes through the bench's port
  std::unique_ptr<TDmoInterfCanUsb> Manager;
  std::unique_ptr<DCanMonitor> CanMonitor;
  DScriptContext *Published = nullptr;
  std::string BenchErrorText;
};
