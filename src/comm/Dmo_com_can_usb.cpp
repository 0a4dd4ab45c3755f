/*
 * Drives a USB-to-CAN adapter through a D2xx-style driver. The adapter is opened by serial number
 * and woken, and a reader thread feeds its bytes to a link decoder. Parameter reads and writes and
 * CAN sends become request frames sent under the recursive OpMutex. Exchange writes each frame and
 * waits on ReplyEvent for the reply that the link's reply hook stores in ReplySlot under
 * ReplyMutex. DeviceMutex guards the device handle: the reader and writers hold it shared, and
 * Open and Close swap it exclusively. Requests need a successful Connect first, and CAN frames the
 * adapter reports go to the SetOnCanRx callback on the reader thread.
 */
#include "comm/Dmo_com_can_usb.h"

#include "base/App_debug.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <sched.h>

// Indices 0..8 map in reverse onto codes 8..0 (index 2 gives 6); any other index, such as 9 or -1,
// falls back to code 4.
int BaudCodeOfIndex(int index) {
  return (index >= 0 && index <= 8) ? 8 - index : 4;
}

// A null clock falls back to the real clock. Without a driver, Timing keeps its defaults and Open
// always fails with CanUsbErrOpen. Each link hook gets this object as its context, so the object
// must outlive the link's callbacks.
TDmoComCanUsb::TDmoComCanUsb(std::shared_ptr<D2xxDriver> driver, std::shared_ptr<DxClock> clock)
    : Driver(std::move(driver)), TimeSource(clock ? std::move(clock) : DxRealClock()) {
  if (Driver) Timing = Driver->ConnectTiming();
  std::memset(ReplySlot, 0, sizeof ReplySlot);
  ReadBuffer.resize(ReadBufferSize);
  Link.OnSendByte.Set(&HookSendByte, this);
  Link.OnWrite.Set(&HookWrite, this);
  Link.OnStartTimer.Set(&HookStartTimer, this);
  Link.OnStopTimer.Set(&HookStopTimer, this);
  Link.OnReplyFrame.Set(&HookReply, this);
  Link.OnNotifyFrame.Set(&HookNotify, this);
}

TDmoComCanUsb::~TDmoComCanUsb() {
  // Disconnect does nothing unless Active is set, so the StopReader after it still joins a reader
  // that a failed Connect left running.
  Disconnect();
  StopReader(); // a reader left from a failed Connect
}

void TDmoComCanUsb::Sleep(int ms) {
  if (ms > 0) TimeSource->Sleep(std::chrono::milliseconds(ms));
}

UsbData_t TDmoComCanUsb::Identity() const {
  std::lock_guard<std::mutex> lock(IdentityMutex);
  return Ident;
}

void TDmoComCanUsb::SetSettings(const CanUsbSettings &s) {
  std::lock_guard<std::mutex> lock(IdentityMutex);
  Set = s;
}

CanUsbSettings TDmoComCanUsb::Settings() const {
  std::lock_guard<std::mutex> lock(IdentityMutex);
  return Set;
}

// ---- device ----

