// Writing and reading each trace format on the same million frames, and indexing a ten-million
// frame candump log. bench/trace/peer_python_can.py does the same with python-can for the
// side-by-side figures (README, "Traces").

#include "trace/Trace_codec.h"
#include "trace/Trace_index.h"
#include "trace/support/Trace_test_util.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

constexpr size_t MillionFrames = 1000000;
const char *const Extensions[] = {"log", "asc", "trc", "blf"};

std::string BenchFile(const std::string &name) {
  return (std::filesystem::temp_directory_path() / ("vexo-bench-" + name)).string();
}

const std::vector<DxTraceFrame> &Frames() {
  // Data and extended frames only: python-can's TRC writer takes no remote or error frames.
  static const std::vector<DxTraceFrame> frames = vexo_test::SampleFrames(MillionFrames, false, false);
  return frames;
}

void BM_TraceWrite(benchmark::State &state) {
  const std::string path = BenchFile(std::string("frames.") + Extensions[state.range(0)]);
  const auto &frames = Frames();
  for (auto _ : state) {
    auto writer = MakeTraceWriter(path);
    writer->Open(path);
    for (const DxTraceFrame &f : frames)
      writer->Write(f);
    writer->Close();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames.size()));
  state.SetLabel(Extensions[state.range(0)]);
}
BENCHMARK(BM_TraceWrite)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TraceRead(benchmark::State &state) {
  const std::string path = BenchFile(std::string("frames.") + Extensions[state.range(0)]);
  if (!std::filesystem::exists(path)) vexo_test::WriteTrace(path, Frames());
  uint64_t count = 0;
  for (auto _ : state) {
    auto reader = MakeTraceReader(path);
    reader->Open(path);
    DxTraceFrame f;
    count = 0;
    while (reader->Next(f))
      ++count;
    benchmark::DoNotOptimize(f);
  }
  if (count != MillionFrames) state.SkipWithError("the file did not read back whole");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetLabel(Extensions[state.range(0)]);
}
BENCHMARK(BM_TraceRead)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// The ten-million frame log stays in the temporary folder for the python-can comparison.
void BM_TraceIndexLog10M(benchmark::State &state) {
  const std::string path = BenchFile("10M.log");
  if (!std::filesystem::exists(path)) {
    auto writer = MakeTraceWriter(path);
    writer->Open(path);
    const auto &frames = Frames();
    for (int pass = 0; pass < 10; ++pass)
      for (DxTraceFrame f : frames) {
        f.TimeNs += pass * 200LL * 1000000000LL;
        writer->Write(f);
      }
    writer->Close();
  }
  DTraceIndex index;
  for (auto _ : state)
    index.Build(path, 1024);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * index.Count()));
  state.counters["frames"] = static_cast<double>(index.Count());
}
BENCHMARK(BM_TraceIndexLog10M)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
