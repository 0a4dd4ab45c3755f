/*
 * Simulates one CANopen node: an object dictionary served over SDO, the NMT state machine,
 * boot-up, heartbeat and node guarding, EMCY messages and cyclic or ramping frames. Received
 * frames come in through the bus port's callback into OnFrame, while a worker thread started by
 * Start wakes at the earliest due time to send heartbeats, timed EMCYs and cyclic frames and to
 * time out SDO transfers. Both paths share the dictionary, NMT state and transfer state under
 * NodeMutex; Enter, Reset, Abort, SendEmcy and AfterWrite are only called with that lock held.
 * Start snapshots the dictionary as its power-on values for later NMT resets, and Stop detaches
 * from the bus before joining the worker.
 */
#include "sim/Sim_canopen_node.h"

#include <algorithm>
#include <cstring>

// Fixed byte size of each type; 0 marks the variable-length types (str, dom), whose length is only
// limited by MaxVarSize.
size_t OdTypeSize(DxOdType type) {
  switch (type) {
  case DxOdType::U8:
  case DxOdType::I8:
    return 1;
  case DxOdType::U16:
  case DxOdType::I16:
    return 2;
  case DxOdType::U32:
  case DxOdType::I32:
  case DxOdType::F32:
    return 4;
  case DxOdType::Str:
  case DxOdType::Dom:
    return 0;
  }
  // Reached only for a value outside the listed enumerators, which is then treated as
  // variable-length.
  return 0;
}

// Exact, case-sensitive match, so "U8" is rejected; type is left unchanged when false is returned.
bool OdTypeFromName(const std::string &name, DxOdType &type) {
  static const struct {
    const char *Name;
    DxOdType Type;
  } names[] = {{"u8", DxOdType::U8},   {"u16", DxOdType::U16}, {"u32", DxOdType::U32},
               {"i8", DxOdType::I8},   {"i16", DxOdType::I16}, {"i32", DxOdType::I32},
               {"f32", DxOdType::F32}, {"str", DxOdType::Str}, {"dom", DxOdType::Dom}};
  for (const auto &n : names)
    if (name == n.Name) {
      type = n.Type;
      return true;
    }
  return false;
}

// Like OdTypeFromName: access is untouched when the name is unknown.
bool OdAccessFromName(const std::string &name, DxOdAccess &access) {
  if (name == "ro")
    access = DxOdAccess::Ro;
  else if (name == "wo")
    access = DxOdAccess::Wo;
  else if (name == "rw")
    access = DxOdAccess::Rw;
  else if (name == "const")
    access = DxOdAccess::Const;
  else
    return false;
  return true;
}

// Little-endian, at most 4 bytes: v=0x00020192 with size 2 gives {0x92, 0x01}; size 0 gives an
// empty vector and size 8 still gives 4 bytes.
std::vector<uint8_t> OdBytesU32(uint32_t v, size_t size) {
  std::vector<uint8_t> out(std::min<size_t>(size, 4));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>(v >> (8 * i));
  return out;
}

