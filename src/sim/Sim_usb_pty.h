#pragma once
// A simulated CAN-USB adapter behind a pseudo terminal: its firmware runs on the master side, the
// slave side is what the "tty" D2xx backend opens (list it in "TtyDevices"). The adapter is reached
// through a stable path, a symbolic link to the current slave, so that it can be unplugged (the
// pty closes: the host sees a hang-up, the path vanishes) and plugged in again (a new pty behind
// the same path).
//
// Threads: one bridge thread per plugged adapter reads the master and feeds the firmware; the
// firmware writes its frames to the master under its own lock. Plug/Unplug/destruction on one
// (the owner's) thread.

#include "sim/Sim_usb_adapter.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class DxSimUsbPty {
public:
  // `linkPath`: where the symbolic link to the slave is made (replaced if present).
  DxSimUsbPty(DxVirtualBus &bus, std::string linkPath, uint32_t fwVersion = 0x01020304);
  ~DxSimUsbPty();
  DxSimUsbPty(const DxSimUsbPty &) = delete;
  DxSimUsbPty &operator=(const DxSimUsbPty &) = delete;

  // 0, or -1 when no pty could be made (then Error() tells why).
  int Plug();
  void Unplug();
  bool IsPlugged() const { return MasterFd.load() >= 0; }
  const std::string &LinkPath() const { return Link; }
  const std::string &Error() const { return ErrorText; }
  DxSimUsbFirmware &Firmware() { return *Fw; }

private:
  void Run(int master, int stopFd);
  void ToHost(const uint8_t *data, size_t count);

  const std::string Link;
  std::string ErrorText;
  std::atomic<int> MasterFd{-1};
  int SlaveKeep = -1; // keeps the slave side open so the master never sees a hang-up itself
  int StopFd = -1;
  std::thread Bridge;
  std::unique_ptr<DxSimUsbFirmware> Fw; // declared last: destroyed first
};
