/*
 * Drives a parallel-port CAN adapter through the port library's C calls, using four message
 * objects: ObjTx for plain transmits and remote requests, an ObjRequest/ObjAnswer pair for request
 * and answer, and ObjRx with an open mask. Open configures the port and objects and installs
 * KpMsgHandler, through which the library's kernel messages reach HandleKernelMessage: frame
 * messages become ICanRxObj_t records for the receive handler, status messages raise ErrorState.
 * Transmit and request calls hold the recursive Lock and poll the port with PollFor against the
 * clock; GetError and ClearError read and reset ErrorState and the status register.
 */
#include "comm/Dmo_interf_can_pp.h"

#include "base/App_tr.h"
#include "base/Stop_source.h"
#include "tervo32/tervo32.h"
#include "tervo32/tervo32_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int ObjTx = 11;
constexpr int ObjAnswer = 12;
constexpr int ObjRequest = 13;
constexpr int ObjRx = 14;

// Reads four bytes as an unsigned little-endian value, e.g. 78 56 34 12 gives 0x12345678.
uint32_t LittleWord(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The status register's last error code as the library's code.
int StatusCode(int status) {
  // Indexed by the low three bits, so every status value maps to an entry; 0 and 7 give no error.
  static const int codes[8] = {0, -17, -18, -19, -20, -21, -22, 0};
  return codes[status & 7];
}

// A status register value as the interface's error: bus-off, warning, else its last error code.
int StatusError(int status) {
  // Bit 0x80 is tested before 0x40, so bus-off wins when both are set.
  if (status & 0x80) return -15;
  if (status & 0x40) return -16;
  return StatusCode(status);
}

// The usual line of a port when the settings say "automatic" for a fixed port.
int DefaultIrq(int ioAddr) {
  return ioAddr == 0x278 ? 5 : 7;
}

} // namespace

// A few quick looks first, since the port answers within microseconds on an idle bus, then 1 ms
// pauses so a long wait does not burn a core. A stop of the calling script ends the wait as a
// time-out would, as the CAN-USB path's event waits do.
template <class Cond> bool TDmoInterfCanPp::PollFor(int waitMs, Cond cond) {
  // A negative wait counts as zero, so cond is still checked once before giving up.
  const auto end = TimeSource->Now() + std::chrono::milliseconds(std::max(waitMs, 0));
  for (int n = 0;; ++n) {
    if (cond()) return true;
    // The time check comes after cond, so a condition met at the deadline still counts.
    if (TimeSource->Now() >= end || vexo::StopRequested()) return false;
    // Example: the first 200 misses only yield; from the 201st on each miss pauses for 1 ms, with
    // end passed to Pause as well.
    if (n < 200)
      std::this_thread::yield();
    else
      TimeSource->Pause(std::chrono::milliseconds(1), end);
  }
}

TDmoInterfCanPp::TDmoInterfCanPp(const DAppPar &par, std::shared_ptr<DxClock> clock)
    : Par(par), TimeSource(clock ? std::move(clock) : DxRealClock()) {
  // Defaults until the first Open copies Par.CanPp over them.
  Settings.IoAddr = 0;
  Settings.IoAddrECP = 0;
  Settings.IrqNr = 0;
  Settings.Mode = 3;
  Settings.Baudrate = 4;
  Settings.TimeoutTX = 200;
  Settings.TimeoutRX = 200;
}

TDmoInterfCanPp::~TDmoInterfCanPp() {
  Close();
}

std::string TDmoInterfCanPp::PortName(int ioAddr) {
  switch (ioAddr) {
  case 0:
    return "AUTO";
  case 0x378:
    return "LPT1";
  case 0x278:
    return "LPT2";
  case 0x3BC:
    return "LPT3";
  default: {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(ioAddr));
    return text;
  }
  }
}

std::string TDmoInterfCanPp::BaudName(int index) {
  static const char *const names[] = {"10 kBit/s",  "20 kBit/s",  "50 kBit/s",  "100 kBit/s", "125 kBit/s",
                                      "250 kBit/s", "500 kBit/s", "800 kBit/s", "1 MBit/s"};
  // Index 0 is the slowest rate here; SetBaudCode turns a baud code into this index as 8 - code,
  // so code 0 gives index 8, "1 MBit/s".
  return index >= 0 && index <= 8 ? names[index] : "-";
}

