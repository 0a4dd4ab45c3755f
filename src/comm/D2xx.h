#pragma once
// The D2xx layer: the USB serial converter driver calls the CAN-USB connection and manager use,
// one method per call, each returning 0 on success (D2xxOk) and a non-zero status otherwise.
//
// Drivers: "tty" (Linux ftdi_sio devices and configured device paths, D2xx_tty.h) and "sim" (the
// simulated adapters of the bench, src/sim); D2xxDriverFor picks one from the settings. A driver
// object is shared by the manager and every open device; its methods are thread-safe, and several
// devices may be opened and connected at the same time from different threads. A D2xxDevice is one open
// handle: destroying it closes the handle. Its calls may come from the caller's thread (write, purge, status)
// and the connection's reader thread (queued count, read) at the same time.

#include "base/Event.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int D2xxOk = 0;
constexpr int D2xxInvalidHandle = 1;
constexpr int D2xxDeviceNotFound = 2;
constexpr int D2xxDeviceNotOpened = 3;
constexpr int D2xxIoError = 4;
constexpr int D2xxInvalidParameter = 6;
constexpr int D2xxOtherError = 18;

constexpr uint32_t D2xxEventRxChar = 1;
constexpr uint32_t D2xxPurgeRx = 1;
constexpr uint32_t D2xxPurgeTx = 2;

// Vendor 0x0403, product 0xECD9: the CAN-USB adapter.
constexpr uint32_t D2xxAdapterDeviceId = 0x0403ECD9u;

// One node of the device list (100 bytes, the layout the manager reads).
#pragma pack(push, 1)
struct D2xxNode_t {
  uint32_t Flags;
  uint32_t Type;
  uint32_t Id; // vendor << 16 | product
  uint32_t LocId;
  char SerialNumber[16];
  char Description[64];
  uint32_t Reserved; // the driver's handle slot; unused here
};
#pragma pack(pop)
static_assert(sizeof(D2xxNode_t) == 100);
static_assert(offsetof(D2xxNode_t, Id) == 8);
static_assert(offsetof(D2xxNode_t, LocId) == 12);
static_assert(offsetof(D2xxNode_t, SerialNumber) == 16);
static_assert(offsetof(D2xxNode_t, Description) == 32);

// The list node of one adapter: its id, location, serial number and description, each text cut
// to leave its terminating zero, everything else zero.
D2xxNode_t D2xxAdapterNode(uint32_t locId, const std::string &serial, const std::string &description);

// The pauses of an adapter's connection sequence, in ms. They are what the adapter's firmware needs,
// so the driver reports them (D2xxDriver::ConnectTiming): real adapters need them as they stand,
// simulated ones none.
struct DxUsbTiming {
  int WakeupMs = 200;      // after the link wake-up bytes, before discarding what came back
  int AfterConnectMs = 20; // between starting the reader and setting the baud rate
  int ReconnectMs = 100;   // before re-sending the baud rate after an open
  int BaudSettleMs = 50;   // after the three baud-rate writes
  int StopCanMs = 200;     // after stopping the CAN controller in Disconnect
  int ReplyGraceMs = 5;    // extra wait for a reply after the wait time
};

// No settling pauses (devices that answer at once); the reply grace stays.
inline DxUsbTiming DxUsbTimingNoPauses() {
  DxUsbTiming timing;
  timing.WakeupMs = 0;
  timing.AfterConnectMs = 0;
  timing.ReconnectMs = 0;
  timing.BaudSettleMs = 0;
  timing.StopCanMs = 0;
  return timing;
}

class D2xxDevice {
public:
  virtual ~D2xxDevice() = default; // closes the handle
  // Device information: type, id, serial number (at most 15 chars), description (at most 63).
  virtual int GetDeviceInfo(uint32_t &type, uint32_t &id, std::string &serial, std::string &description) = 0;
  // Special characters of the converter; called once after open with all zero.
  virtual int SetChars(uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar, uint8_t errorEnable) = 0;
  // Latency timer in ms: how long the converter holds back a short packet.
  virtual int SetLatencyTimer(uint8_t ms) = 0;
  // The event is set whenever received data is queued (mask D2xxEventRxChar). nullptr unregisters.
  virtual int SetEventNotification(uint32_t mask, vexo::Event *event) = 0;
  virtual int Write(const uint8_t *data, uint32_t count, uint32_t &written) = 0;
  virtual int Purge(uint32_t mask) = 0;
  virtual int GetQueueStatus(uint32_t &count) = 0;
  virtual int Read(uint8_t *buffer, uint32_t count, uint32_t &read) = 0;
  // Succeeds while the device is still attached and usable.
  virtual int GetStatus() = 0;
};

class D2xxDriver {
public:
  virtual ~D2xxDriver() = default;
  virtual int CreateDeviceInfoList(uint32_t &count) = 0;
  // Fills up to `count` nodes of the list built by CreateDeviceInfoList; `count` = nodes filled.
  virtual int GetDeviceInfoList(D2xxNode_t *list, uint32_t &count) = 0;
  // The driver's version value.
  virtual int GetDriverValue(uint32_t &value) = 0;
  // Opens the device with that serial number (empty: the first adapter found).
  virtual int OpenBySerialNumber(const std::string &serial, std::unique_ptr<D2xxDevice> &device) = 0;
  // The pauses the driver's adapters need while connecting (default: those of the real firmware).
  virtual DxUsbTiming ConnectTiming() const { return DxUsbTiming{}; }
};

class DAppPar;
// The driver the settings select for start-up: `simDriver` (the bench's adapters; nullptr when no
// bench could be built) in simulation mode or with "Driver=sim", else the tty driver with the
// configured extra device paths.
std::shared_ptr<D2xxDriver> D2xxDriverFor(const DAppPar &par, std::shared_ptr<D2xxDriver> simDriver);

// Splits a ";"-separated list, dropping empty items and surrounding blanks.
std::vector<std::string> D2xxSplitPaths(const std::string &list);
