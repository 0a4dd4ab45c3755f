// The DBC decoder alone beside Debian's canmatrix on the same database and frames: 500 messages with
// 5,000 signals (bench/support/Dbc_bench_db.h), each frame looked up by identifier and all its
// signals that apply decoded. BM_DbcDecode_Canmatrix runs bench/can/peer_canmatrix.py once and
// reports its rate; BM_DbcDecode reports ours and, after the peer ran, the ratio ("x_canmatrix").
// Both rates are per CPU second of the decoding thread.
// BM_DbcParse reads the database's text.

#include "can/Dbc_file.h"
#include "support/Dbc_bench_db.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Holds the peer's frames per second once BM_DbcDecode_Canmatrix has succeeded; it stays 0
// otherwise, and BM_DbcDecode then leaves out its x_canmatrix counter.
double CanmatrixRate = 0;

// Parsed once, on the first call, and kept for every later decode run.
DDbcDatabase &Database() {
  static DDbcDatabase db = ParseDbc(vexo_bench::BenchDbcText());
  return db;
}

// The same 5,000 frames feed both the peer's input file and our decode loop, so the two rates
// cover identical frames.
const std::vector<ICanRxObj_t> &Frames() {
  static const std::vector<ICanRxObj_t> frames = vexo_bench::BenchDbcFrames(5000);
  return frames;
}

void BM_DbcDecode_Canmatrix(benchmark::State &state) {
  if (std::system("/usr/bin/python3 -c 'import canmatrix' >/dev/null 2>&1") != 0) {
    state.SkipWithError("/usr/bin/python3 cannot import canmatrix (python3-canmatrix is not installed)");
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / "vexo_bench_dbc";
  std::filesystem::create_directories(dir);
  const std::string dbc = (dir / "bench.dbc").string();
  const std::string frames = (dir / "frames.txt").string();
  std::ofstream(dbc) << vexo_bench::BenchDbcText();
  {
    std::ofstream out(frames);
    char line[64];
    for (const ICanRxObj_t &f : Frames()) {
      const uint32_t id = f.Id;
      // One line per frame: the identifier in hex without the extended flag, then 1 or 0 for that
      // flag, then all eight data bytes as 16 hex digits whatever the Dlc; 0x181 standard gives
      // "181 0 " followed by the data.
      std::snprintf(line, sizeof line, "%x %d ", id & 0x1FFFFFFFu, (id & CanIdExtendedFlag) ? 1 : 0);
      out << line;
      for (uint8_t b : f.Data) {
        std::snprintf(line, sizeof line, "%02x", b);
        out << line;
      }
      out << "\n";
    }
  }
  const std::string cmd = "/usr/bin/python3 " + std::string(VEXO_SOURCE_DIR) +
                          "/bench/can/peer_canmatrix.py " + dbc + " " + frames + " 2 2>/dev/null";
  double rate = 0, signals = 0;
  for (auto _ : state) {
    FILE *p = popen(cmd.c_str(), "r");
    // The peer prints its rate and signals per frame; a missing process or unreadable output
    // counts as rate 0.
    if (!p || std::fscanf(p, "%lf %lf", &rate, &signals) != 2) rate = 0;
    if (p) pclose(p);
    // With manual time, 1/rate seconds per iteration makes the reported time the peer's time per
    // frame; one second stands in when it failed.
    state.SetIterationTime(rate > 0 ? 1.0 / rate : 1.0);
  }
  // The temporary files are removed before success is checked, so they are gone on either outcome.
  std::filesystem::remove_all(dir);
  if (rate <= 0) {
    state.SkipWithError("the canmatrix peer failed");
    return;
  }
  CanmatrixRate = rate;
  state.counters["frames_per_s"] = rate;
  state.counters["signals_per_frame"] = signals;
}
BENCHMARK(BM_DbcDecode_Canmatrix)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_DbcDecode(benchmark::State &state) {
  const DDbcDatabase &db = Database();
  const std::vector<ICanRxObj_t> &frames = Frames();
  size_t i = 0;
  int64_t signals = 0;
  for (auto _ : state) {
    const ICanRxObj_t &f = frames[i];
    // Cycles through the frames, back to 0 after the last.
    i = i + 1 == frames.size() ? 0 : i + 1;
    const DDbcMessage *m = db.FindByFrameId(f.Id);
    const std::vector<DDbcValue> values = DecodeMessage(*m, f.Data, 8);
    signals += static_cast<int64_t>(values.size());
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["signals_per_frame"] =
      static_cast<double>(signals) / static_cast<double>(state.iterations());
  // Iterations divided by the peer's rate, then made a rate over our CPU seconds, gives our rate
  // over theirs: 2,000,000 frames/s against 100,000 shows 20.
  if (CanmatrixRate > 0)
    state.counters["x_canmatrix"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / CanmatrixRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DbcDecode);

void BM_DbcParse(benchmark::State &state) {
  const std::string text = vexo_bench::BenchDbcText();
  for (auto _ : state) {
    DDbcDatabase db = ParseDbc(text);
    benchmark::DoNotOptimize(db.Messages.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DbcParse)->Unit(benchmark::kMillisecond);

} // namespace
