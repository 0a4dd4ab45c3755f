/*
 * Finds each frame's length on the wire by building its unstuffed bit sequence, computing the
 * CRC-15 over it and counting the stuff bits. It adds frames, bits, error frames, overruns and
 * losses into a ring of time slots for each source. A slot's position is its slot number modulo
 * SlotCount, and a slot is reset when a newer number reuses it. Measure sums, under Mutex, the
 * WindowSlots slots before the current one.
 */
#include "can/Can_bus_stats.h"

#include <algorithm>

namespace {

// After the CRC: its delimiter, the acknowledge slot and delimiter, seven bits of end of frame,
// and the three bits of the interframe space. None of them is stuffed.
constexpr int TrailerBits = 1 + 2 + 7 + 3;
// SOF, 29-bit arbitration with SRR and IDE, RTR, r1, r0, DLC, 64 data bits and the CRC.
constexpr int MaxStuffedBits = 1 + 11 + 2 + 18 + 3 + 4 + 64 + 15;

struct BitStream {
  // Sized for the longest stream, an extended data frame with eight bytes: 1+11+2+18+3+4+64+15 =
  // 118 bits. Put writes the most significant bit first.
  uint8_t Bits[MaxStuffedBits] = {};
  int Count = 0;
  void Put(uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
      Bits[Count++] = static_cast<uint8_t>((value >> i) & 1u);
  }
};

} // namespace

uint16_t CanCrc15(const uint8_t *bits, int bitCount) {
  uint16_t crc = 0;
  for (int i = 0; i < bitCount; ++i) {
    // The incoming bit is XORed with the top bit of the 15-bit register. The register is then
    // shifted and masked to 15 bits, and the polynomial 0x4599 is applied when the result is set.
    const bool next = (bits[i] != 0) != ((crc & 0x4000u) != 0);
    crc = static_cast<uint16_t>((crc << 1) & 0x7FFFu);
    if (next) crc ^= 0x4599u;
  }
  return crc;
}

int CanFrameWireBits(const ICanRxObj_t &frame) {
  if ((frame.Flags & CanFlagError) != 0) return 0;
  const uint32_t id = frame.Id;
  const bool extended = (id & CanIdExtendedFlag) != 0;
  const bool remote = (frame.Flags & CanFlagRemote) != 0;
  // Clamping to 8 keeps the data at 64 bits at most, which is what the Bits array has room for.
  const int dlc = std::min<int>(frame.Dlc, 8);
  BitStream s;
  s.Put(0, 1); // start of frame
  if (extended) {
    const uint32_t full = id & 0x1FFFFFFFu;
    s.Put(full >> 18, 11);
    s.Put(1, 1); // SRR
    s.Put(1, 1); // IDE
    s.Put(full & 0x3FFFFu, 18);
    s.Put(remote ? 1 : 0, 1);
    s.Put(0, 2); // r1, r0
  } else {
    s.Put(id & 0x7FFu, 11);
    s.Put(remote ? 1 : 0, 1);
    s.Put(0, 2); // IDE, r0
  }
  s.Put(static_cast<uint32_t>(dlc), 4);
  if (!remote)
    for (int i = 0; i < dlc; ++i)
      s.Put(frame.Data[i], 8);
  s.Put(CanCrc15(s.Bits, s.Count), 15);

  // A stuff bit follows every five equal bits and itself begins the next run.
  int stuff = 0;
  int run = 0;
  // The value 2 matches no bit, so the first bit always starts a run of one.
  uint8_t last = 2;
  for (int i = 0; i < s.Count; ++i) {
    if (s.Bits[i] == last) {
      ++run;
    } else {
      last = s.Bits[i];
      run = 1;
    }
    // The inserted stuff bit is the complement of the run, so last flips and the stuff bit counts
    // as the first bit of a new run. For example, after 00000 a stuff 1 is inserted, and a
    // following 1 makes that run two long.
    if (run == 5) {
      ++stuff;
      last = static_cast<uint8_t>(last ^ 1u);
      run = 1;
    }
  }
  // A standard data frame with eight bytes has 98 unstuffed bits, plus the 13 trailer bits, giving
  // 111 before the stuff bits are added.
  return s.Count + stuff + TrailerBits;
}

