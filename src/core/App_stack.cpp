/*
 * Builds the program's components from the settings and tears them down in reverse. The bench,
 * when loaded, supplies the port backend, the USB driver's adapters and the slcan link. Publish
 * stores the settings, monitor and manager in a script context and registers its message buffer;
 * Unpublish undoes both.
 */
#include "core/App_stack.h"

#include "comm/Can_interf_usb.h"
#include "comm/D2xx.h"
#include "tervo32/tervo32_port.h"

#include <filesystem>

DAppStack::DAppStack(DAppPar &par) : AppPar(par) {}

DAppStack::~DAppStack() {
  // Unpublish comes first so the context holds no pointer to the monitor or manager while they are
  // destroyed; the monitor then goes before the manager that its USB interface wraps.
  Unpublish();
  CanMonitor.reset();
  Manager.reset();
  // The library must not keep reaching into a port that goes with the bench.
  if (PortBackendSet) tervo32_set_port_backend(nullptr);
  SimBench.reset();
}

std::unique_ptr<TDmoInterfCanPp> DAppStack::CreatePpInterface() {
  if (AppPar.SimulationOn()) {
    Tervo32PortBackend backend = SimBench ? SimBench->PortBackend() : DxSimParallelPort::Backend(nullptr);
    tervo32_set_port_backend(&backend);
    PortBackendSet = true;
  } else if (PortBackendSet) {
    tervo32_set_port_backend(nullptr);
    PortBackendSet = false;
  }
  return std::make_unique<TDmoInterfCanPp>(AppPar);
}

bool DAppStack::PpAvailable() const {
  if (AppPar.SimulationOn()) return SimBench && SimBench->ParallelPort() != nullptr;
  std::error_code ec;
  // A missing /proc/sys/dev/parport only sets ec and ends the loop at once, so the answer is false
  // rather than an exception; an entry such as parport0 counts.
  for (const auto &entry : std::filesystem::directory_iterator("/proc/sys/dev/parport", ec))
    if (entry.path().filename().string().rfind("parport", 0) == 0) return true;
  return false;
}

int DAppStack::LoadBench() {
  // The old bench is dropped first, so a failed load leaves no bench rather than the previous one.
  SimBench.reset();
  BenchErrorText.clear();
  if (!AppPar.SimulationOn()) return 0;
  auto bench = std::make_unique<DxSimBench>();
  const std::string &file = AppPar.SimBenchFile;
  if ((file.empty() ? bench->LoadDefault() : bench->LoadFile(file)) != 0) {
    BenchErrorText = bench->Error();
    return -1;
  }
  SimBench = std::move(bench);
  return 0;
}

int DAppStack::LoadBenchText(const std::string &text, const std::string &name) {
  SimBench.reset();
  BenchErrorText.clear();
  auto bench = std::make_unique<DxSimBench>();
  if (bench->LoadText(text, name) != 0) {
    BenchErrorText = bench->Error();
    return -1;
  }
  SimBench = std::move(bench);
  return 0;
}

TDmoInterfCanUsb &DAppStack::CreateUsbManager() {
  Manager = std::make_unique<TDmoInterfCanUsb>(
      AppPar, D2xxDriverFor(AppPar, SimBench ? SimBench->Driver() : nullptr));
  if (Published) Published->InterfCanUsb.store(Manager.get());
  return *Manager;
}

std::unique_ptr<DInterfCanLinux> DAppStack::CreateLinuxInterface() {
  // When simulating, this check also ensures SimBench is non-null for the SetSimulatedSlcan call
  // below.
  if (AppPar.SimulationOn() && !(SimBench && SimBench->Slcan())) return nullptr;
  auto lc = std::make_unique<DInterfCanLinux>(AppPar);
  if (AppPar.SimulationOn()) lc->SetSimulatedSlcan(SimBench->Slcan()->LinkPath());
  return lc;
}

DCanMonitor &DAppStack::CreateMonitor(std::unique_ptr<DCanInterface> pp,
                                      std::unique_ptr<DCanInterface> linuxIf) {
  std::unique_ptr<DCanInterface> usb;
  if (Manager) usb = std::make_unique<TCanInterfUsb>(*Manager);
  CanMonitor = std::make_unique<DCanMonitor>(AppPar, std::move(usb), std::move(pp), std::move(linuxIf));
  if (Published) {
    CanMonitor->AddRxListener(&Published->MsgBuffer);
    Published->CanMonitor.store(CanMonitor.get());
  }
  return *CanMonitor;
}

int DAppStack::Build() {
  const int rc = LoadBench();
  CreateUsbManager();
  CreateMonitor();
  return rc;
}

void DAppStack::Publish(DScriptContext &context) {
  // A different context is unpublished first, so it keeps no pointers into this stack.
  if (Published != &context) Unpublish();
  Published = &context;
  if (CanMonitor) CanMonitor->AddRxListener(&context.MsgBuffer);
  context.AppPar.store(&AppPar);
  context.CanMonitor.store(CanMonitor.get());
  context.InterfCanUsb.store(Manager.get());
}

void DAppStack::Unpublish() {
  if (Published == nullptr) return;
  if (CanMonitor) CanMonitor->RemoveRxListener(&Published->MsgBuffer);
  Published->CanMonitor.store(nullptr);
  Published->InterfCanUsb.store(nullptr);
  Published->AppPar.store(nullptr);
  Published = nullptr;
}
