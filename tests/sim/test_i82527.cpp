// The emulated 82527 through its register surface, with a plain listener on the virtual bus:
// control-field write semantics, transmit, receive through the masks, remote frames, message lost,
// the interrupt register's order, bit rates and the error states.

#include "sim/Sim_i82527.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

using C = DxSim82527;

struct Collector {
  std::mutex Mutex;
  std::vector<ICanRxObj_t> Frames;
  DxBusPort::RxFn Fn() {
    return [this](const ICanRxObj_t &m) {
      std::lock_guard<std::mutex> lock(Mutex);
      Frames.push_back(m);
    };
  }
  std::vector<ICanRxObj_t> Take() {
    std::lock_guard<std::mutex> lock(Mutex);
    auto f = Frames;
    Frames.clear();
    return f;
  }
};

ICanRxObj_t Frame(uint32_t id, std::vector<uint8_t> data, bool remote = false) {
  ICanRxObj_t m{};
  m.Marker = CanMarkerDefault;
  m.Id = id;
  m.Dlc = static_cast<uint8_t>(data.size());
  if (remote) m.Flags = CanFlagRemote;
  for (size_t i = 0; i < data.size(); ++i)
    m.Data[i] = data[i];
  return m;
}

// Bit-timing register pairs for the nine rates the library offers (1 MBit/s ... 10 kBit/s order of
// the bus codes: index 8 of the library's table is bus code 0).
struct Timing {
  uint8_t Btr0, Btr1;
  uint32_t Rate;
};
constexpr Timing Rates[] = {
    {0x00, 0x14, 1000000}, {0x00, 0x16, 800000}, {0x40, 0x1C, 500000},
    {0x41, 0x2B, 250000},  {0x43, 0xAB, 125000}, {0x44, 0xAB, 100000},
    {0x87, 0xAF, 50000},   {0x93, 0xBE, 20000},  {0xA7, 0xBE, 10000},
};

constexpr uint8_t Obj(int n) {
  return static_cast<uint8_t>(0x10 + 16 * n);
}

// Brings the chip onto the bus at a bus code's rate, every identifier bit compared, as a driver does.
void Start(C &chip, int busCode = 4) {
  chip.Write(C::RegControl, C::CtlInit);
  chip.Write(C::RegControl, C::CtlInit | C::CtlCce);
  chip.Write(C::RegCpuInterface, 0x41);
  chip.Write(C::RegStdMask0, 0xFF);
  chip.Write(C::RegStdMask0 + 1, 0xE0);
  for (int i = 0; i < 4; ++i) {
    chip.Write(static_cast<uint8_t>(C::RegExtMask0 + i), 0xFF);
    chip.Write(static_cast<uint8_t>(C::RegMsg15Mask0 + i), 0xFF);
  }
  chip.Write(C::RegBitTiming0, Rates[busCode].Btr0);
  chip.Write(C::RegBitTiming1, Rates[busCode].Btr1);
  chip.Write(C::RegStatus, 0);
  chip.Write(C::RegControl, 0);
}

void Arbitration(C &chip, int obj, uint32_t id, bool ext) {
  const uint32_t arb = ext ? id << 3 : id << 21;
  for (int i = 0; i < 4; ++i)
    chip.Write(static_cast<uint8_t>(Obj(obj) + 2 + i), static_cast<uint8_t>(arb >> (24 - 8 * i)));
}

// An object configured like the library's can_config does.
void Config(C &chip, int obj, uint32_t id, bool ext, uint8_t dlc, bool transmit, bool rxie, bool txie) {
  chip.Write(Obj(obj), 0x7F);
  chip.Write(Obj(obj), 0xD5);
  chip.Write(Obj(obj) + 1, 0x55);
  Arbitration(chip, obj, id, ext);
  chip.Write(Obj(obj) + 6, static_cast<uint8_t>((dlc << 4) | (transmit ? 0x08 : 0) | (ext ? 0x04 : 0)));
  chip.Write(Obj(obj), rxie ? 0xFB : 0xF7);
  chip.Write(Obj(obj), txie ? 0xEF : 0xDF);
  if (transmit) chip.Write(Obj(obj) + 1, 0xFB);
  chip.Write(Obj(obj), 0xBF);
}

