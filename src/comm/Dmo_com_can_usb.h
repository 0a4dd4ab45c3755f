#pragma once
// TDmoComCanUsb: one open connection to one CAN-USB adapter through the D2xx layer.
//
// Threads and locks:
//  - `OpMutex` (recursive) serialises every operation of callers (GUI thread, script thread): each
//    request/reply exchange holds it for its whole duration.
//  - the reader thread (one per connection, started by Connect, ended by Disconnect) owns the link
//    receiver `Link` and the frame timer; it never takes `OpMutex`.
//  - `DeviceMutex` (shared) guards the device handle: the reader and writers take it shared for
//    one driver call, Open/Close take it exclusive.
//  - `ReplyMutex` guards the reply slot; `RxCbMutex` guards the receive callback and is held while
//    the callback runs (after SetOnCanRx returns, the old callback no longer runs). The callback
//    must therefore not call SetOnCanRx or Disconnect of its own connection.
//  - `WriteMutex` keeps a request frame and a negative acknowledge of the reader from interleaving.

#include "base/App_par.h"
#include "base/Clock.h"
#include "base/Event.h"
#include "can/Can_msg.h"
#include "comm/D2xx.h"
#include "comm/Dx_com_qzp5.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

// Return codes of the connection and the manager.
constexpr int CanUsbErrLost = -502;      // active but the device is not open
constexpr int CanUsbErrOpen = -503;      // opening the device failed
constexpr int CanUsbErrIfNumber = -505;  // interface number above 15 (manager)
constexpr int CanUsbErrInactive = -506;  // not connected
constexpr int CanUsbErrConnected = -507; // Connect on an active connection
constexpr int CanUsbErrCommand = -566;   // reply carries another command
constexpr int CanUsbErrIndex = -567;     // reply carries another index
constexpr int CanUsbErrSubIndex = -568;  // reply carries another subindex
constexpr int CanUsbErrAnswerId = -569;  // answer frame's identifier differs
constexpr int CanUsbErrNoReply = -583;   // no reply within the wait

struct UsbData_t {
  uint32_t LocId = 0;
  uint32_t DevType = 0;
  uint32_t DevId = 0;
  std::string Description;
  std::string SerialNumber;
  uint32_t Reserved = 0;
  uint32_t DriverValue = 0;
};

using CanRxFn = void (*)(void *ctx, const ICanRxObj_t *msg);

class TDmoComCanUsb {
public:
  static constexpr uint32_t ReadBufferSize = 819200;

  // `clock`: the time of the reply wait, the link frame timer and the connection's pauses.
  explicit TDmoComCanUsb(std::shared_ptr<D2xxDriver> driver, std::shared_ptr<DxClock> clock = DxRealClock());
  ~TDmoComCanUsb(); // runs Disconnect
  TDmoComCanUsb(const TDmoComCanUsb &) = delete;
  TDmoComCanUsb &operator=(const TDmoComCanUsb &) = delete;

  int Connect(const std::string &serialNumber, uint8_t baudIndex);
  void Disconnect();
  int Reconnect(bool reopen);
  int SetBaudCode(int code);
  int SetBaudIndex(int index);
  uint32_t GetFwVersion();
  bool IsAlive();
  int SdoWrite(uint16_t index, uint8_t sub, int waitMs, int32_t value);
  int SdoRead(uint16_t index, uint8_t sub, int waitMs, int32_t &value);
  int CanTx(ICanRxObj_t *msg, uint8_t tag);
  int CanTxRx(ICanRxObj_t *request, ICanRxObj_t *answer, uint8_t tag, int waitMs);
  void SetOnCanRx(void *ctx, CanRxFn fn);
  // Closes the device but keeps the connection active (the adapter is lost; Reconnect reopens).
  void CloseDevice();
  // Closes the device when its status query fails; true when it did. Checking and closing happen
  // under the operation lock, so a device reopened meanwhile by another thread stays open.
  bool CloseIfDead();

  UsbData_t Identity() const;
  bool IsActive() const { return Active.load(); }
  bool IsDeviceOpen() const { return DeviceOpen.load(); }
  void SetSettings(const CanUsbSettings &s);
  CanUsbSettings Settings() const;

  std::atomic<int> ReplyTimeout{1000}; // ms, the wait for -1
  DxUsbTiming Timing;                  // the driver's ConnectTiming(); may be changed before Connect

private:
  int Open();
  void Close();
  int Exchange(const uint8_t *frame, size_t count, int waitMs, uint8_t *reply);
  int WriteDevice(const uint8_t *data, size_t count);
  void StartReader();
  void StopReader();
  void ReaderMain();
  void Sleep(int ms);

  static int HookSendByte(void *ctx, uint8_t b);
  static int HookWrite(void *ctx, const uint8_t *data, uint32_t count);
  static void HookStartTimer(void *ctx, uint16_t ms);
  static void HookStopTimer(void *ctx);
  static void HookReply(void *ctx, const uint8_t *frame);
  static void HookNotify(void *ctx, const uint8_t *frame);
  void DeliverRx(const uint8_t *record);

  const std::shared_ptr<D2xxDriver> Driver;
  const std::shared_ptr<DxClock> TimeSource;
  mutable std::recursive_mutex OpMutex;
  mutable std::mutex IdentityMutex;
  UsbData_t Ident;       // guarded by IdentityMutex
  CanUsbSettings Set{};  // guarded by IdentityMutex
  std::string Serial;    // guarded by OpMutex
  uint8_t BaudIndex = 4; // guarded by OpMutex
  std::atomic<bool> Active{false};
  std::atomic<bool> DeviceOpen{false};

  mutable std::shared_mutex DeviceMutex;
  std::unique_ptr<D2xxDevice> Device; // guarded by DeviceMutex
  std::mutex WriteMutex;

  vexo::Event RxEvent;
  vexo::Event ReplyEvent;
  std::mutex ReplyMutex;
  uint8_t ReplySlot[Qzp5FrameBufSize]; // guarded by ReplyMutex
  bool ReplyPresent = false;           // guarded by ReplyMutex
  uint8_t AbandonedCommand = 0;        // command of a request whose reply did not come; guarded by OpMutex

  std::mutex RxCbMutex;
  CanRxFn RxFn = nullptr; // guarded by RxCbMutex
  void *RxCtx = nullptr;  // guarded by RxCbMutex

  // Owned by the reader thread.
  DxComQzp5 Link;
  std::vector<uint8_t> ReadBuffer;
  bool TimerArmed = false;
  DxClock::TimePoint TimerDeadline;

  std::atomic<bool> LinkResetRequested{false};
  std::atomic<bool> StopFlag{false};
  std::thread Reader;
};

// Baud code (0 = 1 MBit/s ... 8 = 10 kBit/s) of a settings bit-rate index; 4 (125 kBit/s) for an
// index outside 0..8.
int BaudCodeOfIndex(int index);