std::string TDmoInterfCanPp::ModeName(int mode) {
  switch (mode) {
  case 0:
    return "SPP";
  case 1:
    return "EPP";
  case 2:
    return "PS2 (bi-dir)";
  default:
    return "-";
  }
}

int TDmoInterfCanPp::Open(bool reopen) {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  // Settings are refreshed from Par on every Open, so a changed port or bit rate takes effect at
  // the next reopen.
  Settings = Par.CanPp;
  if (!Settings.Enabled) return 0;
  // Already open: without reopen nothing changes; with reopen the port is closed, the
  // kernel-message handler removed and a delay passed before it opens again.
  if (Opened.load()) {
    if (!reopen) return 0;
    Opened = false;
    can_close();
    tervo32_set_kp_msg_handler(nullptr, nullptr);
    can_delay(100);
  }
  ErrorState = 0;
  // The lost count of the previous open is folded into LostBefore, so LostTotal keeps adding up
  // across reopens.
  LostBefore.fetch_add(LostThisOpen.exchange(0));
  int irq = Settings.IrqNr;
  // IrqNr 0 means automatic: a fixed port gets its usual line, while port address 0 passes 0 on.
  if (irq == 0 && Settings.IoAddr != 0) irq = DefaultIrq(Settings.IoAddr);
  can_setBaseAddrECP(Settings.IoAddrECP);
  can_setLanguage(0);
  can_enableKernelPlugIn(1);
  int rc = can_open(Settings.IoAddr, irq, Settings.Mode, Settings.Baudrate);
  // On failure Opened stays false and the library's code is returned.
  if (rc != 0) return rc;
  can_config(ObjAnswer, 0x580, 0, 8, 0, 0, 0);
  can_config(ObjRequest, 0x600, 0, 8, 1, 0, 0);
  can_config(ObjRx, 0, 0, 8, 0, 1, 0);
  can_setObj14Mask(0);
  // ObjAnswer and ObjRequest stay invalid until CanTxRx validates them for a request.
  can_valid(ObjAnswer, 0);
  can_valid(ObjRequest, 0);
  // The kernel-message handler is installed only after the objects are configured.
  tervo32_set_kp_msg_handler(&TDmoInterfCanPp::KpMsgHandler, this);
  can_errorInt(1);
  can_globalInt(1);
  can_setErrorLed(1);
  can_delay(10);
  can_setErrorLed(0);
  Opened = true;
  return 0;
}

void TDmoInterfCanPp::Close() {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  if (!Opened.load()) return;
  Opened = false;
  can_close(); // stops the interrupt thread: no kernel message after this
  tervo32_set_kp_msg_handler(nullptr, nullptr);
}

uint64_t TDmoInterfCanPp::LostTotal() const {
  // try_to_lock keeps LostTotal from waiting behind a long transfer; when the lock is busy or the
  // port is closed, the last stored count is used.
  std::unique_lock<std::recursive_mutex> lock(Lock, std::try_to_lock);
  if (lock.owns_lock() && Opened.load()) {
    uint32_t counts[9] = {};
    if (can_getIntCounter(counts) == 0) LostThisOpen.store(counts[1]);
  }
  return LostBefore.load() + LostThisOpen.load();
}

void TDmoInterfCanPp::SetRxHandler(CanRxHandler handler, void *context) {
  std::lock_guard<std::mutex> lock(HandlerMutex);
  Handler = handler;
  HandlerContext = context;
}

void TDmoInterfCanPp::Deliver(const ICanRxObj_t &record) {
  std::lock_guard<std::mutex> lock(HandlerMutex);
  // The handler runs under HandlerMutex, so once SetRxHandler returns the old handler no longer
  // runs; the handler must not call SetRxHandler itself, since this mutex is not recursive.
  if (Handler) Handler(HandlerContext, &record);
}

void TDmoInterfCanPp::KpMsgHandler(void *context, void *msg) {
  // A null context or message is ignored.
  if (context && msg) static_cast<TDmoInterfCanPp *>(context)->HandleKernelMessage(msg);
}

