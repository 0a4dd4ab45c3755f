// Start-up of the program: wall time of an empty script run on the console
// (`vexo --sim=FILE -x empty.py --console`) with 0, 1 and 16 simulated adapters, beside
// `python3 -c pass` as the yardstick of the machine. Aims: the empty run within 6x the bare
// interpreter, sixteen adapters within 3x one.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

// Runs argv with stdout and stderr discarded; false when it could not start or did not exit with 0.
bool Run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const fs::path &WorkDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vexo_bench_startup_" + std::to_string(getpid()));
    fs::create_directories(d);
    std::ofstream(d / "empty.py") << "\n";
    for (int n : {0, 1, 16})
      std::ofstream(d / ("bench" + std::to_string(n) + ".ini")) << "[Bench]\nAdapters=" << n << "\n";
    std::atexit([] { fs::remove_all(WorkDir()); });
    return d;
  }();
  return dir;
}

void PythonPass(benchmark::State &state) {
  for (auto _ : state)
    if (!Run({VEXO_BENCH_PYTHON, "-c", "pass"})) state.SkipWithError("python3 -c pass failed");
}
BENCHMARK(PythonPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void EmptyConsoleRun(benchmark::State &state) {
  const fs::path &dir = WorkDir();
  const std::string bench = "--sim=" + (dir / ("bench" + std::to_string(state.range(0)) + ".ini")).string();
  const std::string script = (dir / "empty.py").string();
  for (auto _ : state)
    if (!Run({VEXO_PROGRAM, bench, "-x", script, "--console"})) state.SkipWithError("vexo run failed");
}
BENCHMARK(EmptyConsoleRun)
    ->ArgName("Adapters")
    ->Arg(0)
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
