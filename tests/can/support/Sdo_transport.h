#pragma once
// The ways the SDO client's frames reach the virtual bus, so that one table of cases runs over
// each of them:
// - Direct: a test interface on the bus (Bus_can_interface.h).
// - CanUsb: the CAN-USB manager's interface 0, a simulated adapter, the link protocol and the
//   connection's reader thread (the program's path with the simulated bench).
// Another path (the parallel port) adds a transport here, not a copy of the tables.
//
// The bus's clock decides how a transfer whose answer never comes ends: on a manual clock both paths
// step time (the test interface, the adapter and the host wait on it); on the real clock they wait.

#include "base/Clock.h"
#include "can/Can_interface.h"
#include "sim/Sim_virtual_bus.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

enum class SdoPath { Direct, CanUsb };

std::string SdoPathName(SdoPath path);

class SdoTransport {
public:
  virtual ~SdoTransport() = default;
  // Opened on creation.
  virtual DCanInterface &Interface() = 0;
  // The result of a transfer whose answer never comes, and of one on a closed interface.
  virtual int NoAnswerCode() const = 0;
  virtual int ClosedCode() const = 0;
  // Runs a transfer that ends because its answer does not come, each wait being `waitMs`.
  virtual int TimingOut(int waitMs, const std::function<int()> &transfer) {
    (void)waitMs;
    return transfer();
  }
};

std::unique_ptr<SdoTransport> MakeSdoTransport(SdoPath path, DxVirtualBus &bus, int baudCode);

// Runs `call` on its own thread and steps the clock by `step` whenever a wait of at most that
// long is pending, until the call returns: timeouts pass without being waited out.
template <class Fn> auto Stepped(DxManualClock &clock, std::chrono::milliseconds step, Fn call) {
  auto result = std::async(std::launch::async, std::move(call));
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    if (clock.WaitForDeadline(step, std::chrono::milliseconds(50))) clock.Advance(step);
  return result.get();
}
