#pragma once
// DCanNetwork: the CANopen network as the received frames show it. Every node that sends a boot-up,
// heartbeat, guarding answer or EMCY gets a row: its NMT state, the heartbeat period measured and
// the one configured (0x1017, when somebody read it), the age of its last heartbeat, its error
// register and its EMCY history. A node whose heartbeat is overdue -- the configured period plus a
// margin, or without one the measured period times a factor -- is marked and reported once in the
// status log ("ERROR: ..."), and reported again ("OK: ...") when its heartbeats return. Nodes
// without heartbeat may be guarded instead: a remote request on 0x700 + id each guard time, the
// answer's toggle bit checked.
//
// Usage (the monitor engine owns one; scripts and the network window use it through the engine):
//   DCanNetwork net(statusLog);
//   net.SetTransmit([&](const ICanRxObj_t &f) { return monitor.TransmitRaw(f); });
//   receivePath.AddListener(&net);
//   ... on a timer (and in waits that need fresh state) net.Update();
//   net.SendNmt(0, NmtCmdStart);
//
// Frames the protocol does not allow (a heartbeat that is not one byte, an unknown state, an EMCY
// that is not eight bytes) are counted per node (BadFrames) and otherwise ignored.
//
// Threads and locks:
// - Receive threads: FrameReceived copies frames of interest into the network's own bounded queue
//   (DxRing, its own lock) and never blocks; what did not fit is counted (Dropped).
// - Any thread: everything else. `Mutex` guards the node table, the command sequence and the
//   overdue state; Update drains the queue under it, so one thread at a time applies frames.
//   Frames are transmitted and nothing else is called while it is held, apart from the status
//   log (thread-safe; its listeners hand lines on without waiting).
// - The clock (SetClock) is set before frames flow; ages and deadlines come from it.

#include "base/Clock.h"
#include "base/Dx_ring.h"
#include "base/Dx_status_log.h"
#include "can/Can_rx_listener.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// NMT command specifiers (the first byte of a frame on 0x000).
constexpr uint8_t NmtCmdStart = 1;
constexpr uint8_t NmtCmdStop = 2;
constexpr uint8_t NmtCmdPreOperational = 128;
constexpr uint8_t NmtCmdResetNode = 129;
constexpr uint8_t NmtCmdResetCommunication = 130;
bool IsNmtCommand(int command);

// States as heartbeats report them; NmtStateUnknown: never heard.
constexpr int NmtStateUnknown = -1;
constexpr int NmtStateBootUp = 0;
constexpr int NmtStateStopped = 4;
constexpr int NmtStateOperational = 5;
constexpr int NmtStatePreOperational = 127;
bool IsNmtState(int state);
// "boot-up", "stopped", "operational", "pre-operational", "unknown" (English; callers translate).
const char *NmtStateName(int state);

// Result of a wait for a state that did not come (qz_can.NmtWait).
constexpr int NmtResultTimeout = -740;

struct DCanEmcy {
  uint16_t ErrorCode = 0;
  uint8_t ErrorRegister = 0;
  std::array<uint8_t, 5> Manufacturer{};
  int64_t HostTimeNs = 0; // receive time, ns since the Unix epoch
};
// The class of an error code by its upper byte(s): "no error", "generic", "current", "voltage",
// "temperature", "device hardware", "device software", "additional modules", "monitoring",
// "communication", "protocol", "external", "additional functions", "device specific", or
// "unknown" (English; callers translate).
const char *EmcyClassText(uint16_t errorCode);
// The names of the error register's set bits, comma-separated ("generic, temperature"), or "none".
std::string ErrorRegisterText(uint8_t reg);

struct DCanNodeInfo {
  uint8_t NodeId = 0;
  std::string Name;
  int State = NmtStateUnknown;
  bool Overdue = false;               // heartbeat or guarding answer overdue
  int ConfiguredHeartbeatMs = -1;     // -1: not known; 0: the node sends none
  double MeasuredHeartbeatMs = 0;     // 0: not measured yet
  bool HasHeartbeat = false;          // a heartbeat (or boot-up) was received
  DxClock::TimePoint LastHeartbeat{}; // on the network's clock
  bool Guarding = false;
  int GuardTimeMs = 0;
  uint64_t GuardToggleErrors = 0;
  uint8_t ErrorRegister = 0;
  bool HasEmcy = false;
  DCanEmcy LastEmcy;
  std::deque<DCanEmcy> EmcyHistory; // newest last, at most EmcyHistoryMax
  uint64_t BadFrames = 0;
};

