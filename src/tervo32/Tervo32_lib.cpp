#include "tervo32/Tervo32_lib.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace tervo32 {

namespace {

// Set on the library's interrupt thread: only its handlers can mark the dispatched object handled.
thread_local bool OnInterruptThread = false;

struct TTiming {
  uint8_t Brp, Sjw, Tseg1, Tseg2, Spl;
};

constexpr TTiming TimingTable[9] = {
    {39, 2, 14, 3, 1}, {19, 2, 14, 3, 1}, {7, 2, 15, 2, 1}, {4, 1, 11, 2, 1}, {3, 1, 11, 2, 1},
    {1, 1, 11, 2, 0},  {0, 1, 12, 1, 0},  {0, 0, 6, 1, 0},  {0, 0, 4, 1, 0},
};

// How long a transmission may stay requested before the wait gives up: far beyond a frame at
// 10 kBit/s including retries, short enough that a bus nobody acknowledges does not hang callers.
constexpr auto TransferEndWait = std::chrono::milliseconds(1000);

} // namespace

DxTervoLib &Lib() {
  // Never destroyed: an interrupt thread that close had to leave running may still wake up and use
  // it. The library is closed at exit instead.
  static DxTervoLib *const lib = new DxTervoLib;
  static const struct TCloseAtExit {
    ~TCloseAtExit() {
      lib->Close(lib->CanFam);
      lib->Close(lib->VbFam);
    }
  } closeAtExit;
  return *lib;
}

DxTervoLib::~DxTervoLib() {
  Close(CanFam);
  Close(VbFam);
}

// ---- time stamps ----

uint64_t DxTervoLib::ReadTsc() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_lfence();
  return __rdtsc();
#else
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

namespace {

using CalClock = std::chrono::steady_clock;

// A reading of the counter and the clock taken together: the clock is read on both sides of the
// counter, and a pair the thread was interrupted in between is taken again.
struct TTsReading {
  uint64_t Tsc;
  CalClock::time_point Time;
};
TTsReading ReadBoth() {
  TTsReading best{};
  auto bestWidth = CalClock::duration::max();
  for (int attempt = 0; attempt < 5; ++attempt) {
    const auto before = CalClock::now();
    const uint64_t tsc = DxTervoLib::ReadTsc();
    const auto after = CalClock::now();
    if (after - before < bestWidth) {
      bestWidth = after - before;
      best = {tsc, before + (after - before) / 2};
    }
    if (bestWidth < std::chrono::microseconds(2)) break;
  }
  return best;
}

double Frequency(const TTsReading &from, const TTsReading &to) {
  const double us = std::chrono::duration<double, std::micro>(to.Time - from.Time).count();
  return us > 0 ? static_cast<double>(to.Tsc - from.Tsc) / us : 0.0;
}

// True when ReadTsc counts nanoseconds of the monotonic clock itself: nothing to measure.
constexpr bool CounterIsMonotonicClock() {
#if defined(__x86_64__) || defined(__i386__)
  return false;
#else
  return true;
#endif
}

} // namespace

double DxTervoLib::InitTimeStampCounter(int ms) {
  if (ms <= 0) ms = 1;
  // Start on a clock edge so that the measured span is the whole span.
  auto start = CalClock::now();
  while (CalClock::now() == start) {
  }
  start = CalClock::now();
  uint64_t t0 = ReadTsc();
  auto end = start + std::chrono::milliseconds(ms);
  while (CalClock::now() < end) {
  }
  uint64_t t1 = ReadTsc();
  double us = std::chrono::duration<double, std::micro>(CalClock::now() - start).count();
  double freq = us > 0 ? static_cast<double>(t1 - t0) / us : 0.0;
  // The caller's measurement stands: a refinement still due from an open is dropped.
  std::lock_guard<std::mutex> lock(CalibrationMutex);
  RefineDue = false;
  TsFreq = freq;
  return freq;
}

void DxTervoLib::StartTimeStampCounter() {
  if (CounterIsMonotonicClock()) {
    TsFreq = 1000.0; // ticks per microsecond: the counter is the clock's nanoseconds
    return;
  }
  const TTsReading first = ReadBoth();
  TTsReading last = first;
  while (last.Time - first.Time < QuickCalibration)
    last = ReadBoth();
  std::lock_guard<std::mutex> lock(CalibrationMutex);
  AnchorTsc = first.Tsc;
  AnchorTime = first.Time;
  RefineAt = (first.Time + RefineAfter).time_since_epoch().count();
  TsFreq = Frequency(first, last);
  RefineDue = true;
}

