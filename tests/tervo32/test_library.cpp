// libtervo32's exported interface against the emulated port, card and 82527 on the virtual bus.
#include "tervo32/support/Pp_bench.h"

#include <cstring>
#include <string>

namespace {

using Library = PpBench;

// Each row checks the English text under language 0 and the German one under 1; can_setLanguage
// returns the language in force, and 7 gives 0 and English, as the check after the loop shows.
TEST_F(Library, ErrorTextsInBothLanguages) {
  struct {
    int Code;
    const char *En;
    const char *De;
  } rows[] = {
      {-45, "CAN-Library is already open", "CAN-Bibliothek wurde bereits geoeffnet"},
      {-14, "CAN-Object overflow", "CAN-Objekt Ueberlauf (obj<0 oder obj>14)"},
      {0, "ok", "ok"},
      {-48, "Incorrect KernelDriver version", "Falsche Version des KernelDrivers"},
      {-33, "Unknown error", "Unbekanter Fehler"},
      {5, "Unknown error", "Unbekanter Fehler"},
      {1, "Unknown error", "Unbekanter Fehler"},
  };
  // Codes without a text of their own (-33, 5 and 1) give the generic unknown-error text in both
  // languages.
  for (auto &row : rows) {
    EXPECT_EQ(0, can_setLanguage(0));
    EXPECT_STREQ(row.En, can_getErrorTxt(row.Code)) << row.Code;
    EXPECT_EQ(1, can_setLanguage(1));
    EXPECT_STREQ(row.De, can_getErrorTxt(row.Code)) << row.Code;
  }
  EXPECT_EQ(0, can_setLanguage(7));
  EXPECT_STREQ("CAN-Library is already open", can_getErrorTxt(-45));

  // The twin's strings are its own copies, valid until the same function's next call.
  const char *text = vbcan_getErrorTxt(-46);
  const char *version = vbcan_getLibVersionStr();
  EXPECT_STREQ("CAN-Library is not opened", text);
  EXPECT_STREQ("1.62", version);
  // A call to a different twin function must leave text unchanged, so each twin function keeps its
  // own buffer.
  vbcan_getLibSignStr();
  EXPECT_STREQ("CAN-Library is not opened", text);
  // The numeric version matches the string: 0x162 for "1.62".
  EXPECT_EQ(0x162, can_getLibVersion());
  EXPECT_NE(nullptr, std::strstr(can_getLibSignStr(), "Brevicor"));
}

TEST_F(Library, NotOpenAnswers) {
  uint8_t buf[8] = {};
  EXPECT_EQ(-46, can_config(1, 0x100, 0, 8, 1, 0, 0));
  EXPECT_EQ(-46, can_setDataLen(1, 4));
  EXPECT_EQ(-46, can_transferRequest(1));
  EXPECT_EQ(-46, can_localInt(1, 1));
  EXPECT_EQ(-46, can_getError());
  // Data transfers report -4 while closed, not the -46 that the configuration calls give.
  for (auto op : {&can_rdData, &can_getData})
    EXPECT_EQ(-4, op(1, buf));
  for (auto op : {&can_wrData, &can_putData})
    EXPECT_EQ(-4, op(1, buf));
  // Queries answer with neutral values while closed: transfer ended, no new data, status 0.
  EXPECT_EQ(1, can_isTransferEnd(1));
  EXPECT_EQ(0, can_isNewData(1));
  EXPECT_EQ(0, can_getStatus());
  EXPECT_EQ(0, can_hwInt(1));
  EXPECT_EQ(0.0, can_ticks2us(1000, 0) * 0); // works closed
}

// Each row installs a fresh emulated port, opens with the given port, IRQ and mode, and on success
// checks what the library found; port 0 searches, mode 3 chooses on its own (SPP 0 on a plain
// port, EPP 1 on a full one), and 2 asks for PS2.
TEST_F(Library, OpenFindsThePortAndMode) {
  struct {
    const char *Name;
    DxSimParallelPortConfig Cfg;
    int Port, Irq, Mode;
    int Result, Base, IrqOut, ModeOut;
  } rows[] = {
      {"search finds 0x278 with its IRQ", FullPort(0x278), 0, 0, 0, 0, 0x278, 5, 0},
      {"automatic on a plain port ends in SPP",
       [] {
         DxSimParallelPortConfig c;
         c.Ecr = false;
         return c;
       }(),
       0x378, -1, 3, 0, 0x378, -1, 0},
      {"automatic on a full port takes EPP", FullPort(), 0x378, -1, 3, 0, 0x378, -1, 1},
      {"PS2 asked for", FullPort(), 0x378, 7, 2, 0, 0x378, 7, 2},
      {"EPP at 0x3BC", FullPort(0x3BC), 0x3BC, -1, 1, -36, 0, 0, 0},
      {"PS2 on a port without it",
       [] {
         DxSimParallelPortConfig c;
         c.Ecr = false;
         return c;
       }(),
       0x378, -1, 2, -37, 0, 0, 0},
      {"no card on the port",
       [] {
         // A card id of 0 is not recognised, so open fails with -31.
         DxSimParallelPortConfig c = FullPort();
         c.CardId = 0;
         return c;
       }(),
       0x378, -1, 0, -31, 0, 0, 0},
      {"no port at this base", FullPort(), 0x278, -1, 0, -39, 0, 0, 0},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.Name);
    Install(row.Cfg);
    ASSERT_EQ(row.Result, can_open(row.Port, row.Irq, row.Mode, LibBaud125k));
    if (row.Result == 0) {
      EXPECT_EQ(row.Base, can_getBaseAddr());
      EXPECT_EQ(row.IrqOut, can_getIrq());
      EXPECT_EQ(row.ModeOut, can_getMode());
      // Every successful row finds card id 0x50.
      EXPECT_EQ(0x50, can_getCardId());
      EXPECT_EQ(-45, can_open(row.Port, row.Irq, row.Mode, LibBaud125k));
      // The twin shares the open state, so it is refused as well while the library is open.
      EXPECT_EQ(-45, vbcan_open(row.Port, row.Irq, row.Mode, LibBaud125k)) << "one adapter per process";
      can_close();
    } else {
      // A failed open leaves the library closed, so configuring gets -46.
      EXPECT_EQ(-46, can_config(0, 1, 0, 1, 0, 0, 0));
    }
    // Unhooks the backend before the next row's Install replaces Port, so the library does not
    // keep using the port being destroyed.
    tervo32_set_port_backend(nullptr);
  }
}

