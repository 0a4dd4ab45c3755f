// qz_usb through the CAN-USB interface manager and a simulated adapter of the bench.

#include "script/support/Script_fixture.h"

#include "core/App_stack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace {

// The firmware value 0x01020304 is what the tests below read back through index 0x23.
constexpr const char *BenchText = "[Bench]\nAdapters=1\nFirmwareVersion=0x01020304\n"
                                  "[Node A]\nNodeId=3\nBitRate=125\n0x1000.0=u32,ro,0\n";

struct UsbBench : ::testing::Test {
  ScriptBench &B = SharedBench();
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_qz_usb_unused.ini").string(), false};
  // Declared after Par, so it is built with the settings object it takes a reference to.
  DAppStack Stack{Par}; // the monitor stays closed: here it only gives the error texts
  std::mutex SeenMutex;
  std::vector<ICanRxObj_t> Seen;
  std::unique_ptr<DxBusPort> Sniffer;

  void SetUp() override {
    // The bench must be loaded before CreateUsbManager, because the sim driver finds its adapter
    // there and Count() must be 1.
    ASSERT_EQ(Stack.LoadBenchText(BenchText), 0) << Stack.BenchError();
    Par.UsbDriver = "sim";
    Par.UsbTimeoutSdoRd = 500;
    Par.UsbTimeoutSdoWr = 500;
    Stack.CreateUsbManager().Init();
    ASSERT_EQ(Stack.UsbManager()->Count(), 1);
    Stack.CreateMonitor();
    // The sniffer listens on the bench bus from the bus side. Its callback may run on another
    // thread, so Seen is only touched under SeenMutex.
    Sniffer = std::make_unique<DxBusPort>(Stack.Bench()->Bus(), 4, [this](const ICanRxObj_t &m) {
      std::lock_guard<std::mutex> lock(SeenMutex);
      Seen.push_back(m);
    });
    Sniffer->Attach();
    // Publish fills the script context with the stack's pointers; later tests clear InterfCanUsb
    // in that same context.
    Stack.Publish(B.Context);
  }
  // The sniffer is detached first, so no callback can reach Seen while the fixture is taken down.
  void TearDown() override { Sniffer.reset(); }
  std::string Ok(const std::string &script) {
    EXPECT_EQ(B.Run("import qz_usb\n" + script), 0) << B.Err;
    return B.Out;
  }
};

TEST_F(UsbBench, ReadsAndWritesAdapterParametersByType) {
  // Subindex 1 of 0x23 gives the low half of the firmware value, 0x0304 = 772, and subindex 0 the
  // high half, 0x0102 = 258. A trailing argument after the subindex is a timeout. Error texts come
  // from ErrorMessage with the monitor, so the wording is not written into the test.
  EXPECT_EQ(Ok("print(qz_usb.SdoRd_ui16(0, 0x23, 1), qz_usb.SdoRd_ui16(0, 0x23, 0), qz_usb.SdoRd(0, 0x23, 1, "
               "65535))\n"
               "qz_usb.SdoWr(0, 0x35, 0, 3)\nprint(qz_usb.SdoRd_ui8(0, 0x35, 0))\n"
               "qz_usb.SdoWr_ui8(0, 0x35, 0, 4, 200)\nprint(qz_usb.SdoRd_i32(0, 0x35, 0))\n"
               "qz_usb.SdoWr_ui8(0, 0x158, 1, -1)\n"
               "try:\n    qz_usb.SdoWr_i8(0, 0x158, 1, 0xFF)\nexcept Exception as e:\n    print(e)\n"),
            "772 258 772\n3\n4\n" + ErrorMessage(Stack.Monitor(), "Write of SDO failed", -500) + "\n");
}

TEST_F(UsbBench, FailuresRaiseTheModulesErrorWithTheManagersCode) {
  // Each failure raises qz_usb.Error, an Exception subclass, with the manager's code in e.code.
  // Calls with a wrong argument count or type raise TypeError.
  EXPECT_EQ(Ok("for f, args in ((qz_usb.SdoWr, (16, 0x35, 0, 1)), (qz_usb.SdoRd_ui16, (16, 0x23, 1)),\n"
               "                (qz_usb.SdoRd, (1, 0x23, 1)), (qz_usb.SdoWr_f32, (0, 0x35, 0, 1.0))):\n"
               "    try:\n        f(*args)\n    except qz_usb.Error as e:\n"
               "        print(isinstance(e, Exception), e.code, e)\n"
               "for bad in ((0, 0x35), (0, 0x35, 0, 'x'), (0, 0x35, 0, 1, 2, 3)):\n"
               "    try:\n        qz_usb.SdoWr(*bad)\n    except TypeError:\n        print('TypeError')\n"),
            "True -505 " + ErrorMessage(Stack.Monitor(), "Write of SDO failed", -505) + "\nTrue -505 " +
                ErrorMessage(Stack.Monitor(), "Read of SDO failed", -505) + "\nTrue -502 " +
                ErrorMessage(Stack.Monitor(), "Read of SDO failed", -502) + "\nTrue -500 " +
                ErrorMessage(Stack.Monitor(), "Write of SDO failed", -500) +
                "\nTypeError\nTypeError\nTypeError\n");
  // Without the interface in the context, the same read fails with -506 and never reaches the
  // bench.
  B.Context.InterfCanUsb = nullptr;
  EXPECT_EQ(Ok("try:\n    qz_usb.SdoRd(0, 0x23, 1)\nexcept qz_usb.Error as e:\n    print(e.code, e)\n"),
            "-506 " + ErrorMessage(Stack.Monitor(), "Read of SDO failed", -506) + "\n");
}

