// Stopping a script wherever it waits, through the program's own layers: the script thread, the
// monitor engine, CAN-USB interface 0, the link protocol and a simulated adapter on a bus with one
// node (1); node 5 is absent, so requests to it wait their whole time unless the stop ends them.

#include "script/support/Script_fixture.h"

#include "core/App_stack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The script's standard input for a test: a pipe whose writing end the test holds.
struct StdinPipe {
  int Saved = -1;
  int WriteEnd = -1;
  StdinPipe() {
    int fds[2];
    if (pipe(fds) != 0) return;
    Saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    WriteEnd = fds[1];
  }
  ~StdinPipe() {
    CloseWriteEnd();
    if (Saved >= 0) {
      dup2(Saved, 0);
      close(Saved);
    }
  }
  void Write(const std::string &text) {
    ASSERT_EQ(write(WriteEnd, text.data(), text.size()), ssize_t(text.size()));
  }
  void CloseWriteEnd() {
    if (WriteEnd >= 0) close(WriteEnd);
    WriteEnd = -1;
  }
};

struct StopBench : ::testing::Test {
  ScriptBench &B = SharedBench();
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_stop_unused.ini").string(), false};
  DAppStack Stack{Par};

  void SetUp() override {
    ASSERT_EQ(Stack.LoadBenchText(
                  "[Bench]\nAdapters=1\n[Node A]\nNodeId=1\nBitRate=1000\n0x2000.1=u32,rw,0x12345678\n"),
              0)
        << Stack.BenchError();
    Par.UsbDriver = "sim";
    for (auto &usb : Par.CanUsb) {
      usb.Baudrate = 8;      // 1 MBit/s
      usb.TimeoutRX = 60000; // remote requests wait a minute for their answer
    }
    Stack.CreateUsbManager();
    Stack.CreateMonitor().Start();
    Stack.Publish(B.Context);
  }
};

// Each wait ends soon after the stop (the waits are a minute long), the stop callback runs
// before the abort, and the script's finally block runs and can talk to the bus again.
TEST_F(StopBench, StopEndsEveryWaitWithTheUserAbortAndCleanUpStillWorks) {
  StdinPipe input;
  const char *waits[] = {
      "qz_can.SdoRd_ui32(5, 0x1000, 0, 60000)",
      "qz_can.SdoWr_ui32(5, 0x1000, 0, 7, 60000)",
      "qz_can.PdoRd(0x185)",
      "qz_can.NmtWait(5, 5, 60000)",
      "input()",
      "sys.stdin.read()",
      "while True: pass",
  };
  for (const char *wait : waits) {
    SCOPED_TRACE(wait);
    B.Start(std::string("import qz_sys, qz_can, sys\n"
                        "qz_sys.SetOnStop(lambda a: print('stop', a))\n"
                        "try:\n"
                        "    print('started')\n"
                        "    ") +
            wait +
            "\n"
            "finally:\n"
            "    print('finally', hex(qz_can.SdoRd_ui32(1, 0x2000, 1)))\n");
    ASSERT_TRUE(B.WaitForOut("started\n"));
    const auto t0 = std::chrono::steady_clock::now();
    B.Runner->Stop();
    ASSERT_TRUE(B.WaitFinished(60s));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    std::printf("%-45s ended %.3f s after the stop\n", wait, took.count());
    EXPECT_LT(took, 30s);
    EXPECT_EQ(B.LastResult(), RunResultStopped);
    EXPECT_EQ(B.Out, "started\nstop 0\nfinally 0x12345678\n");
    EXPECT_NE(B.Err.find("KeyboardInterrupt: UserAbort..."), std::string::npos) << B.Err;
    EXPECT_EQ(B.Err.find("Read of SDO failed"), std::string::npos) << B.Err;
  }
  EXPECT_EQ(B.Run("import qz_sys\nqz_sys.SetOnStop(lambda a: None)"), 0);
}

