// Bus statistics: frame lengths on the wire with their stuff bits, and the figures of the last
// second on a clock the test steps.

#include "can/Can_bus_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

ICanRxObj_t Frame(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = id;
  f.Flags = flags;
  f.Dlc = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), f.Data);
  return f;
}

DCanRxFrame Received(const ICanRxObj_t &rec, uint8_t source = CanSourceUsb) {
  DCanRxFrame f;
  f.Rec = rec;
  f.Source = source;
  return f;
}

} // namespace

TEST(BusStats, FrameLengthsCountTheStuffBitsExactly) {
  // Every frame ends with 13 bits that are never stuffed: CRC delimiter, ACK slot and delimiter,
  // seven bits of end of frame, three of interframe space.
  //
  // Identifier 0 without data: SOF, identifier, RTR, IDE, r0 and DLC are 19 zeros, their CRC is 0:
  // 34 zeros in a row, a stuff bit after every fifth: 6. 34 + 6 + 13 = 53.
  EXPECT_EQ(CanFrameWireBits(Frame(0, {})), 53);
  // 0x181 with eight bytes 0x55: 0 00110000001 000 1000, then 64 alternating bits, then the CRC
  // 0x2C37 (010110000110111). The only run of five equal bits is the identifier's six zeros: one
  // stuff bit. 19 + 64 + 15 + 1 + 13 = 112.
  const std::vector<uint8_t> alternating(8, 0x55);
  EXPECT_EQ(CanFrameWireBits(Frame(0x181, alternating)), 112);
  // 0x2AA with the same data: 0 01010101010 000 1000 ... CRC 0x251C (010010100011100): no run of
  // five at all, the shortest 8-byte frame. 98 + 13 = 111.
  EXPECT_EQ(CanFrameWireBits(Frame(0x2AA, alternating)), 111);

  // The worst case of an 8-byte standard frame bounds every other one: 98 + 24 + 13 = 135; an
  // extended one: 118 + 29 + 13 = 160. The best case has no stuff bit at all.
  for (uint32_t id : {0x000u, 0x555u, 0x7FFu}) {
    const int bits = CanFrameWireBits(Frame(id, alternating));
    EXPECT_GE(bits, 98 + 13) << id;
    EXPECT_LE(bits, 135) << id;
  }
  const int ext = CanFrameWireBits(Frame(0x12345678u | CanIdExtendedFlag, {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_GE(ext, 118 + 13);
  EXPECT_LE(ext, 160);
  // A remote frame carries no data bits, whatever its DLC; an error frame adds no load.
  EXPECT_LT(CanFrameWireBits(Frame(0x181, {0, 0, 0, 0, 0, 0, 0, 0}, CanFlagRemote)), 34 + 13 + 12);
  EXPECT_EQ(CanFrameWireBits(Frame(0x20000004u, {0, 0, 0, 0, 0, 0, 0, 0}, CanFlagError)), 0);
}

TEST(BusStats, CrcOfAMessageFollowedByItsCrcIsZero) {
  // A lone 1 leaves the generator polynomial x^15 + x^14 + x^10 + x^8 + x^7 + x^4 + x^3 + 1.
  const uint8_t one = 1;
  EXPECT_EQ(CanCrc15(&one, 1), 0x4599);
  std::vector<uint8_t> bits;
  for (int i = 0; i < 83; ++i)
    bits.push_back(static_cast<uint8_t>((i * 7 + i / 3) % 2));
  const uint16_t crc = CanCrc15(bits.data(), static_cast<int>(bits.size()));
  EXPECT_NE(crc, 0);
  for (int i = 14; i >= 0; --i)
    bits.push_back(static_cast<uint8_t>((crc >> i) & 1));
  EXPECT_EQ(CanCrc15(bits.data(), static_cast<int>(bits.size())), 0);
}

TEST(BusStats, TenFramesPerSecondOfEightBytesAt125kBit) {
  // Hand computation: the 112-bit frame 0x181 above, ten times a second, is 1120 bits/s of
  // 125000: 0.896 % load.
  auto clock = std::make_shared<DxManualClock>();
  DCanBusStats stats(clock);
  const ICanRxObj_t frame = Frame(0x181, std::vector<uint8_t>(8, 0x55));
  for (int i = 0; i < 30; ++i) { // three seconds, one frame in the middle of each 100 ms
    clock->Advance(std::chrono::milliseconds(50));
    stats.FrameReceived(Received(frame));
    clock->Advance(std::chrono::milliseconds(50));
  }
  const DCanBusLoad load = stats.Measure(CanSourceUsb, 125);
  EXPECT_DOUBLE_EQ(load.FramesPerS, 10.0);
  EXPECT_NEAR(load.LoadPercent, 0.896, 1e-9);
  EXPECT_EQ(load.BitRateKbit, 125);
  // Another interface heard nothing; an unknown rate gives no load.
  EXPECT_DOUBLE_EQ(stats.Measure(CanSourceLinux, 500).FramesPerS, 0.0);
  EXPECT_DOUBLE_EQ(stats.Measure(CanSourceUsb, 0).LoadPercent, 0.0);

  // Transmitted frames load the bus too; after a silent second everything is gone.
  stats.CountTransmitted(frame, CanSourceUsb);
  clock->Advance(std::chrono::milliseconds(100));
  EXPECT_DOUBLE_EQ(stats.Measure(CanSourceUsb, 125).FramesPerS, 10.0); // one in, the oldest out
  clock->Advance(std::chrono::seconds(1));
  EXPECT_DOUBLE_EQ(stats.Measure(CanSourceUsb, 125).FramesPerS, 0.0);
}

TEST(BusStats, ErrorFramesOverrunsAndLossesCountOnlyWithinTheLastSecond) {
  auto clock = std::make_shared<DxManualClock>();
  DCanBusStats stats(clock);
  stats.SampleCounters(CanSourceLinux, 5, 7); // totals from before: the first sample counts them
  stats.FrameReceived(
      Received(Frame(0x20000004u, {0, 0x04, 0, 0, 0, 0, 0, 0}, CanFlagError), CanSourceLinux));
  clock->Advance(std::chrono::milliseconds(100));
  stats.SampleCounters(CanSourceLinux, 6, 7);
  clock->Advance(std::chrono::milliseconds(100));
  DCanBusLoad load = stats.Measure(CanSourceLinux, 500);
  EXPECT_EQ(load.ErrorFrames, 1u);
  EXPECT_EQ(load.Overruns, 6u);
  EXPECT_EQ(load.Lost, 7u);
  EXPECT_DOUBLE_EQ(load.FramesPerS, 0.0); // an error frame is no frame of traffic

  // A reopened interface starts its totals again: counted from the new total.
  stats.SampleCounters(CanSourceLinux, 2, 0);
  clock->Advance(std::chrono::milliseconds(1000));
  load = stats.Measure(CanSourceLinux, 500);
  EXPECT_EQ(load.Overruns, 2u);
  EXPECT_EQ(load.ErrorFrames, 0u);
  clock->Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(stats.Measure(CanSourceLinux, 500).Overruns, 0u);
}
