#pragma once
// Test fixtures for the SDO client:
// - TestSdoHost: the client's host over one CAN interface (what the monitor does with the interface
//   in use), for protocol tests that need no object list.
// - ScriptedSdoDevice: a device on the virtual bus that records every request on its request
//   COB-ID and answers each with the next scripted frame (or stays silent), to produce the answers
//   a correct server never sends (wrong toggle, wrong index, unexpected commands).
// - DestroyDuringUpload: the engine destroyed while a script thread's transfer is under way.
//
// Locking: ScriptedSdoDevice's `Mutex` guards the script and the recorded requests; the bus thread
// answers, the test thread reads Requests() after the transfer returned.

#include "can/Can_interface.h"
#include "can/Can_monitor.h"
#include "can/Sdo_client.h"
#include "sim/Sim_virtual_bus.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TestSdoHost : public DSdoHost {
public:
  explicit TestSdoHost(DCanInterface &iface, int expSizeMode = 1) : Iface(iface), Mode(expSizeMode) {}
  int SdoTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override {
    return Iface.CanTxRx(request, answer, waitMs);
  }
  int SdoTx(const ICanRxObj_t &frame) override { return Iface.CanTx(frame); }
  std::recursive_mutex &SdoLock() override { return Lock; }
  int SdoExpSizeMode() const override { return Mode; }
  uint32_t LastAbortCode() const override { return Abort.load(); }
  void SetLastAbortCode(uint32_t code) override { Abort.store(code); }
  void SetMode(int m) { Mode = m; }

private:
  DCanInterface &Iface;
  int Mode;
  std::recursive_mutex Lock;
  std::atomic<uint32_t> Abort{0};
};

using SdoBytes = std::array<uint8_t, 8>;

// The given bytes of an SDO frame, the rest zero.
SdoBytes B(std::initializer_list<uint8_t> bytes);

// The abort code an abort frame carries in bytes 4..7, least significant first.
uint32_t AbortCodeIn(const SdoBytes &frame);

class ScriptedSdoDevice {
public:
  ScriptedSdoDevice(DxVirtualBus &bus, int baudCode, uint32_t requestId, uint32_t answerId);
  ~ScriptedSdoDevice();
  // The answer to the next request; std::nullopt = stay silent. With delayMs the answer is sent
  // that much later on the bus's clock, from a thread of its own (a late answer): with a manual
  // clock the test steps it there.
  void Then(std::optional<SdoBytes> answer, int delayMs = 0);
  std::vector<SdoBytes> Requests();
  // Waits (at most 5 s of real time) until the device has seen that many requests.
  bool WaitForRequests(size_t count);

private:
  void OnFrame(const ICanRxObj_t &msg);
  const uint32_t RequestId;
  const uint32_t AnswerId;
  std::mutex Mutex;
  std::condition_variable SeenCond; // a request was recorded
  struct Step {
    std::optional<SdoBytes> Answer;
    int DelayMs = 0;
  };
  void Send(const SdoBytes &answer);
  std::deque<Step> Script;       // guarded by Mutex
  std::vector<SdoBytes> Seen;    // guarded by Mutex
  std::vector<std::thread> Late; // guarded by Mutex; joined by the destructor
  DxBusPort BusPort;             // last: its callback uses the members above
};

struct UploadAtDestruction {
  bool FinishedFirst; // the upload had ended by the time the engine's destruction returned
  int Result;
};

// Starts an upload on a thread of its own, as a script does, to a device that is expected never to
// answer, and destroys the engine while the upload waits.
UploadAtDestruction DestroyDuringUpload(std::unique_ptr<DCanMonitor> &monitor, uint32_t answerId,
                                        uint32_t requestId);
