#pragma once
// A CAN interface that sits directly on the virtual bus: the monitor's second interface slot in
// tests (where the parallel-port interface goes in the program) and the link for SDO tests that do
// not need an adapter in between. Behaves like the parallel-port interface: every received frame,
// the answers of exchanges included, goes to the receive handler.
//
// Locking: `Mutex` guards the waiting exchange (expected id, answer) and the handler fields;
// `HandlerMutex` guards the receive handler and is held while it runs; `OpLock` serialises the operations
// (one exchange at a time, like a real interface).

#include "can/Can_interface.h"
#include "sim/Sim_virtual_bus.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class TestBusCanInterface : public DCanInterface {
public:
  // A missing answer gives timeoutCode (-10 like the parallel port, -583 like CAN-USB).
  TestBusCanInterface(DxVirtualBus &bus, int baudCode, int timeoutCode = -10, int defaultWaitMs = 200);
  ~TestBusCanInterface() override;

  int Open(bool reopen) override;
  void Close() override;
  bool IsOpen() const override { return Opened.load(); }
  bool IsEnabled() const override { return Enabled.load(); }
  void SetRxHandler(CanRxHandler handler, void *context) override;
  int SetBaudCode(int code) override;
  int CanTx(const ICanRxObj_t &frame) override;
  int CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override;
  int GetError() override { return ErrorState.load(); }
  int ClearError() override {
    ErrorState.store(0);
    return 0;
  }
  std::string ErrorText(int code) const override { return code == 0 ? "no error" : "bus error"; }
  std::string ModeText() const override { return "BUS"; }
  std::string ConfigLine() const override { return "Active-interface=test bus"; }

  // Test controls.
  void SetOpenResult(int code) { OpenResult.store(code); }
  // Switched off as by the settings: Open succeeds and opens nothing.
  void SetEnabled(bool on) { Enabled.store(on); }
  void SetErrorState(int code) { ErrorState.store(code); }
  int OpenCount() const { return Opens.load(); }
  DxBusPort &Port() { return BusPort; }

private:
  void OnFrame(const ICanRxObj_t &msg);

  DxBusPort BusPort;
  const int TimeoutCode;
  const int DefaultWaitMs;
  std::atomic<bool> Opened{false};
  std::atomic<bool> Enabled{true};
  std::atomic<int> OpenResult{0};
  std::atomic<int> ErrorState{0};
  std::atomic<int> Opens{0};

  std::mutex OpLock;
  std::mutex Mutex;
  std::condition_variable AnswerCond;
  std::mutex HandlerMutex;        // held while the handler runs, so removing it waits for that
  CanRxHandler Handler = nullptr; // guarded by HandlerMutex
  void *HandlerContext = nullptr; // guarded by HandlerMutex
  bool Waiting = false;           // guarded by Mutex
  uint32_t WaitId = 0;            // guarded by Mutex
  bool Answered = false;          // guarded by Mutex
  ICanRxObj_t Answer{};           // guarded by Mutex
};
