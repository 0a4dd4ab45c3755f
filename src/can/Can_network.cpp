/*
 * Tracks CANopen node state from received frames: receive threads filter NMT, EMCY and
 * error-control frames into a bounded queue, and Update or SendNmt drain it under Mutex into one
 * NodeState row per node id in Table. Error-control bytes update the NMT state, the measured
 * heartbeat period and the guarding toggle; EMCY frames fill each row's history and unread queue.
 * CheckDeadlines, run from Update, marks rows overdue and collects due guarding requests, which
 * Update transmits after releasing the lock. A shared sequence counter orders state reports
 * against NMT commands so Reported can tell whether a node answered the last command.
 */
#include "can/Can_network.h"

#include "base/App_tr.h"
#include "can/Can_monitor_status.h"

#include <algorithm>
#include <cstring>

// The five command specifiers accepted in the first byte of an NMT frame; Apply and SendNmt reject
// anything else.
bool IsNmtCommand(int command) {
  return command == NmtCmdStart || command == NmtCmdStop || command == NmtCmdPreOperational ||
         command == NmtCmdResetNode || command == NmtCmdResetCommunication;
}

// Only the four states an error-control byte may carry once the toggle bit is masked off;
// StateSlot maps the same four to ReportSeq indexes.
bool IsNmtState(int state) {
  return state == NmtStateBootUp || state == NmtStateStopped || state == NmtStateOperational ||
         state == NmtStatePreOperational;
}

const char *NmtStateName(int state) {
  switch (state) {
  case NmtStateBootUp:
    return "boot-up";
  case NmtStateStopped:
    return "stopped";
  case NmtStateOperational:
    return "operational";
  case NmtStatePreOperational:
    return "pre-operational";
  default:
    return "unknown";
  }
}

// Classifies by the top nibble, with the upper byte deciding within 0x8 and 0xF: 0x8210 has upper
// byte 0x82 and gives "protocol", 0x8110 gives "communication", 0xFF00 gives "device specific".
const char *EmcyClassText(uint16_t code) {
  if (code == 0) return "no error";
  switch (code >> 12) {
  case 0x1:
    return "generic";
  case 0x2:
    return "current";
  case 0x3:
    return "voltage";
  case 0x4:
    return "temperature";
  case 0x5:
    return "device hardware";
  case 0x6:
    return "device software";
  case 0x7:
    return "additional modules";
  case 0x8:
    return (code >> 8) == 0x82 ? "protocol" : "communication";
  case 0x9:
    return "external";
  case 0xF:
    return (code >> 8) == 0xFF ? "device specific" : "additional functions";
  default:
    return "unknown";
  }
}

// Bit i of the register names bits[i], lowest bit first: 0x09 gives "generic, temperature", 0
// gives "none".
std::string ErrorRegisterText(uint8_t reg) {
  static const char *const bits[8] = {"generic",       "current", "voltage",  "temperature",
                                      "communication", "profile", "reserved", "manufacturer"};
  std::string out;
  for (int i = 0; i < 8; ++i)
    if (reg & (1u << i)) {
      if (!out.empty()) out += ", ";
      out += bits[i];
    }
  return out.empty() ? "none" : out;
}

