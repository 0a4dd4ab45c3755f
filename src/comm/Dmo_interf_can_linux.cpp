/*
 * Holds one CAN driver chosen by name from the settings and forwards each interface call to it
 * under a shared lock, while Open and Close take that lock exclusively. Open builds a new
 * TDmoCanSlcan or TDmoCanSocket only when the configured driver name differs from the one in use
 * or no driver exists, passing the tty override, the socket opener and the sysfs root set
 * beforehand, and hands it the stored receive handler. In simulation a private copy of the
 * settings, refreshed on each Open, forces slcan on the given tty.
 */
#include "comm/Dmo_interf_can_linux.h"

#include "comm/Can_linux_codes.h"
#include "comm/Dmo_can_slcan.h"
#include "comm/Dmo_can_socket.h"

#include <mutex>

DInterfCanLinux::DInterfCanLinux(const DAppPar &par, std::shared_ptr<DxClock> clock)
    : Par(par), TimeSource(clock ? std::move(clock) : DxRealClock()) {}

DInterfCanLinux::~DInterfCanLinux() {
  Close();
}

void DInterfCanLinux::SetSlcanDevice(const std::string &path) {
  std::unique_lock<std::shared_mutex> lock(DriverMutex);
  SlcanDevice = path;
}

void DInterfCanLinux::SetSimulatedSlcan(const std::string &path) {
  std::unique_lock<std::shared_mutex> lock(DriverMutex);
  // The copy is only created here; Open overwrites it from Par each time, so later changes to the
  // other keys are still picked up.
  SimPar = std::make_unique<DAppPar>(Par);
  SlcanDevice = path;
}

void DInterfCanLinux::SetSocketOpener(std::shared_ptr<DxCanSocketOpener> opener, const std::string &sysRoot) {
  std::unique_lock<std::shared_mutex> lock(DriverMutex);
  Opener = std::move(opener);
  SysRoot = sysRoot;
}

int DInterfCanLinux::Open(bool reopen) {
  std::unique_lock<std::shared_mutex> lock(DriverMutex);
  if (SimPar) {
    // The drivers read these settings only in their Open, under this exclusive lock.
    *SimPar = Par;
    SimPar->CanLinux.Enabled = true;
    SimPar->CanLinux.Driver = "slcan";
    SimPar->CanLinux.Device = SlcanDevice;
  }
  const DAppPar &par = SimPar ? *SimPar : Par;
  const CanLinuxSettings &set = par.CanLinux;
  // Disabled: an existing driver is closed but kept, so a later Open with the same driver name
  // reuses it.
  if (!set.Enabled) {
    if (Driver) Driver->Close();
    return 0;
  }
  // Example: a change from "slcan" to "socketcan" closes and frees the slcan driver before the new
  // one is built; Name is cleared first, so an unknown name leaves no driver and returns
  // CanLinuxErrSetup.
  if (set.Driver != Name || !Driver) {
    if (Driver) Driver->Close();
    Driver.reset();
    Name.clear();
    if (set.Driver == "slcan") {
      auto d = std::make_unique<TDmoCanSlcan>(par, TimeSource);
      if (!SlcanDevice.empty()) d->SetDeviceOverride(SlcanDevice);
      Driver = std::move(d);
    } else if (set.Driver == "socketcan") {
      // Without an opener set by SetSocketOpener, the kernel's CAN sockets are used.
      auto d = std::make_unique<TDmoCanSocket>(par, Opener ? Opener : DxKernelCanSockets(), TimeSource);
      d->SetSysRoot(SysRoot);
      Driver = std::move(d);
    } else {
      return CanLinuxErrSetup;
    }
    Name = set.Driver;
    // A handler set before any driver existed reaches the new driver here.
    Driver->SetRxHandler(Handler, HandlerContext);
  }
  return Driver->Open(reopen);
}

void DInterfCanLinux::Close() {
  std::unique_lock<std::shared_mutex> lock(DriverMutex);
  if (Driver) Driver->Close();
}

bool DInterfCanLinux::IsOpen() const {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  return Driver && Driver->IsOpen();
}

void DInterfCanLinux::SetRxHandler(CanRxHandler handler, void *context) {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  // Handler and context are owner-thread data, written here under the shared lock only; Open, on
  // the same thread, passes them to each new driver.
  Handler = handler;
  HandlerContext = context;
  if (Driver) Driver->SetRxHandler(handler, context);
}

int DInterfCanLinux::SetBaudCode(int code) {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  // No driver gives CanResultNotOpen here but CanResultNoInterface for the two transmit calls.
  return Driver ? Driver->SetBaudCode(code) : CanResultNotOpen;
}

int DInterfCanLinux::CanTx(const ICanRxObj_t &frame) {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  return Driver ? Driver->CanTx(frame) : CanResultNoInterface;
}

int DInterfCanLinux::CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  return Driver ? Driver->CanTxRx(request, answer, waitMs) : CanResultNoInterface;
}

int DInterfCanLinux::GetError() {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  return Driver ? Driver->GetError() : 0;
}

int DInterfCanLinux::ClearError() {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  return Driver ? Driver->ClearError() : 0;
}

std::string DInterfCanLinux::ErrorText(int code) const {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  // Without a driver the only specific text is the unknown-name one, which quotes the driver name
  // from Par, not from the simulation copy.
  if (!Driver)
    return "Linux CAN: " + (code == CanLinuxErrSetup ? "unknown driver \"" + Par.CanLinux.Driver + "\""
                                                     : CanLinuxErrorText(code));
  return Driver->ErrorText(code);
}

std::string DInterfCanLinux::ModeText() const {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  return Driver ? Driver->ModeText() : "-";
}

std::string DInterfCanLinux::ConfigLine() const {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  return Driver ? Driver->ConfigLine() : "Active-interface=Linux-CAN";
}

uint64_t DInterfCanLinux::OverrunTotal() const {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  return Driver ? Driver->OverrunTotal() : 0;
}

uint64_t DInterfCanLinux::LostTotal() const {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  return Driver ? Driver->LostTotal() : 0;
}

std::string DInterfCanLinux::StatusText() const {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  // StatusText is not part of the interface, so each concrete driver type is tried in turn.
  if (auto *s = dynamic_cast<TDmoCanSlcan *>(Driver.get())) return s->StatusText();
  if (auto *s = dynamic_cast<TDmoCanSocket *>(Driver.get())) return s->StatusText();
  return {};
}

std::string DInterfCanLinux::DriverName() const {
  std::shared_lock<std::shared_mutex> lock(DriverMutex);
  return Driver ? Name : std::string();
}
