#pragma once
// A simulated CANopen device on the virtual bus: object dictionary, NMT state, SDO server
// (expedited and segmented upload and download; block transfer is refused), node guarding and
// answers to remote requests, optional cyclic frames.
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

  // Attaches to the bus, enters pre-operational and sends the boot-up frame 0x700 + id.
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
  void Worker();

  const uint8_t Id;
  const std::shared_ptr<DxClock> TimeSource; // the bus's clock: SDO timeouts and cyclic periods
  DxBusPort BusPort;
  mutable std::mutex NodeMutex;
  std::condition_variable WorkerCond;
  std::vector<DxOdEntry> Dict;                 // guarded by NodeMutex
  std::vector<CyclicState> Cyclic;             // guarded by NodeMutex
  Transfer Xfer;                               // guarded by NodeMutex
  DxNmtState State = DxNmtState::Initialising; // guarded by NodeMutex
  bool GuardToggle = false;                    // guarded by NodeMutex
  uint32_t SdoTimeoutMs = 1000;                // guarded by NodeMutex
  std::atomic<bool> StopFlag{false};
  std::thread WorkerThread;
};
