#pragma once
// Simulated CAN-USB adapters: the adapter firmware (its side of the link protocol and its CAN
// controller on the virtual bus) and the "sim" D2xx backend that makes them look like USB devices.
//
// Usage:
//   DxVirtualBus bus;
//   auto sim = std::make_shared<DxSimD2xx>();
//   auto a = sim->AddAdapter(bus, "QZ000001");     // plugged in, CAN side stopped until the host
//                                                  // writes the run switch
//   TDmoInterfCanUsb usb(par, sim);                // the manager finds and connects it
//   a->Unplug(); ... a->Plug();                     // fault tests: vanishes from the list, open
//                                                  // handles fail until reopened after Plug
//
// Firmware behaviour: every request (type 1) gets a type-2 reply with the command echoed and, for
// the parameter commands, index and subindex echoed. Parameters: 0x0023.0/1 firmware version (read),
// 0x0030.4 CAN run switch, 0x0035.0 baud code 0..8, 0x0158.0/1 identify mode and pattern (all
// readable and writable except the version); anything else fails with SimUsbErrParam. 0x11 sends
// the frame; 0x12 sends it and waits up to its wait time for a frame with the expected identifier
// and remote flag, then replies with that frame or fails with SimUsbErrNoAnswer. Sending fails with
// SimUsbErrTransmit while the CAN side is stopped or nobody acknowledges. While running, every bus
// frame at the adapter's rate goes to the host as a type-3 notification (the awaited answer of a
// 0x12 goes in the reply instead).
//
// Locking: `FwMutex` guards all firmware state, including its link receiver; host bytes, bus frames
// and the worker (link frame timer, 0x12 wait) each take it. Bytes to the host are handed to the
// output function while `FwMutex` is held, in order. An adapter's `QueueMutex` guards its host
// queue and the registered event; it is taken after `FwMutex`, never before.

#include "comm/D2xx.h"
#include "comm/Dx_com_qzp5.h"
#include "sim/Sim_virtual_bus.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr int16_t SimUsbErrParam = -500;    // unknown parameter or value out of range
constexpr int16_t SimUsbErrNoAnswer = -583; // 0x12: the answer frame did not come in time
constexpr int16_t SimUsbErrTransmit = -622; // CAN side stopped or frame not acknowledged

class DxSimUsbFirmware {
public:
  using ToHostFn = std::function<void(const uint8_t *data, size_t count)>;

  DxSimUsbFirmware(DxVirtualBus &bus, ToHostFn toHost, uint32_t fwVersion = 0x01020304);
  ~DxSimUsbFirmware(); // detaches from the bus, stops the worker
  DxSimUsbFirmware(const DxSimUsbFirmware &) = delete;
  DxSimUsbFirmware &operator=(const DxSimUsbFirmware &) = delete;

  // Bytes from the host, in order.
  void HostBytes(const uint8_t *data, size_t count);
  // Power cycle: CAN side stopped, baud code 4, identify off, link receiver idle.
  void PowerOn();
  // With power off the adapter ignores host bytes and the bus.
  void SetPowered(bool on);

  // Control byte of the adapter's frames: 0xC1 (default, no acknowledge wanted) or 0x81.
  void SetReplyControl(uint8_t control);
  // When false the adapter swallows requests without replying (fault tests).
  void SetAnswering(bool on);
  // Leaves the bus for good (the bench is going away while a host may still hold the adapter).
  void DetachFromBus() { Port.Detach(); }

  bool IsRunning() const;
  int BaudCode() const;
  bool IdentifyOn() const;
  int IdentifyPatternWrites() const;
  uint64_t RequestsSeen() const;

private:
  static void OnRequest(void *ctx, const uint8_t *frame);
  void HandleRequest(const uint8_t *frame);
  void OnBusFrame(const ICanRxObj_t &msg);
  void Send(const uint8_t *data, size_t count);
  void Worker();
  void ApplyCanState();