namespace {

// Index into NodeState::ReportSeq; -1 for anything outside the four NMT states, which Reported
// treats as never reported.
int StateSlot(int state) {
  switch (state) {
  case NmtStateBootUp:
    return 0;
  case NmtStateStopped:
    return 1;
  case NmtStateOperational:
    return 2;
  case NmtStatePreOperational:
    return 3;
  default:
    return -1;
  }
}

// Milliseconds from a to b as a double, so sub-millisecond parts survive the heartbeat averaging.
double MsBetween(DxClock::TimePoint a, DxClock::TimePoint b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

} // namespace

// DropNewest: when the queue is full, later frames are discarded and counted, so FrameReceived
// never waits for a consumer.
DCanNetwork::DCanNetwork(DxStatusLog &status, int64_t queueCapacity)
    : StatusLog(status), Queue(queueCapacity, DxRingOverflow::DropNewest) {}

// A null clock puts the real clock back, so TimeSource is never empty for Drain and
// CheckDeadlines.
void DCanNetwork::SetClock(std::shared_ptr<DxClock> clock) {
  std::lock_guard<std::mutex> lock(Mutex);
  TimeSource = clock ? std::move(clock) : DxRealClock();
}

void DCanNetwork::SetTransmit(std::function<int(const ICanRxObj_t &)> transmit) {
  Transmit = std::move(transmit);
}

// Runs on receive threads without taking Mutex. Own transmissions, remote and error frames and
// 29-bit ids are ignored; kept are id 0, EMCY ids 0x081..0x0FF and error-control ids 0x701..0x77F,
// which leaves SYNC on 0x080 and id 0x700 out, so every queued non-NMT frame maps to node 1..127.
void DCanNetwork::FrameReceived(const DCanRxFrame &frame) {
  const ICanRxObj_t &r = frame.Rec;
  const uint32_t id = r.Id;
  if (frame.Tx || (r.Flags & (CanFlagRemote | CanFlagError)) || (id & CanIdExtendedFlag)) return;
  if (id == 0 || (id > 0x080 && id <= 0x0FF) || (id > 0x700 && id <= 0x77F)) Queue.Push(frame);
}

// Finds or creates the row; std::map keeps rows ordered by node id, the order Nodes returns them
// in.
DCanNetwork::NodeState &DCanNetwork::Row(uint8_t node) {
  auto it = Table.find(node);
  if (it == Table.end()) {
    it = Table.emplace(node, NodeState{}).first;
    it->second.Info.NodeId = node;
  }
  return it->second;
}

// Every frame in one drain gets the same time, read once before the loop, so heartbeat ages come
// from drain time, not from the frame's HostTimeNs.
void DCanNetwork::Drain() {
  const auto now = TimeSource->Now();
  DCanRxFrame frame;
  while (Queue.Take(frame))
    Apply(frame, now);
}

void DCanNetwork::Apply(const DCanRxFrame &frame, DxClock::TimePoint now) {
  const ICanRxObj_t &r = frame.Rec;
  const uint32_t id = r.Id;
  if (id == 0) { // another master's NMT command: only checked
    // A valid command is two bytes, a known specifier and a node id of 0..127; other frames only
    // raise BadNmtFrames.
    if (r.Dlc != 2 || !IsNmtCommand(r.Data[0]) || r.Data[1] > 127) ++BadNmtFrames;
    return;
  }
  if (id >= 0x700) {
    NodeState &n = Row(static_cast<uint8_t>(id - 0x700));
    if (r.Dlc != 1) {
      ++n.Info.BadFrames;
      return;
    }
    ApplyErrorControl(n, r.Data[0], now);
    return;
  }
  // Remaining ids are EMCY frames, 0x081..0x0FF, so the node is the id minus 0x080.
  NodeState &n = Row(static_cast<uint8_t>(id - 0x080));
  if (r.Dlc != 8) {
    ++n.Info.BadFrames;
    return;
  }
  DCanEmcy e;
  // Error code little-endian in bytes 0-1, error register in byte 2, manufacturer bytes in 3-7;
  // bytes 10 82 give code 0x8210.
  e.ErrorCode = static_cast<uint16_t>(r.Data[0] | (r.Data[1] << 8));
  e.ErrorRegister = r.Data[2];
  std::memcpy(e.Manufacturer.data(), r.Data + 3, 5);
  e.HostTimeNs = frame.HostTimeNs;
  n.Info.ErrorRegister = e.ErrorRegister;
  n.Info.HasEmcy = true;
  n.Info.LastEmcy = e;
  // History keeps the newest EmcyHistoryMax entries for display; Unread is a separate queue for
  // TakeEmcy capped at EmcyUnreadMax, and both drop their oldest entry on overflow.
  n.Info.EmcyHistory.push_back(e);
  if (n.Info.EmcyHistory.size() > EmcyHistoryMax) n.Info.EmcyHistory.pop_front();
  n.Unread.push_back(e);
  if (n.Unread.size() > EmcyUnreadMax) n.Unread.pop_front();
}

void DCanNetwork::ApplyErrorControl(NodeState &n, uint8_t byte, DxClock::TimePoint now) {
  DCanNodeInfo &info = n.Info;
  // Byte 0x85, for example, splits into toggle set and state 5, operational.
  const bool toggle = (byte & 0x80) != 0;
  const int state = byte & 0x7F;
  // A guarding answer: the one we asked for, or any frame with the toggle bit (heartbeats never set
  // it). A zero byte is the boot-up message whatever is pending: no running node answers with it.
  const bool guardAnswer = byte != 0 && ((info.Guarding && n.GuardPending) || toggle);
  // A boot-up state inside a guarding answer counts as a bad frame, since a node answering a
  // remote request is already running.
  if (!IsNmtState(state) || (guardAnswer && state == NmtStateBootUp)) {
    ++info.BadFrames;
    return;
  }
  if (guardAnswer) {
    n.GuardPending = false;
    // The toggle must alternate between answers; the first answer after boot-up or SetGuarding
    // only sets the expectation.
    if (n.ToggleKnown && toggle != n.ExpectToggle) {
      ++info.GuardToggleErrors;
      CanMonitorPrint(StatusLog,
                      VEXO_TR_NOOP("DCanMonitor", "ERROR: CANopen node %d: node guarding toggle bit error"),
                      info.NodeId);
    }
    n.ToggleKnown = true;
    n.ExpectToggle = !toggle;
    // Only guarded nodes leave the overdue state on a guarding answer; for an unguarded node a
    // toggled byte does not clear a heartbeat timeout.
    if (info.Guarding) SetOverdue(n, false, now);
  } else {
    if (state == NmtStateBootUp) n.ToggleKnown = false; // the node restarts its toggle
    // Exponential average: the first interval is taken as is, later ones weigh 0.25, so 100 ms
    // then 120 ms give 105 ms. Boot-ups and the gap that made a node overdue are left out so a
    // restart or outage does not inflate it.
    if (info.HasHeartbeat && state != NmtStateBootUp && !info.Overdue) {
      const double interval = MsBetween(info.LastHeartbeat, now);
      info.MeasuredHeartbeatMs =
          info.MeasuredHeartbeatMs <= 0 ? interval : 0.75 * info.MeasuredHeartbeatMs + 0.25 * interval;
    }
    info.HasHeartbeat = true;
    info.LastHeartbeat = now;
    if (!info.Guarding) SetOverdue(n, false, now);
  }
  info.State = state;
  // state passed IsNmtState above, so the slot is 0..3. Each report takes the next Seq, so it
  // compares greater than the CommandSeq of any earlier SendNmt.
  n.ReportSeq[static_cast<size_t>(StateSlot(state))] = ++Seq;
}

bool DCanNetwork::SetOverdue(NodeState &n, bool overdue, DxClock::TimePoint now,
                             DxClock::TimePoint silentSince) {
  DCanNodeInfo &info = n.Info;
  // Returns false when nothing changes, so callers print their ERROR line once per transition, not
  // on every check.
  if (overdue == info.Overdue) return false;
  info.Overdue = overdue;
  if (overdue)
    n.SilentSince = silentSince;
  else
    CanMonitorPrint(StatusLog, VEXO_TR_NOOP("DCanMonitor", "OK: CANopen node %d: heard again after %.1f s"),
                    info.NodeId, MsBetween(n.SilentSince, now) / 1000.0);
  return true;
}

void DCanNetwork::CheckDeadlines(DxClock::TimePoint now, std::vector<ICanRxObj_t> &requests) {
  for (auto &[id, n] : Table) {
    DCanNodeInfo &info = n.Info;
    if (info.Guarding) {
      // An unanswered request older than the guard time makes the node overdue, with silence
      // counted from when that request left.
      if (n.GuardPending && MsBetween(n.GuardSent, now) >= info.GuardTimeMs &&
          SetOverdue(n, true, now, n.GuardSent))
        CanMonitorPrint(StatusLog,
                        VEXO_TR_NOOP("DCanMonitor", "ERROR: CANopen node %d: no answer to node guarding"),
                        info.NodeId);
      // GuardNext starts at SetGuarding's time, so the first request goes out on the next Update
      // and then every GuardTimeMs.
      if (now >= n.GuardNext) {
        ICanRxObj_t rq{};
        rq.Marker = CanMarkerDefault;
        rq.Id = 0x700u + id;
        rq.Flags = CanFlagRemote;
        rq.Dlc = 1;
        requests.push_back(rq);
        n.GuardPending = true;
        n.GuardSent = now;
        n.GuardNext = now + std::chrono::milliseconds(info.GuardTimeMs);
      }
      continue;
    }
    // A node never heard, or already overdue, is not checked again until a heartbeat clears it.
    if (!info.HasHeartbeat || info.Overdue) continue;
    // Configured 1000 ms gives 1000 + max(100, 500) = 1500 ms; configured 100 ms gives 100 +
    // max(100, 50) = 200 ms; a configured 0 or -1 falls through to the measured period, 200 ms
    // giving 600 ms.
    double limit = 0;
    if (info.ConfiguredHeartbeatMs > 0)
      limit = info.ConfiguredHeartbeatMs +
              std::max<double>(MarginMinMs, info.ConfiguredHeartbeatMs * ConfiguredMarginShare);
    else if (info.MeasuredHeartbeatMs > 0)
      limit = info.MeasuredHeartbeatMs * MeasuredFactor;
    if (limit <= 0) continue;
    const double age = MsBetween(info.LastHeartbeat, now);
    if (age > limit && SetOverdue(n, true, now, info.LastHeartbeat))
      CanMonitorPrint(StatusLog,
                      VEXO_TR_NOOP("DCanMonitor",
                                   "ERROR: CANopen node %d: heartbeat overdue (none for %.1f s, "
                                   "limit %.0f ms)"),
                      info.NodeId, age / 1000.0, limit);
  }
}

// Drains and checks under the lock but copies Transmit and sends outside it, so a slow interface
// does not hold up State, Nodes and the other accessors.
void DCanNetwork::Update() {
  std::vector<ICanRxObj_t> requests;
  std::function<int(const ICanRxObj_t &)> transmit;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Drain();
    CheckDeadlines(TimeSource->Now(), requests);
    transmit = Transmit;
  }
  if (transmit)
    for (const auto &rq : requests)
      transmit(rq);
}