int TDmoComCanUsb::Open() {
  std::unique_ptr<D2xxDevice> dev;
  // A failed open leaves Device untouched and reports CanUsbErrOpen; DeviceOpen is cleared so the
  // send hooks and Exchange stop touching the device.
  if (!Driver || Driver->OpenBySerialNumber(Serial, dev) != D2xxOk || !dev) {
    DeviceOpen.store(false);
    return CanUsbErrOpen;
  }
  uint32_t type = 0, id = 0;
  std::string serial, description;
  const bool infoOk = dev->GetDeviceInfo(type, id, serial, description) == D2xxOk;
  dev->SetChars(0, 0, 0, 0);
  // The latency timer depends on the device type read just before; if that read fails, the value 2
  // is used.
  dev->SetLatencyTimer((infoOk && type == 5) ? 0 : 2);
  // The identity is read again after setup and only stored when the read succeeds, so a failed
  // read keeps the previous Ident.
  if (dev->GetDeviceInfo(type, id, serial, description) == D2xxOk) {
    std::lock_guard<std::mutex> lock(IdentityMutex);
    Ident.DevType = type;
    Ident.DevId = id;
    Ident.Description = description;
    Ident.SerialNumber = serial;
  }
  dev->SetEventNotification(D2xxEventRxChar, &RxEvent);
  uint8_t wake[8];
  std::memset(wake, Qzp5Wake, sizeof wake);
  uint32_t written = 0;
  // The wake bytes are written before the device is installed in Device, so this write bypasses
  // WriteMutex. The purge after the wake delay drops whatever the wake left in either queue.
  dev->Write(wake, sizeof wake, written);
  Sleep(Timing.WakeupMs);
  dev->Purge(D2xxPurgeRx | D2xxPurgeTx);
  {
    std::unique_lock<std::shared_mutex> lock(DeviceMutex);
    Device = std::move(dev);
  }
  // The receiver belongs to the reader thread: it resets the link before it feeds the next byte.
  LinkResetRequested.store(true);
  DeviceOpen.store(true);
  RxEvent.Set();
  return 0;
}

void TDmoComCanUsb::Close() {
  // The exchange makes Close run once per open, even when Close, CloseIfDead and Disconnect race.
  if (!DeviceOpen.exchange(false)) return;
  std::unique_ptr<D2xxDevice> dev;
  {
    std::unique_lock<std::shared_mutex> lock(DeviceMutex);
    // Taking the handle under the exclusive lock waits for any read or write holding the shared
    // lock to finish.
    dev = std::move(Device);
  }
  if (dev) dev->SetEventNotification(0, nullptr);
  // dev closes here, outside the lock
}

void TDmoComCanUsb::CloseDevice() {
  std::lock_guard<std::recursive_mutex> lock(OpMutex);
  Close();
}

bool TDmoComCanUsb::CloseIfDead() {
  std::lock_guard<std::recursive_mutex> lock(OpMutex);
  if (IsAlive()) return false;
  Close();
  return true;
}

int TDmoComCanUsb::WriteDevice(const uint8_t *data, size_t count) {
  // WriteMutex keeps writes from request threads and from the reader's link hooks from
  // interleaving their bytes. The shared device lock only keeps Close from destroying the device
  // mid-write.
  std::lock_guard<std::mutex> w(WriteMutex);
  std::shared_lock<std::shared_mutex> lock(DeviceMutex);
  if (!Device) return D2xxDeviceNotOpened;
  uint32_t written = 0;
  return Device->Write(data, static_cast<uint32_t>(count), written);
}

// ---- connection lifecycle ----

int TDmoComCanUsb::Connect(const std::string &serialNumber, uint8_t baudIndex) {
  // OpMutex is recursive because Connect calls Reconnect, which calls SetBaudCode, which calls
  // SdoWrite, and each locks it again.
  std::lock_guard<std::recursive_mutex> lock(OpMutex);
  if (Active.load()) return CanUsbErrConnected;
  BaudIndex = baudIndex;
  Serial = serialNumber;
  RxEvent.Reset();
  ReplyEvent.Reset();
  int rc = Open();
  if (rc != 0 || !DeviceOpen.load()) {
    Close();
    return rc != 0 ? rc : CanUsbErrOpen;
  }
  // Active must be set and the reader started before Reconnect: Exchange refuses requests while
  // Active is false, and replies only arrive through the reader. Connect returns 0 even if setting
  // the baud rate fails.
  Active.store(true);
  StartReader();
  Sleep(Timing.AfterConnectMs);
  Reconnect(false);
  return 0;
}

void TDmoComCanUsb::Disconnect() {
  std::lock_guard<std::recursive_mutex> lock(OpMutex);
  if (!Active.load()) return;
  // The wait is only taken when the adapter acknowledged the write; a failed write goes straight
  // on to stopping the reader.
  if (SdoWrite(0x0030, 4, -1, 0) == 0) Sleep(Timing.StopCanMs);
  StopReader();
  Active.store(false);
  Close();
}

