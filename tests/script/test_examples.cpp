// The shipped example script against the shipped bench, through the program's own layers:
// monitor engine -> CAN-USB interface 0 -> link protocol -> simulated adapter -> bus -> nodes.

#include "script/support/Script_fixture.h"

#include "core/App_stack.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct ExampleBench : ::testing::Test {
  ScriptBench &B = SharedBench();
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_examples_unused.ini").string(), false};
  DAppStack Stack{Par};

  void SetUp() override {
    Par.UsbDriver = "sim";
    Par.SimBenchFile = std::string(VEXO_SOURCE_DIR) + "/examples/bench.ini";
    ASSERT_EQ(Stack.Build(), 0) << Stack.BenchError();
    Stack.Monitor()->Start();
    Stack.Publish(B.Context);
  }
  int RunExample(const char *name = "read_device.py") {
    B.Clear();
    EXPECT_EQ(B.Runner->RunFile(false, std::string(VEXO_SOURCE_DIR) + "/examples/" + name), 0);
    EXPECT_TRUE(B.WaitFinished());
    return B.LastResult();
  }
};

TEST_F(ExampleBench, ReadDeviceReadsBothNodes) {
  ASSERT_EQ(RunExample(), 0) << B.Err;
  EXPECT_EQ(B.Out, "Drive: name                  Vexo simulated drive unit DS402\n"
                   "Drive: device type           0x00020192\n"
                   "Drive: heartbeat time [ms]   1000\n"
                   "Drive: vendor id             0x000004D2\n"
                   "Drive: serial number         12345678\n"
                   "Drive: speed set point       1000\n"
                   "Drive: current offset        -250\n"
                   "Drive: position              123456\n"
                   "Drive: temperature           21.5\n"
                   "I/O: device type             0x000F0191\n"
                   "I/O: digital inputs          0xA5\n"
                   "I/O: analogue input 1        1024\n"
                   "I/O: analogue input 2        -512\n");
}

TEST_F(ExampleBench, SilentDeviceEndsTheRunWithAnError) {
  Stack.Bench()->Node(2)->Stop();
  EXPECT_EQ(RunExample(), -1);
  EXPECT_NE(B.Out.find("Drive: position"), std::string::npos);
  EXPECT_NE(B.Err.find("qz_can.Error: Read of SDO failed"), std::string::npos) << B.Err;
}

// The reset, boot-up, start and identity example; an EMCY the drive sent meanwhile (a write of its
// trigger object) is reported at the end, and the network shows the node operational again.
TEST_F(ExampleBench, NmtExampleResetsStartsAndReadsTheIdentity) {
  std::vector<uint8_t> trigger = {0x10, 0x42, 0x01, 0x00}; // code 0x4210, register 0x01
  ASSERT_TRUE(Stack.Bench()->Node(1)->SetValue(0x2010, 0, trigger));
  ASSERT_EQ(RunExample("nmt_identity.py"), 0) << B.Err;
  EXPECT_EQ(B.Out, "node 1 booted\n"
                   "node 1 operational\n"
                   "name             Vexo simulated drive unit DS402\n"
                   "vendor id        0x000004D2\n"
                   "product code     0x00000402\n"
                   "revision number  0x00020301\n"
                   "serial number    0x00BC614E\n"
                   "EMCY code 0x4210 register 0x01\n");
  EXPECT_EQ(NmtStateOperational, Stack.Monitor()->Network().State(1));
}

} // namespace
