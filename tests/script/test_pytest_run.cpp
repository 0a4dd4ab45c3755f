// The test bench end to end: the real binary runs pytest headless on the simulated bench, with the
// example suite, a JUnit report read back by a JUnit parser, failing tests' traces, and the faults
// a test suite brings (syntax errors, raising fixtures, hanging tests, tests closing the bus).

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

void WriteText(const fs::path &p, const std::string &text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A folder of its own per test: home (no user settings read or written), output socket, tests
// and reports.
struct PytestRun : ::testing::Test {
  fs::path Dir;
  std::string Out, Err;
  double StopSeconds = -1;

  void SetUp() override {
    Dir = fs::temp_directory_path() / ("vexo_pytest_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "home");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }

  // Runs vexo with args in Dir (Vexo_process.h); returns the exit status (-1: killed after 90 s).
  int Run(const std::vector<std::string> &args, int signal = 0) {
    const VexoRun r = RunVexoIn(Dir, args, signal);
    Out = r.Out;
    Err = r.Err;
    StopSeconds = r.StopSeconds;
    return r.ExitCode;
  }

  // The report as a JUnit parser reads it (ElementTree, as CI tools do): "tests failures errors
  // skipped" of the suite, then one line per test case with its properties.
  std::string ReadJUnit(const fs::path &report) {
    const fs::path script = Dir / "read_junit.py";
    WriteText(script, R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
suite = root if root.tag == "testsuite" else root.find("testsuite")
print(*(suite.get(k) for k in ("tests", "failures", "errors", "skipped")))
for case in suite.iter("testcase"):
    props = ["%s=%s" % (p.get("name"), p.get("value")) for p in case.iter("property")]
    out = " ".join((e.text or "").strip() for e in case.iter("system-out"))
    print(case.get("name"), *props, out)
)PY");
    const fs::path result = Dir / "junit.txt";
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + report.string() + "' >'" +
                            result.string() + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) return "unreadable: " + ReadAll(result);
    return ReadAll(result);
  }
};

const std::string Bench = "--sim=" + std::string(VEXO_SOURCE_DIR) + "/examples/bench.ini";

} // namespace

TEST_F(PytestRun, ExampleSuitePassesWithAJUnitReportAndTheExpectedFailuresTrace) {
  // A copy, so that pytest's cache and compiled files stay out of the source tree.
  fs::copy(fs::path(VEXO_SOURCE_DIR) / "examples/bench_tests", Dir / "bench_tests");
  const int rc = Run({Bench, "--pytest", "bench_tests", "--", "--junitxml=out/report.xml", "-q"});
  ASSERT_EQ(rc, 0) << Out << Err;
  EXPECT_NE(Out.find("4 passed, 1 xfailed"), std::string::npos) << Out;
  const std::string junit = ReadJUnit(Dir / "out/report.xml");
  EXPECT_EQ(junit.substr(0, junit.find('\n')), "5 0 0 1") << junit;
  // Only the expected failure's trace is kept, beside the report, and the report names it.
  std::vector<fs::path> traces;
  for (const auto &e : fs::directory_iterator(Dir / "out/report-traces"))
    traces.push_back(e.path());
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_NE(traces[0].filename().string().find("test_device_type_is_writable"), std::string::npos);
  const std::string shown = "out/report-traces/" + traces[0].filename().string();
  EXPECT_NE(junit.find("test_device_type_is_writable attachment=" + shown + " [[ATTACHMENT|" + shown + "]]"),
            std::string::npos)
      << junit;
  // The trace holds the refused write: the SDO request to node 1 and its abort answer.
  const std::string trace = ReadAll(traces[0]);
  EXPECT_NE(trace.find("601"), std::string::npos) << trace;
  EXPECT_NE(trace.find("581"), std::string::npos) << trace;
}

TEST_F(PytestRun, FaultsGivePytestsReportAndStatus) {
  struct Case {
    const char *Name;
    const char *Files[2][2]; // file name, text
    std::vector<std::string> Options;
    int Status;
    const char *Expected; // in stdout
  };
  const Case cases[] = {
      {"failure",
       {{"test_a.py", "def test_ok():\n    pass\n\ndef test_bad():\n    assert 1 + 1 == 3\n"}, {}},
       {},
       1,
       "1 failed, 1 passed"},
      {"syntax error",
       {{"test_a.py", "def test_ok(:\n    pass\n"}, {"test_b.py", "def test_ok():\n    pass\n"}},
       {},
       2,
       "SyntaxError"},
      {"raising fixture",
       {{"conftest.py",
         "import pytest\n\n@pytest.fixture\ndef device():\n    raise RuntimeError('no device')\n"},
        {"test_a.py", "def test_uses(device):\n    pass\n\ndef test_other():\n    pass\n"}},
       {},
       1,
       "1 passed, 1 error"},
      {"closing the interface",
       {{"test_a.py", "def test_close(qz_can):\n    qz_can.Close()\n\n"
                      "def test_after(qz_can):\n    assert qz_can.SdoRd_ui32(1, 0x1000, 0) == 0x20192\n"},
        {}},
       {},
       0,
       "closed the CAN interfaces; they were opened again"},
      {"skip by marker",
       {{"test_a.py", "import pytest\n\n@pytest.mark.needs_interface('linux')\ndef test_x():\n    pass\n"},
        {}},
       {"-rs"},
       0,
       "CAN interface 'linux' is not open"},
      {"no tests", {{"test_a.py", "x = 1\n"}, {}}, {}, 5, "no tests ran"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir / "t");
    for (const auto &f : c.Files)
      if (f[0] != nullptr) WriteText(Dir / "t" / f[0], f[1]);
    std::vector<std::string> args{Bench, "--pytest", "t", "--", "--junitxml=r.xml"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    EXPECT_EQ(Run(args), c.Status) << Out << Err;
    EXPECT_NE(Out.find(c.Expected), std::string::npos) << Out << Err;
    EXPECT_TRUE(fs::exists(Dir / "r.xml"));
    fs::remove(Dir / "r.xml");
  }
}

TEST_F(PytestRun, AQuitSignalEndsAHangingTestAsInterruptedWithTheReportWritten) {
  // A busy loop and a sleep: both end at the signal (pytest's own timeout is not installed).
  for (const char *hang : {"while True:\n        pass", "import time\n    time.sleep(3600)"}) {
    SCOPED_TRACE(hang);
    WriteText(Dir / "t/test_hang.py",
              std::string("import qz_sys\n\ndef test_first():\n    pass\n\n"
                          "def test_hangs():\n    qz_sys.StdOutWrite('started\\n')\n    ") +
                  hang + "\n\ndef test_never():\n    pass\n");
    fs::remove(Dir / "r.xml");
    EXPECT_EQ(Run({Bench, "--pytest", "t", "--", "--junitxml=r.xml"}, SIGTERM), 2) << Out << Err;
    EXPECT_LT(StopSeconds, 10.0);
    EXPECT_NE(Out.find("KeyboardInterrupt"), std::string::npos) << Out;
    const std::string junit = ReadJUnit(Dir / "r.xml");
    EXPECT_EQ(junit.substr(0, junit.find('\n')), "1 0 0 0") << junit; // what ran: the first test
  }
}

TEST_F(PytestRun, AnUnattendedScriptNamesItsExitStatus) {
  WriteText(Dir / "s.py", "import qz_sys\nqz_sys.SetExitStatus(7)\n");
  EXPECT_EQ(Run({"-x", "s.py", "--console"}), 7) << Out << Err;
  WriteText(Dir / "s.py", "import qz_sys\nqz_sys.SetExitStatus(256)\n");
  EXPECT_EQ(Run({"-x", "s.py", "--console"}), 1) << Out << Err;
  EXPECT_NE(Err.find("SetExitStatus(): status must be 0..255"), std::string::npos) << Err;
}
