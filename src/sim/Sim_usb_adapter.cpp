/*
 * Emulates a USB CAN adapter and the D2xx-style driver through which the host program reaches it.
 * The firmware feeds host bytes into Link, which reports each complete request to HandleRequest.
 * That handler reads and writes a few parameters and puts CAN frames on the virtual bus, and its
 * replies come back through Send into the adapter's byte queue. A worker thread, woken through
 * WorkerCond, fires the link's receive timer and the deadline of a transmit that awaits an answer
 * frame. Bus frames become notifications or that awaited answer. DxSimUsbAdapter counts plug
 * generations, and each SimDevice handle remembers the generation it was opened in. DxSimD2xx
 * lists plugged adapters and allows one open handle per adapter.
 */
#include "sim/Sim_usb_adapter.h"

#include <algorithm>
#include <cstring>

// ---------------- firmware ----------------

DxSimUsbFirmware::DxSimUsbFirmware(DxVirtualBus &bus, ToHostFn toHost, uint32_t fwVersion)
    : TimeSource(bus.Clock()), Port(bus, 4, [this](const ICanRxObj_t &m) { OnBusFrame(m); }),
      ToHost(std::move(toHost)), FwVersion(fwVersion) {
  // The callbacks are registered before the port is attached and the worker is started, so no
  // input can reach a half-built link.
  Link.OnRequestFrame.Set(&OnRequest, this);
  Link.OnSendByte.Set(
      [](void *ctx, uint8_t b) {
        // Link output goes through Send, which drops it while unpowered.
        static_cast<DxSimUsbFirmware *>(ctx)->Send(&b, 1);
        return 0;
      },
      this);
  Link.OnWrite.Set(
      [](void *ctx, const uint8_t *p, uint32_t n) {
        static_cast<DxSimUsbFirmware *>(ctx)->Send(p, n);
        return 0;
      },
      this);
  Link.OnStartTimer.Set(
      [](void *ctx, uint16_t ms) {
        auto *self = static_cast<DxSimUsbFirmware *>(ctx);
        self->TimerArmed = true;
        // The deadline is taken on the bus's clock, so a test's manual clock drives the link
        // timeout too.
        self->TimerDeadline = self->TimeSource->Now() + std::chrono::milliseconds(ms);
        self->WorkerCond.notify_all();
      },
      this);
  Link.OnStopTimer.Set([](void *ctx) { static_cast<DxSimUsbFirmware *>(ctx)->TimerArmed = false; }, this);
  Port.SetListening(false);
  Port.Attach();
  WorkerThread = std::thread([this] { Worker(); });
}

DxSimUsbFirmware::~DxSimUsbFirmware() {
  // Detaching first stops bus-thread calls into OnBusFrame before the worker is stopped.
  Port.Detach();
  {
    std::lock_guard<std::mutex> lock(FwMutex);
    // The flag is set under FwMutex so the worker cannot check it and then start waiting after
    // this notify.
    StopFlag.store(true);
  }
  WorkerCond.notify_all();
  WorkerThread.join();
}

void DxSimUsbFirmware::Send(const uint8_t *data, size_t count) {
  if (ToHost && Powered) ToHost(data, count);
}

void DxSimUsbFirmware::ApplyCanState() {
  Port.SetBaudCode(Baud);
  // The port listens only while powered and running, where running is parameter 0x0030.4 set to 1.
  Port.SetListening(Powered && Running);
}

void DxSimUsbFirmware::PowerOn() {
  std::lock_guard<std::mutex> lock(FwMutex);
  Powered = true;
  Running = false;
  // Baud starts at 4, the same code the port was constructed with.
  Baud = 4;
  Identify = false;
  Wait = Pending{};
  // Requests, IdentifyWrites, ReplyControl and Answering are not reset by a power cycle.
  Link.ResetLink();
  ApplyCanState();
}

void DxSimUsbFirmware::SetPowered(bool on) {
  std::lock_guard<std::mutex> lock(FwMutex);
  Powered = on;
  if (!on) {
    // A pending answer and a half-received request are dropped, so neither resumes after power
    // returns.
    Wait = Pending{};
    Link.ResetLink();
  }
  ApplyCanState();
}