DCanBusStats::DCanBusStats(std::shared_ptr<DxClock> clock) {
  SetClock(std::move(clock));
}

void DCanBusStats::SetClock(std::shared_ptr<DxClock> clock) {
  std::lock_guard<std::mutex> lock(Mutex);
  // A null clock falls back to the real clock. Origin and Table are reset because slot numbers
  // count from Origin.
  TimeSource = clock ? std::move(clock) : DxRealClock();
  Origin = TimeSource->Now();
  Table = {};
}

int64_t DCanBusStats::SlotIndexNow() const {
  // For example, 1250 ms after Origin gives slot 12.
  return std::chrono::duration_cast<std::chrono::milliseconds>(TimeSource->Now() - Origin).count() /
         SlotLength.count();
}

DCanBusStats::Slot &DCanBusStats::SlotAt(uint8_t source, int64_t index) {
  // With SlotCount at 12, slot 12 takes array position 0 and reuses it only after the older
  // contents are reset.
  Slot &slot = Table[source][static_cast<size_t>(index % SlotCount)];
  if (slot.Index != index) slot = Slot{index};
  return slot;
}

void DCanBusStats::Count(uint8_t source, const ICanRxObj_t &frame) {
  // Sources out of range are counted under CanSourceUnknown.
  if (source >= CanSourceCount) source = CanSourceUnknown;
  // The bit count is computed before the lock is taken, so the lock is held only for the
  // additions.
  const int bits = CanFrameWireBits(frame);
  std::lock_guard<std::mutex> lock(Mutex);
  Slot &slot = SlotAt(source, SlotIndexNow());
  if (bits == 0) {
    ++slot.ErrorFrames;
    return;
  }
  ++slot.Frames;
  slot.Bits += static_cast<uint64_t>(bits);
}

void DCanBusStats::FrameReceived(const DCanRxFrame &frame) {
  Count(frame.Source, frame.Rec);
}

void DCanBusStats::CountTransmitted(const ICanRxObj_t &frame, uint8_t source) {
  Count(source, frame);
}

void DCanBusStats::SampleCounters(uint8_t source, uint64_t overrunsTotal, uint64_t lostTotal) {
  if (source >= CanSourceCount) return;
  // When a total is lower than the one seen before, the whole new total is counted as new.
  const uint64_t overruns =
      overrunsTotal >= LastOverruns[source] ? overrunsTotal - LastOverruns[source] : overrunsTotal;
  const uint64_t lost = lostTotal >= LastLost[source] ? lostTotal - LastLost[source] : lostTotal;
  LastOverruns[source] = overrunsTotal;
  LastLost[source] = lostTotal;
  if (overruns == 0 && lost == 0) return;
  std::lock_guard<std::mutex> lock(Mutex);
  Slot &slot = SlotAt(source, SlotIndexNow());
  slot.Overruns += overruns;
  slot.Lost += lost;
}

DCanBusLoad DCanBusStats::Measure(uint8_t source, int bitRateKbit) const {
  DCanBusLoad load;
  load.BitRateKbit = bitRateKbit;
  if (source >= CanSourceCount) return load;
  uint64_t frames = 0, bits = 0;
  std::lock_guard<std::mutex> lock(Mutex);
  const int64_t now = SlotIndexNow();
  for (const Slot &slot : Table[source]) {
    // Only slots now-10 to now-1 count; the current, still partial slot is left out. Twelve slots
    // keep those ten intact while the current one fills.
    if (slot.Index < now - WindowSlots || slot.Index >= now) continue;
    frames += slot.Frames;
    bits += slot.Bits;
    load.ErrorFrames += slot.ErrorFrames;
    load.Overruns += slot.Overruns;
    load.Lost += slot.Lost;
  }
  // The window is exactly one second long.
  load.FramesPerS = static_cast<double>(frames);
  // For example, 125000 bits at 250 kbit/s gives 125000*100/250000 = 50 percent.
  if (bitRateKbit > 0) load.LoadPercent = static_cast<double>(bits) * 100.0 / (bitRateKbit * 1000.0);
  return load;
}
