// Scripts and the monitor on the parallel-port adapter: the stack builds the interface on the
// bench's emulated port, qz_can reads and writes SDOs through it, and with a CAN-USB adapter open
// as well the traffic moves to CAN-USB while the parallel port keeps receiving.
#include "script/support/Script_fixture.h"

#include "core/App_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadText(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Members initialise in declaration order, and Stack is built from Par, so Par must stay declared
// above Stack.
struct ParPortBench : ::testing::Test {
  ScriptBench &B = SharedBench();
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_parport_unused.ini").string(), false};
  DAppStack Stack{Par};

  // The order matters: the USB driver is chosen before the bench text loads, the monitor is built
  // over the parallel-port interface after the USB manager exists, and publishing into the shared
  // bench's context comes last, once the monitor has started. The ASSERT only returns from Build,
  // so after a failed load the calling test goes on.
  void Build(const std::string &benchText) {
    Par.UsbDriver = "sim";
    ASSERT_EQ(Stack.LoadBenchText(benchText), 0) << Stack.BenchError();
    Stack.CreateUsbManager();
    Stack.CreateMonitor(Stack.CreatePpInterface());
    Stack.Monitor()->Start();
    Stack.Publish(B.Context);
  }
  bool HasLine(const std::string &line) {
    auto lines = Stack.Monitor()->StatusLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(ParPortBench, ExampleReadsAndWritesThroughTheParallelPort) {
  Build(ReadText(std::string(VEXO_SOURCE_DIR) + "/examples/bench_parport.ini"));
  EXPECT_TRUE(Stack.PpAvailable());
  EXPECT_TRUE(HasLine("OK: CAN-ParallelPort interface was initialized (Mode=EPP)."));
  EXPECT_EQ(
      Stack.Monitor()->ActiveInterface(),
      "Active-interface=Quarnet50-parallel-port, Port=AUTO  IrqNr=AUTO  Mode =EPP  Baudrate=125 kBit/s");
  B.Clear();
  // The outcome of the run is checked through WaitFinished and LastResult, not through RunFile's
  // own return value.
  ASSERT_EQ(B.Runner->RunFile(false, std::string(VEXO_SOURCE_DIR) + "/examples/parport_sdo.py"), 0);
  ASSERT_TRUE(B.WaitFinished());
  ASSERT_EQ(B.LastResult(), 0) << B.Err;
  EXPECT_EQ(B.Out, "Drive: name                Vexo simulated drive unit DS402\n"
                   "Drive: device type         0x00020192\n"
                   "Drive: serial number       12345678\n"
                   "Drive: speed set point     1500\n"
                   "Drive: temperature         21.5\n");
}

TEST_F(ParPortBench, BothInterfacesOpenTrafficUsesCanUsb) {
  std::string bench = ReadText(std::string(VEXO_SOURCE_DIR) + "/examples/bench_parport.ini");
  // 10 is the length of "Adapters=0"; if the example lacks that text, find gives npos and replace
  // throws std::out_of_range.
  bench.replace(bench.find("Adapters=0"), 10, "Adapters=1");
  Build(bench);
  EXPECT_TRUE(HasLine("OK: CAN-USB interface was initialized."));
  EXPECT_TRUE(HasLine("OK: CAN-ParallelPort interface was initialized (Mode=EPP)."));
  EXPECT_EQ(Stack.Monitor()->ActiveInterface(), "Active-interface=Quarnet-USB");
  B.Clear();
  // Node 1's object 0x1018 sub 4 is the serial number the example test prints, here read while
  // CAN-USB is the active interface.
  ASSERT_EQ(B.Run("import qz_can\nprint(qz_can.SdoRd_ui32(1, 0x1018, 4))\n"), 0) << B.Err;
  EXPECT_EQ(B.Out, "12345678\n");
}

TEST_F(ParPortBench, BenchWithoutPortReportsTheLibraryError) {
  std::string bench = ReadText(std::string(VEXO_SOURCE_DIR) + "/examples/bench_parport.ini");
  // Keeps the text before [ParallelPort] and from [Node Drive] on, dropping the section between;
  // this relies on [ParallelPort] coming first in the example.
  bench = bench.substr(0, bench.find("[ParallelPort]")) + bench.substr(bench.find("[Node Drive]"));
  Build(bench);
  EXPECT_FALSE(Stack.PpAvailable());
  EXPECT_TRUE(HasLine("INFO: CAN-ParallelPort - Cannot Open WinDriver (driver is not installed)"));
}

} // namespace