void DxTervoLib::RefineTimeStampCounter() {
  if (!RefineDue.load() || CalClock::now().time_since_epoch().count() < RefineAt.load()) return;
  const TTsReading now = ReadBoth();
  std::lock_guard<std::mutex> lock(CalibrationMutex);
  if (!RefineDue.load()) return;
  const double freq = Frequency(TTsReading{AnchorTsc, AnchorTime}, now);
  if (freq > 0) TsFreq = freq;
  RefineDue = false;
}

// ---- open and close ----

int DxTervoLib::Open(TFamily &f, int port, int irq, int mode, int baud) {
  if (f.Open) return -45;
  // Both families drive the one adapter: a second open through the other family would set the
  // port up again underneath the first.
  if (AnyOpen()) return -45;
  {
    // An interrupt thread an earlier close left running must end before another one starts.
    std::lock_guard<std::mutex> lock(ThreadMutex);
    if (ThreadActive) return ThreadStillRunning;
  }
  if (port < 0 || port > 0xFFFF || mode < 0 || mode > 3) return -33;
  int rc = Wd.Open();
  if (rc != 0) return rc;
  if (Wd.Version() <= 602) {
    Wd.Close();
    return -40;
  }
  // The port and card first: without them opening costs nothing more (no plug-in, no calibration).
  rc = Card.Open(port, irq, mode, f.EcpBase);
  if (rc != 0) {
    Wd.Close();
    return rc;
  }
  if (KernelPlugin.load()) {
    rc = Wd.PluginOpen(KP_TERVODRV6_NAME);
    if (rc == 0) {
      TKpVersion version{};
      int32_t result = 0;
      Wd.PluginCall(KpMsgVersion, &version, &result);
      if (version.Version != KP_TERVODRV6_VERSION) rc = -48;
    }
    if (rc == 0) Card.UsePluginAccess();
  }
  if (rc == 0 && TsFreq.load() == 0.0) StartTimeStampCounter();
  if (rc == 0) rc = InitChip(baud);
  if (rc == 0 && Card.Irq != -1) rc = StartInt();
  if (rc != 0) {
    StopInt();
    if (Card.PortSetUp) {
      ControlBits(0x01, true);
      Card.Release();
    }
    Wd.Close();
    return rc;
  }
  f.Open = true;
  return 0;
}

void DxTervoLib::Close(TFamily &f) {
  if (!f.Open) return;
  f.Open = false;
  StopInt(); // reports a thread it had to leave running
  ControlBits(0x01, true);
  Card.Release();
  Wd.Close();
}

// ---- controller ----

int DxTervoLib::StatusErrorCode(int status) {
  static const int codes[8] = {0, -17, -18, -19, -20, -21, -22, 0};
  return codes[status & 7];
}

void DxTervoLib::ControlBits(uint8_t bits, bool set) {
  std::lock_guard<std::recursive_mutex> lock(Card.RegLock);
  uint8_t c = Card.RegRead(0x00);
  Card.RegWrite(0x00, set ? static_cast<uint8_t>(c | bits) : static_cast<uint8_t>(c & ~bits));
}

void DxTervoLib::SetTiming(uint8_t bt0, uint8_t bt1) {
  std::lock_guard<std::recursive_mutex> lock(Card.RegLock);
  uint8_t c = Card.RegRead(0x00);
  Card.RegWrite(0x00, static_cast<uint8_t>(c | 0x41));
  Card.RegWrite(0x3F, bt0);
  Card.RegWrite(0x4F, bt1);
  Card.RegWrite(0x00, static_cast<uint8_t>((c | 0x01) & ~0x40));
  Card.RegWrite(0x00, static_cast<uint8_t>(c & ~0x40));
}

int DxTervoLib::SetBaudRate(int index) {
  if (index < 0 || index > 8) return 0;
  const TTiming &t = TimingTable[index];
  SetTiming(static_cast<uint8_t>(t.Sjw << 6 | t.Brp),
            static_cast<uint8_t>(t.Spl << 7 | t.Tseg2 << 4 | t.Tseg1));
  return 0;
}

