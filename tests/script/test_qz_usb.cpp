// qz_usb through the CAN-USB interface manager and a simulated adapter of the bench.

#include "script/support/Script_fixture.h"

#include "can/Can_monitor.h"
#include "comm/Dmo_interf_can_usb.h"
#include "comm/support/Usb_timing.h"
#include "sim/Sim_bench.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace {

constexpr const char *BenchText = "[Bench]\nAdapters=1\nFirmwareVersion=0x01020304\n"
                                  "[Node A]\nNodeId=3\nBitRate=125\n0x1000.0=u32,ro,0\n";

struct UsbBench : ::testing::Test {
  ScriptBench &B = SharedBench();
  DxSimBench Bench;
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_qz_usb_unused.ini").string(), false};
  std::unique_ptr<TDmoInterfCanUsb> Manager;
  std::unique_ptr<DCanMonitor> Monitor; // only for the error texts
  std::mutex SeenMutex;
  std::vector<ICanRxObj_t> Seen;
  std::unique_ptr<DxBusPort> Sniffer;

  void SetUp() override {
    ASSERT_EQ(Bench.LoadText(BenchText), 0) << Bench.Error();
    Par.UsbDriver = "sim";
    Par.UsbTimeoutSdoRd = 500;
    Par.UsbTimeoutSdoWr = 500;
    Manager = std::make_unique<TDmoInterfCanUsb>(Par, D2xxDriverFor(Par, Bench.Driver()));
    Manager->Timing = NoPauses();
    Manager->Init();
    ASSERT_EQ(Manager->Count(), 1);
    Monitor = std::make_unique<DCanMonitor>(Par, nullptr, nullptr);
    Sniffer = std::make_unique<DxBusPort>(Bench.Bus(), 4, [this](const ICanRxObj_t &m) {
      std::lock_guard<std::mutex> lock(SeenMutex);
      Seen.push_back(m);
    });
    Sniffer->Attach();
    B.Context.AppPar = &Par;
    B.Context.InterfCanUsb = Manager.get();
    B.Context.CanMonitor = Monitor.get();
  }
  void TearDown() override {
    B.Context.InterfCanUsb = nullptr;
    B.Context.CanMonitor = nullptr;
    B.Context.AppPar = nullptr;
    Sniffer.reset();
    Monitor.reset();
    Manager.reset();
  }
  std::string Ok(const std::string &script) {
    EXPECT_EQ(B.Run("import qz_usb\n" + script), 0) << B.Err;
    return B.Out;
  }
};

TEST_F(UsbBench, ReadsAndWritesAdapterParametersByType) {
  EXPECT_EQ(Ok("print(qz_usb.SdoRd_ui16(0, 0x23, 1), qz_usb.SdoRd_ui16(0, 0x23, 0), qz_usb.SdoRd(0, 0x23, 1, "
               "65535))\n"
               "qz_usb.SdoWr(0, 0x35, 0, 3)\nprint(qz_usb.SdoRd_ui8(0, 0x35, 0))\n"
               "qz_usb.SdoWr_ui8(0, 0x35, 0, 0x104, 200)\nprint(qz_usb.SdoRd_i32(0, 0x35, 0))\n"
               "qz_usb.SdoWr_ui8(0, 0x158, 1, -1)\n"
               "try:\n    qz_usb.SdoWr_i8(0, 0x158, 1, 0xFF)\nexcept Exception as e:\n    print(e)\n"),
            "772 258 772\n3\n4\n" + ErrorMessage(Monitor.get(), "Write of SDO failed", -500) + "\n");
}

TEST_F(UsbBench, FailuresCarryTheManagersCode) {
  EXPECT_EQ(Ok("for f, args in ((qz_usb.SdoWr, (16, 0x35, 0, 1)), (qz_usb.SdoRd_ui16, (16, 0x23, 1)),\n"
               "                (qz_usb.SdoRd, (1, 0x23, 1))):\n"
               "    try:\n        f(*args)\n    except Exception as e:\n        print(e)\n"
               "for bad in ((0, 0x35), (0, 0x35, 0, 'x'), (0, 0x35, 0, 1, 2, 3)):\n"
               "    try:\n        qz_usb.SdoWr(*bad)\n    except TypeError:\n        print('TypeError')\n"),
            ErrorMessage(Monitor.get(), "Write of SDO failed", -505) + "\n" +
                ErrorMessage(Monitor.get(), "Read of SDO failed", -505) + "\n" +
                ErrorMessage(Monitor.get(), "Read of SDO failed", -502) +
                "\nTypeError\nTypeError\nTypeError\n");
  B.Context.InterfCanUsb = nullptr;
  EXPECT_EQ(Ok("try:\n    qz_usb.SdoRd(0, 0x23, 1)\nexcept Exception as e:\n    print(e)\n"),
            ErrorMessage(Monitor.get(), "Read of SDO failed", -506) + "\n");
}

TEST_F(UsbBench, PdoWriteGoesThroughTheFirstAdapterWithAtMostEightBytes) {
  Ok("qz_usb.PdoWr(0x181, [1, 2, 3, 4, 5, 6, 7, 8, 9])\nqz_usb.PdoWr(0x20000182, [0x1AA])\n"
     "try:\n    qz_usb.PdoWr(0x181, [1.0])\nexcept TypeError:\n    print('TypeError')\n");
  EXPECT_EQ(B.Out, "TypeError\n");
  Bench.Bus().WaitIdle();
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