// A script may catch the failure of a request it gave up on: the stop still ends it, and the
// generic error handler does not swallow the abort.
TEST_F(StopBench, ExceptExceptionDoesNotSwallowTheAbort) {
  B.Start("import qz_can\n"
          "print('started')\n"
          "while True:\n"
          "    try:\n"
          "        qz_can.SdoRd_ui32(5, 0x1000, 0, 60000)\n"
          "    except Exception as e:\n"
          "        print('swallowed', e)\n");
  ASSERT_TRUE(B.WaitForOut("started\n"));
  B.Runner->Stop();
  ASSERT_TRUE(B.WaitFinished(60s));
  EXPECT_EQ(B.Out, "started\n");
  EXPECT_NE(B.Err.find("KeyboardInterrupt: UserAbort..."), std::string::npos) << B.Err;
}

// A script that ignores the abort for a while: the first stop waits its grace period and says the
// script keeps running; a second stop of the same run (the program ending after the window's stop)
// does not wait again.
TEST_F(StopBench, TheGracePeriodRunsOncePerRun) {
  B.Start("import time\n"
          "end = time.monotonic() + 2.5\n"
          "print('started')\n"
          "while time.monotonic() < end:\n"
          "    try:\n"
          "        while time.monotonic() < end:\n"
          "            pass\n"
          "    except BaseException:\n"
          "        pass\n");
  ASSERT_TRUE(B.WaitForOut("started\n"));
  auto t0 = std::chrono::steady_clock::now();
  B.Runner->Stop();
  const std::chrono::duration<double> first = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(first, 900ms);
  EXPECT_NE(B.Err.find("The script does not respond to the stop request"), std::string::npos) << B.Err;
  t0 = std::chrono::steady_clock::now();
  B.Runner->Stop();
  const std::chrono::duration<double> second = std::chrono::steady_clock::now() - t0;
  std::printf("first stop %.3f s, second stop %.3f s\n", first.count(), second.count());
  EXPECT_LT(second, 500ms);
  ASSERT_TRUE(B.WaitFinished(20s));
}

TEST_F(StopBench, InputReadsTheProgramsStandardInput) {
  StdinPipe input;
  input.Write("hello w\xc3\xb6rld\nsecond\nthird\n");
  input.CloseWriteEnd();
  EXPECT_EQ(B.Run("import sys\n"
                  "print(repr(input('name? ')))\n"
                  "print(repr(sys.stdin.readline()))\n"
                  "print(repr([line for line in sys.stdin]))\n"
                  "try:\n"
                  "    input()\n"
                  "except EOFError:\n"
                  "    print('end of input')\n"),
            0)
      << B.Err;
  EXPECT_EQ(B.Out, "name? 'hello w\xc3\xb6rld'\n'second\\n'\n['third\\n']\nend of input\n");
}

// Stopping busy loops, some at once (the stop may come before the script begins), some once they
// run: every run ends, and every script that began runs its finally block.
TEST_F(StopBench, StoppedBusyLoopsEndAndRunTheirFinallyBlocks) {
  constexpr int Runs = 50;
  int began = 0, cleanedUp = 0;
  for (int i = 0; i < Runs; ++i) {
    B.Start("try:\n    print('began')\n    n = 0\n    while True:\n        n += 1\n"
            "finally:\n    print('finally')\n");
    if (i % 2 == 1) {
      ASSERT_TRUE(B.WaitForOut("began\n"));
    }
    B.Runner->Stop();
    ASSERT_TRUE(B.WaitFinished(20s)) << "run " << i << " did not end; running " << B.Runner->IsRunning()
                                     << "\nout: " << B.Out << "\nerr: " << B.Err;
    EXPECT_EQ(B.LastResult(), RunResultStopped);
    const bool ran = B.Out.find("began\n") != std::string::npos;
    began += ran;
    cleanedUp += ran && B.Out.find("finally\n") != std::string::npos;
  }
  std::printf("stopped busy loops: %d of %d began, %d of those ran their finally block\n", began, Runs,
              cleanedUp);
  EXPECT_GE(began, Runs / 2);
  EXPECT_EQ(cleanedUp, began);
}

} // namespace