class DCanNetwork : public DCanRxListener {
public:
  static constexpr size_t EmcyHistoryMax = 32;
  static constexpr size_t EmcyUnreadMax = 256;
  // Without a configured period a heartbeat is overdue after this many measured periods.
  static constexpr double MeasuredFactor = 3.0;
  // With one, after the period plus this share of it, and at least MarginMinMs more.
  static constexpr double ConfiguredMarginShare = 0.5;
  static constexpr int MarginMinMs = 100;

  explicit DCanNetwork(DxStatusLog &status, int64_t queueCapacity = 4096);
  DCanNetwork(const DCanNetwork &) = delete;
  DCanNetwork &operator=(const DCanNetwork &) = delete;

  // Before frames flow.
  void SetClock(std::shared_ptr<DxClock> clock);
  // How NMT commands and guarding requests leave (0 or the interface's code).
  void SetTransmit(std::function<int(const ICanRxObj_t &)> transmit);

  // --- receive threads ---
  void FrameReceived(const DCanRxFrame &frame) override;
  uint64_t Dropped() const override { return Queue.Dropped(); }

  // Applies the frames received so far, checks the heartbeat and guarding deadlines and sends the
  // guarding requests that are due. Any thread.
  void Update();

  // Sends an NMT command (node 0: all) after applying what was received so far. 0, the
  // interface's code, or -1 for a node above 127 or an unknown command.
  int SendNmt(uint8_t node, uint8_t command);

  // The last state the node reported (NmtStateUnknown: never heard).
  int State(uint8_t node) const;
  // Whether the node reported `state` after the last NMT command sent to it (any report when none
  // was sent); a boot-up message reports state 0.
  bool Reported(uint8_t node, int state) const;
  // The oldest EMCY of the node that nobody took yet; false when there is none.
  bool TakeEmcy(uint8_t node, DCanEmcy &emcy);

  // Rows for display, by node id.
  std::vector<DCanNodeInfo> Nodes() const;
  bool Node(uint8_t node, DCanNodeInfo &info) const;
  // Frames that were no valid NMT command, heartbeat or EMCY frame, all nodes together.
  uint64_t BadFrames() const;

  // Adds a row for a node not heard yet (guarding a silent node, assigning a file).
  void AddNode(uint8_t node);
  void SetName(uint8_t node, const std::string &name);
  // 0x1017 as read from the node (ms; 0: no heartbeat).
  void SetConfiguredHeartbeat(uint8_t node, int ms);
  // Node guarding on or off; guardTimeMs between requests (and the wait for each answer).
  void SetGuarding(uint8_t node, bool on, int guardTimeMs = 1000);
  // Forgets every node (the window's Clear).
  void Clear();

private:
  struct NodeState {
    DCanNodeInfo Info;
    std::array<uint64_t, 4> ReportSeq{}; // per state (0, 4, 5, 127): sequence of the last report
    uint64_t CommandSeq = 0;             // sequence when the last NMT command went to it
    std::deque<DCanEmcy> Unread;
    bool ToggleKnown = false;
    bool ExpectToggle = false;
    bool GuardPending = false; // a request is out, no answer yet
    DxClock::TimePoint GuardNext{};
    DxClock::TimePoint GuardSent{};
    DxClock::TimePoint SilentSince{}; // when last heard, once overdue
  };

  NodeState &Row(uint8_t node); // Mutex held
  void Apply(const DCanRxFrame &frame, DxClock::TimePoint now);
  void ApplyErrorControl(NodeState &n, uint8_t byte, DxClock::TimePoint now);
  void CheckDeadlines(DxClock::TimePoint now, std::vector<ICanRxObj_t> &requests);
  // Marks the change; back to normal is reported here (with the time since silentSince of the
  // change to overdue), the caller reports why it became overdue. Whether anything changed.
  bool SetOverdue(NodeState &n, bool overdue, DxClock::TimePoint now, DxClock::TimePoint silentSince = {});
  void Drain(); // Mutex held

  DxStatusLog &StatusLog;
  DxRing<DCanRxFrame> Queue; // its own lock
  std::shared_ptr<DxClock> TimeSource = DxRealClock();
  std::function<int(const ICanRxObj_t &)> Transmit; // set before frames flow

  mutable std::mutex Mutex;
  std::map<uint8_t, NodeState> Table; // guarded by Mutex
  uint64_t Seq = 0;                   // guarded by Mutex
  uint64_t BadNmtFrames = 0;          // guarded by Mutex
};
