#pragma once
// A simulated CANopen device on the virtual bus: object dictionary, NMT state machine, SDO server
// (expedited and segmented upload and download; block transfer is refused), heartbeat producer,
// node guarding, emergency messages, answers to remote requests, optional cyclic frames.
//
// Usage:
//   DxVirtualBus bus;
//   DxSimCanNode node(bus, 5, 4);                          // node id 5, baud code 4 (125 kBit/s)
//   node.AddEntry({0x1000, 0, DxOdType::U32, DxOdAccess::Ro, OdBytesU32(0x00020192)});
//   node.AddEntry({0x1008, 0, DxOdType::Str, DxOdAccess::Const, OdBytesStr("Simulated drive")});
//   node.AddCyclic({0x185, 100, {1, 2, 3}});               // id, period ms, data
//   node.Start();                                          // attaches, sends its boot-up frame
//   ... SDO requests on 0x600 + id are answered on 0x580 + id ...
//
// NMT: Start() is the power-on: boot-up frame 0x700 + id (one byte 0), then pre-operational, and at
// once operational unless SetStartOperational(false) (the bench plays the master that starts its
// nodes). NMT commands on 0x000 (start 1, stop 2, pre-operational 128, reset node 129, reset
// communication 130; node 0 = all) move it; both resets restore the power-on values (reset node all
// of them, reset communication those of 0x1000..0x1FFF), send the boot-up frame and stay in
// pre-operational until started. SDO is served in pre-operational and operational; cyclic frames
// and remote-request answers only in operational; EMCY not in stopped. Heartbeat and guarding
// answers go out in every state, as the protocol's error control does.
//
// Heartbeat: every 0x1017.0 ms (an entry the dictionary may hold; 0 or absent: none) the frame
// 0x700 + id with the state byte. A write of 0x1017 (SDO or SetValue) restarts the period.
//
// EMCY: TriggerEmcy sends 0x80 + id: error code (2 bytes, little-endian), error register, five
// manufacturer bytes; the register is copied into 0x1001.0 when that entry exists. AddTimedEmcy
// schedules one at a time after power-on; SetEmcyTrigger names an entry whose writes send one (the
// written 32-bit value: bits 0..15 error code, 16..23 error register, 24..31 the first
// manufacturer byte).
//
// Robustness: every request is checked (command, transfer state, toggle, lengths); anything out of
// place is answered with an abort frame and the server returns to idle. A new initiate request
// replaces an unfinished transfer. An unfinished segmented transfer is aborted with 0x05040000 when
// the client stays silent longer than the SDO timeout.
//
// Time: the node takes its deadlines from the bus's clock (DxVirtualBus::Clock).
//
// Locking: `NodeMutex` guards the dictionary, NMT state, transfer state and cyclic list. Requests are
// served on the bus thread; cyclic frames and SDO timeouts on the node's own worker thread. Frames
// are sent while holding `NodeMutex` (sending only queues, it never waits for a delivery).

#include "sim/Sim_virtual_bus.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class DxOdType { U8, U16, U32, I8, I16, I32, F32, Str, Dom };
enum class DxOdAccess { Ro, Wo, Rw, Const };

// Standard SDO abort codes the server sends.
constexpr uint32_t SdoAbortToggle = 0x05030000u;
constexpr uint32_t SdoAbortTimeout = 0x05040000u;
constexpr uint32_t SdoAbortCommand = 0x05040001u;
constexpr uint32_t SdoAbortWriteOnly = 0x06010001u; // read of a write-only object
constexpr uint32_t SdoAbortReadOnly = 0x06010002u;  // write of a read-only object
constexpr uint32_t SdoAbortNoObject = 0x06020000u;
constexpr uint32_t SdoAbortLength = 0x06070010u;
constexpr uint32_t SdoAbortNoSubindex = 0x06090011u;

// NMT states as node guarding reports them.
enum class DxNmtState : uint8_t { Initialising = 0, Stopped = 4, Operational = 5, PreOperational = 0x7F };

struct DxOdEntry {
  uint16_t Index = 0;
  uint8_t SubIndex = 0;
  DxOdType Type = DxOdType::U32;
  DxOdAccess Access = DxOdAccess::Rw;
  std::vector<uint8_t> Value; // little-endian bytes; text for Str
};

struct DxEmcy {
  uint16_t ErrorCode = 0;
  uint8_t ErrorRegister = 0;
  std::vector<uint8_t> Manufacturer; // up to 5 bytes; missing ones are 0
};

struct DxCyclicFrame {
  uint32_t Id = 0;           // bit 29 = extended identifier
  uint32_t PeriodMs = 100;   // 0 = only answers remote requests
  std::vector<uint8_t> Data; // up to 8 bytes
  // A ramp: Data is the value as a 32-bit signed little-endian number, moving by RampStep each
  // period from RampFrom to RampTo and back again (a speed ramp up and down, something a plot shows).
  bool Ramp = false;
  int32_t RampFrom = 0;
  int32_t RampTo = 0;
  int32_t RampStep = 1;
};

// The ramp's value after `steps` periods (the triangle between From and To).
int32_t CyclicRampValue(const DxCyclicFrame &frame, uint64_t steps);

// Size in bytes of a fixed-size type; 0 for Str and Dom (variable length).
size_t OdTypeSize(DxOdType type);
// Names used in bench files: "u8" "u16" "u32" "i8" "i16" "i32" "f32" "str" "dom"; "ro" "wo" "rw" "const".
bool OdTypeFromName(const std::string &name, DxOdType &type);
bool OdAccessFromName(const std::string &name, DxOdAccess &access);
std::vector<uint8_t> OdBytesU32(uint32_t v, size_t size = 4);
std::vector<uint8_t> OdBytesStr(const std::string &s);