int DxTervoLib::InitChip(int baud) {
  std::lock_guard<std::recursive_mutex> lock(Card.RegLock);
  LastError = 0;
  ErrorCounter = 0;
  std::memset(RxBuffer, 0, sizeof RxBuffer);
  StatsOn = true;
  Card.AdapterReset();
  if (Card.RegRead(0x00) != 0x01 || Card.RegRead(0x02) != 0x61) return -38;
  Card.RegWrite(0x00, 0x01);
  Card.RegWrite(0x00, 0x41);
  Card.RegWrite(0x02, 0x41);
  Card.RegWrite(0x1F, 0x20);
  Card.RegWrite(0x2F, 0x4A);
  Card.RegWrite(0x9F, 0xFF);
  Card.RegWrite(0xAF, 0xFF);
  Card.RegWrite(0xDF, 0xFF);
  Card.RegWrite(0xEF, 0xFF);
  ControlBits(0x0E, false);
  for (int obj = 0; obj < 15; ++obj) {
    Objects[obj] = TObject{};
    ClearObj(obj);
  }
  const uint8_t masks[] = {0xFF, 0xE0, 0xFF, 0xFF, 0xFF, 0xF8, 0xFF, 0xFF, 0xFF, 0xF8};
  Card.RegWriteBlock(0x06, masks, sizeof masks);
  if (baud >= 0 && baud <= 8) {
    const TTiming &t = TimingTable[baud];
    Card.RegWrite(0x3F, static_cast<uint8_t>(t.Sjw << 6 | t.Brp));
    Card.RegWrite(0x4F, static_cast<uint8_t>(t.Spl << 7 | t.Tseg2 << 4 | t.Tseg1));
  }
  Card.RegWrite(0x01, 0x00);
  ControlBits(0x40, false);
  ControlBits(0x01, false);
  BusOffState = 0;
  return 0;
}

void DxTervoLib::ClearObj(int obj) {
  std::lock_guard<std::recursive_mutex> lock(Card.RegLock);
  Objects[obj].Valid = false;
  SetCtrl(obj, 0, 0x7F);
  SetCtrl(obj, 0, 0xD5);
  SetCtrl(obj, 1, 0x55);
  Card.RegWrite(static_cast<uint8_t>(ObjReg(obj) + 6), 0x00);
}