void PutData(C &chip, int obj, std::vector<uint8_t> data) {
  chip.Write(Obj(obj) + 1, 0xFA);
  for (size_t i = 0; i < data.size(); ++i)
    chip.Write(static_cast<uint8_t>(Obj(obj) + 7 + i), data[i]);
  chip.Write(Obj(obj) + 1, 0xF7);
}

bool Field(C &chip, uint8_t addr, int shift) {
  return ((chip.Read(addr) >> shift) & 3) == 2;
}

struct ChipBench : ::testing::Test {
  DxVirtualBus Bus;
  Collector Heard;
  DxBusPort Peer{Bus, 4, Heard.Fn()};
  C Chip{Bus};
  void SetUp() override { Peer.Attach(); }
  void Deliver(const ICanRxObj_t &m) {
    ASSERT_EQ(0, Peer.Send(m));
    Bus.WaitIdle();
  }
};

} // namespace

TEST(Chip82527, ResetValuesAndControlFieldWrites) {
  DxVirtualBus bus;
  C chip(bus);
  EXPECT_EQ(0x01, chip.Read(C::RegControl));
  EXPECT_EQ(0x61, chip.Read(C::RegCpuInterface));
  EXPECT_EQ(0x55, chip.Read(Obj(3)));
  EXPECT_EQ(0xFF, chip.Read(0x03)); // reserved

  // 10 sets a field, 01 resets it, 11 leaves it: each row applies one write after the previous.
  struct Row {
    uint8_t Addr, Write, Expect;
  } rows[] = {
      {Obj(0), 0xBF, 0x95},     {Obj(0), 0xFB, 0x99},     {Obj(0), 0xEF, 0xA9},     {Obj(0), 0xFE, 0xAA},
      {Obj(0), 0xD5, 0x95},     {Obj(0), 0x7F, 0x55},     {Obj(0) + 1, 0xFA, 0x5A}, {Obj(0) + 1, 0xE5, 0x65},
      {Obj(0) + 1, 0xBF, 0xA5}, {Obj(0) + 1, 0x7D, 0x65}, {Obj(0) + 1, 0x55, 0x55},
  };
  for (const auto &r : rows) {
    chip.Write(r.Addr, r.Write);
    EXPECT_EQ(r.Expect, chip.Read(r.Addr)) << "write 0x" << std::hex << int(r.Write);
  }
  EXPECT_EQ(0u, chip.MisuseCount());

  // Misuse is ignored and counted: bit timing without CCE, the interrupt register, a 00 field.
  chip.Write(C::RegBitTiming0, 0x12);
  chip.Write(C::RegInterrupt, 1);
  chip.Write(Obj(1), 0x00);
  EXPECT_EQ(0x00, chip.Read(C::RegBitTiming0));
  EXPECT_EQ(0x55, chip.Read(Obj(1)));
  EXPECT_EQ(3u, chip.MisuseCount());
}

TEST(Chip82527, BitRateFromTimingRegisters) {
  DxVirtualBus bus;
  C chip(bus);
  for (int code = 0; code < 9; ++code) {
    Start(chip, code);
    EXPECT_EQ(Rates[code].Rate, chip.BitRate()) << "bus code " << code;
    EXPECT_EQ(code, chip.BusBaudCode());
  }
  // Without the clock divider the same registers give twice the rate, which no bus knows.
  chip.Write(C::RegControl, C::CtlInit | C::CtlCce);
  chip.Write(C::RegCpuInterface, 0x01);
  EXPECT_EQ(20000u, chip.BitRate());
  chip.Write(C::RegBitTiming0, 0x00);
  chip.Write(C::RegBitTiming1, 0x00);
  EXPECT_EQ(-1, chip.BusBaudCode());
}

