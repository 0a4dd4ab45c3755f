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
  int RunExample() {
    B.Clear();
    EXPECT_EQ(B.Runner->RunFile(false, std::string(VEXO_SOURCE_DIR) + "/examples/read_device.py"), 0);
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

} // namespace
