// The shipped example script against the shipped bench, through the program's own layers:
// monitor engine -> CAN-USB interface 0 -> link protocol -> simulated adapter -> bus -> nodes.

#include "script/support/Script_fixture.h"

#include "can/Can_monitor.h"
#include "comm/Can_interf_usb.h"
#include "comm/Dmo_interf_can_usb.h"
#include "comm/support/Usb_timing.h"
#include "script/Pym_can.h"
#include "sim/Sim_bench.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct ExampleBench : ::testing::Test {
  ScriptBench &B = SharedBench();
  DxSimBench Bench;
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_examples_unused.ini").string(), false};
  std::unique_ptr<TDmoInterfCanUsb> Manager;
  std::unique_ptr<DCanMonitor> Monitor;

  void SetUp() override {
    ASSERT_EQ(Bench.LoadFile(std::string(VEXO_SOURCE_DIR) + "/examples/bench.ini"), 0) << Bench.Error();
    Par.UsbDriver = "sim";
    Manager = std::make_unique<TDmoInterfCanUsb>(Par, D2xxDriverFor(Par, Bench.Driver()));
    Manager->Timing = NoPauses();
    Manager->Init();
    Monitor = std::make_unique<DCanMonitor>(Par, std::make_unique<TCanInterfUsb>(*Manager), nullptr);
    Monitor->SetScriptMsgHook(&PushScriptMessage);
    Monitor->Start();
    B.Context.AppPar = &Par;
    B.Context.CanMonitor = Monitor.get();
    B.Context.InterfCanUsb = Manager.get();
  }
  void TearDown() override {
    B.Context.CanMonitor = nullptr;
    B.Context.InterfCanUsb = nullptr;
    B.Context.AppPar = nullptr;
    Monitor.reset();
    Manager.reset();
  }
  int RunExample() {
    B.Clear();
    EXPECT_EQ(B.Runner->RunFile(false, std::string(VEXO_SOURCE_DIR) + "/examples/read_device.py"), 0);
    EXPECT_TRUE(B.WaitFinished());
    return B.LastResult();
  }
};

TEST_F(ExampleBench, ReadDeviceReadsBothNodes) {
  ASSERT_EQ(RunExample(), 0) << B.Err;
  EXPECT_EQ(B.Out, "Drive: device type           0x00020192\n"
                   "Drive: heartbeat time [ms]   1000\n"
                   "Drive: vendor id             0x000004D2\n"
                   "Drive: serial number         12345678\n"
                   "Drive: speed set point       1000\n"
                   "Drive: current offset        -250\n"
                   "Drive: position              123456\n"
                   "I/O: device type             0x000F0191\n"
                   "I/O: digital inputs          0xA5\n"
                   "I/O: analogue input 1        1024\n"
                   "I/O: analogue input 2        -512\n");
}

TEST_F(ExampleBench, SilentDeviceEndsTheRunWithAnError) {
  Bench.Node(2)->Stop();
  EXPECT_EQ(RunExample(), -1);
  EXPECT_NE(B.Out.find("Drive: position"), std::string::npos);
  EXPECT_NE(B.Err.find("Exception: Read of SDO failed"), std::string::npos) << B.Err;
}

} // namespace