int TDmoComCanUsb::Reconnect(bool reopen) {
  std::lock_guard<std::recursive_mutex> lock(OpMutex);
  if (!Active.load()) return CanUsbErrInactive;
  int rc = 0;
  // Reopening keeps the reader thread running; Open swaps the device under it and asks the reader
  // to reset the link.
  if (reopen) {
    Close();
    RxEvent.Reset();
    ReplyEvent.Reset();
    rc = Open();
  }
  // Only Open's result is returned; the result of setting the baud rate is dropped.
  if (rc == 0) {
    Sleep(Timing.ReconnectMs);
    SetBaudIndex(BaudIndex);
  }
  return rc;
}

int TDmoComCanUsb::SetBaudIndex(int index) {
  return SetBaudCode(BaudCodeOfIndex(index));
}

int TDmoComCanUsb::SetBaudCode(int code) {
  std::lock_guard<std::recursive_mutex> lock(OpMutex);
  if (!Active.load()) return CanUsbErrInactive;
  // Only the first write's result is returned; failures of the other two writes are not reported.
  int rc = SdoWrite(0x0030, 4, -1, 0);
  SdoWrite(0x0035, 0, -1, code);
  SdoWrite(0x0030, 4, -1, 1);
  Sleep(Timing.BaudSettleMs);
  return rc;
}

uint32_t TDmoComCanUsb::GetFwVersion() {
  int32_t high = 0, low = 0;
  if (SdoRead(0x0023, 0, -1, high) != 0) high = 0;
  if (SdoRead(0x0023, 1, -1, low) != 0) low = 0;
  // A failed read counts as 0. Example: high 2 and low 0x0103 give 0x00020103; only the low 16
  // bits of each half are kept.
  return (static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFFu);
}

bool TDmoComCanUsb::IsAlive() {
  if (!Active.load() || !DeviceOpen.load()) return false;
  std::shared_lock<std::shared_mutex> lock(DeviceMutex);
  return Device && Device->GetStatus() == D2xxOk;
}

void TDmoComCanUsb::SetOnCanRx(void *ctx, CanRxFn fn) {
  // Both fields change under RxCbMutex, so DeliverRx never calls a new function with the old
  // context.
  std::lock_guard<std::mutex> lock(RxCbMutex);
  RxCtx = ctx;
  RxFn = fn;
}

// ---- request and reply ----

int TDmoComCanUsb::Exchange(const uint8_t *frame, size_t count, int waitMs, uint8_t *reply) {
  // Exchange does not take OpMutex itself; every caller in this file holds it, which keeps one
  // request in flight at a time.
  if (!Active.load()) return CanUsbErrInactive;
  if (!DeviceOpen.load()) return CanUsbErrLost;
  {
    std::lock_guard<std::mutex> lock(ReplyMutex);
    // The slot is cleared and the event reset before the write, so a reply left from an earlier
    // request is not taken as this one's.
    std::memset(ReplySlot, 0, sizeof ReplySlot);
    ReplyPresent = false;
  }
  ReplyEvent.Reset();
  // The grace covers a reply that is on its way when the wait time ends.
  const auto deadline = TimeSource->Now() + std::chrono::milliseconds(std::max(waitMs, 0)) +
                        std::chrono::milliseconds(std::max(Timing.ReplyGraceMs, 0));
  // The write's status is not checked: a frame that never went out ends with CanUsbErrNoReply once
  // the deadline passes.
  WriteDevice(frame, count);
  const uint8_t command = frame[Qzp5OffCommand];
  // Takes the reply when one is present and it is this request's (ReplyMutex held). The late
  // reply of a request given up on earlier (its wait was cut short) is not this one's: dropped.
  auto takeReply = [&] {
    if (!ReplyPresent) return false;
    // When the abandoned request had the same command, the two replies cannot be told apart and
    // the present one is taken. Either way, the first reply seen clears AbandonedCommand.
    if (AbandonedCommand != 0 && command != AbandonedCommand &&
        ReplySlot[Qzp5OffCommand] == AbandonedCommand) {
      AbandonedCommand = 0;
      ReplyPresent = false;
      return false;
    }
    AbandonedCommand = 0;
    std::memcpy(reply, ReplySlot, Qzp5FrameBufSize);
    return true;
  };
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(ReplyMutex);
      if (takeReply()) return 0;
    }
    // The slot is checked under the lock before every wait, so a reply that arrives between the
    // check and the wait is caught on the next pass.
    if (!TimeSource->WaitEvent(ReplyEvent, deadline)) break;
  }
  std::lock_guard<std::mutex> lock(ReplyMutex);
  // A last check after the deadline catches a reply stored just as the wait timed out. Otherwise
  // the command is remembered, so its late reply is dropped by the next request.
  if (takeReply()) return 0;
  AbandonedCommand = command;
  return CanUsbErrNoReply;
}