void TDmoInterfCanPp::HandleKernelMessage(const void *msg) {
  const auto *m = static_cast<const uint8_t *>(msg);
  const uint32_t type = LittleWord(m);
  // The status is a 16-bit little-endian value at bytes 26 and 27 of the message.
  const int status = m[26] | m[27] << 8;
  // Only object messages are frames; status changes are the controller's error state, which the
  // monitor polls through GetError. Until it is cleared, a later, milder status (an acknowledge
  // error after the controller is back on the bus) never hides a bus-off or a warning.
  if (type >= 1 && type <= 3) {
    // Types 2 and 3 set the bus-off and warning codes outright; type 1 takes its code from the
    // status register value in the message.
    const int code = type == 2 ? -15 : type == 3 ? -16 : StatusError(status);
    auto severity = [](int c) { return c == -15 ? 3 : c == -16 ? 2 : c != 0 ? 1 : 0; };
    int seen = ErrorState.load();
    // Compare-exchange loop: a non-zero code is stored only when at least as severe as the current
    // state, retrying when another update came first. Example: with -16 stored, a new -17
    // (severity 1) leaves -16; a new -15 (severity 3) replaces it.
    while (severity(code) >= severity(seen) && code != 0 && !ErrorState.compare_exchange_weak(seen, code)) {
    }
    return;
  }
  // Message types other than 1 to 4 are ignored.
  if (type != 4) return;
  ICanRxObj_t rec{};
  rec.Marker = CanMarkerDefault;
  rec.Id = LittleWord(m + 12);
  rec.Flags = 0;
  // The length is capped at 8; all 8 data bytes are copied whatever the length.
  rec.Dlc = static_cast<uint8_t>(std::min<int>(m[24] | m[25] << 8, 8));
  // Time stamps are in units of 10 µs from the library's tick pair, the same scale as
  // TimeStampNow.
  rec.TimeStamp = static_cast<uint32_t>(can_ticks2us(LittleWord(m + 4), LittleWord(m + 8)) / 10);
  std::memcpy(rec.Data, m + 28, 8);
  Deliver(rec);
}

uint32_t TDmoInterfCanPp::TimeStampNow() {
  uint32_t counter[2] = {0, 0};
  can_getTimeStampCounter(counter);
  return static_cast<uint32_t>(can_ticks2us(counter[0], counter[1]) / 10);
}

int TDmoInterfCanPp::SetBaudCode(int code) {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  if (!Opened.load()) return CanResultNotOpen;
  // Codes outside 0..8 are refused; inside, the port's rate index is the reverse, e.g. code 0
  // gives index 8 and code 4 gives index 4.
  if (code < 0 || code > 8) return -1;
  can_setBaudRate(8 - code);
  return 0;
}

int TDmoInterfCanPp::GetError() {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  if (!Opened.load()) return CanResultNotOpen;
  int e = ErrorState.load();
  // A stored kernel status is returned until ClearError, so a milder register value read later
  // cannot replace it.
  if (e != 0) return e;
  // Reading the status register also takes the controller's pending status interrupt, so a poll
  // can come first and the kernel message never follow: read the state the same way it would have.
  return StatusError(can_getStatus());
}

int TDmoInterfCanPp::ClearError() {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  if (!Opened.load()) return CanResultNotOpen;
  ErrorState = 0;
  return can_clearError();
}

std::string TDmoInterfCanPp::ErrorText(int code) const {
  if (code == CanResultNotOpen) return AppTr("TDmoInterfCanPp", "interface is not open");
  const char *text = can_getErrorTxt(code);
  return text ? text : "";
}

int TDmoInterfCanPp::ModeInUse() const {
  return Opened.load() ? can_getMode() : -1;
}

std::string TDmoInterfCanPp::ModeText() const {
  return ModeName(ModeInUse());
}

std::string TDmoInterfCanPp::ConfigLine() const {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  // Until an Open finds the interface enabled, the line shows Par's settings rather than the
  // constructor defaults.
  const CanPpSettings s = Settings.Enabled ? Settings : Par.CanPp;
  return AppTr("TDmoInterfCanPp", "Active-interface=Quarnet50-parallel-port, Port=") + PortName(s.IoAddr) +
         AppTr("TDmoInterfCanPp", "  IrqNr=") +
         (s.IrqNr == 0 ? AppTr("TDmoInterfCanPp", "AUTO") : std::to_string(s.IrqNr)) +
         AppTr("TDmoInterfCanPp", "  Mode =") + ModeText() + AppTr("TDmoInterfCanPp", "  Baudrate=") +
         BaudName(s.Baudrate);
}

int TDmoInterfCanPp::WaitTransferEnd(int obj) {
  // On time-out the pending transfer request is withdrawn and -13 returned.
  if (PollFor(Settings.TimeoutTX, [obj] { return can_isTransferEnd(obj) != 0; })) return 0;
  can_clearTransferRequest(obj);
  return -13;
}