int DCanNetwork::SendNmt(uint8_t node, uint8_t command) {
  if (node > 127 || !IsNmtCommand(command)) return -1;
  std::function<int(const ICanRxObj_t &)> transmit;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Drain(); // what arrived before the command does not answer it
    // A pre-operational report at Seq 7, then this command sets CommandSeq 8; an operational
    // heartbeat afterwards gets Seq 9, so Reported(node, operational) turns true while the
    // pre-operational slot (7) no longer counts.
    ++Seq;
    if (node == 0) {
      for (auto &[id, n] : Table)
        n.CommandSeq = Seq;
    } else {
      // Row creates an unseen node, so a command to a silent node still records when it was sent.
      Row(node).CommandSeq = Seq;
    }
    transmit = Transmit;
  }
  if (!transmit) return -1;
  // Id 0, two bytes: command specifier, then target node.
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = 0;
  f.Dlc = 2;
  f.Data[0] = command;
  f.Data[1] = node;
  return transmit(f);
}

int DCanNetwork::State(uint8_t node) const {
  std::lock_guard<std::mutex> lock(Mutex);
  auto it = Table.find(node);
  return it == Table.end() ? NmtStateUnknown : it->second.Info.State;
}

// ReportSeq 0 means never reported; a node that got no command has CommandSeq 0, so any report
// counts.
bool DCanNetwork::Reported(uint8_t node, int state) const {
  const int slot = StateSlot(state);
  if (slot < 0) return false;
  std::lock_guard<std::mutex> lock(Mutex);
  auto it = Table.find(node);
  if (it == Table.end()) return false;
  const uint64_t seq = it->second.ReportSeq[static_cast<size_t>(slot)];
  return seq != 0 && seq > it->second.CommandSeq;
}

