#pragma once
// Timing helpers the GUI benchmarks share: the calling thread's CPU time, and a spread of per-tick
// figures reported as benchmark counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <time.h>
#include <vector>

// CPU time of the calling thread in milliseconds: what a tick costs the GUI thread, whatever else
// the machine runs meanwhile.
inline double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// "<prefix>median_ms" and "<prefix>worst_ms" of values.
inline void Spread(benchmark::State &state, std::vector<double> values, const std::string &prefix) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  state.counters[prefix + "median_ms"] = values[values.size() / 2];
  state.counters[prefix + "worst_ms"] = values.back();
}