void DxSimUsbFirmware::SetReplyControl(uint8_t control) {
  std::lock_guard<std::mutex> lock(FwMutex);
  ReplyControl = control;
}

void DxSimUsbFirmware::SetAnswering(bool on) {
  std::lock_guard<std::mutex> lock(FwMutex);
  Answering = on;
}

bool DxSimUsbFirmware::IsRunning() const {
  std::lock_guard<std::mutex> lock(FwMutex);
  return Running;
}
int DxSimUsbFirmware::BaudCode() const {
  std::lock_guard<std::mutex> lock(FwMutex);
  return Baud;
}
bool DxSimUsbFirmware::IdentifyOn() const {
  std::lock_guard<std::mutex> lock(FwMutex);
  return Identify;
}
int DxSimUsbFirmware::IdentifyPatternWrites() const {
  std::lock_guard<std::mutex> lock(FwMutex);
  return IdentifyWrites;
}
uint64_t DxSimUsbFirmware::RequestsSeen() const {
  std::lock_guard<std::mutex> lock(FwMutex);
  return Requests;
}

void DxSimUsbFirmware::HostBytes(const uint8_t *data, size_t count) {
  std::lock_guard<std::mutex> lock(FwMutex);
  if (!Powered) return;
  Link.Feed(data, count);
}

void DxSimUsbFirmware::OnRequest(void *ctx, const uint8_t *frame) {
  static_cast<DxSimUsbFirmware *>(ctx)->HandleRequest(frame);
}

// Runs inside Link.Feed, FwMutex held.
void DxSimUsbFirmware::HandleRequest(const uint8_t *frame) {
  ++Requests;
  // With answering off, requests are still counted but get no reply, so the host sees timeouts.
  if (!Answering) return;
  uint8_t out[Qzp5FrameBufSize];
  const uint8_t cmd = frame[Qzp5OffCommand];
  const uint16_t index = Qzp5Get16(frame + Qzp5OffIndex);
  const uint8_t sub = frame[Qzp5OffSub];
  const int32_t value = static_cast<int32_t>(Qzp5Get32(frame + Qzp5OffValue));
  size_t n = 0;
  auto param = [&](int32_t *slot, bool writable, int32_t lo, int32_t hi) {
    if (cmd == Qzp5CmdParamRead)
      return n = Qzp5BuildParamReply(out, ReplyControl, cmd, index, sub, *slot), true;
    // A write outside [lo, hi] or to a read-only slot leaves the slot unchanged, so the assignment
    // after the call keeps the old state.
    if (!writable || value < lo || value > hi) return false;
    *slot = value;
    n = Qzp5BuildParamReply(out, ReplyControl, cmd, index, sub, value);
    return true;
  };

  switch (cmd) {
  case Qzp5CmdParamWrite:
  case Qzp5CmdParamRead: {
    int32_t v = 0;
    bool ok = false;
    if (index == 0x0023 && (sub == 0 || sub == 1)) {
      // The version is split into halves; for example 0x00010203 reads as 1 at sub 0 and 0x0203 at
      // sub 1.
      v = sub == 0 ? static_cast<int32_t>(FwVersion >> 16) : static_cast<int32_t>(FwVersion & 0xFFFF);
      ok = param(&v, false, 0, 0);
    } else if (index == 0x0030 && sub == 4) {
      v = Running ? 1 : 0;
      ok = param(&v, true, 0, 1);
      Running = v != 0;
    } else if (index == 0x0035 && sub == 0) {
      v = Baud;
      // For example, writing 9 here is outside 0..8 and is answered with SimUsbErrParam while Baud
      // keeps its value.
      ok = param(&v, true, 0, 8);
      Baud = v;
    } else if (index == 0x0158 && sub == 0) {
      v = Identify ? 1 : 0;
      ok = param(&v, true, 0, 1);
      Identify = v != 0;
    } else if (index == 0x0158 && sub == 1) {
      v = 0;
      // Sub 1 always reads back 0; each accepted write counts as one identify pattern write.
      ok = param(&v, true, 0, 0xFF);
      if (ok && cmd == Qzp5CmdParamWrite) ++IdentifyWrites;
    }
    // Applied after every parameter request, so a new baud code or run state reaches the bus port
    // at once.
    ApplyCanState();
    if (!ok) n = Qzp5BuildErrorReply(out, ReplyControl, cmd, index, sub, SimUsbErrParam);
    break;
  }
  case Qzp5CmdCanTx:
  case Qzp5CmdCanTxRx: {
    ICanRxObj_t msg = Qzp5GetRequestRecord(frame);
    // Without the running state, a transmit counts as unacknowledged and is answered with
    // SimUsbErrTransmit.
    int rc = Running ? Port.Send(msg) : DxBusNoAck;
    if (rc != 0) {
      n = Qzp5BuildErrorReply(out, ReplyControl, cmd, 0, 0, SimUsbErrTransmit);
    } else if (cmd == Qzp5CmdCanTx) {
      n = Qzp5BuildCanTxReply(out, ReplyControl);
    } else {
      // The reply waits for the answer frame (bus thread) or the deadline (worker).
      Wait.Active = true;
      // Only one answer can be awaited; a new request of this kind replaces the earlier one, whose
      // reply is never sent.
      Wait.Id = Qzp5Get32(frame + 27);
      Wait.Flags = frame[31];
      // The wait timeout is the 16-bit millisecond count at offset 32 of the request.
      Wait.Deadline = TimeSource->Now() + std::chrono::milliseconds(Qzp5Get16(frame + 32));
      WorkerCond.notify_all();
      return;
    }
    break;
  }
  default:
    n = Qzp5BuildErrorReply(out, ReplyControl, cmd, 0, 0, SimUsbErrParam);
    break;
  }
  Send(out, n);
}

