#include "plot/Plot_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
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

// The reduction must keep, per pixel column, exactly what a line through every sample would show:
// compared with a column-by-column computation over every sample of a wrapped ring.
TEST(PlotReduce, MatchesEverySampleColumnByColumn) {
  DPlotSeries s(3000);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dt(0.0, 0.004), dv(-50, 50);
  double t = 0;
  for (int i = 0; i < 5000; ++i) {
    t += dt(rng);
    s.Append(t, i == 4000 ? std::numeric_limits<double>::infinity() : dv(rng));
  }
  const double t0 = s.At(100).T + 0.0001, t1 = s.At(2900).T - 0.0001;
  const int width = 97;
  DPlotBounds bounds{true, false, -45, 45};
  std::vector<DPlotColumn> cols;
  ReduceSeries(s, t0, t1, width, bounds, cols);

  struct Expect {
    double First, Last, Min, Max;
    bool Rejected;
  };
  std::map<int, Expect> want;
  for (size_t i = 0; i < s.Size(); ++i) {
    const DPlotSample &p = s.At(i);
    if (p.T < t0 || p.T > t1 || !std::isfinite(p.V)) continue;
    const int x = std::min(static_cast<int>((p.T - t0) * width / (t1 - t0)), width - 1);
    auto it = want.find(x);
    if (it == want.end()) {
      want[x] = {p.V, p.V, p.V, p.V, bounds.Rejects(p.V)};
    } else {
      Expect &e = it->second;
      e.Last = p.V;
      e.Min = std::min(e.Min, p.V);
      e.Max = std::max(e.Max, p.V);
      e.Rejected = e.Rejected || bounds.Rejects(p.V);
    }
  }
  ASSERT_EQ(cols.size(), want.size() + 2);
  EXPECT_EQ(cols.front().X, -1);
  EXPECT_EQ(cols.front().Last, s.At(100).V);
  EXPECT_EQ(cols.front().T, s.At(100).T);
  EXPECT_EQ(cols.back().X, width);
  EXPECT_EQ(cols.back().First, s.At(2900).V);
  size_t k = 1;
  for (const auto &[x, e] : want) {
    const DPlotColumn &c = cols[k++];
    ASSERT_EQ(c.X, x);
    EXPECT_EQ(c.First, e.First);
    EXPECT_EQ(c.Last, e.Last);
    EXPECT_EQ(c.Min, e.Min);
    EXPECT_EQ(c.Max, e.Max);
    EXPECT_EQ(c.Rejected, e.Rejected) << "column " << x;
    if (c.Rejected) EXPECT_TRUE(bounds.Rejects(c.RejectedValue));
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
  DPlotBounds bounds{true, true, -2, 2};
  int i = 0;
  for (int step = 0; step < 300; ++step) {
    if (step == 150) bounds.Exclusive = false;
    if (step == 200) s.Clear();
    for (int k = 0; k < 1 + step % 13; ++k, ++i)
      s.Append((2 * i + 1) / 256.0, step % 17 == 0 ? std::nan("") : dv(rng));
    const auto k1 = static_cast<int64_t>(std::ceil(s.Last().T / dt));
    std::vector<DPlotColumn> got, want;
    cache.Reduce(s, k1 - width, width, dt, bounds, got);
    ReduceSeries(s, (k1 - width) * dt, k1 * dt, width, bounds, want);
    ASSERT_EQ(got.size(), want.size()) << "step " << step;
    for (size_t c = 0; c < got.size(); ++c) {
      SCOPED_TRACE("step " + std::to_string(step) + " column " + std::to_string(c));
      EXPECT_EQ(got[c].X, want[c].X);
      EXPECT_EQ(got[c].First, want[c].First);
      EXPECT_EQ(got[c].Last, want[c].Last);
      EXPECT_EQ(got[c].Min, want[c].Min);
      EXPECT_EQ(got[c].Max, want[c].Max);
      EXPECT_EQ(got[c].Rejected, want[c].Rejected);
    }
    if (step > 0 && step != 150 && step != 200)
      EXPECT_EQ(cache.LastReduced(), static_cast<size_t>(1 + step % 13));
  }
}

TEST(PlotReduce, NothingToDrawGivesNoColumns) {
  DPlotSeries s(10);
  std::vector<DPlotColumn> cols{{1, 0, 0, 0, 0, false, 0, 0}};
  ReduceSeries(s, 0, 1, 100, {}, cols);
  EXPECT_TRUE(cols.empty());
  s.Append(0.5, 1);
  ReduceSeries(s, 0, 1, 0, {}, cols);
  EXPECT_TRUE(cols.empty());
  ReduceSeries(s, 1, 1, 100, {}, cols); // empty time range
  EXPECT_TRUE(cols.empty());
  ReduceSeries(s, 0, 1, 100, {}, cols);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].X, 50);
}

} // namespace
