#include "plot/Plot_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// A ring that wrapped: capacity 5 after 8 samples keeps the samples 3..7 in order.
TEST(PlotSeries, KeepsNewestInOrderOnceFull) {
  DPlotSeries s(5);
  for (int i = 0; i < 8; ++i)
    s.Append(i, i * 10);
  ASSERT_EQ(s.Size(), 5u);
  EXPECT_EQ(s.Discarded(), 3u);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(s.At(i).T, static_cast<double>(i + 3));
  EXPECT_EQ(s.LowerBound(4.5), 2u);
  EXPECT_EQ(s.UpperBound(5.0), 3u);
  EXPECT_EQ(s.LowerBound(100), 5u);
  DPlotSeries::Span spans[2];
  ASSERT_EQ(s.Spans(0, 5, spans), 2); // wrapped: two runs that together are the samples in order
  EXPECT_EQ(spans[0].Size + spans[1].Size, 5u);
  EXPECT_EQ(spans[0].Data[0].T, 3.0);
  EXPECT_EQ(spans[1].Data[spans[1].Size - 1].T, 7.0);
}

TEST(PlotSeries, EarlierTimeTakesTheNewestSoSearchStaysValid) {
  DPlotSeries s(10);
  s.Append(2.0, 1);
  s.Append(1.0, 2); // a late sample of another source
  s.Append(std::nan(""), 3);
  ASSERT_EQ(s.Size(), 2u);
  EXPECT_EQ(s.At(1).T, 2.0);
  double lo = 0, hi = 0;
  ASSERT_TRUE(s.Range(0, 5, lo, hi));
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 2.0);
  EXPECT_FALSE(s.Range(3, 5, lo, hi));
}

TEST(PlotBounds, RejectsLikeTheVariableFilter) {
  struct Row {
    DPlotBounds Bounds;
    double Value;
    bool Rejected;
  } rows[] = {
      {{false, false, 0, 10}, 20, false}, {{true, false, 0, 10}, 10, false},
      {{true, false, 0, 10}, 10.5, true}, {{true, false, 0, 10}, -1, true},
      {{true, true, 0, 10}, 5, true},     {{true, true, 0, 10}, 11, false},
  };
  for (const Row &r : rows)
    EXPECT_EQ(r.Bounds.Rejects(r.Value), r.Rejected) << r.Value << " exclusive " << r.Bounds.Exclusive;
}

// Noisy values with a NaN and an infinity now and then, at irregular times, into a ring that wrapped
// so that its oldest sample is not on a block's edge.
void Fill(DPlotSeries &s, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dt(0.0, 0.004), dv(-50, 50);
  double t = 0;
  for (size_t i = 0; i < n; ++i) {
    t += dt(rng);
    const double v = i % 97 == 5   ? std::nan("")
                     : i % 89 == 3 ? std::numeric_limits<double>::infinity()
                                   : dv(rng);
    s.Append(t, v);
  }
}

// What a run of samples sums up to, sample by sample.
DPlotSummary NaiveSummary(const DPlotSeries &s, size_t first, size_t last) {
  DPlotSummary sum = DPlotSummary::None();
  for (size_t i = first; i < last; ++i)
    sum.Take(s.At(i).V, s.Bounds());
  return sum;
}

void ExpectSame(const DPlotSummary &got, const DPlotSummary &want) {
  ASSERT_EQ(got.Any(), want.Any());
  if (!want.Any()) return;
  EXPECT_EQ(got.Min, want.Min);
  EXPECT_EQ(got.Max, want.Max);
  EXPECT_EQ(got.First, want.First);
  EXPECT_EQ(got.Last, want.Last);
  EXPECT_EQ(std::isnan(got.Rejected), std::isnan(want.Rejected));
  if (!std::isnan(want.Rejected)) {
    EXPECT_EQ(got.Rejected, want.Rejected);
  }
}