TEST_F(ChipBench, TransmitsStandardAndExtendedFrames) {
  Start(Chip);
  Config(Chip, 0, 0x123, false, 2, true, false, true);
  Config(Chip, 5, 0x12345678, true, 8, true, false, false);
  EXPECT_EQ(0x24, Chip.Read(Obj(0) + 2));
  EXPECT_EQ(0x60, Chip.Read(Obj(0) + 3));
  PutData(Chip, 0, {0xAB, 0xCD});
  PutData(Chip, 5, {1, 2, 3, 4, 5, 6, 7, 8});
  Chip.Write(Obj(0) + 1, 0xEF);
  Chip.Write(Obj(5) + 1, 0xEF);
  Bus.WaitIdle();
  auto got = Heard.Take();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(0x123u, uint32_t(got[0].Id));
  EXPECT_EQ(2, got[0].Dlc);
  EXPECT_EQ(0xCD, got[0].Data[1]);
  EXPECT_EQ(0x12345678u | CanIdExtendedFlag, uint32_t(got[1].Id));
  EXPECT_EQ(8, got[1].Dlc);
  EXPECT_EQ(8, got[1].Data[7]);

  EXPECT_FALSE(Field(Chip, Obj(0) + 1, 4)); // TxRqst done
  EXPECT_TRUE(Field(Chip, Obj(0), 0));      // IntPnd with TXIE
  EXPECT_FALSE(Field(Chip, Obj(5), 0));     // no TXIE
  EXPECT_EQ(C::StTxOk, Chip.Read(C::RegStatus));

  // While the CPU updates the data (CPUUpd) the chip holds the transmission back.
  Chip.Write(Obj(5) + 1, 0xFA);
  Chip.Write(Obj(5) + 1, 0xEF);
  Bus.WaitIdle();
  EXPECT_TRUE(Heard.Take().empty());
  Chip.Write(Obj(5) + 1, 0xF7);
  Bus.WaitIdle();
  EXPECT_EQ(1u, Heard.Take().size());
}

TEST_F(ChipBench, ReceivesThroughTheMasks) {
  Start(Chip);
  Config(Chip, 0, 0x120, false, 8, false, true, false);
  Config(Chip, 1, 0x1ABCDE00, true, 8, false, true, false);
  Config(Chip, 14, 0x300, false, 8, false, true, false);
  // Standard mask 0x7F0: the low nibble is don't-care.
  Chip.Write(C::RegStdMask0, 0xFE);
  Chip.Write(C::RegStdMask0 + 1, 0x00);
  // Extended mask: the low byte is don't-care.
  Chip.Write(C::RegExtMask0 + 3, 0x00);
  Chip.Write(C::RegExtMask0 + 2, 0xF8);

  struct Row {
    uint32_t Id;
    int Obj; // -1: nobody stores it
  } rows[] = {
      {0x125, 0},  {0x135, -1}, {0x1ABCDE7F | CanIdExtendedFlag, 1}, {0x1ABCDF00 | CanIdExtendedFlag, -1},
      {0x300, 14}, {0x301, 14}, {0x120 | CanIdExtendedFlag, -1}, // the extended flag must match the object's
  };
  for (const auto &r : rows) {
    Deliver(Frame(r.Id, {0x11, 0x22}));
    for (int obj : {0, 1, 14}) {
      const bool stored = Field(Chip, Obj(obj) + 1, 0);
      EXPECT_EQ(obj == r.Obj, stored) << "id 0x" << std::hex << r.Id << " object " << std::dec << obj;
      if (stored) {
        EXPECT_EQ(0x22, Chip.Read(Obj(obj) + 8));
        EXPECT_EQ(0x20, Chip.Read(Obj(obj) + 6) & 0xF0); // DLC 2
        EXPECT_TRUE(Field(Chip, Obj(obj), 0));           // IntPnd with RXIE
      }
      Chip.Write(Obj(obj), 0xFD);
      Chip.Write(Obj(obj) + 1, 0x7D);
    }
  }
  // The object's arbitration now holds the received identifier (0x301 in object 14).
  EXPECT_EQ(0x60, Chip.Read(Obj(14) + 2));
  EXPECT_EQ(0x20, Chip.Read(Obj(14) + 3));
  EXPECT_TRUE(Chip.Read(C::RegStatus) & C::StRxOk);

  // Object 15's own mask is ANDed with the global one: with an exact global mask, its don't-care
  // bits still let frames through to object 15 only.
  Chip.Write(C::RegStdMask0, 0xFF);
  Chip.Write(C::RegStdMask0 + 1, 0xE0);
  Chip.Write(C::RegMsg15Mask0, 0xFE);
  for (int i = 1; i < 4; ++i)
    Chip.Write(static_cast<uint8_t>(C::RegMsg15Mask0 + i), 0x00);
  Deliver(Frame(0x126, {1})); // object 0 holds 0x125 now, compared exactly
  EXPECT_FALSE(Field(Chip, Obj(0) + 1, 0));
  Deliver(Frame(0x30E, {1}));
  EXPECT_TRUE(Field(Chip, Obj(14) + 1, 0));
}

