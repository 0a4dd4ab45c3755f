// The trace window's table on a ten-million frame candump log: the time until the first screen of
// rows can be shown (indexing still running), and indexing to the end. Beside it python-can reading
// the same file: its first 50 frames, and all of them, each in a fresh /usr/bin/python3 process
// (interpreter start and `import can` included; PythonImportCan times those alone).
//
// The log is generated once in a private temporary folder and removed when the benchmark ends.

#include "trace/Trace_codec.h"
#include "trace/Trace_table.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr uint64_t Frames10M = 10000000;
constexpr uint64_t ScreenRows = 50;

// A private folder, removed with the 400 MB log when the benchmark ends.
struct TempFolder {
  fs::path Path = fs::temp_directory_path() / ("vexo_bench_trace_table_" + std::to_string(getpid()));
  TempFolder() { fs::create_directories(Path); }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
};

const fs::path &WorkDir() {
  static const TempFolder folder;
  return folder.Path;
}

// Ten million frames 100 µs apart on two channels, identifiers and lengths varied.
const std::string &Log10M() {
  static const std::string path = [] {
    const std::string p = (WorkDir() / "10M.log").string();
    auto writer = MakeTraceWriter(p);
    writer->Open(p);
    DxTraceFrame f;
    for (uint64_t i = 0; i < Frames10M; ++i) {
      f.TimeNs = 1700000000000000000LL + static_cast<int64_t>(i) * 100000;
      f.Channel = static_cast<uint16_t>(1 + i % 2);
      f.Flags = (i % 5 == 0) ? TraceExtended : 0;
      f.Id =
          (i % 5 == 0) ? static_cast<uint32_t>(0x18FF0000 + i % 256) : static_cast<uint32_t>(0x100 + i % 64);
      f.Dlc = static_cast<uint8_t>(i % 9);
      for (int k = 0; k < 8; ++k)
        f.Data[k] = static_cast<uint8_t>(i + k);
      writer->Write(f);
    }
    writer->Close();
    return p;
  }();
  return path;
}

bool Run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void TableFirstRows(benchmark::State &state) {
  const std::string &path = Log10M();
  for (auto _ : state) {
    DTraceTable table;
    if (table.Open(path) != 0) state.SkipWithError("open failed");
    while (table.RowCount() < ScreenRows && table.Running() != DxTraceJob::None)
      table.Poll();
    DxTraceFrame f;
    for (uint64_t row = 0; row < ScreenRows; ++row)
      if (!table.Frame(row, f)) state.SkipWithError("row not readable");
    benchmark::DoNotOptimize(f);
    state.PauseTiming(); // cancelling the rest of the index is not part of the figure
    table.Close();
    state.ResumeTiming();
  }
}
BENCHMARK(TableFirstRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void TableIndexAll(benchmark::State &state) {
  const std::string &path = Log10M();
  uint64_t rows = 0;
  for (auto _ : state) {
    DTraceTable table;
    table.Open(path);
    table.Wait();
    table.Poll();
    rows = table.RowCount();
  }
  if (rows != Frames10M) state.SkipWithError("not every frame indexed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}
BENCHMARK(TableIndexAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void PythonImportCan(benchmark::State &state) {
  for (auto _ : state)
    if (!Run({VEXO_BENCH_PYTHON, "-c", "import can"})) state.SkipWithError("python3 with python-can failed");
}
BENCHMARK(PythonImportCan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PythonCanFirstRows(benchmark::State &state) {
  const std::string &path = Log10M();
  const std::string code = "import can, itertools, sys\n"
                           "rows = list(itertools.islice(can.CanutilsLogReader(sys.argv[1]), " +
                           std::to_string(ScreenRows) +
                           "))\nassert len(rows) == " + std::to_string(ScreenRows);
  for (auto _ : state)
    if (!Run({VEXO_BENCH_PYTHON, "-c", code, path})) state.SkipWithError("python-can failed");
}
BENCHMARK(PythonCanFirstRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PythonCanReadAll(benchmark::State &state) {
  const std::string &path = Log10M();
  const std::string code = "import can, sys\n"
                           "n = sum(1 for _ in can.CanutilsLogReader(sys.argv[1]))\nassert n == " +
                           std::to_string(Frames10M);
  for (auto _ : state)
    if (!Run({VEXO_BENCH_PYTHON, "-c", code, path})) state.SkipWithError("python-can failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Frames10M));
}
BENCHMARK(PythonCanReadAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