// The summaries read from the blocks equal those of every sample: for runs cut anywhere (within a
// block, across levels, across the ring's wrap, the whole ring), with both kinds of bounds set
// before and after the samples came, and after the series was cleared and filled anew.
TEST(PlotSeries, SummaryOfAnyRunMatchesEverySample) {
  DPlotSeries s(5000); // levels of 16, 256 and 4096 samples
  s.SetBounds({true, false, -45, 45});
  Fill(s, 5000 + 1237, 11);
  ASSERT_EQ(s.Size(), 5000u);
  std::mt19937 rng(5);
  const auto check = [&](const char *what) {
    SCOPED_TRACE(what);
    const size_t n = s.Size();
    const size_t wrap = n == s.Capacity() ? n - s.Discarded() % n : n / 2; // where the ring wraps
    const std::pair<size_t, size_t> runs[] = {{0, n},
                                              {0, 0},
                                              {3, 11},
                                              {7, 7 + 4096},
                                              {15, 4111},
                                              {255, 4303},
                                              {wrap - 1, wrap + 1},
                                              {wrap - 300, n - 1},
                                              {n - 10, n}};
    std::uniform_int_distribution<size_t> at(0, n);
    for (const auto &[a, b] : runs) {
      SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b));
      ExpectSame(s.Summarize(a, b), NaiveSummary(s, a, b));
    }
    for (int k = 0; k < 300; ++k) {
      size_t a = at(rng), b = at(rng);
      if (a > b) std::swap(a, b);
      SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b));
      ExpectSame(s.Summarize(a, b), NaiveSummary(s, a, b));
    }
  };
  check("bounds while filling");
  s.SetBounds({true, true, -10, 10});
  check("bounds changed afterwards");
  s.Clear();
  Fill(s, 4321, 12);
  check("cleared and filled anew");
}

// The reference: every sample put into its column.
std::vector<DPlotColumn> NaiveReduce(const DPlotSeries &s, double t0, double t1, int width) {
  std::vector<DPlotColumn> out;
  const DPlotBounds &bounds = s.Bounds();
  const auto edge = [&](size_t i, int x) {
    const double v = s.At(i).V;
    if (std::isfinite(v)) out.push_back({x, v, v, v, v, bounds.Rejects(v), v, s.At(i).T});
  };
  const size_t first = s.LowerBound(t0), last = s.UpperBound(t1);
  if (first > 0) edge(first - 1, -1);
  for (size_t i = first; i < last; ++i) {
    const double v = s.At(i).V;
    if (!std::isfinite(v)) continue;
    const int x = std::min(static_cast<int>((s.At(i).T - t0) * (width / (t1 - t0))), width - 1);
    if (out.empty() || out.back().X != x) out.push_back({x, v, v, v, v, false, 0.0, s.At(i).T});
    DPlotColumn &c = out.back();
    c.Last = v;
    c.Min = std::min(c.Min, v);
    c.Max = std::max(c.Max, v);
    if (!c.Rejected && bounds.Rejects(v)) {
      c.Rejected = true;
      c.RejectedValue = v;
    }
  }
  if (last < s.Size()) edge(last, width);
  return out;
}

void ExpectColumns(const std::vector<DPlotColumn> &got, const std::vector<DPlotColumn> &want, int width) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t c = 0; c < got.size(); ++c) {
    SCOPED_TRACE("column " + std::to_string(c));
    EXPECT_EQ(got[c].X, want[c].X);
    EXPECT_EQ(got[c].First, want[c].First);
    EXPECT_EQ(got[c].Last, want[c].Last);
    EXPECT_EQ(got[c].Min, want[c].Min);
    EXPECT_EQ(got[c].Max, want[c].Max);
    EXPECT_EQ(got[c].Rejected, want[c].Rejected);
    if (got[c].Rejected) {
      EXPECT_EQ(got[c].RejectedValue, want[c].RejectedValue);
    }
    if (got[c].X < 0 || got[c].X >= width) { // the neighbours outside: where the lines come from
      EXPECT_EQ(got[c].T, want[c].T);
    }
  }
}