TEST_F(ChipBench, RemoteFramesAnsweredAndRequested) {
  Start(Chip);
  Config(Chip, 2, 0x181, false, 3, true, true, false);
  PutData(Chip, 2, {7, 8, 9});
  Deliver(Frame(0x181, {0, 0, 0}, true));
  Bus.WaitIdle();
  auto got = Heard.Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0x181u, uint32_t(got[0].Id));
  EXPECT_EQ(0, got[0].Flags);
  EXPECT_EQ(9, got[0].Data[2]);
  EXPECT_TRUE(Field(Chip, Obj(2), 0));      // IntPnd: RXIE on a transmit object counts remote frames
  EXPECT_FALSE(Field(Chip, Obj(2) + 1, 6)); // RmtPnd cleared by the answer
  EXPECT_FALSE(Field(Chip, Obj(2) + 1, 4));

  // A transmit object whose CPU is updating keeps the request pending.
  Chip.Write(Obj(2) + 1, 0xFA);
  Deliver(Frame(0x181, {}, true));
  EXPECT_TRUE(Field(Chip, Obj(2) + 1, 6));
  EXPECT_TRUE(Heard.Take().empty());

  // TxRqst on a receive object sends a remote frame; the answer resets TxRqst.
  Config(Chip, 3, 0x282, false, 4, false, true, false);
  Chip.Write(Obj(3) + 1, 0xE5);
  Bus.WaitIdle();
  got = Heard.Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(CanFlagRemote, got[0].Flags);
  EXPECT_EQ(4, got[0].Dlc);
  Deliver(Frame(0x282, {1, 2, 3, 4}));
  EXPECT_FALSE(Field(Chip, Obj(3) + 1, 4));
  EXPECT_TRUE(Field(Chip, Obj(3) + 1, 0));
}

TEST_F(ChipBench, MessageLostOnOverrunAndObject15Buffer) {
  Start(Chip);
  Config(Chip, 4, 0x200, false, 1, false, false, false);
  Deliver(Frame(0x200, {1}));
  EXPECT_FALSE(Field(Chip, Obj(4) + 1, 2));
  Deliver(Frame(0x200, {2}));
  EXPECT_TRUE(Field(Chip, Obj(4) + 1, 2)); // MsgLst
  EXPECT_EQ(2, Chip.Read(Obj(4) + 7));     // the newer frame

  // Object 15 keeps one frame in its shadow buffer until the CPU takes the visible one.
  Config(Chip, 14, 0x400, false, 1, false, true, false);
  Deliver(Frame(0x400, {1}));
  Deliver(Frame(0x400, {2}));
  EXPECT_FALSE(Field(Chip, Obj(14) + 1, 2));
  EXPECT_EQ(1, Chip.Read(Obj(14) + 7));
  Chip.Write(Obj(14), 0xFD);
  Chip.Write(Obj(14) + 1, 0x7D);
  EXPECT_EQ(2, Chip.Read(Obj(14) + 7));
  EXPECT_TRUE(Field(Chip, Obj(14) + 1, 0));
  EXPECT_TRUE(Field(Chip, Obj(14), 0));
  Deliver(Frame(0x400, {3}));
  Deliver(Frame(0x400, {4}));
  EXPECT_TRUE(Field(Chip, Obj(14) + 1, 2)); // the shadow was overwritten
}

