// The program's unattended run, end to end: the real binary, headless, on the simulated bench.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int ExitCode = -1;
  std::string Out, Err;
};

std::string ReadAll(const fs::path &p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs vexo with its own home folder, so settings of the machine's user are neither read nor
// written.
Outcome RunVexo(const std::string &args) {
  const fs::path dir = fs::temp_directory_path() / ("vexo_unattended_" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  const std::string cmd = "cd '" + dir.string() + "' && env HOME='" + (dir / "home").string() +
                          "' XDG_CONFIG_HOME='" + (dir / "home").string() +
                          "' QT_QPA_PLATFORM=offscreen timeout 60 '" + std::string(VEXO_BIN_DIR) + "/vexo' " +
                          args + " >out.txt 2>err.txt";
  Outcome o;
  const int status = std::system(cmd.c_str());
  o.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.Out = ReadAll(dir / "out.txt");
  o.Err = ReadAll(dir / "err.txt");
  fs::remove_all(dir);
  return o;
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

} // namespace