// Each case names the argument it refuses; the adapter's baud code (4) stays as it was.
TEST_F(UsbBench, ArgumentsWithoutASensibleReadingAreRefused) {
  // A case passes only if it raises the expected type and the text names the argument. The closing
  // read of 4 shows that none of the refused writes reached the adapter.
  EXPECT_EQ(Ok(R"PY(
cases = [
    ('SdoWr(0, 0x10035, 0, 3)', OverflowError, 'index 0x10035'),
    ('SdoRd(0, 0x23, 256)', OverflowError, 'subindex 0x100'),
    ('SdoWr_ui8(0, 0x35, 0, 0x103)', OverflowError, 'value 259'),
    ('SdoWr_i16(0, 0x35, 0, 0x10003)', OverflowError, 'value'),
    ('SdoWr(0, 0x35, 0, 2**32 + 3)', OverflowError, 'value'),
    ('SdoRd(2**31, 0x23, 1)', OverflowError, 'interface'),
    ('SdoRd(0, 0x23, 1, -2**31 - 1)', OverflowError, 'timeout'),
    ('SdoWr_str(0, 0x35, 0, "abcde")', ValueError, 'value has 5 bytes'),
    ('SdoWr_bytes(0, 0x35, 0, bytes(5))', ValueError, 'value has 5 bytes'),
    ('SdoRd(0, 0x23, 1, 100, 5)', TypeError, 'SdoRd()'),
    ('PdoWr(0x900, [1])', ValueError, 'cob_id 0x900'),
]
for call, expected, text in cases:
    try:
        eval('qz_usb.' + call)
        print(call, 'was accepted')
    except expected as e:
        if text not in str(e):
            print(call, 'says', e)
    except Exception as e:
        print(call, 'raised', type(e).__name__, e)
print(qz_usb.SdoRd(0, 0x35, 0))
)PY"),
            "4\n");
}

// An adapter parameter is 32 bits: as a float, as four bytes, as a short text.
TEST_F(UsbBench, TypedParametersViewTheThirtyTwoBits) {
  // The four bytes of 0x0304 come back little-endian, and the text view stops before the first
  // zero byte. Raw 4 read as a float is the subnormal 4·2^-149, and writing 7·2^-149 stores raw 7.
  // A one-byte bytes or str value is written as that byte with the rest zero.
  EXPECT_EQ(Ok("print(qz_usb.SdoRd_bytes(0, 0x23, 1), repr(qz_usb.SdoRd_str(0, 0x23, 1)))\n"
               "print(qz_usb.SdoRd_f32(0, 0x35, 0) == 4 * 2.0**-149)\n"
               "qz_usb.SdoWr_bytes(0, 0x35, 0, b'\\x03')\nprint(qz_usb.SdoRd(0, 0x35, 0))\n"
               "qz_usb.SdoWr_str(0, 0x35, 0, '\\x02')\nprint(qz_usb.SdoRd(0, 0x35, 0))\n"
               "qz_usb.SdoWr_f32(0, 0x35, 0, 7 * 2.0**-149)\nprint(qz_usb.SdoRd(0, 0x35, 0))\n"),
            "b'\\x04\\x03\\x00\\x00' '\\x04\\x03'\nTrue\n3\n2\n7\n");
}

TEST_F(UsbBench, PdoWriteGoesThroughTheFirstAdapterWithAtMostEightBytes) {
  // Nine bytes are cut to the first eight, and 0x1AA is kept to its low byte 0xAA. Bit 29 in
  // 0x20000182 sends 0x182 as an extended frame. A float element raises TypeError, and no frame
  // goes out for it.
  Ok("qz_usb.PdoWr(0x181, [1, 2, 3, 4, 5, 6, 7, 8, 9])\nqz_usb.PdoWr(0x20000182, [0x1AA])\n"
     "try:\n    qz_usb.PdoWr(0x181, [1.0])\nexcept TypeError:\n    print('TypeError')\n");
  EXPECT_EQ(B.Out, "TypeError\n");
  // WaitIdle lets the bus deliver both frames to the sniffer before Seen is read.
  Stack.Bench()->Bus().WaitIdle();
  std::lock_guard<std::mutex> lock(SeenMutex);
  ASSERT_EQ(Seen.size(), 2u);
  const uint32_t id0 = Seen[0].Id, id1 = Seen[1].Id;
  EXPECT_EQ(id0, 0x181u);
  EXPECT_EQ(std::vector<uint8_t>(Seen[0].Data, Seen[0].Data + Seen[0].Dlc),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(id1, 0x182u | CanIdExtendedFlag);
  EXPECT_EQ(Seen[1].Dlc, 1);
  EXPECT_EQ(Seen[1].Data[0], 0xAA);
}

} // namespace