int TDmoInterfCanPp::CanTx(const ICanRxObj_t &frame) {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  if (!Opened.load()) return CanResultNotOpen;
  const uint32_t id = frame.Id;
  const bool remote = (frame.Flags & CanFlagRemote) != 0;
  int rc = can_config(ObjTx, id & 0x1FFFFFFF, (id & CanIdExtendedFlag) ? 1 : 0, std::min<int>(frame.Dlc, 8),
                      remote ? 0 : 1, 0, 0);
  if (rc != 0) return rc;
  uint8_t data[8];
  std::memcpy(data, frame.Data, 8);
  can_wrData(ObjTx, data);
  can_transferRequest(ObjTx);
  rc = WaitTransferEnd(ObjTx);
  // The object is invalidated after each transfer attempt, whether it ended or timed out.
  can_valid(ObjTx, 0);
  return rc;
}

int TDmoInterfCanPp::CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  if (!Opened.load()) return CanResultNotOpen;
  // -1 or any other negative wait takes the configured TimeoutRX.
  if (waitMs < 0) waitMs = Settings.TimeoutRX;
  const uint32_t id = request.Id;
  const uint8_t flags = request.Flags;
  const int dlc = std::min<int>(request.Dlc, 8);

  // Remote request: ObjTx sends it and is then polled for the data the remote node returns into
  // the same object.
  if (flags & CanFlagRemote) {
    int rc = can_config(ObjTx, id & 0x1FFFFFFF, (id & CanIdExtendedFlag) ? 1 : 0, dlc, 0, 0, 0);
    if (rc != 0) return rc;
    can_clearMsgLost(ObjTx);
    can_clearNewData(ObjTx);
    can_transferRequest(ObjTx);
    rc = WaitTransferEnd(ObjTx);
    if (rc == 0) {
      uint8_t data[8] = {};
      if (PollFor(waitMs, [&] { return can_getData(ObjTx, data) == 0; })) {
        ICanRxObj_t rec{};
        rec.Marker = CanMarkerDefault;
        rec.Id = id;
        // The recorded answer carries the request's identifier without the remote flag and is also
        // passed to the receive handler.
        rec.Flags = static_cast<uint8_t>(flags & ~CanFlagRemote);
        rec.Dlc = static_cast<uint8_t>(std::min(can_getDataLen(ObjTx), 8));
        rec.TimeStamp = TimeStampNow();
        std::memcpy(rec.Data, data, 8);
        answer = rec;
        Deliver(rec);
      } else {
        // No data within the wait gives -19; the object is invalidated all the same.
        rc = -19;
      }
    }
    can_valid(ObjTx, 0);
    return rc;
  }

  // Data request: the answer object is armed first, with its identifier taken from answer.Id and
  // its new-data and lost flags cleared, so only a reply arriving after the request counts.
  can_valid(ObjAnswer, 1);
  can_valid(ObjRequest, 1);
  // Both objects take 11-bit identifiers only, e.g. 0x1581 masked with 0x7FF becomes 0x581.
  can_setId(ObjAnswer, answer.Id & 0x7FF);
  can_clearMsgLost(ObjAnswer);
  can_clearNewData(ObjAnswer);
  can_setId(ObjRequest, id & 0x7FF);
  can_setDataLen(ObjRequest, dlc);
  uint8_t data[8];
  std::memcpy(data, request.Data, 8);
  int rc = can_putData(ObjRequest, data);
  if (rc != 0) return rc;
  can_transferRequest(ObjRequest);
  rc = WaitTransferEnd(ObjRequest);
  if (rc != 0) return rc;
  uint8_t reply[8] = {};
  // No answer within waitMs returns -10 and leaves answer untouched.
  if (!PollFor(waitMs, [&] { return can_getData(ObjAnswer, reply) == 0; })) return -10;
  // The answer keeps the caller's Id and Flags; only marker, length, time stamp and data are
  // filled in before it is also passed to the receive handler.
  ICanRxObj_t rec = answer;
  rec.Marker = CanMarkerDefault;
  rec.Dlc = static_cast<uint8_t>(std::min(can_getDataLen(ObjAnswer), 8));
  rec.TimeStamp = TimeStampNow();
  std::memcpy(rec.Data, reply, 8);
  answer = rec;
  Deliver(rec);
  return 0;
}
