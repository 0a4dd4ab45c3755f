// The program's unattended run, end to end: the real binary, headless, on the simulated bench.

#include "script/support/Vexo_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int ExitCode = -1;
  std::string Out, Err;
};

// Runs vexo with its own home folder, so settings of the machine's user are neither read nor
// written, and its own output socket, so another program of the suite running at the same time
// does not hold it. merged: stderr goes to the same file as stdout (Out).
Outcome RunVexo(const std::string &args, bool merged = false) {
  const fs::path dir = fs::temp_directory_path() / ("vexo_unattended_" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  const std::string cmd = "cd '" + dir.string() + "' && env HOME='" + (dir / "home").string() +
                          "' XDG_CONFIG_HOME='" + (dir / "home").string() + "' VEXO_AIPC='" +
                          (dir / "aipc").string() + "' QT_QPA_PLATFORM=offscreen timeout 60 '" +
                          std::string(VEXO_BIN_DIR) + "/vexo' " + args +
                          (merged ? " >out.txt 2>&1" : " >out.txt 2>err.txt");
  Outcome o;
  const int status = std::system(cmd.c_str());
  o.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.Out = ReadAll(dir / "out.txt");
  o.Err = ReadAll(dir / "err.txt");
  fs::remove_all(dir);
  return o;
}

// Runs vexo as RunVexo does, sends it Signal once its standard output shows "started\n", and
// collects the rest (Vexo_process.h).
VexoRun RunVexoAndSignal(const std::vector<std::string> &args, int signal) {
  const fs::path dir = fs::temp_directory_path() / ("vexo_signalled_" + std::to_string(getpid()));
  const VexoRun r = RunVexoIn(dir, args, signal);
  fs::remove_all(dir);
  return r;
}

fs::path WriteScript(const std::string &name, const std::string &text) {
  const fs::path script =
      fs::temp_directory_path() / ("vexo_" + name + "_" + std::to_string(getpid()) + ".py");
  std::ofstream(script) << text;
  return script;
}

struct Unattended : ::testing::Test {
  void SetUp() override {
    if (!fs::exists(std::string(VEXO_BIN_DIR) + "/vexo"))
      GTEST_SKIP() << "the program is not built (VEXO_UI off)";
  }
  const std::string Source = VEXO_SOURCE_DIR;
};

TEST_F(Unattended, ReadDeviceExamplePrintsTheValuesAndExitsZero) {
  const Outcome o = RunVexo("--sim='" + Source + "/examples/bench.ini' -x '" + Source +
                            "/examples/read_device.py' --console");
  EXPECT_EQ(o.ExitCode, 0) << o.Err;
  EXPECT_NE(o.Out.find("Drive: position              123456\n"), std::string::npos) << o.Out;
  EXPECT_NE(o.Out.find("I/O: analogue input 2        -512\n"), std::string::npos) << o.Out;
  EXPECT_EQ(o.Err, ""); // stderr is the script's: no diagnostics nobody asked for
}

// A run that fails says on stderr what the interfaces reported, so a headless user learns why the
// script could not reach its device; a mistyped option is refused before anything runs.
TEST_F(Unattended, AFailedRunRepeatsTheInterfaceLinesAndUnknownOptionsAreRefused) {
  const fs::path bench = WriteScript("empty_bench", "[Bench]\nAdapters=0\n");
  const fs::path script = WriteScript("no_device", "import qz_can\nqz_can.SdoRd(1, 0x1000, 0)\n");
  Outcome o = RunVexo("--sim='" + bench.string() + "' -x '" + script.string() + "' --console");
  EXPECT_EQ(o.ExitCode, 1);
  EXPECT_NE(o.Err.find("vexo: INFO: CAN-USB - not found\n"), std::string::npos) << o.Err;

  o = RunVexo("--recrod x.log -x '" + script.string() + "' --console");
  fs::remove(bench);
  fs::remove(script);
  EXPECT_EQ(o.ExitCode, 2);
  EXPECT_EQ(o.Err, "vexo: unknown option \"--recrod\"\nSee vexo --help.\n");
  EXPECT_EQ(o.Out, "");
}

// An unattended run has no QApplication, so a widget created anywhere on its way would end it with
// Qt's fatal "Must construct a QApplication before a QWidget": the run still receives frames and
// reads SDOs through the core alone.
TEST_F(Unattended, RunsWithoutWidgetsAndStillReceivesFramesAndReadsSdos) {
  const fs::path script = fs::temp_directory_path() / ("vexo_frames_" + std::to_string(getpid()) + ".py");
  std::ofstream(script) << "import qz_can, qz_tim\n"
                           "qz_can.EnableMsgBuf()\n"
                           "seen = set()\n"
                           "for _ in range(300):\n"
                           "    while qz_can.IsMsg():\n"
                           "        seen.add(qz_can.GetMsg()[1])\n"
                           "    if 0x181 in seen:\n"
                           "        break\n"
                           "    qz_tim.Delay(10)\n"
                           "print('status frame', 0x181 in seen)\n"
                           "print('position', qz_can.SdoRd(1, 0x2000, 3))\n";
  const Outcome o =
      RunVexo("--sim='" + Source + "/examples/bench.ini' -x '" + script.string() + "' --console");
  fs::remove(script);
  EXPECT_EQ(o.ExitCode, 0) << o.Err;
  EXPECT_NE(o.Out.find("status frame True\nposition 123456\n"), std::string::npos) << o.Out << o.Err;
  EXPECT_EQ(o.Err.find("QWidget"), std::string::npos) << o.Err;
}

// The trace converter runs without windows or interfaces: 0 when every record went over, 1 with
// the count when records were skipped, 2 when a file cannot be read.
TEST_F(Unattended, ConvertTurnsOneTraceFormatIntoAnother) {
  const fs::path dir = fs::temp_directory_path() / ("vexo_convert_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in.log") << "(1700000000.000100) can0 181#3706E803\n"
                                   "(1700000000.100100) can0 18FF0001#0102\n";
  std::ofstream(dir / "bad.log") << "(1700000000.000100) can0 181#3706E803\n"
                                    "(1700000000.100100) can0 XYZ#01\n";
  Outcome o = RunVexo("--convert '" + (dir / "in.log").string() + "' '" + (dir / "out.asc").string() + "'");
  EXPECT_EQ(o.ExitCode, 0) << o.Err;
  const std::string asc = ReadAll(dir / "out.asc");
  EXPECT_NE(asc.find("181             Rx   d 4 37 06 E8 03"), std::string::npos) << asc;
  EXPECT_NE(asc.find("18FF0001x"), std::string::npos) << asc;

  o = RunVexo("--convert '" + (dir / "bad.log").string() + "' '" + (dir / "out.trc").string() + "'");
  EXPECT_EQ(o.ExitCode, 1);
  EXPECT_NE(o.Err.find("line 2"), std::string::npos) << o.Err;

  o = RunVexo("--convert '" + (dir / "missing.log").string() + "' '" + (dir / "x.asc").string() + "'");
  EXPECT_EQ(o.ExitCode, 2);
  o = RunVexo("--convert '" + (dir / "in.log").string() + "'");
  EXPECT_EQ(o.ExitCode, 2);
  EXPECT_EQ(o.Err, "vexo: --convert needs two files: --convert IN OUT\n");
  fs::remove_all(dir);
}

TEST_F(Unattended, SerialExampleSetsAndReadsTheSimulatedSerialDevice) {
  const Outcome o = RunVexo("--sim -x '" + Source + "/examples/serial_params.py' --console");
  EXPECT_EQ(o.ExitCode, 0) << o.Err;
  EXPECT_NE(o.Out.find("speed now      1200\noffset now     -300\nmode now       7\n"), std::string::npos)
      << o.Out;
  EXPECT_NE(o.Out.find("refused:       COM Set-Parameter failed"), std::string::npos) << o.Out;
}

TEST_F(Unattended, ScriptErrorExitsNonZeroWithTheTracebackOnStderr) {
  const fs::path script = fs::temp_directory_path() / ("vexo_bad_" + std::to_string(getpid()) + ".py");
  std::ofstream(script) << "print('before')\nraise ValueError('broken on purpose')\n";
  const Outcome o = RunVexo("--sim -x '" + script.string() + "' --console");
  fs::remove(script);
  EXPECT_NE(o.ExitCode, 0);
  EXPECT_EQ(o.Out, "before\n");
  EXPECT_NE(o.Err.find("Traceback (most recent call last):"), std::string::npos) << o.Err;
  EXPECT_NE(o.Err.find("ValueError: broken on purpose"), std::string::npos) << o.Err;
}

// Console runs name the script by its path: the user sees which file and line failed.
TEST_F(Unattended, TracebacksAndSyntaxErrorsNameTheScriptFile) {
  struct Case {
    const char *Text;
    const char *Shown;
  } cases[] = {
      {"x = 1\nraise ValueError('broken on purpose')\n",
       "line 2, in <module>\n    raise ValueError('broken on purpose')"},
      {"x = 1\nif x\n    pass\n", "line 2\n    if x\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    const fs::path script = WriteScript("named", c.Text);
    const Outcome o = RunVexo("--sim -x '" + script.string() + "' --console");
    fs::remove(script);
    EXPECT_NE(o.ExitCode, 0);
    EXPECT_NE(o.Err.find("File \"" + script.string() + "\", " + c.Shown), std::string::npos) << o.Err;
    EXPECT_EQ(o.Err.find("<string>"), std::string::npos) << o.Err;
  }
}

TEST_F(Unattended, OutputKeepsItsOrderAcrossBothStreams) {
  const fs::path script = WriteScript(
      "order", "import sys\nfor i in range(3):\n    print('o%d' % i)\n    sys.stderr.write('e%d\\n' % i)\n");
  const Outcome o = RunVexo("--sim -x '" + script.string() + "' --console", true);
  fs::remove(script);
  EXPECT_EQ(o.ExitCode, 0) << o.Out;
  EXPECT_NE(o.Out.find("o0\ne0\no1\ne1\no2\ne2\n"), std::string::npos) << o.Out;
}

// Frames of a recorded file, as python-can reads them: "<received 0x181> <transmitted 0x601>",
// or "" when python-can is not there to ask.
std::string PythonCanCounts(const fs::path &file) {
  if (std::system("/usr/bin/python3 -c 'import can' >/dev/null 2>&1") != 0) return "";
  const fs::path out = file.string() + ".counts";
  const std::string cmd = "/usr/bin/python3 -c \"import can, sys\n"
                          "ms = list(can.LogReader(sys.argv[1]))\n"
                          "print(sum(1 for m in ms if m.arbitration_id == 0x181 and m.is_rx) > 0,"
                          " sum(1 for m in ms if m.arbitration_id == 0x601 and not m.is_rx))\" '" +
                          file.string() + "' >'" + out.string() + "' 2>&1";
  std::system(cmd.c_str());
  const std::string counts = ReadAll(out);
  fs::remove(out);
  return counts;
}

// "--record FILE" records the whole run: what the bench sends and what the script transmits,
// in a file other tools read; a quit signal still leaves a complete file; a file that cannot be
// created fails the start.
TEST_F(Unattended, RecordWritesTheRunsTrafficIntoATraceFile) {
  const fs::path dir = fs::temp_directory_path() / ("vexo_record_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path script = WriteScript("record", "import qz_can, qz_tim\n"
                                                "qz_tim.Delay(300)\n"
                                                "print('position', qz_can.SdoRd(1, 0x2000, 3))\n");
  const fs::path log = dir / "run.log";
  Outcome o = RunVexo("--sim='" + Source + "/examples/bench.ini' --record '" + log.string() + "' -x '" +
                      script.string() + "' --console");
  EXPECT_EQ(o.ExitCode, 0) << o.Err;
  EXPECT_EQ(o.Err, ""); // a clean recording adds nothing to stderr
  const std::string text = ReadAll(log);
  EXPECT_NE(text.find(" 181#"), std::string::npos) << text.substr(0, 400);
  const std::string counts = PythonCanCounts(log);
  if (!counts.empty()) EXPECT_EQ(counts, "True 1\n");

  // The quit signal ends the run while frames arrive: BLF's last container and header are written.
  const fs::path loop = WriteScript("record_loop", "import qz_tim\nprint('started', flush=True)\n"
                                                   "while True:\n    qz_tim.Delay(10)\n");
  const fs::path blf = dir / "run.blf";
  const VexoRun s = RunVexoAndSignal({"--sim=" + Source + "/examples/bench.ini", "--record=" + blf.string(),
                                      "-x", loop.string(), "--console"},
                                     SIGTERM);
  EXPECT_EQ(s.ExitCode, 1);
  const std::string blfCounts = PythonCanCounts(blf);
  if (!blfCounts.empty()) EXPECT_EQ(blfCounts.substr(0, 5), "True ") << blfCounts;
  EXPECT_GT(fs::file_size(blf), 144u);

  o = RunVexo("--sim='" + Source + "/examples/bench.ini' --record '" + (dir / "x.txt").string() + "' -x '" +
              script.string() + "' --console");
  EXPECT_EQ(o.ExitCode, 2);
  EXPECT_NE(o.Err.find("vexo: cannot record: "), std::string::npos) << o.Err;
  fs::remove(script);
  fs::remove(loop);
  fs::remove_all(dir);
}

// The shipped trace replays onto the bench through the shipped example, its SDO requests
// included, and the bench's drive answers them again.
TEST_F(Unattended, ReplayExamplePlaysTheShippedTrace) {
  const fs::path rec = fs::temp_directory_path() / ("vexo_replayed_" + std::to_string(getpid()) + ".log");
  const Outcome o =
      RunVexo("--sim -x '" + Source + "/examples/replay_trace.py' --console --record '" + rec.string() + "'");
  EXPECT_EQ(o.ExitCode, 0) << o.Err;
  EXPECT_EQ(o.Out, "frames replayed: 71\n");
  const std::string text = ReadAll(rec);
  EXPECT_NE(text.find("can0 601#4008100000000000 T"), std::string::npos) << text.substr(0, 600);
  EXPECT_NE(text.find("can0 581#41081000"), std::string::npos);
  fs::remove(rec);
}

// Ctrl+C or a kill ends a console run at once wherever the script is, runs its clean-up, writes
// what the clean-up prints and fails the run.
TEST_F(Unattended, SignalsEndTheRunWhereverTheScriptIsAndFailIt) {
  struct Case {
    int Signal;
    const char *Body;
  } cases[] = {
      {SIGINT, "n = 0\n    while True:\n        n += 1\n"},
      {SIGTERM, "qz_can.SdoRd_ui32(5, 0x1000, 0, 60000)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Body);
    const fs::path script =
        WriteScript("signalled", std::string("import qz_can\ntry:\n    print('started')\n    ") + c.Body +
                                     "finally:\n    print('cleaned up')\n");
    const VexoRun o = RunVexoAndSignal(
        {"--sim=" + Source + "/examples/bench.ini", "-x", script.string(), "--console"}, c.Signal);
    fs::remove(script);
    std::printf("signal %d: the run ended %.2f s after it\n", c.Signal, o.StopSeconds);
    EXPECT_NE(o.ExitCode, 0);
    EXPECT_EQ(o.Out, "started\ncleaned up\n");
    EXPECT_NE(o.Err.find("KeyboardInterrupt: UserAbort..."), std::string::npos) << o.Err;
    EXPECT_GE(o.StopSeconds, 0);
    EXPECT_LT(o.StopSeconds, 30); // the request waits a minute
  }
}

} // namespace