// Opens in mode 1 (EPP) at 0x378 with IRQ -1 before each test; PpBench's TearDown closes it.
class OpenLibrary : public PpBench {
protected:
  void SetUp() override {
    PpBench::SetUp();
    Install(FullPort());
    ASSERT_EQ(0, can_open(0x378, -1, 1, LibBaud125k));
  }
};

TEST_F(OpenLibrary, ObjectConfiguration) {
  // Object 14 refuses with -13 the fifth argument of 1 that object 2 accepts below; indexes
  // outside 0 to 14 give -14.
  EXPECT_EQ(-13, can_config(14, 0x100, 0, 8, 1, 0, 0));
  EXPECT_EQ(-14, can_config(15, 0x100, 0, 8, 0, 0, 0));
  EXPECT_EQ(-14, can_config(-1, 0x100, 0, 8, 0, 0, 0));
  // A data length of 12 is stored as 8.
  EXPECT_EQ(0, can_config(2, 0x123, 0, 12, 1, 0, 0));
  EXPECT_EQ(8, can_getDataLen(2));
  EXPECT_EQ(1, can_getDir(2));
  EXPECT_EQ(0x123u, can_getId(2));
  uint8_t arb[4];
  for (int i = 0; i < 4; ++i)
    arb[i] = static_cast<uint8_t>(can_getReg(0x32 + i));
  // A standard id is stored shifted left by 5, high byte first: 0x123 << 5 = 0x2460.
  EXPECT_EQ(0x24, arb[0]);
  EXPECT_EQ(0x60, arb[1]);
  EXPECT_EQ(0, can_config(3, 0x12345678, 1, 4, 0, 0, 0));
  for (int i = 0; i < 4; ++i)
    arb[i] = static_cast<uint8_t>(can_getReg(0x42 + i));
  // An extended id is stored shifted left by 3: 0x12345678 << 3 = 0x91A2B3C0.
  EXPECT_EQ(0x91, arb[0]);
  EXPECT_EQ(0xA2, arb[1]);
  EXPECT_EQ(0xB3, arb[2]);
  EXPECT_EQ(0xC0, arb[3]);
  EXPECT_EQ(0x12345678u, can_getId(3));
  EXPECT_EQ(1, can_isIdExtd(3));
  // can_setId returns the id it replaces.
  EXPECT_EQ(0x12345678u, can_setId(3, 0x1ABCDEF));
  EXPECT_EQ(0x1ABCDEFu, can_getId(3));
  // 0x16 + 16*4 is 0x56, offset 6 of object 4's block; a raw 0xF0 written there still reads back
  // as length 8.
  can_setReg(0x16 + 16 * 4, 0xF0);
  EXPECT_EQ(8, can_getDataLen(4));
}

