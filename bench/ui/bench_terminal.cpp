// The terminal keeping up with a fast port: 1 MB of received text arrives in 4 KB chunks.
// - Batched: every chunk is queued and the view takes them all in one edit, as happens when the
//   chunks arrive faster than the event loop turns.
// - PerChunk: the view takes each chunk on its own, the worst case (a turn of the event loop per
//   chunk). Both end with the view drawn once (offscreen).

#include "terminal/Form_terminal.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <string>

namespace {

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_ui_terminal";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

std::string Chunk() {
  std::string chunk;
  for (int i = 0; chunk.size() < 4096 - 40; ++i)
    chunk += ">>:" + std::to_string(1000000 + i) + " device answer text\r\n";
  chunk.resize(4096, 'x');
  return chunk;
}

void Append1MB(benchmark::State &state, bool perChunk) {
  App();
  const std::string chunk = Chunk();
  constexpr int Chunks = 256; // 1 MB
  TFormTerminal form(nullptr);
  form.resize(800, 500);
  form.show();
  for (auto _ : state) {
    for (int i = 0; i < Chunks; ++i) {
      form.AppendText(chunk.data(), chunk.size());
      if (perChunk) form.SeTerm->Flush();
    }
    form.SeTerm->Flush();
    QApplication::processEvents(); // draw
  }
  state.SetBytesProcessed(state.iterations() * Chunks * static_cast<int64_t>(chunk.size()));
  state.counters["lines"] = form.SeTerm->Edit->document()->blockCount();
}

void BM_TerminalAppend1MB_Batched(benchmark::State &state) {
  Append1MB(state, false);
}
BENCHMARK(BM_TerminalAppend1MB_Batched)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TerminalAppend1MB_PerChunk(benchmark::State &state) {
  Append1MB(state, true);
}
BENCHMARK(BM_TerminalAppend1MB_PerChunk)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
