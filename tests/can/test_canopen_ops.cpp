// The network window's operations on the shipped bench's drive, through the monitor engine and
// the bus: EDS entries read and written by SDO (limits checked before anything is sent), the
// node's name and heartbeat time read into the network model, and entries added as SDO variables
// that then read in the monitor.

#include "can/Can_canopen.h"

#include "can/support/Bus_can_interface.h"
#include "sim/Sim_bench.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Each test loads the default simulated bench and reads the drive's EDS file. It sets 500 as the
// RX and TX timeout, builds a monitor on a test bus interface over the bench's bus and starts it.
// Each step must return 0 before a test runs.
struct DriveBench : ::testing::Test {
  DxSimBench Bench;
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_canopen_ops_unused.ini").string(), false};
  std::unique_ptr<DCanMonitor> Monitor;
  DCanEds Eds;

  void SetUp() override {
    ASSERT_EQ(0, Bench.LoadDefault());
    ASSERT_EQ(0, Eds.LoadFile(VEXO_SOURCE_DIR "/examples/bench_drive.eds"));
    Par.CanPp.TimeoutRX = 500;
    Par.CanPp.TimeoutTX = 500;
    Monitor =
        std::make_unique<DCanMonitor>(Par, nullptr, std::make_unique<TestBusCanInterface>(Bench.Bus(), 4));
    ASSERT_EQ(0, Monitor->Start());
  }
  // The monitor is destroyed first, while the bench and the parameters it was built from still
  // exist.
  void TearDown() override { Monitor.reset(); }
  // A missing entry is reported as a test failure. A shared empty entry is returned so the test
  // can go on.
  const DEdsEntry &Entry(uint16_t index, uint8_t sub) {
    const DEdsEntry *e = Eds.Find(index, sub);
    EXPECT_NE(nullptr, e);
    static DEdsEntry none;
    return e ? *e : none;
  }
};

} // namespace

TEST_F(DriveBench, EntriesReadAndWriteWithinTheirLimits) {
  std::string text;
  // Reading an unsigned entry shows it in decimal and as eight hex digits: 1234 is 0x000004D2.
  ASSERT_EQ(0, CanOpenReadEntry(*Monitor, 1, Entry(0x1018, 1), text));
  EXPECT_EQ("1234 (0x000004D2)", text);
  ASSERT_EQ(0, CanOpenReadEntry(*Monitor, 1, Entry(0x1008, 0), text));
  EXPECT_EQ("Vexo simulated drive unit DS402", text);
  ASSERT_EQ(0, CanOpenReadEntry(*Monitor, 1, Entry(0x2001, 0), text));
  EXPECT_EQ("21.5", text);

  std::string why;
  ASSERT_EQ(0, CanOpenWriteEntry(*Monitor, 1, Entry(0x2000, 2), "-999", why)) << why;
  ASSERT_EQ(0, CanOpenReadEntry(*Monitor, 1, Entry(0x2000, 2), text));
  EXPECT_EQ("-999", text);
  // The limit check refuses 3001 before anything is sent and gives the reason. The node still
  // holds E8 03, which is 1000 little-endian.
  EXPECT_EQ(CanOpenValueRefused, CanOpenWriteEntry(*Monitor, 1, Entry(0x2000, 1), "3001", why));
  EXPECT_EQ("above the high limit 3000", why);
  std::vector<uint8_t> v;
  ASSERT_TRUE(Bench.Node(1)->GetValue(0x2000, 1, v));
  EXPECT_EQ((std::vector<uint8_t>{0xE8, 0x03}), v); // unchanged: nothing was sent
  // Entry 0x1018/1 is refused by the node itself, so the result is the device's abort and not a
  // limit refusal.
  EXPECT_EQ(SdoResultDeviceAbort, CanOpenWriteEntry(*Monitor, 1, Entry(0x1018, 1), "1", why));

  // Reading the node info stores the device name and the configured heartbeat time in the
  // monitor's network model.
  ASSERT_EQ(0, CanOpenReadNodeInfo(*Monitor, 1, false));
  DCanNodeInfo info;
  ASSERT_TRUE(Monitor->Network().Node(1, info));
  EXPECT_EQ("Vexo simulated drive unit DS402", info.Name);
  EXPECT_EQ(1000, info.ConfiguredHeartbeatMs);
}

TEST_F(DriveBench, EntriesAddedAsSdoVariablesReadInTheMonitor) {
  std::vector<DEdsEntry> entries;
  // Object 0x2000 contributes four entries and the two named entries make six.
  for (const DEdsEntry &e : Eds.Object(0x2000)->Entries)
    entries.push_back(e);
  entries.push_back(Entry(0x1008, 0));
  entries.push_back(Entry(0x2001, 0));
  int added = 0;
  const int obj = AddEdsVariables(*Monitor, 1, "Drive (EDS)", entries, added);
  ASSERT_EQ(0, obj);
  EXPECT_EQ(6, added);
  // A second call with the same name and entries finds the same object and adds no variable twice.
  EXPECT_EQ(0, AddEdsVariables(*Monitor, 1, "Drive (EDS)", entries, added)); // the same object
  EXPECT_EQ(0, added);                                                       // nothing twice

  const DCanObj &o = Monitor->Objects()[0];
  EXPECT_EQ("Drive (EDS)", o.Name);
  EXPECT_EQ(CobTypeSdo, o.CobType);
  EXPECT_EQ(1, o.NodeId);
  ASSERT_EQ(6u, o.Variables.size());
  EXPECT_EQ("Speed set point", o.Variables[1].Name);
  EXPECT_EQ(CanTypeUint16, o.Variables[1].Type);
  EXPECT_EQ(0x2000, o.Variables[1].Index);
  EXPECT_EQ(1, o.Variables[1].SubIndex);
  EXPECT_EQ(CanTypeString, o.Variables[4].Type);
  EXPECT_EQ(CanTypeFloat, o.Variables[5].Type);

  // The SDO read fills each variable's RxValueStr, and every variable must report "ok".
  SdoReadObject(*Monitor, obj, -1);
  const DCanObj &read = Monitor->Objects()[0];
  EXPECT_EQ("1000", read.Variables[1].RxValueStr);
  EXPECT_EQ("-250", read.Variables[2].RxValueStr);
  EXPECT_EQ("Vexo simulated drive unit DS402", read.Variables[4].RxValueStr);
  for (const DCanVar &var : read.Variables)
    EXPECT_EQ("ok", var.StatusText) << var.Name;

  int32_t type = 0;
  // Domain and unsigned 64-bit EDS types have no variable type, so the function returns false.
  EXPECT_FALSE(EdsVariableType(EdsDomain, type));
  EXPECT_FALSE(EdsVariableType(EdsUnsigned64, type));
}