namespace {
// The reply must echo the request's command, index and subindex; bit 0 of the status marks an
// error reported by the device, whose own code is returned.
int ParamChecks(const uint8_t *reply, uint8_t cmd, uint16_t index, uint8_t sub) {
  if (reply[Qzp5OffCommand] != cmd) return CanUsbErrCommand;
  if (Qzp5Get16(reply + Qzp5OffIndex) != index) return CanUsbErrIndex;
  if (reply[Qzp5OffSub] != sub) return CanUsbErrSubIndex;
  if (reply[Qzp5OffStatus] & 1) return Qzp5ErrorCode(reply);
  return 0;
}
} // namespace

int TDmoComCanUsb::SdoWrite(uint16_t index, uint8_t sub, int waitMs, int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(OpMutex);
  uint8_t frame[Qzp5FrameBufSize], reply[Qzp5FrameBufSize];
  size_t n = Qzp5BuildParamWrite(frame, index, sub, value);
  // A waitMs of -1 means the current ReplyTimeout.
  int rc = Exchange(frame, n, waitMs == -1 ? ReplyTimeout.load() : waitMs, reply);
  return rc != 0 ? rc : ParamChecks(reply, Qzp5CmdParamWrite, index, sub);
}

int TDmoComCanUsb::SdoRead(uint16_t index, uint8_t sub, int waitMs, int32_t &value) {
  std::lock_guard<std::recursive_mutex> lock(OpMutex);
  uint8_t frame[Qzp5FrameBufSize], reply[Qzp5FrameBufSize];
  size_t n = Qzp5BuildParamRead(frame, index, sub);
  int rc = Exchange(frame, n, waitMs == -1 ? ReplyTimeout.load() : waitMs, reply);
  if (rc == 0) rc = ParamChecks(reply, Qzp5CmdParamRead, index, sub);
  // The value is only written on success, so the caller's value is unchanged on any error.
  if (rc == 0) value = static_cast<int32_t>(Qzp5Get32(reply + Qzp5OffValue));
  return rc;
}

int TDmoComCanUsb::CanTx(ICanRxObj_t *msg, uint8_t tag) {
  if (!msg) return 0;
  std::lock_guard<std::recursive_mutex> lock(OpMutex);
  // The caller's message is changed: its Dlc is cut to 8 before the frame is built.
  if (msg->Dlc > 8) msg->Dlc = 8;
  uint8_t frame[Qzp5FrameBufSize], reply[Qzp5FrameBufSize];
  size_t n = Qzp5BuildCanTx(frame, *msg, tag);
  int rc = Exchange(frame, n, ReplyTimeout.load(), reply);
  if (rc != 0) return rc;
  if (reply[Qzp5OffCommand] != Qzp5CmdCanTx) return CanUsbErrCommand;
  if (reply[Qzp5OffStatus] & 1) return Qzp5ErrorCode(reply);
  return 0;
}

