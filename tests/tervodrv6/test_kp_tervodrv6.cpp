// The kernel plug-in against a register file reached over EPP: its calls, the interrupt service and
// the ring.
#include "tervodrv6/Kp_tervodrv6.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>

namespace {

// The port base handed to the plug-in in SetUp. The fake answers only at Base + 3, which latches a
// register address, and at Base + 4, which reads or writes the latched register.
constexpr unsigned Base = 0x378;

// An 82527 register file with the paired set/reset control fields; the interrupt register reads
// from a script.
struct TFakeChip {
  // Indexed by the raw address byte, so every address the plug-in can latch is in range.
  uint8_t Regs[256] = {};
  // Values the interrupt register 0x5F returns, one per read; once the queue is empty it reads 0,
  // and the tests use that 0 to end a service.
  std::deque<uint8_t> IntReg;
  uint8_t Addr = 0;
  // Called before every read except a read of 0x5F, before the value is taken, so a test can
  // change a register while the plug-in is reading an object.
  std::function<void(uint8_t)> OnRead;

  // True for control bytes 0 and 1 of each 16-byte object block from 0x10 on: 0x40 and 0x41
  // qualify, but 0x42 and the status register 0x01 do not.
  static bool IsControl(uint8_t reg) { return reg >= 0x10 && (reg & 0x0F) <= 1; }

  uint8_t Read(uint8_t reg) {
    if (reg == 0x5F) {
      if (IntReg.empty()) return 0;
      uint8_t v = IntReg.front();
      IntReg.pop_front();
      return v;
    }
    if (OnRead) OnRead(reg);
    return Regs[reg];
  }

  // Control writes work field by field. A 2-bit field written as 10 or 01 replaces the stored
  // field, and 11 or 00 keeps it. Writing 0xFD over 0x96 changes only the low field, from 10 to
  // 01, which gives 0x95.
  void Write(uint8_t reg, uint8_t v) {
    if (!IsControl(reg)) {
      Regs[reg] = v;
      return;
    }
    for (int shift = 0; shift < 8; shift += 2) {
      int field = (v >> shift) & 3;
      if (field == 2 || field == 1)
        Regs[reg] = static_cast<uint8_t>((Regs[reg] & ~(3 << shift)) | field << shift);
    }
  }

  // Object n holds a received frame: IntPnd and NewDat set, MsgVal set.
  void Receive(int obj, uint32_t stdId, std::initializer_list<uint8_t> data) {
    // Object 3 starts at 0x40 and object 14 at 0xF0, the last block that fits in a byte.
    uint8_t r = static_cast<uint8_t>(0x10 + 16 * obj);
    Regs[r] = 0x96;     // MsgVal set, TXIE and RXIE reset, IntPnd set
    Regs[r + 1] = 0x56; // RmtPnd, TxRqst, MsgLst reset, NewDat set
    // The 11-bit standard id sits in the top bits of the 32-bit arbitration value: 0x123 << 21 is
    // 0x24600000, so bytes 2 and 3 hold 0x24 and 0x60.
    uint32_t arb = stdId << 21;
    Regs[r + 2] = static_cast<uint8_t>(arb >> 24);
    Regs[r + 3] = static_cast<uint8_t>(arb >> 16);
    Regs[r + 4] = 0;
    Regs[r + 5] = 0;
    // The length goes in the high nibble and the low nibble stays zero, which is a receive object;
    // TransmitObjectAndObject14 writes 0x08 here for a transmit object.
    Regs[r + 6] = static_cast<uint8_t>(data.size() << 4);
    int i = 0;
    for (uint8_t b : data)
      Regs[r + 7 + i++] = b;
  }
};

// Reads of any port other than the data port return 0xFF.
uint8_t In(void *self, unsigned port) {
  auto *chip = static_cast<TFakeChip *>(self);
  return port == Base + 4 ? chip->Read(chip->Addr) : 0xFF;
}

void Out(void *self, unsigned port, uint8_t value) {
  auto *chip = static_cast<TFakeChip *>(self);
  if (port == Base + 3) chip->Addr = value;
  if (port == Base + 4) chip->Write(chip->Addr, value);
}

class Plugin : public ::testing::Test {
protected:
  void SetUp() override {
    TKpPortIo io{&Chip, &In, &Out, nullptr, nullptr};
    // KP_Open fills the call table and the context that every later call passes back.
    ASSERT_TRUE(KP_Open(&Calls, &io, &Context));
    TKpIoParam param{static_cast<uint16_t>(Base), 1, 0};
    EXPECT_EQ(0, CallResult(KpMsgIoParam, &param));
    uint32_t off = 0;
    EXPECT_EQ(0, CallResult(KpMsgTimeStamps, &off));
    // The port parameters go in before interrupts are enabled; IntEnable then yields the context
    // that IntAtIrql and IntAtDpc take.
    ASSERT_TRUE(Calls.IntEnable(Context, nullptr, &IntContext));
  }
  void TearDown() override { Calls.Close(Context); }

