#pragma once
// TDmoInterfCanPp: the program's side of the Quarnet50 parallel-port adapter, through libtervo32 in
// kernel plug-in mode. Object 14 receives every standard frame (its kernel messages become
// ICanRxObj_t records for the receive handler), object 11 transmits frames and remote requests,
// objects 13 and 12 carry request and answer of an exchange (SDO).
//
// Usage:
//   TDmoInterfCanPp pp(appPar);      // the library's port backend is chosen before (DAppStack)
//                                    // (a second argument: the clock of the polls, for tests)
//   pp.Open(false);                  // 0, or a library code; disabled in the settings: 0, not open
//   pp.SetRxHandler(fn, ctx);
//   pp.CanTxRx(request, answer, -1);
//
// Threads and locks: `Lock` serialises every operation (GUI and script thread). The kernel-message
// handler runs on the library's interrupt thread, which reaches this object through the context of
// the handler's registration (tervo32_set_kp_msg_handler, made in Open and withdrawn in Close: the
// library never calls it after the withdrawal returns); it and the calls of the receive handler
// from an exchange take `HandlerMutex`, which SetRxHandler and Close also take, so that after
// either returns the previous handler is never called again. Order: Lock, the library's interrupt
// lock, then HandlerMutex. Error state fields are atomics (written by the interrupt thread, read
// and cleared by callers). The polls for a transfer's end and an answer wait on `TimeSource`.
// The library drives one adapter per process: one instance may be open at a time.

#include "base/App_par.h"
#include "base/Clock.h"
#include "can/Can_interface.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class TDmoInterfCanPp : public DCanInterface {
public:
  explicit TDmoInterfCanPp(const DAppPar &par, std::shared_ptr<DxClock> clock = DxRealClock());
  ~TDmoInterfCanPp() override; // Close

  int Open(bool reopen) override;
  void Close() override;
  bool IsOpen() const override { return Opened.load(); }
  bool IsEnabled() const override { return Par.CanPp.Enabled != 0; }
  void SetRxHandler(CanRxHandler handler, void *context) override;
  int SetBaudCode(int code) override;
  int CanTx(const ICanRxObj_t &frame) override;
  int CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override;
  int GetError() override;
  int ClearError() override;
  std::string ErrorText(int code) const override;
  std::string ModeText() const override;
  std::string ConfigLine() const override;
  // The library's transfer mode while open (0 SPP, 1 EPP, 2 PS2), else -1.
  int ModeInUse() const;
  // Messages the library lost before they reached us (its plug-in's full ring dropped them), over
  // every open. Read on the monitor's tick: while an operation holds Lock (an exchange may wait
  // for its answer), the count of the last read is returned instead of waiting.
  uint64_t LostTotal() const override;

  // Names of the status texts.
  static std::string PortName(int ioAddr);
  static std::string BaudName(int index);
  static std::string ModeName(int mode);

  // The kernel-message handler (the library calls it with this object and a 36-byte message).
  static void KpMsgHandler(void *context, void *msg);

private:
  // Polls cond until it holds or waitMs have passed on TimeSource; false on time-out or stop.
  template <class Cond> bool PollFor(int waitMs, Cond cond);
  void HandleKernelMessage(const void *msg);
  void Deliver(const ICanRxObj_t &record);
  int WaitTransferEnd(int obj);
  static uint32_t TimeStampNow();

  const DAppPar &Par;
  const std::shared_ptr<DxClock> TimeSource;
  CanPpSettings Settings{};
  mutable std::recursive_mutex Lock;
  std::mutex HandlerMutex;
  CanRxHandler Handler = nullptr; // guarded by HandlerMutex
  void *HandlerContext = nullptr; // guarded by HandlerMutex
  std::atomic<bool> Opened{false};
  std::atomic<int> ErrorState{0};                // from status messages; 0 none
  mutable std::atomic<uint64_t> LostThisOpen{0}; // the library's count since the open
  std::atomic<uint64_t> LostBefore{0};           // the counts of earlier opens
};