// Oldest first; removing it from Unread leaves EmcyHistory untouched.
bool DCanNetwork::TakeEmcy(uint8_t node, DCanEmcy &emcy) {
  std::lock_guard<std::mutex> lock(Mutex);
  auto it = Table.find(node);
  if (it == Table.end() || it->second.Unread.empty()) return false;
  emcy = it->second.Unread.front();
  it->second.Unread.pop_front();
  return true;
}

std::vector<DCanNodeInfo> DCanNetwork::Nodes() const {
  std::lock_guard<std::mutex> lock(Mutex);
  std::vector<DCanNodeInfo> out;
  out.reserve(Table.size());
  for (const auto &[id, n] : Table)
    out.push_back(n.Info);
  return out;
}

bool DCanNetwork::Node(uint8_t node, DCanNodeInfo &info) const {
  std::lock_guard<std::mutex> lock(Mutex);
  auto it = Table.find(node);
  if (it == Table.end()) return false;
  info = it->second.Info;
  return true;
}

uint64_t DCanNetwork::BadFrames() const {
  std::lock_guard<std::mutex> lock(Mutex);
  uint64_t sum = BadNmtFrames;
  for (const auto &[id, n] : Table)
    sum += n.Info.BadFrames;
  return sum;
}

void DCanNetwork::AddNode(uint8_t node) {
  // Only node ids 1..127 get rows through these setters.
  if (node < 1 || node > 127) return;
  std::lock_guard<std::mutex> lock(Mutex);
  Row(node);
}

void DCanNetwork::SetName(uint8_t node, const std::string &name) {
  if (node < 1 || node > 127) return;
  std::lock_guard<std::mutex> lock(Mutex);
  Row(node).Info.Name = name;
}

void DCanNetwork::SetConfiguredHeartbeat(uint8_t node, int ms) {
  if (node < 1 || node > 127) return;
  std::lock_guard<std::mutex> lock(Mutex);
  Row(node).Info.ConfiguredHeartbeatMs = ms;
}

// Resets the toggle expectation and the overdue flag without a status line and sets GuardNext to
// now, so the next Update sends the first request; guard times below 10 ms become 10.
void DCanNetwork::SetGuarding(uint8_t node, bool on, int guardTimeMs) {
  if (node < 1 || node > 127) return;
  std::lock_guard<std::mutex> lock(Mutex);
  NodeState &n = Row(node);
  n.Info.Guarding = on;
  n.Info.GuardTimeMs = std::max(10, guardTimeMs);
  n.GuardPending = false;
  n.ToggleKnown = false;
  n.GuardNext = TimeSource->Now();
  n.Info.Overdue = false;
}

// Drains first so frames received before the call are applied and then discarded, instead of
// recreating rows on the next Update.
void DCanNetwork::Clear() {
  std::lock_guard<std::mutex> lock(Mutex);
  Drain();
  Table.clear();
}