  // The plug-in writes its answer into Result, and that value is returned.
  int32_t CallResult(uint32_t message, void *data) {
    TKpCall call{message, data, 12345};
    Calls.Call(Context, &call);
    return call.Result;
  }

  // Runs one interrupt; returns the wake-ups the deferred call owes.
  uint32_t Interrupt(std::initializer_list<uint8_t> intReg) {
    Chip.IntReg.assign(intReg);
    int dpc = 0;
    Calls.IntAtIrql(IntContext, &dpc);
    return dpc ? Calls.IntAtDpc(IntContext, 1) : 0;
  }

  TKpMsg Take() {
    TKpMsg msg{};
    // Take expects a message to be waiting and fails the test otherwise.
    EXPECT_EQ(0, CallResult(KpMsgGetMsg, &msg));
    return msg;
  }

  TFakeChip Chip;
  TKpOpenCalls Calls{};
  void *Context = nullptr;
  void *IntContext = nullptr;
};

TEST(PluginEntry, InitAcceptsOnlyItsFrameworkVersion) {
  TKpInit init{};
  init.FrameworkVersion = 602;
  EXPECT_FALSE(KP_Init(&init));
  EXPECT_FALSE(KP_Init(nullptr));
  init.FrameworkVersion = KP_FRAMEWORK_VERSION;
  ASSERT_TRUE(KP_Init(&init));
  EXPECT_STREQ("TERVODRV6", init.DriverName);
  EXPECT_EQ(&KP_Open, init.Open);
  // These checks pin the byte sizes of the structures exchanged through the call table.
  EXPECT_EQ(36u, sizeof(TKpMsg));
  EXPECT_EQ(8u, sizeof(TKpIoParam));
}

TEST_F(Plugin, CallTable) {
  TKpVersion version{};
  EXPECT_EQ(0, CallResult(KpMsgVersion, &version));
  // 352 is 0x160, the same digits as the text "1.60".
  EXPECT_EQ(352u, version.Version);
  // Five bytes are compared, so the terminating NUL must match too.
  EXPECT_EQ(0, std::memcmp("1.60", version.Text, 5));

  // An empty ring leaves the buffer as it was.
  TKpMsg msg;
  // Filling the buffer with 0xAB shows whether the plug-in wrote into it at all.
  std::memset(&msg, 0xAB, sizeof msg);
  EXPECT_EQ(-1, CallResult(KpMsgGetMsg, &msg));
  EXPECT_EQ(0xABABABABu, msg.Type);
  EXPECT_EQ(-1, CallResult(KpMsgGetMsg, nullptr));

  // These messages answer 0 even with no buffer; only an unknown message such as 99 fails.
  for (uint32_t m : {KpMsgRegRead, KpMsgRegWrite, KpMsgBlockRead, KpMsgBlockWrite})
    EXPECT_EQ(0, CallResult(m, nullptr)) << m;
  EXPECT_EQ(0, CallResult(KpMsgNop, nullptr));
  EXPECT_EQ(-1, CallResult(99, nullptr));

  // 0x3F has low nibble F, so the fake treats it as an ordinary register and the value reads back
  // unchanged.
  TKpReg reg{0x3F, 0xC4};
  EXPECT_EQ(0, CallResult(KpMsgRegWrite, &reg));
  reg.Value = 0;
  EXPECT_EQ(0, CallResult(KpMsgRegRead, &reg));
  EXPECT_EQ(0xC4, reg.Value);
  // A block count above 16 is cut to 16 rather than overrunning the block.
  TKpBlock block{0x20, 0, 200, {}};
  for (int i = 0; i < 16; ++i)
    block.Data[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(0, CallResult(KpMsgBlockWrite, &block));
  EXPECT_EQ(16, Chip.Regs[0x2F]);
  EXPECT_EQ(0, Chip.Regs[0x30]);
}

TEST_F(Plugin, StatusInterruptsPostTheirType) {
  struct {
    uint8_t Status;
    uint32_t Type;
  } rows[] = {{0x80, KpTypeBusOff}, {0xC3, KpTypeBusOff}, {0x40, KpTypeWarning}, {0x03, KpTypeStatus}};
  for (auto &row : rows) {
    Chip.Regs[0x01] = row.Status;
    // One posted message gives one wake-up; the trailing 0 in the script ends the service.
    EXPECT_EQ(1u, Interrupt({1, 0}));
    TKpMsg msg = Take();
    EXPECT_EQ(row.Type, msg.Type);
    EXPECT_EQ(row.Status, msg.Flags);
    EXPECT_EQ(0, Chip.Regs[0x01]) << "status is cleared";
  }
  // A service whose first value is 0 posts nothing and owes no deferred call.
  EXPECT_EQ(0u, Interrupt({0}));
}

TEST_F(Plugin, ReceivedFrameBecomesObjectMessage) {
  Chip.Receive(3, 0x123, {0x11, 0x22});
  Chip.Regs[0x01] = 0x07;
  // In these tests an interrupt value v of 3 or more names object v - 3, and 2 names object 14. So
  // 6 is object 3, and the status value 1 follows it: two messages, two wake-ups.
  EXPECT_EQ(2u, Interrupt({6, 1, 0}));
  TKpMsg msg = Take();
  EXPECT_EQ(KpTypeObject, msg.Type);
  EXPECT_EQ(0x123u, msg.Id);
  EXPECT_EQ(3u, msg.Obj);
  EXPECT_EQ(0u, msg.Dir);
  EXPECT_EQ(2, msg.Dlc);
  EXPECT_EQ(0x11, msg.Data[0]);
  EXPECT_EQ(0x22, msg.Data[1]);
  EXPECT_EQ(0, msg.Data[2]);
  // Control 0 of object 3 is at 0x40; its low field went from 10 to 01.
  EXPECT_EQ(0x01, Chip.Regs[0x40] & 0x03) << "IntPnd reset";
  EXPECT_EQ(0x01, Chip.Regs[0x41] & 0x03) << "NewDat reset";
  // A status message in the same service names the object handled before it.
  TKpMsg status = Take();
  EXPECT_EQ(KpTypeStatus, status.Type);
  EXPECT_EQ(3u, status.Obj);
}

TEST_F(Plugin, FrameArrivingDuringTheReadIsReadAgain) {
  Chip.Receive(5, 0x7FF, {1, 2, 3});
  bool refilled = false;
  // The hook fires once, on the read of object 5's control 1 at 0x61 after the plug-in has already
  // reset NewDat. It sets NewDat again and rewrites the length and data, so the first read of the
  // data is stale.
  Chip.OnRead = [&](uint8_t reg) {
    // The first look at control 1 after the data: a newer frame has landed meanwhile.
    if (reg == 0x10 + 16 * 5 + 1 && !refilled && (Chip.Regs[reg] & 3) == 1) {
      refilled = true;
      Chip.Regs[reg] = static_cast<uint8_t>((Chip.Regs[reg] & ~3) | 2);
      Chip.Regs[0x10 + 16 * 5 + 6] = 4 << 4;
      for (int i = 0; i < 4; ++i)
        Chip.Regs[0x10 + 16 * 5 + 7 + i] = static_cast<uint8_t>(0xA0 + i);
    }
  };
  EXPECT_EQ(1u, Interrupt({8, 0}));
  TKpMsg msg = Take();
  EXPECT_TRUE(refilled);
  // The reread frame carries KpFlagReread and the newer four bytes, 0xA0 to 0xA3.
  EXPECT_EQ(KpFlagReread, msg.Flags & KpFlagReread);
  EXPECT_EQ(4, msg.Dlc);
  EXPECT_EQ(0xA3, msg.Data[3]);
  EXPECT_EQ(-1, CallResult(KpMsgGetMsg, nullptr)) << "one message for the object";
}

TEST_F(Plugin, TransmitObjectAndObject14) {
  Chip.Receive(2, 0x200, {});
  // 0x36 is object 2's configuration byte.
  Chip.Regs[0x10 + 32 + 6] = 0x08; // transmit object, DLC 0
  Chip.Receive(14, 0x7E5, {9});
  // 5 names object 2 and 2 names object 14.
  EXPECT_EQ(2u, Interrupt({5, 2, 0}));
  TKpMsg tx = Take();
  EXPECT_EQ(1u, tx.Dir);
  EXPECT_EQ(2u, tx.Obj);
  // Object 2's control 0 is at 0x30; its IntPnd field was reset.
  EXPECT_EQ(0x01, Chip.Regs[0x30] & 3);
  TKpMsg rx = Take();
  EXPECT_EQ(14u, rx.Obj);
  EXPECT_EQ(9, rx.Data[0]);
  EXPECT_EQ(0x7E5u, rx.Id);
  // The mask 0xC3 keeps the high and low fields of object 14's control 1 at 0xF1, which are RmtPnd
  // and NewDat; 0x41 is 01 in each field.
  EXPECT_EQ(0x41, Chip.Regs[0xF1] & 0xC3) << "object 14: RmtPnd and NewDat reset";
}

TEST_F(Plugin, FullRingDropsTheOldestAndCountsIt) {
  const uint32_t extra = 3;
  // Each interrupt posts one message for object 0, and nothing is taken until the end. So the
  // ring, which holds KP_RING_CAPACITY messages, receives three more than it can hold.
  for (uint32_t n = 0; n < KP_RING_CAPACITY + extra; ++n) {
    // The id keeps 11 bits, and the two data bytes carry n itself, so messages stay
    // distinguishable after the ids wrap at 0x800.
    Chip.Receive(0, n & 0x7FF, {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
    Interrupt({3, 0});
  }
  uint32_t dropped = 0;
  EXPECT_EQ(0, CallResult(KpMsgDropped, &dropped));
  EXPECT_EQ(extra, dropped);
  // The oldest messages went; every later one comes out whole and in order.
  for (uint32_t n = extra; n < KP_RING_CAPACITY + extra; ++n) {
    TKpMsg msg = Take();
    ASSERT_EQ(n & 0x7FF, msg.Id);
    // Data[1] is the high byte of n, so an ordering error beyond the first 256 messages is also
    // caught.
    ASSERT_EQ(static_cast<uint8_t>(n >> 8), msg.Data[1]);
  }
  EXPECT_EQ(-1, CallResult(KpMsgGetMsg, nullptr));
}

TEST_F(Plugin, NoMessageWithoutIntPndAndBoundedByABadRegister) {
  Chip.Receive(4, 0x100, {1});
  // Object 4's control 0 at 0x50 now has its low field at 01, IntPnd reset, so its frame posts
  // nothing.
  Chip.Regs[0x50] = 0x95; // IntPnd reset
  EXPECT_EQ(0u, Interrupt({7, 0}));
  // A value beyond object 14 ends the service; so does a register that never clears.
  EXPECT_EQ(0u, Interrupt({18, 7, 0}));
  Chip.IntReg.clear();
  Chip.Regs[0x01] = 0;
  // A thousand status values with the status register cleared: the service stops on its own bound
  // and leaves entries unread.
  std::deque<uint8_t> stuck(1000, 1);
  Chip.IntReg = stuck;
  int dpc = 0;
  Calls.IntAtIrql(IntContext, &dpc);
  EXPECT_GT(Chip.IntReg.size(), 0u);
}

} // namespace