std::vector<uint8_t> OdBytesStr(const std::string &s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

namespace {
// Read the little-endian index and size fields of SDO frames; p must have 2 or 4 readable bytes.
uint16_t Le16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

// The receive callback captures this, so frames reach OnFrame from the bus side once Start has
// attached the port.
DxSimCanNode::DxSimCanNode(DxVirtualBus &bus, uint8_t nodeId, int baudCode)
    : Id(nodeId), TimeSource(bus.Clock()),
      BusPort(bus, baudCode, [this](const ICanRxObj_t &m) { OnFrame(m); }) {}

// Detaching and joining here keeps callbacks and the worker from touching members after they are
// destroyed.
DxSimCanNode::~DxSimCanNode() {
  Stop();
}

// A fixed-size type needs a value of exactly its size, and no value may exceed MaxVarSize; an
// existing index.subindex is overwritten instead of duplicated, which keeps Find's first match
// unique.
bool DxSimCanNode::AddEntry(const DxOdEntry &entry) {
  size_t size = OdTypeSize(entry.Type);
  if ((size != 0 && entry.Value.size() != size) || entry.Value.size() > MaxVarSize) return false;
  std::lock_guard<std::mutex> lock(NodeMutex);
  if (DxOdEntry *e = Find(entry.Index, entry.SubIndex))
    *e = entry;
  else
    Dict.push_back(entry);
  return true;
}

// Triangle wave over the number of frames already sent: from 0 to 3000 with step 15 gives up=200
// and a 400-frame cycle, and steps=250 gives dist=(400-250)*15=2250. A step of 0 counts as 1, a
// negative step is used by its magnitude, and from>to moves downward.
int32_t CyclicRampValue(const DxCyclicFrame &frame, uint64_t steps) {
  const int64_t from = frame.RampFrom, to = frame.RampTo;
  const int64_t step = frame.RampStep == 0 ? 1 : std::abs(static_cast<int64_t>(frame.RampStep));
  const int64_t span = std::abs(to - from);
  if (span == 0) return frame.RampFrom;
  // Rounding up lets the last step land exactly on the far end after clamping: span 10, step 3
  // gives up=4 and distances 0, 3, 6, 9, 10.
  const int64_t up = (span + step - 1) / step; // periods from one end to the other
  const int64_t pos = static_cast<int64_t>(steps % static_cast<uint64_t>(2 * up));
  const int64_t dist = std::min(pos <= up ? pos * step : (2 * up - pos) * step, span);
  return static_cast<int32_t>(to >= from ? from + dist : from - dist);
}

// The first send is one period after adding; data beyond 8 bytes is cut to the CAN maximum, and
// the notify lets the worker recompute its wake-up time.
void DxSimCanNode::AddCyclic(const DxCyclicFrame &frame) {
  std::lock_guard<std::mutex> lock(NodeMutex);
  CyclicState c{frame, TimeSource->Now() + std::chrono::milliseconds(frame.PeriodMs)};
  if (c.Frame.Data.size() > 8) c.Frame.Data.resize(8);
  Cyclic.push_back(c);
  WorkerCond.notify_all();
}

// Used for deadlines of SDO requests received from now on.
void DxSimCanNode::SetSdoTimeoutMs(uint32_t ms) {
  std::lock_guard<std::mutex> lock(NodeMutex);
  SdoTimeoutMs = ms;
}

// Only read by Start.
void DxSimCanNode::SetStartOperational(bool on) {
  std::lock_guard<std::mutex> lock(NodeMutex);
  StartOperational = on;
}

// The delay counts from the PowerOn time set by Start, which also clears Sent, so each EMCY fires
// once per Start.
void DxSimCanNode::AddTimedEmcy(uint32_t afterMs, const DxEmcy &emcy) {
  std::lock_guard<std::mutex> lock(NodeMutex);
  TimedEmcys.push_back({afterMs, emcy, false});
  WorkerCond.notify_all();
}

// From now on each successful write of this entry sends an EMCY built from its value in
// AfterWrite.
void DxSimCanNode::SetEmcyTrigger(uint16_t index, uint8_t sub) {
  std::lock_guard<std::mutex> lock(NodeMutex);
  HasEmcyTrigger = true;
  EmcyTriggerIndex = index;
  EmcyTriggerSub = sub;
}

// False while Stopped or detached from the bus; nothing is sent then.
bool DxSimCanNode::TriggerEmcy(const DxEmcy &emcy) {
  std::lock_guard<std::mutex> lock(NodeMutex);
  if (State == DxNmtState::Stopped || !BusPort.IsAttached()) return false;
  SendEmcy(emcy);
  return true;
}

// A second Start while the worker runs does nothing. Values are snapshotted before the boot-up
// frame, and the lock makes frames arriving meanwhile wait until the node is in its start state.
void DxSimCanNode::Start() {
  if (WorkerThread.joinable()) return;
  StopFlag.store(false);
  BusPort.Attach();
  {
    std::lock_guard<std::mutex> lock(NodeMutex);
    PowerOnDict = Dict;
    PowerOn = TimeSource->Now();
    for (auto &t : TimedEmcys)
      t.Sent = false;
    Enter(DxNmtState::PreOperational, true);
    if (StartOperational) Enter(DxNmtState::Operational, false);
  }
  WorkerThread = std::thread([this] { Worker(); });
}

// Detaching first stops new frames; setting StopFlag under the mutex means the worker cannot miss
// it between its check and its wait.
void DxSimCanNode::Stop() {
  BusPort.Detach();
  {
    std::lock_guard<std::mutex> lock(NodeMutex);
    StopFlag.store(true);
  }
  WorkerCond.notify_all();
  if (WorkerThread.joinable()) WorkerThread.join();
}

// Ignores access rights: write-only entries can still be read here.
bool DxSimCanNode::GetValue(uint16_t index, uint8_t sub, std::vector<uint8_t> &value) const {
  std::lock_guard<std::mutex> lock(NodeMutex);
  const DxOdEntry *e = Find(index, sub);
  if (!e) return false;
  value = e->Value;
  return true;
}

// Ignores access rights, so ro and const entries can be written; only the length is checked.
// AfterWrite runs as for an SDO download, so heartbeat and EMCY trigger react.
bool DxSimCanNode::SetValue(uint16_t index, uint8_t sub, const std::vector<uint8_t> &value) {
  std::lock_guard<std::mutex> lock(NodeMutex);
  DxOdEntry *e = Find(index, sub);
  if (!e || CheckWrite(*e, value.size(), true) == SdoAbortLength) return false;
  e->Value = value;
  AfterWrite(*e);
  return true;
}

DxNmtState DxSimCanNode::NmtState() const {
  std::lock_guard<std::mutex> lock(NodeMutex);
  return State;
}

DxOdEntry *DxSimCanNode::Find(uint16_t index, uint8_t sub) {
  for (auto &e : Dict)
    if (e.Index == index && e.SubIndex == sub) return &e;
  return nullptr;
}

const DxOdEntry *DxSimCanNode::Find(uint16_t index, uint8_t sub) const {
  for (const auto &e : Dict)
    if (e.Index == index && e.SubIndex == sub) return &e;
  return nullptr;
}

// Lets an SDO abort tell a missing subindex from a missing object.
bool DxSimCanNode::IndexExists(uint16_t index) const {
  return std::any_of(Dict.begin(), Dict.end(), [index](const DxOdEntry &e) { return e.Index == index; });
}

// Copies at most 8 data bytes while dlc is passed on as given.
void DxSimCanNode::SendFrame(uint32_t id, const uint8_t *data, uint8_t dlc, bool remote) {
  ICanRxObj_t m{};
  m.Marker = CanMarkerDefault;
  m.Id = id;
  m.Flags = remote ? CanFlagRemote : 0;
  m.Dlc = dlc;
  if (data) std::memcpy(m.Data, data, std::min<size_t>(dlc, 8));
  BusPort.Send(m);
}

// Server responses go on 0x580+node id, answering requests on 0x600+node id.
void DxSimCanNode::SendSdo(const uint8_t data[8]) {
  SendFrame(0x580u + Id, data, 8);
}

// Command 0x80, then the index, subindex and abort code little-endian; the transfer is dropped, so
// later segments of it get a command abort.
void DxSimCanNode::Abort(uint16_t index, uint8_t sub, uint32_t code) {
  uint8_t d[8] = {0x80,
                  static_cast<uint8_t>(index),
                  static_cast<uint8_t>(index >> 8),
                  sub,
                  static_cast<uint8_t>(code),
                  static_cast<uint8_t>(code >> 8),
                  static_cast<uint8_t>(code >> 16),
                  static_cast<uint8_t>(code >> 24)};
  Xfer = Transfer{};
  SendSdo(d);
}

// Every state change drops an SDO transfer and restarts the cyclic timers; only boot-up sends the
// 0x700+id frame with byte 0, restarts the guarding toggle and the heartbeat timer.
void DxSimCanNode::Enter(DxNmtState state, bool bootUp) {
  State = state;
  Xfer = Transfer{};
  auto now = TimeSource->Now();
  if (bootUp) {
    GuardToggle = false; // the guarding toggle restarts only with the communication reset
    uint8_t zero = 0;
    SendFrame(0x700u + Id, &zero, 1);
    HeartbeatNext = now + std::chrono::milliseconds(HeartbeatPeriodMs());
  }
  for (auto &c : Cyclic)
    c.Next = now + std::chrono::milliseconds(c.Frame.PeriodMs);
  WorkerCond.notify_all();
}

// A communication reset restores only 0x1000..0x1FFF; entries added after Start are not in the
// snapshot and keep their values.
void DxSimCanNode::Reset(bool communicationOnly) {
  for (const auto &saved : PowerOnDict) {
    if (communicationOnly && (saved.Index < 0x1000 || saved.Index > 0x1FFF)) continue;
    if (DxOdEntry *e = Find(saved.Index, saved.SubIndex)) e->Value = saved.Value;
  }
  Enter(DxNmtState::PreOperational, true);
}

// 0x1017.0 read little-endian from up to 4 bytes; a missing or empty entry gives 0, meaning no
// heartbeat.
uint32_t DxSimCanNode::HeartbeatPeriodMs() const {
  const DxOdEntry *e = Find(0x1017, 0);
  if (!e) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < e->Value.size() && i < 4; ++i)
    v |= static_cast<uint32_t>(e->Value[i]) << (8 * i);
  return v;
}

// Writing 0x1017.0 restarts the heartbeat timer from now. A trigger value splits into error code
// (bits 0-15), error register (16-23) and one manufacturer byte (24-31): 0x01094210 sends code
// 0x4210, register 0x09, manufacturer byte 0x01.
void DxSimCanNode::AfterWrite(const DxOdEntry &e) {
  if (e.Index == 0x1017 && e.SubIndex == 0) {
    HeartbeatNext = TimeSource->Now() + std::chrono::milliseconds(HeartbeatPeriodMs());
    WorkerCond.notify_all();
  }
  if (HasEmcyTrigger && e.Index == EmcyTriggerIndex && e.SubIndex == EmcyTriggerSub &&
      State != DxNmtState::Stopped) {
    uint32_t v = 0;
    for (size_t i = 0; i < e.Value.size() && i < 4; ++i)
      v |= static_cast<uint32_t>(e.Value[i]) << (8 * i);
    SendEmcy({static_cast<uint16_t>(v), static_cast<uint8_t>(v >> 16), {static_cast<uint8_t>(v >> 24)}});
  }
}

// Frame on 0x80+id: code little-endian, register, up to 5 manufacturer bytes, the rest zero; the
// register is also stored in 0x1001.0 when that entry is one byte.
void DxSimCanNode::SendEmcy(const DxEmcy &emcy) {
  uint8_t d[8] = {static_cast<uint8_t>(emcy.ErrorCode), static_cast<uint8_t>(emcy.ErrorCode >> 8),
                  emcy.ErrorRegister};
  for (size_t i = 0; i < emcy.Manufacturer.size() && i < 5; ++i)
    d[3 + i] = emcy.Manufacturer[i];
  if (DxOdEntry *reg = Find(0x1001, 0); reg && reg->Value.size() == 1) reg->Value[0] = emcy.ErrorRegister;
  SendFrame(0x80u + Id, d, 8);
}

// Returns 0 or SdoAbortLength. Fixed-size types are checked only when the size is known; variable
// types accept any length up to MaxVarSize.
uint32_t DxSimCanNode::CheckWrite(const DxOdEntry &e, size_t size, bool sizeKnown) const {
  size_t typeSize = OdTypeSize(e.Type);
  if (typeSize != 0) {
    if (sizeKnown && size != typeSize) return SdoAbortLength;
  } else if (size > MaxVarSize) {
    return SdoAbortLength;
  }
  return 0;
}

// Frames with identifier 0 that are not remote are NMT. Guarding requests are answered in every
// state, Stopped included; remote requests for cyclic frames only when Operational.
void DxSimCanNode::OnFrame(const ICanRxObj_t &msg) {
  std::lock_guard<std::mutex> lock(NodeMutex);
  if (StopFlag.load()) return;
  uint32_t id = msg.Id;
  bool remote = (msg.Flags & CanFlagRemote) != 0;
  if (id == 0 && !remote) {
    OnNmt(msg);
    return;
  }
  if (remote) {
    if (id == 0x700u + Id) {
      // Bit 7 alternates with each answer; the low bits carry the NMT state value.
      uint8_t b = static_cast<uint8_t>((GuardToggle ? 0x80 : 0) | static_cast<uint8_t>(State));
      GuardToggle = !GuardToggle;
      SendFrame(0x700u + Id, &b, 1);
      return;
    }
    if (State != DxNmtState::Operational) return;
    // The first cyclic entry with this identifier answers with its current data, for a ramp the
    // last value sent.
    for (const auto &c : Cyclic)
      if (c.Frame.Id == id) {
        SendFrame(c.Frame.Id, c.Frame.Data.data(), static_cast<uint8_t>(c.Frame.Data.size()));
        return;
      }
    return;
  }
  if (id == 0x600u + Id && State != DxNmtState::Stopped) {
    // SDO frames carry eight bytes; a shorter frame is read with the missing bytes as zero.
    uint8_t d[8] = {};
    std::memcpy(d, msg.Data, std::min<size_t>(msg.Dlc, 8));
    // A frame without data has no command byte, so it is aborted for index 0.0.
    if (msg.Dlc == 0)
      Abort(0, 0, SdoAbortCommand);
    else
      OnSdo(d);
  }
}

void DxSimCanNode::OnNmt(const ICanRxObj_t &msg) {
  // Byte 0 is the command, byte 1 this node's id or 0 for all nodes; shorter frames are ignored.
  if (msg.Dlc < 2 || (msg.Data[1] != 0 && msg.Data[1] != Id)) return;
  switch (msg.Data[0]) {
  case 0x01:
    Enter(DxNmtState::Operational, false);
    break;
  case 0x02:
    Enter(DxNmtState::Stopped, false);
    break;
  case 0x80:
    Enter(DxNmtState::PreOperational, false);
    break;
  case 0x81:
    Reset(false);
    break;
  case 0x82:
    Reset(true);
    break;
  default:
    break;
  }
}

// No transfer in progress counts as a mode mismatch; either failure aborts, which also clears the
// transfer.
bool DxSimCanNode::AcceptSegment(Transfer::Kind mode, bool toggle) {
  if (Xfer.Mode != mode) {
    Abort(Xfer.Index, Xfer.Sub, SdoAbortCommand);
    return false;
  }
  if (toggle != Xfer.Toggle) {
    Abort(Xfer.Index, Xfer.Sub, SdoAbortToggle);
    return false;
  }
  return true;
}

void DxSimCanNode::OnSdo(const uint8_t *d) {
  // The command specifier is the top 3 bits; each accepted request renews the deadline.
  const uint8_t ccs = d[0] >> 5;
  const auto now = TimeSource->Now();
  const auto deadline = now + std::chrono::milliseconds(SdoTimeoutMs);
  uint8_t r[8] = {};

  switch (ccs) {
  case 1:   // initiate download
  case 2: { // initiate upload
    // A new initiate replaces whatever transfer was unfinished.
    Xfer = Transfer{};
    const uint16_t index = Le16(d + 1);
    const uint8_t sub = d[3];
    DxOdEntry *e = Find(index, sub);
    if (!e) {
      Abort(index, sub, IndexExists(index) ? SdoAbortNoSubindex : SdoAbortNoObject);
      return;
    }
    // Responses echo the index and subindex.
    r[1] = d[1];
    r[2] = d[2];
    r[3] = d[3];
    if (ccs == 1) {
      if (e->Access == DxOdAccess::Ro || e->Access == DxOdAccess::Const) {
        Abort(index, sub, SdoAbortReadOnly);
        return;
      }
      const bool expedited = (d[0] & 0x02) != 0;
      const bool sizeGiven = (d[0] & 0x01) != 0;
      if (expedited) {
        // With a size given, bits 2-3 count unused bytes: 0x2B gives 4-2=2 bytes. Without one, the
        // type's size is used, or 4 for variable types.
        size_t size = sizeGiven ? 4u - ((d[0] >> 2) & 3u) : (OdTypeSize(e->Type) ? OdTypeSize(e->Type) : 4u);
        if (uint32_t rc = CheckWrite(*e, size, sizeGiven)) {
          Abort(index, sub, rc);
          return;
        }
        e->Value.assign(d + 4, d + 4 + size);
        AfterWrite(*e);
      } else {
        // Segmented download: a declared size is checked now, the data is collected in Xfer.Data.
        size_t declared = sizeGiven ? Le32(d + 4) : 0;
        if (sizeGiven) {
          if (uint32_t rc = CheckWrite(*e, declared, true)) {
            Abort(index, sub, rc);
            return;
          }
        }
        Xfer.Mode = Transfer::Download;
        Xfer.Index = index;
        Xfer.Sub = sub;
        Xfer.Declared = declared;
        Xfer.SizeGiven = sizeGiven;
        Xfer.Deadline = deadline;
      }
      r[0] = 0x60;
      SendSdo(r);
    } else {
      if (e->Access == DxOdAccess::Wo) {
        Abort(index, sub, SdoAbortWriteOnly);
        return;
      }
      const size_t size = e->Value.size();
      // Values of 1..4 bytes go expedited, 2 bytes giving 0x4B; empty or longer values start a
      // segmented upload with 0x41, the size in bytes 4-5 and bytes 6-7 left zero.
      if (size >= 1 && size <= 4) {
        r[0] = static_cast<uint8_t>(0x43 | ((4 - size) << 2));
        std::memcpy(r + 4, e->Value.data(), size);
      } else {
        r[0] = 0x41;
        r[4] = static_cast<uint8_t>(size);
        r[5] = static_cast<uint8_t>(size >> 8);
        Xfer.Mode = Transfer::Upload;
        Xfer.Index = index;
        Xfer.Sub = sub;
        Xfer.Data = e->Value;
        Xfer.Deadline = deadline;
      }
      SendSdo(r);
    }
    // Wakes the worker so it sees the new transfer deadline.
    WorkerCond.notify_all();
    return;
  }
  case 0: { // download segment
    const bool toggle = (d[0] & 0x10) != 0;
    if (!AcceptSegment(Transfer::Download, toggle)) return;
    // Bits 1-3 count unused bytes: command 0x0B carries 7-5=2 bytes and is the last segment.
    const size_t n = 7u - ((d[0] >> 1) & 7u);
    Xfer.Data.insert(Xfer.Data.end(), d + 1, d + 1 + n);
    // Checked after appending, so too much data aborts before the last segment arrives.
    if (Xfer.Data.size() > MaxVarSize || (Xfer.SizeGiven && Xfer.Data.size() > Xfer.Declared)) {
      Abort(Xfer.Index, Xfer.Sub, SdoAbortLength);
      return;
    }
    if (d[0] & 0x01) { // last segment
      DxOdEntry *e = Find(Xfer.Index, Xfer.Sub);
      uint32_t rc = 0;
      if (!e)
        rc = SdoAbortNoObject;
      else if (Xfer.SizeGiven && Xfer.Data.size() != Xfer.Declared)
        rc = SdoAbortLength;
      else
        rc = CheckWrite(*e, Xfer.Data.size(), true);
      if (rc) {
        Abort(Xfer.Index, Xfer.Sub, rc);
        return;
      }
      e->Value = Xfer.Data;
      Xfer = Transfer{};
      AfterWrite(*e);
    } else {
      Xfer.Toggle = !Xfer.Toggle;
      Xfer.Deadline = deadline;
    }
    // Confirms the segment with its own toggle bit.
    r[0] = static_cast<uint8_t>(0x20 | (toggle ? 0x10 : 0));
    SendSdo(r);
    return;
  }
  case 3: { // upload segment
    const bool toggle = (d[0] & 0x10) != 0;
    if (!AcceptSegment(Transfer::Upload, toggle)) return;
    // An empty value gives k=0 and a last segment at once. A 10-byte value goes as 0x00 with 7
    // bytes, then 0x19 with 3.
    const size_t k = std::min<size_t>(7, Xfer.Data.size() - Xfer.Pos);
    const bool last = Xfer.Pos + k == Xfer.Data.size();
    r[0] = static_cast<uint8_t>((toggle ? 0x10 : 0) | ((7 - k) << 1) | (last ? 1 : 0));
    if (k) std::memcpy(r + 1, Xfer.Data.data() + Xfer.Pos, k);
    Xfer.Pos += k;
    if (last)
      Xfer = Transfer{};
    else {
      Xfer.Toggle = !Xfer.Toggle;
      Xfer.Deadline = deadline;
    }
    SendSdo(r);
    return;
  }
  case 4: // abort from the client: never answered
    Xfer = Transfer{};
    return;
  default: // block transfer and reserved commands
    Abort(Le16(d + 1), d[3], SdoAbortCommand);
    return;
  }
}

// Holds NodeMutex except while waiting, and each pass handles what is due and waits until the
// earliest next time, at most an hour ahead. After a timeout abort the pass restarts, Abort having
// cleared the transfer. Waiting through TimeSource lets the bus's clock drive the timing.
void DxSimCanNode::Worker() {
  std::unique_lock<std::mutex> lock(NodeMutex);
  while (!StopFlag.load()) {
    const auto now = TimeSource->Now();
    auto next = now + std::chrono::hours(1);
    if (Xfer.Mode != Transfer::None) {
      if (Xfer.Deadline <= now) {
        Abort(Xfer.Index, Xfer.Sub, SdoAbortTimeout);
        continue;
      }
      next = std::min(next, Xfer.Deadline);
    }
    // Heartbeats are sent in every NMT state, Stopped included, with the state byte; after a stall
    // the next one is scheduled from now instead of catching up.
    if (const uint32_t period = HeartbeatPeriodMs(); period != 0) {
      if (HeartbeatNext <= now) {
        const uint8_t state = static_cast<uint8_t>(State);
        SendFrame(0x700u + Id, &state, 1);
        HeartbeatNext += std::chrono::milliseconds(period);
        if (HeartbeatNext <= now) HeartbeatNext = now + std::chrono::milliseconds(period);
      }
      next = std::min(next, HeartbeatNext);
    }
    for (auto &t : TimedEmcys) {
      if (t.Sent) continue;
      const auto due = PowerOn + std::chrono::milliseconds(t.AfterMs);
      if (due <= now) {
        t.Sent = true;
        // An EMCY falling due while Stopped is marked sent and dropped.
        if (State != DxNmtState::Stopped) SendEmcy(t.Emcy);
      } else {
        next = std::min(next, due);
      }
    }
    // Period 0 frames are only answered to remote requests; a ramp's first frame carries its from
    // value, since Sent is still 0.
    if (State == DxNmtState::Operational) {
      for (auto &c : Cyclic) {
        if (c.Frame.PeriodMs == 0) continue;
        if (c.Next <= now) {
          if (c.Frame.Ramp) {
            const auto v = static_cast<uint32_t>(CyclicRampValue(c.Frame, c.Sent));
            c.Frame.Data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
          }
          ++c.Sent;
          SendFrame(c.Frame.Id, c.Frame.Data.data(), static_cast<uint8_t>(c.Frame.Data.size()));
          c.Next += std::chrono::milliseconds(c.Frame.PeriodMs);
          if (c.Next <= now) // fell behind (stalled machine): skip, never burst
            c.Next = now + std::chrono::milliseconds(c.Frame.PeriodMs);
        }
        next = std::min(next, c.Next);
      }
    }
    TimeSource->WaitUntil(lock, WorkerCond, next);
  }
}
