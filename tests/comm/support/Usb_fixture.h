#pragma once
// Shared fixtures of the CAN-USB tests: a bench with one bus, simulated adapters and a CANopen
// node, connection timings shortened for tests, and the fake D2xx driver for replies that a
// well-behaved adapter never sends (wrong echoes, cut-off frames).

#include "comm/D2xx.h"
#include "comm/Dmo_com_can_usb.h"
#include "comm/support/Fake_d2xx.h"
#include "comm/support/Usb_timing.h"
#include "sim/Sim_canopen_node.h"
#include "sim/Sim_usb_adapter.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// An SDO upload request (subindex 0) of that object, sent with COB-ID requestId.
ICanRxObj_t SdoUploadRequest(uint32_t requestId, uint16_t index);

// Collects frames handed to OnCanRx; waits for a count without sleeping.
struct RxCollector {
  std::mutex Mutex;
  std::condition_variable Cond;
  std::vector<ICanRxObj_t> Frames;
  static void Fn(void *ctx, const ICanRxObj_t *m);
  bool WaitFor(size_t count, int ms = 2000);
  std::vector<ICanRxObj_t> Take();
};