int TDmoComCanUsb::CanTxRx(ICanRxObj_t *request, ICanRxObj_t *answer, uint8_t tag, int waitMs) {
  if (!request || !answer) return 0;
  std::lock_guard<std::recursive_mutex> lock(OpMutex);
  if (request->Dlc > 8) request->Dlc = 8;
  // The adapter waits adapterWait for the answer itself, and the host waits that long plus
  // ReplyTimeout. Example: TimeoutRX 500 and ReplyTimeout 200 tell the adapter 500 ms and wait 700
  // ms plus the grace.
  int adapterWait = waitMs == -1 ? Settings().TimeoutRX : waitMs;
  adapterWait = std::clamp(adapterWait, 0, 0xFFFF); // the wire field is 16 bits
  uint8_t frame[Qzp5FrameBufSize], reply[Qzp5FrameBufSize];
  size_t n =
      Qzp5BuildCanTxRx(frame, *request, answer->Id, answer->Flags, static_cast<uint16_t>(adapterWait), tag);
  int rc = Exchange(frame, n, adapterWait + ReplyTimeout.load(), reply);
  if (rc != 0) return rc;
  if (reply[Qzp5OffCommand] != Qzp5CmdCanTxRx) return CanUsbErrCommand;
  if (reply[Qzp5OffStatus] & 1) return Qzp5ErrorCode(reply);
  ICanRxObj_t got = Qzp5GetRecord(reply);
  // An answer with another ID leaves *answer unchanged; otherwise at most 8 data bytes are copied.
  if (got.Id != answer->Id) return CanUsbErrAnswerId;
  answer->Marker = got.Marker;
  answer->Flags = got.Flags;
  answer->Dlc = std::min<uint8_t>(got.Dlc, 8);
  answer->TimeStamp = got.TimeStamp;
  std::memcpy(answer->Data, got.Data, answer->Dlc);
  return 0;
}

// ---- reader thread ----

void TDmoComCanUsb::StartReader() {
  // A running reader is kept; StartReader is called again after a Reconnect or a failed Connect
  // without starting a second thread.
  if (Reader.joinable()) return;
  StopFlag.store(false);
  Reader = std::thread([this] { ReaderMain(); });
  // Time-critical where the system allows it; otherwise the thread keeps the priority it has.
  sched_param sp{};
  sp.sched_priority = sched_get_priority_max(SCHED_FIFO);
  if (pthread_setschedparam(Reader.native_handle(), SCHED_FIFO, &sp) != 0)
    DebugPrintLevel("CAN-USB reader: real-time priority not granted, running at normal priority\n");
}

void TDmoComCanUsb::StopReader() {
  if (!Reader.joinable()) return;
  StopFlag.store(true);
  RxEvent.Set();
  // A receive callback runs on the reader, so joining it from there would wait on itself. The
  // detached thread sees StopFlag and ends, and Reader becomes unjoinable so a later StartReader
  // starts a new one.
  if (Reader.get_id() == std::this_thread::get_id()) {
    Reader.detach(); // called from a receive callback: the thread ends by itself
    return;
  }
  Reader.join();
}