class DxSimCanNode {
public:
  // Largest value a Str or Dom entry accepts by download.
  static constexpr size_t MaxVarSize = 4096;

  DxSimCanNode(DxVirtualBus &bus, uint8_t nodeId, int baudCode);
  ~DxSimCanNode(); // stops the worker and detaches
  DxSimCanNode(const DxSimCanNode &) = delete;
  DxSimCanNode &operator=(const DxSimCanNode &) = delete;

  // Adds or replaces an entry. Returns false when the value does not fit its type.
  bool AddEntry(const DxOdEntry &entry);
  void AddCyclic(const DxCyclicFrame &frame);
  // Time the server waits for the next segment request before aborting (default 1000 ms).
  void SetSdoTimeoutMs(uint32_t ms);

  // The state power-on ends in: operational (default) or pre-operational. Before Start.
  void SetStartOperational(bool on);
  // An EMCY sent once, afterMs after power-on (when the node is not stopped then). Before Start.
  void AddTimedEmcy(uint32_t afterMs, const DxEmcy &emcy);
  // Writes of this entry send an EMCY (see above). Before Start.
  void SetEmcyTrigger(uint16_t index, uint8_t sub);
  // Sends an EMCY now (not in stopped: then false).
  bool TriggerEmcy(const DxEmcy &emcy);

  // Power-on: attaches to the bus, sends the boot-up frame 0x700 + id, enters pre-operational and
  // then operational unless told otherwise. The dictionary's values now are those the resets restore.
  void Start();
  void Stop();

  // Reads an entry's current bytes; false when it does not exist.
  bool GetValue(uint16_t index, uint8_t sub, std::vector<uint8_t> &value) const;
  bool SetValue(uint16_t index, uint8_t sub, const std::vector<uint8_t> &value);
  DxNmtState NmtState() const;
  uint8_t NodeId() const { return Id; }
  DxBusPort &Port() { return BusPort; }

private:
  struct Transfer {
    enum Kind { None, Upload, Download } Mode = None;
    uint16_t Index = 0;
    uint8_t Sub = 0;
    bool Toggle = false;
    size_t Declared = 0; // size announced by the client (download), 0 = not given
    bool SizeGiven = false;
    size_t Pos = 0;
    std::vector<uint8_t> Data;
    std::chrono::steady_clock::time_point Deadline;
  };
  struct CyclicState {
    DxCyclicFrame Frame;
    std::chrono::steady_clock::time_point Next;
    uint64_t Sent = 0; // periods sent (the ramp's position)
  };
  struct TimedEmcy {
    uint32_t AfterMs = 0;
    DxEmcy Emcy;
    bool Sent = false;
  };

  DxOdEntry *Find(uint16_t index, uint8_t sub);
  const DxOdEntry *Find(uint16_t index, uint8_t sub) const;
  bool IndexExists(uint16_t index) const;
  void OnFrame(const ICanRxObj_t &msg);
  void OnSdo(const uint8_t *d);
  void OnNmt(const ICanRxObj_t &msg);
  void SendSdo(const uint8_t data[8]);
  void Abort(uint16_t index, uint8_t sub, uint32_t code);
  // Whether a segment of kind Mode with Toggle continues the running transfer; if not, the transfer
  // is aborted (wrong command or toggle) and false returned.
  bool AcceptSegment(Transfer::Kind mode, bool toggle);
  void SendFrame(uint32_t id, const uint8_t *data, uint8_t dlc, bool remote = false);
  uint32_t CheckWrite(const DxOdEntry &e, size_t size, bool sizeKnown) const;
  void Enter(DxNmtState state, bool bootUp);
  // Both resets: the power-on values (of the communication area only for a communication reset),
  // then boot-up and pre-operational.
  void Reset(bool communicationOnly);
  // After any write of an entry's value (SDO, SetValue): the heartbeat period and the EMCY trigger.
  void AfterWrite(const DxOdEntry &e);
  uint32_t HeartbeatPeriodMs() const;
  void SendEmcy(const DxEmcy &emcy);
  void Worker();

  const uint8_t Id;
  const std::shared_ptr<DxClock> TimeSource; // the bus's clock: SDO timeouts and cyclic periods
  DxBusPort BusPort;
  mutable std::mutex NodeMutex;
  std::condition_variable WorkerCond;
  std::vector<DxOdEntry> Dict;                         // guarded by NodeMutex
  std::vector<CyclicState> Cyclic;                     // guarded by NodeMutex
  Transfer Xfer;                                       // guarded by NodeMutex
  DxNmtState State = DxNmtState::Initialising;         // guarded by NodeMutex
  bool GuardToggle = false;                            // guarded by NodeMutex
  bool StartOperational = true;                        // guarded by NodeMutex
  std::vector<DxOdEntry> PowerOnDict;                  // guarded by NodeMutex: what the resets restore
  std::chrono::steady_clock::time_point PowerOn;       // guarded by NodeMutex
  std::chrono::steady_clock::time_point HeartbeatNext; // guarded by NodeMutex
  std::vector<TimedEmcy> TimedEmcys;                   // guarded by NodeMutex
  bool HasEmcyTrigger = false;                         // guarded by NodeMutex
  uint16_t EmcyTriggerIndex = 0;                       // guarded by NodeMutex
  uint8_t EmcyTriggerSub = 0;                          // guarded by NodeMutex
  uint32_t SdoTimeoutMs = 1000;                        // guarded by NodeMutex
  std::atomic<bool> StopFlag{false};
  std::thread WorkerThread;
};
