#pragma once
// The library-wide state of libtervo32 (one adapter per process) and the operations behind both
// exported families: controller programming, interrupt thread, time stamps.
//
// Threads and locks (always taken in this order, never the other way round):
// - IntCs (recursive): held by the interrupt thread while it services one wake-up (handlers run
//   inside it); applications take it through can_enterIntCriticalSection; the local-interrupt
//   operations take it themselves.
// - Card.RegLock (recursive): every register access and the object table (Objects).
// - the driver layer's own locks (Wd_driver.h).
// Handler slots are atomics (set on any thread, read on the interrupt thread). ThreadMutex guards
// the interrupt thread's run state (Suspended, ThreadActive, StopRequested) and is never held while
// servicing; StopRequested is also read without it between the handler calls of one service.
// - Stopping waits at most StopWait for the thread (a handler that blocks, or a caller that holds
//   IntCs while closing, keeps it from ending). A thread still running then is detached and left
//   to end on its own: it checks StopRequested after taking IntCs and after every handler call and
//   leaves without touching the card, and Open refuses with ThreadStillRunning until it has ended.
//   The library object itself is never destroyed, so such a thread never sees freed state.
// Open flags, language, ECP bases and the other settings are changed by the caller's thread, as
// the calling order of the library says (before open, or between open and close).
// - The context handler of kernel messages (KpCtxHandler, KpCtx) is guarded by IntCs, under which
//   the interrupt thread calls it.
// - Time stamps: TsFreq and RefineDue are atomics; CalibrationMutex guards the refinement's anchor.
// - TimeSource, the clock of the library's waits (transfer end, can_delay; the card's reset pause
//   has the card's own), never changes.

#include "base/Clock.h"
#include "tervo32/Tervo32_card.h"
#include "tervo32/Wd_driver.h"
#include "tervo32/tervo32.h"
#include "tervo32/tervo32_port.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>

namespace tervo32 {

struct TFamily {
  bool Open = false;
  unsigned EcpBase = 0;
  std::string Strings[3]; // the last strings returned by the three string functions
};

struct TObject {
  uint32_t Id = 0;
  bool Extended = false;
  bool Transmit = false;
  int Dlc = 0;
  bool Valid = false;
  bool MsgLostCheck = false;
  uint32_t MsgLostCounter = 0;
  bool RxInt = false;
  bool TxInt = false;
};

template <typename Fn> struct THandlerPair {
  std::atomic<Fn> C{nullptr};
  std::atomic<Fn> Std{nullptr};
  Fn Get() const {
    Fn c = C.load();
    return c ? c : Std.load();
  }
};

enum { StatInt = 0, StatErr, StatRx, StatTx, StatObj, StatEmpty, StatCount };

class DxTervoLib {
public:
  DxTervoLib() : Card(Wd) {}
  ~DxTervoLib();

  int Open(TFamily &f, int port, int irq, int mode, int baud);
  void Close(TFamily &f);
  bool AnyOpen() const { return CanFam.Open || VbFam.Open; }

  // Controller.
  int InitChip(int baud);
  void SetTiming(uint8_t bt0, uint8_t bt1);
  int SetBaudRate(int index);
  int Config(int obj, uint32_t id, int extended, int dlc, int direction, int rxInt, int txInt);
  void ClearObj(int obj);
  void WriteArbitration(int obj, uint32_t id, bool extended);
  uint32_t ReadId(int obj);
  int GetData(int obj, uint8_t *data);
  int PutData(int obj, const uint8_t *data);
  int WaitForTransferEnd(int obj);
  void SetCtrl(int obj, int which, uint8_t value) { Card.RegWrite(ObjReg(obj) + which, value); }
  uint8_t GetCtrl(int obj, int which) { return Card.RegRead(ObjReg(obj) + which); }
  void ControlBits(uint8_t bits, bool set);
  void MarkHandled(int obj);
  static uint8_t ObjReg(int obj) { return static_cast<uint8_t>(0x10 + 16 * obj); }
  static int StatusErrorCode(int status);

  // Interrupts. StopInt returns 0, or ThreadStillRunning when the thread did not end in StopWait.
  int StartInt();
  int StopInt();
  bool Stopping() const { return StopRequested.load(); }
  static constexpr int ThreadStillRunning = -49;
  static constexpr std::chrono::milliseconds StopWait{500};
  // run 1 resumes, 0 suspends, -1 only asks; returns whether the thread was running.
  int HwInt(int run);
  void ThreadLoop();
  void UserService();
  void KernelService();
  void Count(int which);

  // Time stamps. InitTimeStampCounter measures over ms milliseconds (the caller's calibration).
  // StartTimeStampCounter, at open when nobody measured yet, takes a short measurement that the
  // first use after RefineAfter refines over the whole span since then (RefineTimeStampCounter),
  // so opening does not wait for a long one.
  static uint64_t ReadTsc();
  double InitTimeStampCounter(int ms);
  void StartTimeStampCounter();
  void RefineTimeStampCounter();
  static constexpr std::chrono::milliseconds QuickCalibration{2};
  static constexpr std::chrono::milliseconds RefineAfter{500};

  const std::shared_ptr<DxClock> TimeSource = DxRealClock();

  DxWinDriver Wd;
  DxCard Card;
  TFamily CanFam;
  TFamily VbFam;
  std::atomic<int> Language{0};
  std::atomic<bool> KernelPlugin{false};
  int StackSize = 65536;
  TObject Objects[15];
  int BusOffState = 0;

  std::recursive_mutex IntCs;
  std::recursive_mutex AppCs[4];

  THandlerPair<can_errorIntHandle_t> ErrorHandler;
  THandlerPair<can_statusIntHandle_t> StatusHandler;
  THandlerPair<can_rxIntHandle_t> RxHandler;
  THandlerPair<can_txIntHandle_t> TxHandler;
  THandlerPair<can_objIntHandle_t> ObjHandler;
  THandlerPair<can_kpMsgIntHandle_t> KpMsgHandler;
  tervo32_kp_msg_handler_t KpCtxHandler = nullptr; // guarded by IntCs
  void *KpCtx = nullptr;                           // guarded by IntCs

  std::atomic<int> LastError{0};
  std::atomic<uint32_t> ErrorCounter{0};
  std::atomic<bool> StatsOn{false};
  std::atomic<uint32_t> Stats[StatCount];
  // The object whose interrupt is being dispatched (-1: none) and whether a handler handled it;
  // used only on the interrupt thread and by calls its handlers make.
  int DispatchObj = -1;
  bool DispatchHandled = false;
  uint8_t RxBuffer[8] = {};

  std::atomic<double> TsFreq{0.0};
  std::atomic<bool> RefineDue{false};
  std::atomic<std::chrono::steady_clock::rep> RefineAt{0}; // steady_clock ticks, when RefineDue
  std::mutex CalibrationMutex;
  uint64_t AnchorTsc = 0;                             // guarded by CalibrationMutex
  std::chrono::steady_clock::time_point AnchorTime{}; // guarded by CalibrationMutex

  std::mutex ThreadMutex;
  std::condition_variable ThreadCond;
  pthread_t Thread{};
  bool ThreadStarted = false;
  bool ThreadActive = false;
  bool Suspended = false;
  std::atomic<bool> StopRequested{false};
};

DxTervoLib &Lib();

} // namespace tervo32
