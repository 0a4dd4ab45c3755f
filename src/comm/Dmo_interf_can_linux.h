#pragma once
// DInterfCanLinux: the "Linux CAN" kind of CAN interface. [CAN-Linux] Driver chooses what carries
// it: "socketcan" (TDmoCanSocket, a network interface such as can0) or "slcan" (TDmoCanSlcan, a
// serial-line adapter on a tty). Every operation goes to the chosen driver.
//
// Usage:
//   DInterfCanLinux linux(appPar);          // simulation: SetSlcanDevice(bench.Slcan()->LinkPath())
//   linux.Open(false);                      // 0; disabled in the settings: 0 and not open
//   linux.SetRxHandler(fn, ctx);
//   linux.CanTxRx(request, answer, -1);
//
// Threads and locks: Open and Close come from the owner (GUI) thread, the other operations also
// from the script thread. `DriverMutex` (shared) guards which driver is in use: Open and Close
// take it exclusively (a new driver replaces the old one only there), every other operation
// shared; the drivers serialise their own operations (see their headers).

#include "base/App_par.h"
#include "base/Clock.h"
#include "can/Can_interface.h"

#include <memory>
#include <shared_mutex>
#include <string>

class DxCanSocketOpener;

class DInterfCanLinux : public DCanInterface {
public:
  explicit DInterfCanLinux(const DAppPar &par, std::shared_ptr<DxClock> clock = DxRealClock());
  ~DInterfCanLinux() override;

  // Set-up before Open: a tty used instead of Device for slcan (the bench's simulated adapter),
  // and the SocketCAN seam and sysfs folder (tests).
  void SetSlcanDevice(const std::string &path);
  // Simulation: slcan on this tty (the bench's simulated adapter), enabled whatever [CAN-Linux]
  // says about driver, device and Enabled; the other keys (bit rate, time stamps, ...) still count.
  void SetSimulatedSlcan(const std::string &path);
  void SetSocketOpener(std::shared_ptr<DxCanSocketOpener> opener, const std::string &sysRoot);

  int Open(bool reopen) override;
  void Close() override;
  bool IsOpen() const override;
  void SetRxHandler(CanRxHandler handler, void *context) override;
  int SetBaudCode(int code) override;
  int CanTx(const ICanRxObj_t &frame) override;
  int CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override;
  int GetError() override;
  int ClearError() override;
  std::string ErrorText(int code) const override;
  std::string ModeText() const override;
  std::string ConfigLine() const override;
  uint64_t OverrunTotal() const override;
  uint64_t LostTotal() const override;

  // The driver's last status ("slcan /dev/ttyACM0: open at 500 kBit/s"); empty before Open.
  std::string StatusText() const;
  // "socketcan" or "slcan" while a driver is in use, else empty.
  std::string DriverName() const;

private:
  const DAppPar &Par;
  const std::shared_ptr<DxClock> TimeSource;
  std::unique_ptr<DAppPar> SimPar; // DriverMutex: the settings as simulation sees them
  std::string SlcanDevice;
  std::shared_ptr<DxCanSocketOpener> Opener;
  std::string SysRoot = "/sys/class/net";

  mutable std::shared_mutex DriverMutex;
  std::unique_ptr<DCanInterface> Driver; // DriverMutex
  std::string Name;                      // DriverMutex
  CanRxHandler Handler = nullptr;        // owner thread
  void *HandlerContext = nullptr;        // owner thread
};