void DxSimUsbFirmware::OnBusFrame(const ICanRxObj_t &msg) {
  std::lock_guard<std::mutex> lock(FwMutex);
  if (!Powered || !Running) return;
  uint8_t out[Qzp5FrameBufSize];
  // An answer must match both the id and the remote flag; any other frame, even while waiting, is
  // passed on as a notification.
  if (Wait.Active && msg.Id == Wait.Id && (msg.Flags & CanFlagRemote) == (Wait.Flags & CanFlagRemote)) {
    Wait = Pending{};
    Send(out, Qzp5BuildCanTxRxReply(out, ReplyControl, msg));
    return;
  }
  Send(out, Qzp5BuildNotify(out, ReplyControl, msg));
}

void DxSimUsbFirmware::Worker() {
  // The worker holds FwMutex except inside WaitUntil, so its timer and deadline handling is
  // serialised with requests and bus frames.
  std::unique_lock<std::mutex> lock(FwMutex);
  while (!StopFlag.load()) {
    const auto now = TimeSource->Now();
    if (TimerArmed && TimerDeadline <= now) {
      TimerArmed = false;
      // The receive timeout matters only when the link is part-way through a frame.
      if (!Link.IsIdle()) Link.RxTimeout();
      continue;
    }
    if (Wait.Active && Wait.Deadline <= now) {
      Wait = Pending{};
      uint8_t out[Qzp5FrameBufSize];
      Send(out, Qzp5BuildErrorReply(out, ReplyControl, Qzp5CmdCanTxRx, 0, 0, SimUsbErrNoAnswer));
      // After each fired event the loop reads the clock again, since the next deadline may already
      // have passed.
      continue;
    }
    // One hour bounds the wait when nothing is armed; arming a timer or a wait notifies
    // WorkerCond.
    auto next = now + std::chrono::hours(1);
    if (TimerArmed) next = std::min(next, TimerDeadline);
    if (Wait.Active) next = std::min(next, Wait.Deadline);
    TimeSource->WaitUntil(lock, WorkerCond, next);
  }
}

// ---------------- adapter as a USB device ----------------

DxSimUsbAdapter::DxSimUsbAdapter(DxVirtualBus &bus, std::string serial, uint32_t fwVersion)
    : Serial(std::move(serial)), Fw(
                                     bus, [this](const uint8_t *p, size_t n) { ToHost(p, n); }, fwVersion) {}

DxSimUsbAdapter::~DxSimUsbAdapter() = default;