  const std::shared_ptr<DxClock> TimeSource; // the bus's clock: link frame timer, 0x12 wait
  DxBusPort Port;
  ToHostFn ToHost;
  const uint32_t FwVersion;
  mutable std::mutex FwMutex;
  std::condition_variable WorkerCond;
  DxComQzp5 Link;        // guarded by FwMutex
  bool Powered = true;   // guarded by FwMutex
  bool Answering = true; // guarded by FwMutex
  uint8_t ReplyControl = Qzp5ControlNoAck;
  bool Running = false;
  int Baud = 4;
  bool Identify = false;
  int IdentifyWrites = 0;
  uint64_t Requests = 0;
  bool TimerArmed = false;
  std::chrono::steady_clock::time_point TimerDeadline;
  struct Pending {
    bool Active = false;
    uint32_t Id = 0;
    uint8_t Flags = 0;
    std::chrono::steady_clock::time_point Deadline;
  } Wait; // guarded by FwMutex
  std::atomic<bool> StopFlag{false};
  std::thread WorkerThread;
};

// One simulated adapter as a USB device: its firmware plus the queue of bytes to the host.
class DxSimUsbAdapter {
public:
  DxSimUsbAdapter(DxVirtualBus &bus, std::string serial, uint32_t fwVersion = 0x01020304);
  ~DxSimUsbAdapter();

  const std::string &SerialNumber() const { return Serial; }
  DxSimUsbFirmware &Firmware() { return Fw; }

  // Unplug: the device leaves the list, its open handle fails, the firmware loses power.
  void Unplug();
  // Plug in again: powered on from reset, listed again, openable.
  void Plug();
  bool IsPlugged() const { return Plugged.load(); }

  // ---- used by the sim D2xx device ----
  uint64_t Generation() const { return Gen.load(); }
  bool HandleValid(uint64_t gen) const { return Plugged.load() && Gen.load() == gen; }
  void HostWrite(const uint8_t *data, size_t count);
  size_t Queued();
  size_t Take(uint8_t *buffer, size_t count);
  void Clear();
  void SetEvent(vexo::Event *event);
  // Clears the event if it is still `event` (a handle that goes).
  void ForgetEvent(vexo::Event *event);
  std::atomic<bool> Opened{false};

private:
  void ToHost(const uint8_t *data, size_t count);

  const std::string Serial;
  std::atomic<bool> Plugged{true};
  std::atomic<uint64_t> Gen{1};
  std::mutex QueueMutex;
  std::deque<uint8_t> Queue;      // guarded by QueueMutex
  vexo::Event *RxEvent = nullptr; // guarded by QueueMutex
  DxSimUsbFirmware Fw;            // last: destroyed first, so its worker stops before the queue goes
};

// The "sim" D2xx backend: the simulated adapters in the order they were added.
class DxSimD2xx : public D2xxDriver {
public:
  std::shared_ptr<DxSimUsbAdapter> AddAdapter(DxVirtualBus &bus, const std::string &serial,
                                              uint32_t fwVersion = 0x01020304);
  std::vector<std::shared_ptr<DxSimUsbAdapter>> Adapters() const;
  // Unplugs every adapter and takes it off the bus, so that it outlives the bus harmlessly.
  void DetachAll();

  int CreateDeviceInfoList(uint32_t &count) override;
  int GetDeviceInfoList(D2xxNode_t *list, uint32_t &count) override;
  int GetDriverValue(uint32_t &value) override;
  int OpenBySerialNumber(const std::string &serial, std::unique_ptr<D2xxDevice> &device) override;
  // The simulated firmware answers at once: no settling pauses.
  DxUsbTiming ConnectTiming() const override { return DxUsbTimingNoPauses(); }

private:
  mutable std::mutex ListMutex;
  std::vector<std::shared_ptr<DxSimUsbAdapter>> All;    // guarded by ListMutex
  std::vector<std::shared_ptr<DxSimUsbAdapter>> Listed; // guarded by ListMutex: last list built
};