void DxTervoLib::WriteArbitration(int obj, uint32_t id, bool extended) {
  uint32_t v = extended ? (id & 0x1FFFFFFF) << 3 : (id & 0x7FF) << 21;
  const uint8_t arb[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  Card.RegWriteBlock(static_cast<uint8_t>(ObjReg(obj) + 2), arb, 4);
}

uint32_t DxTervoLib::ReadId(int obj) {
  uint8_t hdr[5];
  Card.RegReadBlock(static_cast<uint8_t>(ObjReg(obj) + 2), hdr, 5);
  uint32_t v = static_cast<uint32_t>(hdr[0]) << 24 | static_cast<uint32_t>(hdr[1]) << 16 |
               static_cast<uint32_t>(hdr[2]) << 8 | hdr[3];
  return (hdr[4] & 0x04) ? v >> 3 : v >> 21;
}

int DxTervoLib::Config(int obj, uint32_t id, int extended, int dlc, int direction, int rxInt, int txInt) {
  if (obj < 0 || obj > 14) return -14;
  if (obj == 14 && direction) return -13;
  dlc = std::clamp(dlc, 0, 8);
  std::lock_guard<std::recursive_mutex> lock(Card.RegLock);
  ClearObj(obj);
  TObject &o = Objects[obj];
  o = TObject{};
  o.Id = id;
  o.Extended = extended != 0;
  o.Transmit = direction != 0;
  o.Dlc = dlc;
  o.Valid = true;
  o.RxInt = rxInt != 0;
  o.TxInt = txInt != 0;
  WriteArbitration(obj, id, o.Extended);
  Card.RegWrite(static_cast<uint8_t>(ObjReg(obj) + 6),
                static_cast<uint8_t>(dlc << 4 | (o.Transmit ? 0x08 : 0) | (o.Extended ? 0x04 : 0)));
  SetCtrl(obj, 0, rxInt ? 0xFB : 0xF7);
  SetCtrl(obj, 0, txInt ? 0xEF : 0xDF);
  if (o.Transmit) SetCtrl(obj, 1, 0xFB);
  SetCtrl(obj, 0, 0xBF);
  return 0;
}

void DxTervoLib::MarkHandled(int obj) {
  if (OnInterruptThread && DispatchObj == obj) DispatchHandled = true;
}

int DxTervoLib::GetData(int obj, uint8_t *data) {
  if (obj < 0 || obj > 14 || !data) return -4;
  std::lock_guard<std::recursive_mutex> lock(Card.RegLock);
  TObject &o = Objects[obj];
  if (!o.Valid) return -4;
  uint8_t r = ObjReg(obj);
  uint8_t c1 = Card.RegRead(static_cast<uint8_t>(r + 1));
  if (o.MsgLostCheck && !o.Transmit && ((c1 >> 2) & 3) == 2) {
    ++o.MsgLostCounter;
    Card.RegWrite(static_cast<uint8_t>(r + 1), 0xF7);
  }
  if ((c1 & 3) != 2) return -1;
  auto readData = [&] {
    int dlc = std::min(Card.RegRead(static_cast<uint8_t>(r + 6)) >> 4, 8);
    Card.RegReadBlock(static_cast<uint8_t>(r + 7), data, static_cast<unsigned>(dlc));
  };
  if (obj == 14) {
    readData();
    Card.RegWrite(r, 0xFD);
    Card.RegWrite(static_cast<uint8_t>(r + 1), 0x7D);
  } else {
    // Bounded: a bus that refills the object faster than the port reads it must not hold us here.
    for (int pass = 0; pass < 16; ++pass) {
      Card.RegWrite(static_cast<uint8_t>(r + 1), 0xFD);
      readData();
      c1 = Card.RegRead(static_cast<uint8_t>(r + 1));
      if ((c1 & 3) != 2) break;
    }
    Card.RegWrite(r, 0xFD);
  }
  MarkHandled(obj);
  return 0;
}

int DxTervoLib::PutData(int obj, const uint8_t *data) {
  if (obj < 0 || obj > 14 || !data) return -4;
  std::lock_guard<std::recursive_mutex> lock(Card.RegLock);
  TObject &o = Objects[obj];
  if (!o.Valid) return -4;
  uint8_t r = ObjReg(obj);
  uint8_t c1 = Card.RegRead(static_cast<uint8_t>(r + 1));
  bool cpuUpd = ((c1 >> 2) & 3) == 2;
  bool busy = (c1 >> 6) == 2 || ((c1 >> 4) & 3) == 2;
  if (busy && !cpuUpd) return -5;
  if (cpuUpd) Card.RegWrite(static_cast<uint8_t>(r + 1), 0x7F);
  Card.RegWrite(static_cast<uint8_t>(r + 1), 0xFA);
  Card.RegWriteBlock(static_cast<uint8_t>(r + 7), data, static_cast<unsigned>(o.Dlc));
  Card.RegWrite(static_cast<uint8_t>(r + 1), 0xF7);
  return 0;
}

int DxTervoLib::WaitForTransferEnd(int obj) {
  if (obj < 0 || obj > 14) return -14;
  if (!Objects[obj].Valid) return -11;
  const auto end = TimeSource->Now() + TransferEndWait;
  for (;;) {
    if (((GetCtrl(obj, 1) >> 4) & 3) != 2) return 0;
    if (TimeSource->Now() >= end) return -19;
    TimeSource->Pause(std::chrono::milliseconds(1), end);
  }
}

// ---- interrupts ----

void DxTervoLib::Count(int which) {
  if (StatsOn) Stats[which]++;
}

namespace {

void *ThreadMain(void *arg) {
  static_cast<DxTervoLib *>(arg)->ThreadLoop();
  return nullptr;
}

} // namespace

int DxTervoLib::StartInt() {
  bool plugin = KernelPlugin.load() && Wd.PluginOpened();
  if (plugin) {
    int32_t result = 0;
    Wd.PluginCall(KpMsgThreadParam, this, &result);
  }
  if (Wd.IntEnable(plugin) != 0) return -43;
  {
    std::lock_guard<std::mutex> lock(ThreadMutex);
    StopRequested = false;
    Suspended = false;
    ThreadActive = true;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Never below what the C library needs; sanitizer builds need more than the default request.
  size_t stack = std::max<size_t>(static_cast<size_t>(std::max(StackSize, 0)), 256 * 1024);
  pthread_attr_setstacksize(&attr, stack);
  int rc = pthread_create(&Thread, &attr, &ThreadMain, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    Wd.IntDisable();
    std::lock_guard<std::mutex> lock(ThreadMutex);
    ThreadActive = false;
    return -43;
  }
  ThreadStarted = true;
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  if (pthread_setschedparam(Thread, SCHED_FIFO, &param) != 0)
    DebugLine("no real-time priority for the interrupt thread; it runs at normal priority", true);
  return 0;
}

int DxTervoLib::StopInt() {
  if (!ThreadStarted) return 0;
  Wd.IntDisable();
  std::unique_lock<std::mutex> lock(ThreadMutex);
  ThreadStarted = false;
  StopRequested = true;
  ThreadCond.notify_all();
  if (OnInterruptThread) {
    // A handler closes: the thread ends as soon as that handler returns.
    pthread_detach(Thread);
    return 0;
  }
  const auto deadline = TimeSource->Now() + StopWait;
  while (ThreadActive && TimeSource->Now() < deadline)
    TimeSource->WaitUntil(lock, ThreadCond, deadline);
  const bool ended = !ThreadActive;
  lock.unlock();
  if (ended) {
    pthread_join(Thread, nullptr);
    return 0;
  }
  pthread_detach(Thread);
  DebugLine("close: the interrupt thread did not end within 500 ms (a handler still runs, or the caller "
            "holds the interrupt critical section); it ends on its own once released, and opening "
            "returns -49 until then");
  return ThreadStillRunning;
}

int DxTervoLib::HwInt(int run) {
  std::lock_guard<std::mutex> lock(ThreadMutex);
  bool running = ThreadStarted && !Suspended;
  if (ThreadStarted && run >= 0) {
    Suspended = run == 0;
    ThreadCond.notify_all();
  }
  return running ? 1 : 0;
}

void DxTervoLib::ThreadLoop() {
  auto holdWhileSuspended = [this] {
    std::unique_lock<std::mutex> lock(ThreadMutex);
    ThreadCond.wait(lock, [this] { return !Suspended || StopRequested; });
    return !StopRequested;
  };
  OnInterruptThread = true;
  bool plugin = KernelPlugin.load() && Wd.PluginOpened();
  while (holdWhileSuspended()) {
    if (Wd.IntWait() == 0) break;
    if (!holdWhileSuspended()) break;
    std::lock_guard<std::recursive_mutex> lock(IntCs);
    // A close that gave up waiting while this thread waited for IntCs: the card is gone.
    if (Stopping()) break;
    if (plugin)
      KernelService();
    else
      UserService();
  }
  std::lock_guard<std::mutex> lock(ThreadMutex);
  ThreadActive = false;
  ThreadCond.notify_all();
}

void DxTervoLib::KernelService() {
  TKpMsg msg{};
  int32_t result = -1;
  Wd.PluginCall(KpMsgGetMsg, &msg, &result);
  if (result != 0) return;
  // Called with IntCs held (the thread loop's), which also guards the context handler.
  if (KpCtxHandler)
    KpCtxHandler(KpCtx, &msg);
  else if (auto fn = KpMsgHandler.Get())
    fn(&msg);
}

void DxTervoLib::UserService() {
  uint8_t i = Card.RegRead(0x5F);
  if (i == 0) Count(StatEmpty);
  // Each pass handles one source; the pass bound keeps a chip that never clears from holding the
  // thread forever.
  for (int pass = 0; i != 0 && pass < 64; ++pass) {
    if (i == 1) {
      uint8_t s = Card.RegRead(0x01);
      Card.RegWrite(0x01, 0x00);
      Count(StatInt);
      if (auto fn = StatusHandler.Get()) fn(s);
      // After every handler call: a close that gave up waiting for it has released the card.
      if (Stopping()) return;
      if (s & 0xC7) {
        Count(StatErr);
        int code = StatusErrorCode(s);
        LastError = code;
        ErrorCounter++;
        if (auto fn = ErrorHandler.Get()) fn(s, code);
      }
    } else {
      int obj = i == 2 ? 14 : i - 3;
      if (obj > 14) break;
      DispatchObj = obj;
      DispatchHandled = false;
      bool transmit;
      bool rxInt;
      bool txInt;
      {
        std::lock_guard<std::recursive_mutex> lock(Card.RegLock);
        transmit = Objects[obj].Transmit;
        rxInt = Objects[obj].RxInt;
        txInt = Objects[obj].TxInt;
      }
      if (auto fn = ObjHandler.Get()) {
        Count(StatObj);
        fn(obj);
      } else if (transmit) {
        bool remote = rxInt && (GetCtrl(obj, 1) >> 6) == 2;
        if (remote) {
          Count(StatRx);
          if (auto fn = RxHandler.Get()) fn(obj, RxBuffer);
        } else {
          Count(StatTx);
          if (auto fn = TxHandler.Get()) fn(obj);
        }
      } else if (GetData(obj, RxBuffer) == 0) {
        // The read already reset IntPnd and marked the object handled.
        Count(StatRx);
        if (auto fn = RxHandler.Get()) fn(obj, RxBuffer);
      } else if (txInt) {
        Count(StatTx);
        if (auto fn = TxHandler.Get()) fn(obj);
      }
      if (Stopping()) {
        DispatchObj = -1;
        return;
      }
      if (!DispatchHandled) {
        SetCtrl(obj, 0, 0xFD);
        if (obj == 14) SetCtrl(obj, 1, 0x7D);
      }
      DispatchObj = -1;
    }
    if (Stopping()) return;
    i = Card.RegRead(0x5F);
  }
}

} // namespace tervo32