// The reduction to pixel columns gives exactly what putting every sample into its column gives:
// over the whole ring, zoomed in (a few samples per column, columns without any), ranges cut
// mid-block and across the ring's wrap, and ranges reaching past the kept samples.
TEST(PlotReduce, MatchesEverySampleColumnByColumn) {
  DPlotSeries s(20000);
  s.SetBounds({true, false, -45, 45});
  Fill(s, 26003, 7);
  const double tFirst = s.At(0).T, tLast = s.Last().T;
  const size_t wrap = s.Capacity() - (s.Discarded() % s.Capacity());
  struct Row {
    double T0, T1;
    int Width;
  } rows[] = {
      {tFirst, tLast, 1336},                          // everything, about 15 samples a column
      {tFirst, tLast, 7},                             // thousands a column
      {s.At(37).T + 1e-4, s.At(19000).T - 1e-4, 997}, // cut mid-block at both ends
      {s.At(wrap - 700).T, s.At(wrap + 900).T, 333},  // across the wrap
      {s.At(5000).T, s.At(5040).T, 400},              // zoomed in: empty columns between
      {tFirst - 10, tFirst + 1, 50},                  // starts before the first sample
      {tLast - 1, tLast + 10, 50},                    // ends after the last
      {s.At(123).T, s.At(123).T + 1e-9, 3},           // one sample
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.T0) + ".." + std::to_string(r.T1) + " width " + std::to_string(r.Width));
    std::vector<DPlotColumn> got;
    ReduceSeries(s, r.T0, r.T1, r.Width, got);
    ExpectColumns(got, NaiveReduce(s, r.T0, r.T1, r.Width), r.Width);
  }
}

// A live plot scrolling by whole columns: the kept columns plus the new samples give what reducing
// everything in view gives, through a ring that wraps, a change of the bounds and a cleared series.
TEST(PlotReduce, CacheScrollingLiveMatchesAFullReduction) {
  DPlotSeries s(1000);
  DPlotColumnCache cache;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> dv(-10, 10);
  const double dt = 1.0 / 64; // times are exact in binary: no column boundary depends on rounding
  const int width = 50;
  s.SetBounds({true, true, -2, 2});
  int i = 0;
  for (int step = 0; step < 300; ++step) {
    if (step == 150) s.SetBounds({true, false, -2, 2});
    if (step == 200) s.Clear();
    for (int k = 0; k < 1 + step % 13; ++k, ++i)
      s.Append((2 * i + 1) / 256.0, step % 17 == 0 ? std::nan("") : dv(rng));
    const auto k1 = static_cast<int64_t>(std::ceil(s.Last().T / dt));
    std::vector<DPlotColumn> got;
    cache.Reduce(s, k1 - width, width, dt, got);
    SCOPED_TRACE("step " + std::to_string(step));
    ExpectColumns(got, NaiveReduce(s, (k1 - width) * dt, k1 * dt, width), width);
    if (step > 0 && step != 150 && step != 200) {
      EXPECT_EQ(cache.LastReduced(), static_cast<size_t>(1 + step % 13));
    }
  }
}

TEST(PlotReduce, NothingToDrawGivesNoColumns) {
  DPlotSeries s(10);
  std::vector<DPlotColumn> cols{{1, 0, 0, 0, 0, false, 0, 0}};
  ReduceSeries(s, 0, 1, 100, cols);
  EXPECT_TRUE(cols.empty());
  s.Append(0.5, 1);
  ReduceSeries(s, 0, 1, 0, cols);
  EXPECT_TRUE(cols.empty());
  ReduceSeries(s, 1, 1, 100, cols); // empty time range
  EXPECT_TRUE(cols.empty());
  ReduceSeries(s, 0, 1, 100, cols);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].X, 50);
}

} // namespace