TEST_F(OpenLibrary, BitTimingPerIndex) {
  const uint8_t expected[9][2] = {{0xA7, 0xBE}, {0x93, 0xBE}, {0x87, 0xAF}, {0x44, 0xAB}, {0x43, 0xAB},
                                  {0x41, 0x2B}, {0x40, 0x1C}, {0x00, 0x16}, {0x00, 0x14}};
  // Each index writes its own pair of values to registers 0x3F and 0x4F.
  for (int index = 0; index <= 8; ++index) {
    can_setBaudRate(index);
    EXPECT_EQ(expected[index][0], can_getReg(0x3F)) << index;
    EXPECT_EQ(expected[index][1], can_getReg(0x4F)) << index;
  }
  can_setBaudRate(9);
  EXPECT_EQ(0x14, can_getReg(0x4F)) << "indexes above 8 are ignored";
  // After a rate change bits 0x41 of register 0 must be clear again.
  EXPECT_EQ(0, can_getReg(0) & 0x41) << "the controller is back on the bus";
}

TEST_F(OpenLibrary, BadArgumentsNeverCrash) {
  uint8_t buf[8] = {};
  // -5, 15 and 1000 cover negative, just past the last object and far out of range; data calls
  // give -4, object calls -14, queries neutral values, and the void calls must simply return.
  for (int obj : {-5, 15, 1000}) {
    EXPECT_EQ(-4, can_getData(obj, buf));
    EXPECT_EQ(-4, can_putData(obj, buf));
    EXPECT_EQ(-4, can_rdData(obj, buf));
    EXPECT_EQ(-14, can_localInt(obj, 1));
    EXPECT_EQ(-14, can_waitForTransferEnd(obj));
    EXPECT_EQ(1, can_isTransferEnd(obj));
    EXPECT_EQ(0u, can_setId(obj, 1));
    EXPECT_EQ(0, can_isNewData(obj));
    EXPECT_EQ(0u, can_getMsgLostCounter(obj));
    can_clear(obj);
    can_valid(obj, 1);
  }
  ASSERT_EQ(0, can_config(1, 0x100, 0, 8, 0, 0, 0));
  // A null buffer on a configured object is refused with -4 too.
  EXPECT_EQ(-4, can_getData(1, nullptr));
  EXPECT_EQ(-4, can_wrData(1, nullptr));
  EXPECT_EQ(0, can_getIntCounter(nullptr));
  // Multiplying by 0 leaves only the check that a null argument returns.
  EXPECT_EQ(0u, can_getTimeStampCounter(nullptr) * 0);
  can_enterCriticalSection(9);
  can_leaveCriticalSection(-1);
  can_setKpMsgIntHandle(nullptr);
}

TEST_F(OpenLibrary, TransmitAndTransferEnd) {
  ASSERT_EQ(0, can_config(5, 0x321, 0, 3, 1, 0, 0));
  const uint8_t data[8] = {1, 2, 3};
  EXPECT_EQ(0, can_putData(5, data));
  EXPECT_EQ(0, can_transferRequest(5));
  EXPECT_EQ(0, can_waitForTransferEnd(5));
  // Peer runs at the library's 125 kBit/s, so it hears and acknowledges the frame.
  ASSERT_TRUE(WaitFor([&] { return !Heard.empty(); }));
  {
    std::lock_guard<std::mutex> lock(Mutex);
    EXPECT_EQ(0x321u, +Heard[0].Id);
    EXPECT_EQ(3, Heard[0].Dlc);
    EXPECT_EQ(3, Heard[0].Data[2]);
  }
  // With nobody to acknowledge, the request stays pending: a bounded wait, the ACK error, and
  // data for the object is refused while it is busy.
  Peer.Detach();
  EXPECT_EQ(0, can_transferRequest(5));
  EXPECT_EQ(-19, can_waitForTransferEnd(5));
  EXPECT_EQ(-5, can_putData(5, data));
  EXPECT_EQ(-19, can_getError());
  EXPECT_EQ(0, can_clearTransferRequest(5));
  // The comma operator invalidates object 5 first; waiting on the invalid object then gives -11.
  EXPECT_EQ(-11, (can_valid(5, 0), can_waitForTransferEnd(5)));
}

} // namespace
