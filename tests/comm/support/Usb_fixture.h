#pragma once
// Shared fixtures of the CAN-USB tests: a bench with one bus, simulated adapters and a CANopen
// node, connection timings shortened for tests, and a scripted D2xx device for replies that a
// well-behaved adapter never sends (wrong echoes, cut-off frames).

#include "comm/D2xx.h"
#include "comm/Dmo_com_can_usb.h"
#include "comm/support/Usb_timing.h"
#include "sim/Sim_canopen_node.h"
#include "sim/Sim_usb_adapter.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// An SDO upload request (subindex 0) of that object, sent with COB-ID RequestId.
ICanRxObj_t SdoUploadRequest(uint32_t RequestId, uint16_t Index);

// Collects frames handed to OnCanRx; waits for a count without sleeping.
struct RxCollector {
  std::mutex Mutex;
  std::condition_variable Cond;
  std::vector<ICanRxObj_t> Frames;
  static void Fn(void *ctx, const ICanRxObj_t *m);
  bool WaitFor(size_t count, int ms = 2000);
  std::vector<ICanRxObj_t> Take();
};

// A D2xx driver with one device whose answers a test function produces: for every block the host
// writes, Respond(bytes) returns the bytes the device sends back.
class ScriptedDriver : public D2xxDriver {
public:
  std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> Respond;
  std::mutex Mutex;
  std::condition_variable Cond;
  std::vector<uint8_t> Written; // everything the host wrote, guarded by Mutex
  bool FailOpen = false;

  int CreateDeviceInfoList(uint32_t &count) override;
  int GetDeviceInfoList(D2xxNode_t *list, uint32_t &count) override;
  int GetDriverValue(uint32_t &value) override;
  int OpenBySerialNumber(const std::string &serial, std::unique_ptr<D2xxDevice> &device) override;
  // Pushes bytes to the host as if the device sent them.
  void Inject(const std::vector<uint8_t> &bytes);
  // Waits until the host has written a byte sequence ending with `tail`.
  bool WaitWrittenTail(const std::vector<uint8_t> &tail, int ms = 3000);

  std::deque<uint8_t> ToHost;     // guarded by Mutex
  vexo::Event *RxEvent = nullptr; // guarded by Mutex
};
