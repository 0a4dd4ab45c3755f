#pragma once
// A simulated serial-line CAN adapter (slcan, Lawicel ASCII protocol) on the bench's virtual bus,
// and the pseudo terminal that makes it look like a USB-serial device.
//
// Usage:
//   DxSimSlcanPty pty(bus, "/tmp/vexo-slcan");   // firmware + a stable path to the pty's slave
//   pty.Plug();                                   // the host opens /tmp/vexo-slcan as a tty
//   pty.Unplug(); pty.Plug();                     // fault tests: hang-up, then a new pty
//
// Firmware behaviour (byte for byte as such an adapter): commands end with CR; the reply is CR
// (done) or BEL (refused). "Sn" (n 0..8: 10 kBit/s .. 1 MBit/s) and "sxxyy" (BTR0/BTR1 at 8 MHz)
// while closed; "O" opens, "L" opens listen-only, "C" closes (BEL when closed); "Z0"/"Z1" time
// stamps while closed; "M"/"m" acceptance filter accepted and ignored; "V" -> "Vxxxx", "N" ->
// "Nxxxx"; "F" -> "Fxx" with the status flags, which it then clears. "t/T/r/R" frames while open
// (not listen-only): "z"/"Z" when the bus acknowledged, else BEL and the bus-error flag. While open,
// every bus frame at the adapter's rate goes to the host as a frame line (with the time in ms
// modulo 60,000 when time stamps are on); a frame the host side cannot take is dropped and sets the
// overrun flag. A line longer than 31 characters is refused with BEL.
//
// Threads and locks: `FwMutex` guards all firmware state; host bytes (the bridge thread) and bus
// frames (the bus thread) each take it, and bytes to the host are handed to the output function
// while it is held, in order. The pty's `OutMutex` guards its output buffer; it is taken after
// `FwMutex`, never before. Plug/Unplug/destruction on one (the owner's) thread.

#include "sim/Sim_virtual_bus.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class DxSimSlcanFirmware {
public:
  // Hands bytes to the host; false when they do not fit (the frame is lost: overrun).
  using ToHostFn = std::function<bool(const char *data, size_t count)>;

  DxSimSlcanFirmware(DxVirtualBus &bus, ToHostFn toHost, std::string version = "1013",
                     std::string serial = "SL01");
  ~DxSimSlcanFirmware(); // leaves the bus
  DxSimSlcanFirmware(const DxSimSlcanFirmware &) = delete;
  DxSimSlcanFirmware &operator=(const DxSimSlcanFirmware &) = delete;

  void HostBytes(const char *data, size_t count);
  // Power cycle: closed, no bit rate, time stamps off, flags clear.
  void PowerOn();
  void SetPowered(bool on);

  bool IsOpen() const;
  bool IsListenOnly() const;
  int BaudCode() const; // the bus's scale; -1 before a bit rate was set
  uint8_t Flags() const;
  uint64_t FramesToHost() const;

private:
  void Command(const std::string &line);
  void Reply(const char *text, size_t count); // FwMutex held
  void OnBusFrame(const ICanRxObj_t &msg);

  DxBusPort Port;
  ToHostFn ToHost;
  const std::string Version;
  const std::string Serial;
  mutable std::mutex FwMutex;
  std::string Line;         // FwMutex: the command being received
  bool LineTooLong = false; // FwMutex
  bool Powered = true;      // FwMutex
  bool Open = false;        // FwMutex
  bool Listen = false;      // FwMutex
  bool Stamps = false;      // FwMutex
  int Baud = -1;            // FwMutex
  uint8_t StatusFlags = 0;  // FwMutex
  uint64_t ToHostCount = 0;
};

class DxSimSlcanPty {
public:
  // `linkPath`: where the symbolic link to the slave is made (replaced if present).
  DxSimSlcanPty(DxVirtualBus &bus, std::string linkPath, std::string version = "1013",
                std::string serial = "SL01");
  ~DxSimSlcanPty();
  DxSimSlcanPty(const DxSimSlcanPty &) = delete;
  DxSimSlcanPty &operator=(const DxSimSlcanPty &) = delete;

  // 0, or -1 when no pty could be made (then Error() tells why).
  int Plug();
  void Unplug();
  bool IsPlugged() const { return MasterFd.load() >= 0; }
  const std::string &LinkPath() const { return Link; }
  const std::string &Error() const { return ErrorText; }
  DxSimSlcanFirmware &Firmware() { return *Fw; }

  // Bytes the host side may have pending before frames are dropped (overrun); default 64 KiB.
  void SetOutputLimit(size_t bytes) { OutLimit.store(bytes); }

private:
  void Run(int master, int stopFd);
  bool ToHost(const char *data, size_t count);
  void Flush(int master); // OutMutex held

  const std::string Link;
  std::string ErrorText;
  std::atomic<int> MasterFd{-1};
  std::atomic<size_t> OutLimit{65536};
  int SlaveKeep = -1;
  int StopFd = -1;
  int WakeFd = -1; // the bridge polls for POLLOUT after a write that did not go through
  std::mutex OutMutex;
  std::string Out; // OutMutex
  std::thread Bridge;
  std::unique_ptr<DxSimSlcanFirmware> Fw; // declared last: destroyed first
};