void DxSimUsbAdapter::ToHost(const uint8_t *data, size_t count) {
  std::lock_guard<std::mutex> lock(QueueMutex);
  // Bytes are appended at the end and Take removes them from the front, so the host reads them in
  // the order sent.
  Queue.insert(Queue.end(), data, data + count);
  if (RxEvent) RxEvent->Set();
}

void DxSimUsbAdapter::Unplug() {
  Plugged.store(false);
  // Handles opened before now keep the old generation, and Plug does not restore it.
  Gen.fetch_add(1);
  Fw.SetPowered(false);
  std::lock_guard<std::mutex> lock(QueueMutex);
  Queue.clear();
  if (RxEvent) RxEvent->Set(); // the host's reader looks and finds its handle dead
}

void DxSimUsbAdapter::Plug() {
  // The firmware is reset before the adapter shows as plugged, so a fresh listing never reaches
  // the previous session's state.
  Fw.PowerOn();
  Plugged.store(true);
}

void DxSimUsbAdapter::HostWrite(const uint8_t *data, size_t count) {
  Fw.HostBytes(data, count);
}

size_t DxSimUsbAdapter::Queued() {
  std::lock_guard<std::mutex> lock(QueueMutex);
  return Queue.size();
}

size_t DxSimUsbAdapter::Take(uint8_t *buffer, size_t count) {
  std::lock_guard<std::mutex> lock(QueueMutex);
  size_t n = std::min(count, Queue.size());
  std::copy(Queue.begin(), Queue.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  Queue.erase(Queue.begin(), Queue.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

void DxSimUsbAdapter::Clear() {
  std::lock_guard<std::mutex> lock(QueueMutex);
  Queue.clear();
}

void DxSimUsbAdapter::SetEvent(vexo::Event *event) {
  std::lock_guard<std::mutex> lock(QueueMutex);
  RxEvent = event;
  // If bytes are already queued, the event is set at once so the reader does not wait for the next
  // byte.
  if (RxEvent && !Queue.empty()) RxEvent->Set();
}

void DxSimUsbAdapter::ForgetEvent(vexo::Event *event) {
  std::lock_guard<std::mutex> lock(QueueMutex);
  // Only the caller's own event is cleared, so a newer handle's registration survives an old
  // handle closing.
  if (RxEvent == event) RxEvent = nullptr;
}

// ---------------- D2xx backend ----------------

namespace {

class SimDevice : public D2xxDevice {
public:
  SimDevice(std::shared_ptr<DxSimUsbAdapter> a) : A(std::move(a)), Gen(A->Generation()) {}
  ~SimDevice() override {
    // Also when the adapter was unplugged meanwhile: its event belongs to the closing host and
    // must not be set after that host is gone (a newer handle's event stays).
    if (Registered) A->ForgetEvent(Registered);
    // Clearing Opened lets OpenBySerialNumber hand out a new handle.
    A->Opened.store(false);
  }
  int GetDeviceInfo(uint32_t &type, uint32_t &id, std::string &serial, std::string &description) override {
    if (!A->HandleValid(Gen)) return D2xxIoError;
    type = 8;
    id = D2xxAdapterDeviceId;
    // Truncated to 15 characters, the same form OpenBySerialNumber compares against.
    serial = A->SerialNumber().substr(0, 15);
    description = "CAN-USB (sim)";
    return D2xxOk;
  }
  int SetChars(uint8_t, uint8_t, uint8_t, uint8_t) override { return Valid(); }
  int SetLatencyTimer(uint8_t) override { return Valid(); }
  int SetEventNotification(uint32_t mask, vexo::Event *event) override {
    if (!A->HandleValid(Gen)) return D2xxIoError;
    if (Registered) A->ForgetEvent(Registered);
    // Only the RX-character mask registers an event; any other mask unregisters this handle's
    // event.
    Registered = (mask & D2xxEventRxChar) ? event : nullptr;
    if (Registered) A->SetEvent(Registered);
    return D2xxOk;
  }
  int Write(const uint8_t *data, uint32_t count, uint32_t &written) override {
    written = 0;
    if (!A->HandleValid(Gen)) return D2xxIoError;
    A->HostWrite(data, count);
    // Every byte is reported as written; the firmware parses them synchronously.
    written = count;
    return D2xxOk;
  }
  int Purge(uint32_t mask) override {
    if (!A->HandleValid(Gen)) return D2xxIoError;
    // Only the receive side is purged, because the firmware has no transmit queue to clear.
    if (mask & D2xxPurgeRx) A->Clear();
    return D2xxOk;
  }
  int GetQueueStatus(uint32_t &count) override {
    count = 0;
    if (!A->HandleValid(Gen)) return D2xxIoError;
    count = static_cast<uint32_t>(A->Queued());
    return D2xxOk;
  }
  int Read(uint8_t *buffer, uint32_t count, uint32_t &read) override {
    read = 0;
    if (!A->HandleValid(Gen)) return D2xxIoError;
    read = static_cast<uint32_t>(A->Take(buffer, count));
    return D2xxOk;
  }
  // Unlike the other calls, a stale handle reports here that the device is gone rather than an I/O
  // error.
  int GetStatus() override { return A->HandleValid(Gen) ? D2xxOk : D2xxDeviceNotFound; }

private:
  int Valid() const { return A->HandleValid(Gen) ? D2xxOk : D2xxIoError; }
  const std::shared_ptr<DxSimUsbAdapter> A;
  const uint64_t Gen;
  vexo::Event *Registered = nullptr; // the event this handle registered
};

} // namespace

std::shared_ptr<DxSimUsbAdapter> DxSimD2xx::AddAdapter(DxVirtualBus &bus, const std::string &serial,
                                                       uint32_t fwVersion) {
  auto a = std::make_shared<DxSimUsbAdapter>(bus, serial, fwVersion);
  std::lock_guard<std::mutex> lock(ListMutex);
  All.push_back(a);
  return a;
}

std::vector<std::shared_ptr<DxSimUsbAdapter>> DxSimD2xx::Adapters() const {
  std::lock_guard<std::mutex> lock(ListMutex);
  return All;
}

void DxSimD2xx::DetachAll() {
  // Works on a copy of the list, so ListMutex is not held while the adapters unplug.
  for (const auto &a : Adapters()) {
    a->Unplug();
    a->Firmware().DetachFromBus();
  }
}

int DxSimD2xx::CreateDeviceInfoList(uint32_t &count) {
  std::lock_guard<std::mutex> lock(ListMutex);
  Listed.clear();
  // The snapshot taken here is what GetDeviceInfoList reports, even if adapters are plugged or
  // unplugged in between.
  for (const auto &a : All)
    if (a->IsPlugged()) Listed.push_back(a);
  count = static_cast<uint32_t>(Listed.size());
  return D2xxOk;
}

int DxSimD2xx::GetDeviceInfoList(D2xxNode_t *list, uint32_t &count) {
  std::lock_guard<std::mutex> lock(ListMutex);
  // At most the caller's count of entries is filled, and count is set to the number written.
  uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(Listed.size()));
  for (uint32_t i = 0; i < n; ++i) {
    list[i] = D2xxAdapterNode(i + 1, Listed[i]->SerialNumber(), "CAN-USB (sim)");
    list[i].Type = 8;
  }
  count = n;
  return D2xxOk;
}

int DxSimD2xx::GetDriverValue(uint32_t &value) {
  value = 0x00020000;
  return D2xxOk;
}

int DxSimD2xx::OpenBySerialNumber(const std::string &serial, std::unique_ptr<D2xxDevice> &device) {
  std::lock_guard<std::mutex> lock(ListMutex);
  for (const auto &a : All) {
    // An empty serial matches any plugged adapter.
    if (!a->IsPlugged() || (!serial.empty() && a->SerialNumber().substr(0, 15) != serial)) continue;
    // The search stops at the first match, so with an empty serial an opened first adapter gives
    // D2xxDeviceNotOpened even if another is free.
    if (a->Opened.exchange(true))
      return D2xxDeviceNotOpened; // one handle per device, as with the real driver
    device = std::make_unique<SimDevice>(a);
    return D2xxOk;
  }
  return D2xxDeviceNotFound;
}