TEST_F(ChipBench, InterruptRegisterOrderAndOutput) {
  Start(Chip);
  std::vector<bool> levels;
  Chip.SetIrqHandler([&](bool on) { levels.push_back(on); });
  Chip.Write(C::RegControl, C::CtlIe | C::CtlSie);
  for (int obj : {3, 1, 14})
    Chip.Write(Obj(obj), 0xFE);
  Config(Chip, 0, 0x100, false, 1, false, true, false);
  Deliver(Frame(0x100, {5})); // RxOk with SIE: a status interrupt; object 0 pending too
  EXPECT_TRUE(Chip.IrqActive());

  std::vector<int> order;
  for (int v; (v = Chip.Read(C::RegInterrupt)) != 0 && order.size() < 10;) {
    order.push_back(v);
    if (v == 1)
      Chip.Read(C::RegStatus);
    else
      Chip.Write(v == 2 ? Obj(14) : Obj(v - 3), 0xFD);
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 6}), order);
  EXPECT_FALSE(Chip.IrqActive());
  EXPECT_EQ((std::vector<bool>{true, false}), levels);

  // Without IE the register still shows the source, the output stays quiet.
  Chip.Write(C::RegControl, C::CtlSie);
  Chip.Write(Obj(5), 0xFE);
  EXPECT_EQ(8, Chip.Read(C::RegInterrupt));
  EXPECT_FALSE(Chip.IrqActive());
}

TEST_F(ChipBench, OtherBitRateIsNotHeardNorAcknowledged) {
  Start(Chip, 2); // 500 kBit/s, the peer is at 125
  Config(Chip, 0, 0x123, false, 1, true, false, false);
  PutData(Chip, 0, {0x42});
  Config(Chip, 1, 0x7FF, false, 1, false, false, false);
  Chip.Write(C::RegControl, C::CtlEie);
  Chip.Write(Obj(0) + 1, 0xEF);
  Bus.WaitIdle();
  EXPECT_TRUE(Heard.Take().empty());
  EXPECT_EQ(C::LecAck, Chip.Read(C::RegStatus) & 7);
  EXPECT_TRUE(Field(Chip, Obj(0) + 1, 4)); // still requested
  Peer.Send(Frame(0x7FF, {1}));
  Bus.WaitIdle();
  EXPECT_FALSE(Field(Chip, Obj(1) + 1, 0));

  // Alone, the transmitter retries: it reaches the warning level and stays error passive.
  for (int i = 0; i < 40; ++i)
    Chip.Write(Obj(0) + 1, 0xEF);
  EXPECT_EQ(C::StWarn, Chip.Read(C::RegStatus) & (C::StWarn | C::StBusOff));
  EXPECT_EQ(128, Chip.TransmitErrorCount());

  // At the bus's rate the pending frame goes out with the next retry.
  Chip.Write(C::RegControl, C::CtlInit | C::CtlCce);
  Chip.Write(C::RegBitTiming0, Rates[4].Btr0);
  Chip.Write(C::RegBitTiming1, Rates[4].Btr1);
  Chip.Write(C::RegControl, 0);
  Bus.WaitIdle();
  EXPECT_EQ(1u, Heard.Take().size());
  EXPECT_EQ(0, Chip.Read(C::RegStatus) & 7);
  EXPECT_TRUE(Chip.Read(C::RegStatus) & C::StTxOk);
}

TEST_F(ChipBench, BusOffStopsTheChipUntilInitIsCleared) {
  Start(Chip);
  Chip.Write(C::RegControl, C::CtlIe | C::CtlEie);
  Chip.InjectTransmitErrors(C::LecBit0, 40);
  EXPECT_EQ(C::StBusOff | C::StWarn | C::LecBit0, Chip.Read(C::RegStatus));
  EXPECT_TRUE(Chip.Read(C::RegControl) & C::CtlInit);
  Config(Chip, 0, 0x100, false, 1, false, false, false);
  EXPECT_EQ(DxBusNoAck, Peer.Send(Frame(0x100, {1}))); // a bus-off chip neither acknowledges nor hears
  Bus.WaitIdle();
  EXPECT_FALSE(Field(Chip, Obj(0) + 1, 0));

  Chip.Write(C::RegControl, C::CtlIe | C::CtlEie);
  EXPECT_EQ(1, Chip.Read(C::RegInterrupt));
  EXPECT_EQ(0, Chip.Read(C::RegStatus) & (C::StBusOff | C::StWarn));
  Deliver(Frame(0x100, {1}));
  EXPECT_TRUE(Field(Chip, Obj(0) + 1, 0));
}
