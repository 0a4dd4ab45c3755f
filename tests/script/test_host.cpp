// The interpreter host and the script thread, driven through the runner as the program does.

#include "script/support/Script_fixture.h"

#include "base/App_par.h"
#include "script/Pym_sys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <poll.h>
#include <unistd.h>

namespace {

ScriptBench &B() {
  return SharedBench();
}

TEST(ScriptHost, OutputGoesToThePanesAndMainPersistsBetweenRuns) {
  EXPECT_EQ(B().Run("persist_me = 41\nimport sys\nsys.stderr.write('to messages\\n')"), 0);
  EXPECT_EQ(B().Err, "to messages\n");
  EXPECT_EQ(B().Run("print(persist_me + 1)"), 0);
  EXPECT_EQ(B().Out, "42\n");
  EXPECT_EQ(B().States, (std::vector<std::pair<int, int>>{{RunStateRunning, 0}, {RunStateFinished, 0}}));
}

TEST(ScriptHost, UncaughtExceptionFailsTheRunWithTracebackInMessages) {
  EXPECT_EQ(B().Run("x = 1\ny = x / 0\n"), -1);
  EXPECT_NE(B().Err.find("File \"<string>\", line 2"), std::string::npos) << B().Err;
  EXPECT_NE(B().Err.find("ZeroDivisionError"), std::string::npos);
  // A NUL character would cut the text short; the run is refused instead.
  EXPECT_EQ(B().Run(std::string("print(1)\0print(2)\n", 18)), -1);
  EXPECT_EQ(B().Out, "");
  EXPECT_NE(B().Err.find("null bytes"), std::string::npos) << B().Err;
  // The streams are restored after a failed run, too: the next run still reaches the panes.
  EXPECT_EQ(B().Run("print('again')"), 0);
  EXPECT_EQ(B().Out, "again\n");
}

TEST(ScriptHost, SyntaxCheckCompilesOnly) {
  struct Case {
    const char *Text;
    int Result;
    const char *Messages;
  } cases[] = {
      {"syntax_probe = 1\nprint((1, 2)\n", -1, "File \"\", line 2"},
      {"syntax_probe = 1\nprint('fine')\n", 0, "Syntax checking...\nok\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(B().Run(c.Text, "", true), c.Result);
    EXPECT_EQ(B().Err.rfind("Syntax checking...\n", 0), 0u) << B().Err;
    EXPECT_NE(B().Err.find(c.Messages), std::string::npos) << B().Err;
    EXPECT_EQ(B().Out, "");
  }
  // Nothing of the checked texts ran.
  EXPECT_EQ(B().Run("print('syntax_probe' in globals())"), 0);
  EXPECT_EQ(B().Out, "False\n");
}

TEST(ScriptHost, CarriageReturnsAreRemoved) {
  EXPECT_EQ(B().Run("a = 1\r\nif a:\r\n    print('crlf ok')\r\n"), 0);
  EXPECT_EQ(B().Out, "crlf ok\n");
}

TEST(ScriptHost, ScriptFolderBecomesTheWorkingDirectoryAndArgvHoldsThePath) {
  const auto dir = std::filesystem::temp_directory_path() / ("vexo_script_cwd_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "probe.py";
  { std::ofstream(file) << "import os, sys\nprint(os.getcwd())\nprint(sys.argv)\n"; }
  B().Clear();
  ASSERT_EQ(B().Runner->RunFile(false, file.string()), 0);
  ASSERT_TRUE(B().WaitFinished());
  EXPECT_EQ(B().LastResult(), 0);
  EXPECT_EQ(B().Out, dir.string() + "\n['" + file.string() + "']\n");
  EXPECT_EQ(B().Runner->CurrentScriptPath(), file.string());
  EXPECT_EQ(std::filesystem::current_path(), dir); // stays after the run
  std::filesystem::remove_all(dir);
}

TEST(ScriptHost, MissingFileRunsNothingAndFinishesIdle) {
  B().Clear();
  ASSERT_EQ(B().Runner->RunFile(false, "/nonexistent/vexo/never.py"), 0);
  ASSERT_TRUE(B().WaitFinished());
  EXPECT_EQ(B().LastResult(), 0);
  EXPECT_EQ(B().Out + B().Err, "");
}

TEST(ScriptHost, SystemExitEndsOnlyTheScript) {
  struct Case {
    const char *Text;
    int Result;
    const char *Messages;
  } cases[] = {
      {"import sys\nsys.exit()\n", 0, ""},
      {"import sys\nsys.exit(0)\n", 0, ""},
      {"import sys\nsys.exit(3)\n", -1, "SystemExit: 3\n"},
      {"import sys\nsys.exit('bad input')\n", -1, "bad input\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(B().Run(c.Text), c.Result);
    EXPECT_EQ(B().Err, c.Messages);
  }
}

TEST(ScriptHost, SecondStartWhileRunningIsRefused) {
  B().Start("import time\nprint('started')\ntime.sleep(30)\n");
  ASSERT_TRUE(B().WaitForOut("started\n"));
  EXPECT_EQ(B().Runner->RunText(false, "print('second')", ""), ScriptRunnerBusy);
  B().Runner->Stop();
  ASSERT_TRUE(B().WaitFinished());
  EXPECT_EQ(B().Out.find("second"), std::string::npos);
}

// Stop must end a script wherever it waits: in pure Python, in time.sleep (which Python itself
// does not wake), and in qz_tim.Delay (which keeps the interpreter lock).
TEST(ScriptHost, StopEndsTheRunWithUserAbortWhereverTheScriptWaits) {
  const char *scripts[] = {
      "import qz_sys\nqz_sys.SetOnStop(lambda a: print('stop', a))\nprint('started')\nn = 0\nwhile True:\n   "
      " n += 1\n",
      "import qz_sys, time\nqz_sys.SetOnStop(lambda a: print('stop', a))\nprint('started')\nwhile True:\n    "
      "time.sleep(60)\n",
      "import qz_sys\nfrom time import sleep\nqz_sys.SetOnStop(lambda a: print('stop', "
      "a))\nprint('started')\nsleep(1e9)\n",
      "import qz_sys, qz_tim\nqz_sys.SetOnStop(lambda a: print('stop', "
      "a))\nprint('started')\nqz_tim.Delay(2**62)\n",
  };
  for (const char *script : scripts) {
    SCOPED_TRACE(script);
    B().Start(script);
    ASSERT_TRUE(B().WaitForOut("started\n"));
    const auto t0 = std::chrono::steady_clock::now();
    B().Runner->Stop();
    ASSERT_TRUE(B().WaitFinished(std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(B().LastResult(), RunResultStopped);
    EXPECT_EQ(B().Out, "started\nstop 0\n");
    EXPECT_NE(B().Err.find("KeyboardInterrupt: UserAbort..."), std::string::npos) << B().Err;
    // A stop is not an error of the script: no traceback points at a line.
    EXPECT_EQ(B().Err.find("Traceback"), std::string::npos) << B().Err;
  }
  EXPECT_EQ(B().Run("import qz_sys\nqz_sys.SetOnStop(lambda a: None)"), 0);
}

TEST(ScriptHost, PauseContinueStopCallTheCallbacksInOrder) {
  B().Start("import qz_sys, time\n"
            "for kind in ('Pause', 'Continue', 'Stop'):\n"
            "    getattr(qz_sys, 'SetOn' + kind)(lambda a, k=kind: print(k, a))\n"
            "print('started')\n"
            "while True:\n"
            "    time.sleep(0.001)\n");
  ASSERT_TRUE(B().WaitForOut("started\n"));
  B().Runner->Pause();
  EXPECT_EQ(B().Runner->State(), RunStatePausing);
  B().Runner->Pause();                      // a second pause changes nothing
  ASSERT_TRUE(B().WaitForOut("Pause 0\n")); // the script is held
  B().Runner->Stop();                       // continues first
  ASSERT_TRUE(B().WaitFinished());
  EXPECT_EQ(B().Out, "started\nPause 0\nContinue 0\nStop 0\n");
  EXPECT_NE(B().Err.find("UserAbort..."), std::string::npos);
  std::vector<int> states;
  for (auto [s, r] : B().States)
    states.push_back(s);
  EXPECT_EQ(states, (std::vector<int>{RunStateRunning, RunStatePausing, RunStateRunning, RunStateFinished}));
  B().Run("import qz_sys\nfor k in ('Pause', 'Continue', 'Stop'):\n    getattr(qz_sys, 'SetOn' + k)(lambda "
          "a: None)\n");
}

// A script that keeps the interpreter lock for a while (qz_tim.Delay does) only delays its pause:
// Pause returns at once, the windows stay responsive, and the script is held once the delay ends.
TEST(ScriptHost, PauseDuringALongDelayNeverBlocksTheCaller) {
  B().Start("import qz_sys, qz_tim\n"
            "qz_sys.SetOnPause(lambda a: print('held'))\n"
            "print('started')\n"
            "qz_tim.Delay(1500)\n"
            "n = 0\n"
            "while True:\n    n += 1\n");
  ASSERT_TRUE(B().WaitForOut("started\n"));
  const auto t0 = std::chrono::steady_clock::now();
  B().Runner->Pause();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
  std::printf("Pause returned after %.3f s\n", took.count());
  EXPECT_LT(took, std::chrono::milliseconds(500)); // not the delay's 1.5 s
  EXPECT_EQ(B().Runner->State(), RunStatePausing);
  ASSERT_TRUE(B().WaitForOut("held\n"));
  B().Runner->Continue();
  EXPECT_EQ(B().Runner->State(), RunStateRunning);
  B().Runner->Stop();
  ASSERT_TRUE(B().WaitFinished());
  B().Run("import qz_sys\nqz_sys.SetOnPause(lambda a: None)");
}

TEST(ScriptHost, CallbackThatRaisesIsReportedAndTheScriptGoesOn) {
  B().Start("import qz_sys, time\n"
            "def bad(a):\n    print('held')\n    raise RuntimeError('callback broke')\n"
            "qz_sys.SetOnPause(bad)\n"
            "print('started')\n"
            "while True:\n    time.sleep(0.001)\n");
  ASSERT_TRUE(B().WaitForOut("started\n"));
  B().Runner->Pause();
  ASSERT_TRUE(B().WaitForOut("held\n"));
  B().Runner->Continue();
  EXPECT_NE(B().Err.find("RuntimeError: callback broke"), std::string::npos) << B().Err;
  EXPECT_TRUE(B().Runner->IsRunning());
  B().Runner->Stop();
  ASSERT_TRUE(B().WaitFinished());
  B().Run("import qz_sys\nqz_sys.SetOnPause(lambda a: None)");
}

TEST(ScriptHost, StopWithNoRunDoesNothing) {
  B().Clear();
  B().Runner->Stop();
  B().Gui.ProcessPending();
  EXPECT_TRUE(B().States.empty());
  EXPECT_EQ(B().Run("print('still fine')"), 0);
}

TEST(ScriptHost, FloodingOutputNeverHangsAndCanBeStopped) {
  EXPECT_EQ(B().Run("for i in range(20000):\n    print(i)\n"), 0);
  EXPECT_NE(B().Out.find("\n19999\n"), std::string::npos);
  B().Start("print('started')\nwhile True:\n    print('x' * 200)\n");
  ASSERT_TRUE(B().WaitForOut("started\n"));
  B().Runner->Stop();
  ASSERT_TRUE(B().WaitFinished(std::chrono::seconds(10)));
  EXPECT_EQ(B().LastResult(), RunResultStopped);
}

TEST(ScriptOutput, KeepsItsOrderAcrossBothPanesAndPrintWritesOnce) {
  EXPECT_EQ(B().Run("import sys\n"
                    "for i in range(3000):\n"
                    "    print('o', i)\n"
                    "    sys.stderr.write('e%d\\n' % i)\n"),
            0);
  std::string expected;
  for (int i = 0; i < 3000; ++i)
    expected += "o " + std::to_string(i) + "\ne" + std::to_string(i) + "\n";
  EXPECT_EQ(B().Both, expected);

  EXPECT_EQ(B().Run(R"PY(
import io, sys
calls = []
write = sys.stdout._write
sys.stdout._write = lambda t: (calls.append(t), write(t))
print('a', 2, sep='-', end='!\n')
print()
print('x', None, sep=None, end=None)
sys.stdout._write = write
for bad in (dict(sep=5), dict(end=b'')):
    try:
        print(1, **bad)
    except TypeError as e:
        print('TypeError', e)
other = io.StringIO()
print('to a file', file=other)
print(calls, repr(other.getvalue()))
)PY"),
            0)
      << B().Err;
  EXPECT_EQ(B().Out, "a-2!\n\nx None\nTypeError sep must be None or a string, not int\n"
                     "TypeError end must be None or a string, not bytes\n"
                     "['a-2!\\n', '\\n', 'x None\\n'] 'to a file\\n'\n");
}

// Script output is queued, not handed over one write at a time: a script prints and ends while
// the GUI thread does nothing; its text arrives afterwards, complete.
TEST(ScriptOutput, ScriptDoesNotWaitForTheGuiThreadPerWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  B().Start("import os\nfor i in range(5000):\n    print('line', i)\nos.write(" + std::to_string(fds[1]) +
            ", b'x')\n");
  pollfd p{fds[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 20000), 1) << "the script waited for the GUI thread";
  ASSERT_TRUE(B().WaitFinished());
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(B().LastResult(), 0);
  EXPECT_NE(B().Out.find("line 0\nline 1\n"), std::string::npos);
  EXPECT_NE(B().Out.find("line 4999\n"), std::string::npos);
}

// Scripts read the settings as the run found them; the program may change its own meanwhile.
TEST(ScriptHost, RunsReadASnapshotOfTheSettings) {
  DAppPar par{(std::filesystem::temp_directory_path() / "vexo_host_unused.ini").string(), false};
  par.UsbTimeoutSdoRd = 1234;
  B().Context.AppPar = &par;
  B().Start("import time\nprint('started')\ntime.sleep(60)\n");
  ASSERT_TRUE(B().WaitForOut("started\n"));
  par.UsbTimeoutSdoRd = 99;
  ASSERT_NE(B().Context.RunPar(), nullptr);
  EXPECT_EQ(B().Context.RunPar()->UsbTimeoutSdoRd, 1234);
  EXPECT_NE(B().Context.RunPar().get(), &par);
  B().Runner->Stop();
  ASSERT_TRUE(B().WaitFinished());
  B().Context.AppPar = nullptr;
}

// Output of a thread the script started must not hold the interpreter lock while it waits for
// the GUI thread, which may itself be waiting for that lock to pause the script.
TEST(ScriptHost, OutputFromTheScriptsOwnThreadsDuringPause) {
  // One write per line: print() writes its pieces separately, which threads interleave.
  B().Start("import sys, threading\n"
            "def work():\n    for i in range(3000):\n        sys.stdout.write('w %d\\n' % i)\n"
            "t = threading.Thread(target=work)\nt.start()\nsys.stdout.write('started\\n')\nt.join()\n");
  ASSERT_TRUE(B().WaitForOut("started\n"));
  for (int i = 0; i < 20 && B().Runner->IsRunning(); ++i) {
    B().Runner->Pause();
    B().Runner->Continue();
    B().Gui.ProcessPending();
  }
  ASSERT_TRUE(B().WaitFinished());
  EXPECT_EQ(B().LastResult(), 0) << B().Err;
  EXPECT_NE(B().Out.find("w 2999\n"), std::string::npos);
}

TEST(ScriptHost, NumPyFromTheSystemImports) {
  EXPECT_EQ(B().Run("import numpy\nprint(int(numpy.arange(5).sum()))\n"), 0) << B().Err;
  EXPECT_EQ(B().Out, "10\n");
  EXPECT_EQ(B().Err, "");
}

// At program end nothing else can stop a script that swallows the abort: the process ends, as a
// failed run, saying why, and the run's state and result say so too.
TEST(ScriptHostDeathTest, ProgramEndWithAScriptIgnoringTheAbortEndsTheProcessAsAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScriptBench &b = SharedBench();
        b.Runner->SetStateHandler([](int state, int result) {
          if (state == RunStateFinished) std::fprintf(stderr, "finished with %d\n", result);
        });
        b.Start("print('started')\n"
                "n = 0\n"
                "while True:\n"
                "    try:\n"
                "        while True:\n"
                "            n += 1\n"
                "    except KeyboardInterrupt:\n"
                "        print('ignored')\n");
        b.WaitForOut("started\n");
        b.Runner->Stop();
        if (!b.WaitForOut("ignored\n") || !b.Runner->IsRunning()) std::_Exit(7);
        b.Runner->ThreadPython().Stop(true); // what the program's end does
        std::_Exit(8);
      },
      ::testing::ExitedWithCode(TDxThreadPython::ForcedEndExitCode),
      "did not respond to the stop request(.|\n)*finished with -1");
}

// Threads a script leaves running must neither hang nor abort the program's end.
TEST(ScriptHostDeathTest, ProgramEndWithThreadsTheScriptLeftRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScriptBench &b = SharedBench();
        const int result = b.Run("import threading, time\n"
                                 "def forever():\n    while True:\n        time.sleep(0.01)\n"
                                 "threading.Thread(target=forever, daemon=True).start()\n"
                                 "threading.Thread(target=forever).start()\n");
        b.Runner.reset();
        std::_Exit(result == 0 ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(ScriptModules, QzSysAndQzTim) {
  const char *script = R"PY(
import qz_sys, qz_tim
print(qz_sys.GetCode())
print(qz_sys.GetVersion() == qz_sys.GetVersion() and isinstance(qz_sys.GetVersion(), int))
try:
    qz_sys.SetOnPause(5)
except TypeError as e:
    print('TypeError', e)
for bad in (lambda: qz_sys.GetCode(1), lambda: qz_tim.Delay('x'), lambda: qz_sys.StdOutWrite(3)):
    try:
        bad()
    except TypeError:
        print('TypeError')
t0 = qz_tim.Clock()
qz_tim.Delay(-5); qz_tim.Delay(0)
print(qz_tim.Clock() - t0 < 50)
qz_tim.Delay(30)
print(qz_tim.Clock() - t0 >= 30)
print(qz_sys.StdOutWrite(''))
print(qz_tim.Delay.__doc__.splitlines()[0], qz_tim.Clock.__doc__.splitlines()[0])
print(qz_sys.SetOnContinue.__doc__.splitlines()[0])
import sys
def cb(a): pass
before = sys.getrefcount(cb)
qz_sys.SetOnPause(cb); held = sys.getrefcount(cb)
qz_sys.SetOnPause(lambda a: None); released = sys.getrefcount(cb)
print(held - before, released - before)
)PY";
  EXPECT_EQ(B().Run(script), 0) << B().Err;
  EXPECT_EQ(B().Out,
            "131073\nTrue\nTypeError parameter must be callable\nTypeError\nTypeError\nTypeError\n"
            "True\nTrue\nNone\nDelay in [ms] Systemtime in [ms]\nSet OnContine callback function\n1 0\n");
}

TEST(ScriptModules, QzTimWaitsAndCountsOnTheContextsClock) {
  using namespace std::chrono_literals;
  // A manual clock in the context: Delay and sleep end when it is stepped to their end, Clock counts
  // its time, and a stop still ends a wait that the clock alone would never end.
  auto clock = std::make_shared<DxManualClock>();
  const auto start = clock->Now();
  B().Context.SetClock(clock);
  struct Restore {
    ~Restore() { B().Context.SetClock(nullptr); }
  } restore;
  auto stepper = std::async(std::launch::async, [&] {
    if (!clock->WaitForDeadline(1000ms)) return false;
    clock->Advance(1000ms);
    if (!clock->WaitForDeadline(250ms)) return false;
    clock->Advance(250ms);
    return true;
  });
  EXPECT_EQ(B().Run("import qz_tim, time\nprint(qz_tim.Clock())\nqz_tim.Delay(1000)\nprint(qz_tim.Clock())\n"
                    "time.sleep(0.25)\nprint(qz_tim.Clock())\n"),
            0)
      << B().Err;
  EXPECT_TRUE(stepper.get());
  EXPECT_EQ(B().Out, "0\n1000\n1250\n");

  B().Start("import qz_tim\nprint('started')\nqz_tim.Delay(60000)\n");
  ASSERT_TRUE(B().WaitForOut("started\n"));
  ASSERT_TRUE(clock->WaitForDeadline(60000ms));
  // The stop's own short waits (letting the script end by itself before the abort) run on the
  // clock too: time passes for them while the stop is in progress, never the Delay's minute.
  std::atomic<bool> stopped{false};
  auto passing = std::async(std::launch::async, [&] {
    while (!stopped)
      if (clock->WaitForDeadline(50ms, 20ms)) clock->Advance(50ms);
  });
  B().Runner->Stop();
  stopped = true;
  passing.get();
  ASSERT_TRUE(B().WaitFinished(std::chrono::seconds(10)));
  EXPECT_LT(clock->Now() - start, 60000ms);
  EXPECT_EQ(B().LastResult(), RunResultStopped);
  EXPECT_NE(B().Err.find("KeyboardInterrupt: UserAbort..."), std::string::npos) << B().Err;
}

TEST(ScriptModules, VersionPacking) {
  EXPECT_EQ(QzSysPackVersion("2.91.0.0"), 0x02910000u);
  EXPECT_EQ(QzSysPackVersion("0.1.0"), 0x00010000u);
  EXPECT_EQ(QzSysPackVersion("1.2.3.4.5"), 0x01020304u);
  EXPECT_EQ(QzSysPackVersion("x.1"), 0x00010000u);
}

} // namespace