void TDmoComCanUsb::ReaderMain() {
  while (!StopFlag.load()) {
    // The link state is only touched on this thread, so Open just raises the flag and the reset
    // happens here before the next byte is fed.
    if (LinkResetRequested.exchange(false)) Link.ResetLink();
    uint32_t count = 0;
    int rc = D2xxDeviceNotOpened;
    {
      std::shared_lock<std::shared_mutex> lock(DeviceMutex);
      if (Device) rc = Device->GetQueueStatus(count);
    }
    if (rc != D2xxOk || count == 0) {
      // While the link's timer is armed, the wait is bounded by its deadline. Once the deadline
      // has passed, the timer is disarmed, RxTimeout runs only if the link is mid-frame, and the
      // queue is looked at again.
      if (TimerArmed) {
        if (TimeSource->Now() >= TimerDeadline) {
          TimerArmed = false;
          if (!Link.IsIdle()) Link.RxTimeout();
          continue;
        }
        TimeSource->WaitEvent(RxEvent, TimerDeadline);
      } else {
        // With no timer armed, the thread sleeps until the device signals received data, Open
        // installs a device, or StopReader wakes it.
        RxEvent.Wait();
      }
      continue;
    }
    while (count > 0 && !StopFlag.load()) {
      uint32_t got = 0;
      {
        std::shared_lock<std::shared_mutex> lock(DeviceMutex);
        if (!Device) break;
        rc = Device->Read(ReadBuffer.data(), std::min(count, ReadBufferSize), got);
      }
      if (rc != D2xxOk || got == 0) break; // look at the queue again rather than spin on a failing read
      // The clamp keeps count from wrapping if the driver reports more bytes than the queue status
      // gave.
      got = std::min(got, count);
      count -= got;
      // Checked again before each chunk, because Reconnect may have swapped the device while this
      // loop was reading.
      if (LinkResetRequested.exchange(false)) Link.ResetLink();
      Link.Feed(ReadBuffer.data(), got);
    }
  }
}

// ---- link hooks (reader thread) ----

int TDmoComCanUsb::HookSendByte(void *ctx, uint8_t b) {
  auto *self = static_cast<TDmoComCanUsb *>(ctx);
  // Runs on the reader thread from inside Link.Feed or RxTimeout. Bytes are dropped while the
  // device is closed, and the link always sees success.
  if (self->DeviceOpen.load()) self->WriteDevice(&b, 1);
  return 0;
}

int TDmoComCanUsb::HookWrite(void *ctx, const uint8_t *data, uint32_t count) {
  auto *self = static_cast<TDmoComCanUsb *>(ctx);
  if (self->DeviceOpen.load() && data) self->WriteDevice(data, count);
  return 0;
}

void TDmoComCanUsb::HookStartTimer(void *ctx, uint16_t ms) {
  auto *self = static_cast<TDmoComCanUsb *>(ctx);
  // The deadline is written and read only on the reader thread, inside link calls and ReaderMain.
  self->TimerArmed = true;
  self->TimerDeadline = self->TimeSource->Now() + std::chrono::milliseconds(ms);
}

void TDmoComCanUsb::HookStopTimer(void *ctx) {
  static_cast<TDmoComCanUsb *>(ctx)->TimerArmed = false;
}

void TDmoComCanUsb::HookReply(void *ctx, const uint8_t *frame) {
  auto *self = static_cast<TDmoComCanUsb *>(ctx);
  {
    std::lock_guard<std::mutex> lock(self->ReplyMutex);
    // A whole frame buffer is copied, so the request's reply gets every byte the link passed.
    std::memcpy(self->ReplySlot, frame, Qzp5FrameBufSize);
    self->ReplyPresent = true;
  }
  self->ReplyEvent.Set();
  // The answer of a request-and-response exchange also reaches the receive path.
  if (frame[Qzp5OffCommand] == Qzp5CmdCanTxRx && !(frame[Qzp5OffStatus] & 1))
    self->DeliverRx(frame + Qzp5OffRecord);
}

void TDmoComCanUsb::HookNotify(void *ctx, const uint8_t *frame) {
  // Notifications other than received CAN frames are ignored.
  if (frame[Qzp5OffCommand] == Qzp5CmdCanRx)
    static_cast<TDmoComCanUsb *>(ctx)->DeliverRx(frame + Qzp5OffRecord);
}

void TDmoComCanUsb::DeliverRx(const uint8_t *record) {
  ICanRxObj_t msg;
  // The record is copied into a local object, so the callback gets an aligned message that it may
  // change without touching the link's frame. The callback runs on the reader thread under
  // RxCbMutex.
  std::memcpy(&msg, record, sizeof msg);
  std::lock_guard<std::mutex> lock(RxCbMutex);
  if (RxFn) RxFn(RxCtx, &msg);
}
