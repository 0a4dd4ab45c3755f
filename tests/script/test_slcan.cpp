// Scripts and the monitor on a serial-line CAN adapter: the stack builds the Linux CAN interface on
// the bench's simulated slcan adapter (a pty), qz_can reads and writes SDOs through it, the
// monitor receives the bench's cyclic frames over it, and a choice of interface moves the traffic.
#include "script/support/Script_fixture.h"

#include "core/App_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string ReadText(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SlcanBench : ::testing::Test {
  ScriptBench &B = SharedBench();
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_slcan_unused.ini").string(), false};
  DAppStack Stack{Par};

  void Build(const std::string &benchText) {
    Par.UsbDriver = "sim";
    ASSERT_EQ(Stack.LoadBenchText(benchText), 0) << Stack.BenchError();
    Stack.CreateUsbManager();
    Stack.CreateMonitor(nullptr, Stack.CreateLinuxInterface());
    Stack.Monitor()->Start();
    Stack.Publish(B.Context);
  }
  bool HasLine(const std::string &line) {
    auto lines = Stack.Monitor()->StatusLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(SlcanBench, ExampleReadsAndWritesOverSlcan) {
  Build(ReadText(std::string(VEXO_SOURCE_DIR) + "/examples/bench_slcan.ini"));
  EXPECT_TRUE(Stack.Monitor()->IsLinuxOpen());
  EXPECT_TRUE(HasLine("OK: Linux CAN interface was initialized (slcan V1013 NSL01)."));
  EXPECT_EQ(Stack.Monitor()->ActiveInterface(),
            "Active-interface=Linux-CAN slcan " + Stack.Bench()->Slcan()->LinkPath());
  B.Clear();
  ASSERT_EQ(B.Runner->RunFile(false, std::string(VEXO_SOURCE_DIR) + "/examples/slcan_sdo.py"), 0);
  ASSERT_TRUE(B.WaitFinished());
  ASSERT_EQ(B.LastResult(), 0) << B.Err;
  EXPECT_EQ(B.Out, "Drive: name                Vexo simulated drive unit DS402\n"
                   "Drive: device type         0x00020192\n"
                   "Drive: serial number       12345678\n"
                   "Drive: speed set point     1500\n"
                   "Drive: temperature         21.5\n");
  // The drive's cyclic frame reaches the adapter's host side (and from there the monitor).
  const uint64_t before = Stack.Bench()->Slcan()->Firmware().FramesToHost();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_GT(Stack.Bench()->Slcan()->Firmware().FramesToHost(), before);
}

TEST_F(SlcanBench, ChosenInterfaceCarriesTheTraffic) {
  std::string bench = ReadText(std::string(VEXO_SOURCE_DIR) + "/examples/bench_slcan.ini");
  bench.replace(bench.find("Adapters=0"), 10, "Adapters=1");
  Par.ActiveCanInterface = "linux";
  Build(bench);
  EXPECT_TRUE(HasLine("OK: CAN-USB interface was initialized."));
  EXPECT_NE(Stack.Monitor()->ActiveInterface().find("Linux-CAN slcan"), std::string::npos);
  const uint64_t usbRequests = Stack.Bench()->Adapters()[0]->Firmware().RequestsSeen();
  B.Clear();
  ASSERT_EQ(B.Run("import qz_can\nprint(qz_can.SdoRd_ui32(1, 0x1018, 4))\n"), 0) << B.Err;
  EXPECT_EQ(B.Out, "12345678\n");
  EXPECT_EQ(Stack.Bench()->Adapters()[0]->Firmware().RequestsSeen(), usbRequests); // not over CAN-USB
}

TEST_F(SlcanBench, BenchWithoutSlcanHasNoLinuxInterface) {
  Par.UsbDriver = "sim";
  ASSERT_EQ(Stack.LoadBenchText("[Bench]\nAdapters=0\n"), 0);
  EXPECT_EQ(Stack.CreateLinuxInterface(), nullptr);
}

} // namespace
