#pragma once
// Bus statistics per interface: frames per second, bus load, error frames, overruns and frames
// lost before the monitor's receive ring, each measured over the last second.
//
// The load counts every data and remote frame that crossed the bus, received or transmitted by
// this program, with its length on the wire: start of frame to end of frame, the stuff bits the
// transmitter inserts (counted exactly: the CRC is computed and the stuffed stream walked, not
// the worst case) and the three bits of the interframe space. Error frames are counted apart
// (error_frames) and add no load: their length depends on where the error struck.
//
// Time is cut into slots of 100 ms; "the last second" is the ten slots before the current one,
// so a cyclic frame of period T gives exactly 1 s / T frames per second, whatever the phase.
//
// Threads and locks: FrameReceived and CountTransmitted come from receive and transmitting threads,
// SampleCounters from the owner's tick, Measure from any thread (the monitor's status bar, a
// script). `Mutex` guards the slots; every call holds it for a few additions. The clock is set
// before frames flow and never changed afterwards.

#include "base/Clock.h"
#include "can/Can_msg.h"
#include "can/Can_rx_listener.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

// The bits a frame occupies on the bus (see above); an error frame gives 0.
int CanFrameWireBits(const ICanRxObj_t &frame);
// The CAN CRC-15 of the first bitCount bits of bits (one bit per byte, 0 or 1).
uint16_t CanCrc15(const uint8_t *bits, int bitCount);

// One interface's figures over the last second.
struct DCanBusLoad {
  double FramesPerS = 0;  // data and remote frames, received and transmitted
  double LoadPercent = 0; // wire bits of those frames over the bit rate; 0 when the rate is unknown
  uint64_t ErrorFrames = 0;
  uint64_t Overruns = 0; // controller or adapter overruns the interface reported
  uint64_t Lost = 0;     // frames the interface or its driver lost before the receive ring
  int BitRateKbit = 0;   // the rate the load was computed at
};

class DCanBusStats : public DCanRxListener {
public:
  static constexpr std::chrono::milliseconds SlotLength{100};
  static constexpr int WindowSlots = 10; // the last second

  explicit DCanBusStats(std::shared_ptr<DxClock> clock = DxRealClock());

  // Before frames flow.
  void SetClock(std::shared_ptr<DxClock> clock);

  // Receive threads: every frame the receive path hands on (error frames included).
  void FrameReceived(const DCanRxFrame &frame) override;
  uint64_t Dropped() const override { return 0; }
  // Transmitting threads: a frame this program put on the bus through source.
  void CountTransmitted(const ICanRxObj_t &frame, uint8_t source);

  // Owner thread, on its tick: the interface's running totals of overruns and lost frames; what
  // grew since the last call is counted now. A total that went down (a reopened interface) starts
  // the count again from it.
  void SampleCounters(uint8_t source, uint64_t overrunsTotal, uint64_t lostTotal);

  // Any thread: source's figures over the last second at bitRateKbit (0: load unknown).
  DCanBusLoad Measure(uint8_t source, int bitRateKbit) const;

private:
  struct Slot {
    int64_t Index = -1; // slot number since the clock's start; -1 unused
    uint64_t Frames = 0;
    uint64_t Bits = 0;
    uint64_t ErrorFrames = 0;
    uint64_t Overruns = 0;
    uint64_t Lost = 0;
  };
  static constexpr int SlotCount = WindowSlots + 2;
  using Slots = std::array<Slot, SlotCount>;

  int64_t SlotIndexNow() const;
  // Mutex held: the slot of index for source, cleared when it held an older one.
  Slot &SlotAt(uint8_t source, int64_t index);
  void Count(uint8_t source, const ICanRxObj_t &frame);

  std::shared_ptr<DxClock> TimeSource;
  DxClock::TimePoint Origin;
  mutable std::mutex Mutex;
  std::array<Slots, CanSourceCount> Table{};           // Mutex
  std::array<uint64_t, CanSourceCount> LastOverruns{}; // owner thread
  std::array<uint64_t, CanSourceCount> LastLost{};     // owner thread
};
