#include "plot/Plot_series.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool SameDouble(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

} // namespace

bool DPlotBounds::Same(const DPlotBounds &o) const {
  return Active == o.Active && Exclusive == o.Exclusive && SameDouble(Min, o.Min) && SameDouble(Max, o.Max);
}

DPlotSummary DPlotSummary::None() {
  return {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), NaN, NaN, NaN};
}

void DPlotSummary::Take(double v, const DPlotBounds &bounds) {
  if (!std::isfinite(v)) return;
  if (!Any()) First = v;
  Last = v;
  if (v < Min) Min = v;
  if (v > Max) Max = v;
  if (bounds.Active && Rejected != Rejected && bounds.Rejects(v)) Rejected = v;
}

void DPlotSummary::Take(const DPlotSummary &later) {
  if (!later.Any()) return;
  if (!Any()) First = later.First;
  Last = later.Last;
  if (later.Min < Min) Min = later.Min;
  if (later.Max > Max) Max = later.Max;
  if (Rejected != Rejected) Rejected = later.Rejected;
}

DPlotSeries::DPlotSeries(size_t capacity) : Cap(std::max<size_t>(capacity, 1)) {
  // Address space for the whole ring at once: pages become memory only as samples fill them, and
  // the ring never moves (growing it would copy megabytes in one redraw, for every series at once).
  Ring.reserve(Cap);
  // A level's ring holds every block that overlaps the kept samples: Cap / size + 2 of them. A
  // level exists while its blocks fit in the ring (their samples are all there when they close).
  for (uint64_t size = Fanout; size <= Cap; size *= Fanout) {
    Levels.push_back({size, static_cast<size_t>(Cap / size + 2), {}});
    Levels.back().Blocks.reserve(Levels.back().Capacity);
  }
}

size_t DPlotSeries::FullBytes() const {
  size_t bytes = Cap * sizeof(DPlotSample);
  for (const Level &l : Levels)
    bytes += l.Capacity * sizeof(DPlotSummary);
  return bytes;
}

void DPlotSeries::Append(double t, double v) {
  if (std::isnan(t)) return;
  if (Count > 0 && t < Last().T) t = Last().T;
  if (Ring.size() < Cap) {
    Ring.push_back({t, v});
    ++Count;
  } else if (Count < Cap) {
    Ring[Physical(Count)] = {t, v};
    ++Count;
  } else {
    Ring[Start] = {t, v};
    Start = Start + 1 == Cap ? 0 : Start + 1;
    ++Dropped;
  }
  ++Appended;
  // The blocks this sample closes, from the smallest up.
  for (size_t l = 1; l <= Levels.size() && Appended % Levels[l - 1].Size == 0; ++l)
    Build(l, Appended / Levels[l - 1].Size - 1);
}

void DPlotSeries::Build(size_t level, uint64_t b) {
  DPlotSummary sum = DPlotSummary::None();
  if (level == 1) {
    for (uint64_t n = b * Fanout; n < (b + 1) * Fanout; ++n)
      sum.Take(Ring[static_cast<size_t>(n % Cap)].V, Marks);
  } else {
    for (uint64_t c = b * Fanout; c < (b + 1) * Fanout; ++c)
      sum.Take(Block(level - 1, c));
  }
  // Blocks close in order from 0 after a Clear: until the ring is full, b is its next place.
  Level &l = Levels[level - 1];
  if (b >= l.Blocks.size() && l.Blocks.size() < l.Capacity)
    l.Blocks.push_back(sum);
  else
    l.Blocks[static_cast<size_t>(b % l.Blocks.size())] = sum;
}

void DPlotSeries::SetBounds(const DPlotBounds &bounds) {
  if (bounds.Same(Marks)) return;
  Marks = bounds;
  // Every block that lies wholly among the kept samples, again (the others are never read).
  const uint64_t oldest = Appended - Count;
  for (size_t l = 1; l <= Levels.size(); ++l) {
    const uint64_t size = Levels[l - 1].Size;
    for (uint64_t b = (oldest + size - 1) / size; (b + 1) * size <= Appended; ++b)
      Build(l, b);
  }
}

void DPlotSeries::Clear() {
  Ring.clear();
  for (Level &l : Levels)
    l.Blocks.clear();
  Start = 0;
  Count = 0;
  Appended = 0;
}

size_t DPlotSeries::LowerBound(double t) const {
  size_t lo = 0, hi = Count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (At(mid).T < t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

size_t DPlotSeries::UpperBound(double t) const {
  size_t lo = 0, hi = Count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (At(mid).T <= t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int DPlotSeries::Spans(size_t first, size_t last, Span out[2]) const {
  last = std::min(last, Count);
  if (first >= last) return 0;
  const size_t p0 = Physical(first);
  const size_t n = last - first;
  if (p0 + n <= Cap) {
    out[0] = {Ring.data() + p0, n};
    return 1;
  }
  const size_t head = Cap - p0;
  out[0] = {Ring.data() + p0, head};
  out[1] = {Ring.data(), n - head};
  return 2;
}

DPlotSummary DPlotSeries::Summarize(size_t first, size_t last) const {
  DPlotSummary sum = DPlotSummary::None();
  last = std::min(last, Count);
  if (first >= last) return sum;
  // In sample numbers since Clear: blocks are aligned on them, whatever the ring's wraps.
  const uint64_t oldest = Appended - Count;
  uint64_t n = oldest + first;
  const uint64_t end = oldest + last;
  const auto take = [&](size_t level) {
    if (level == 0) {
      sum.Take(Ring[static_cast<size_t>(n % Cap)].V, Marks);
      ++n;
    } else {
      const uint64_t size = Levels[level - 1].Size;
      sum.Take(Block(level, n / size));
      n += size;
    }
  };
  const auto sizeOf = [&](size_t level) { return level == 0 ? uint64_t{1} : Levels[level - 1].Size; };
  // Up: at each level, the units before the next larger block starts, while one fits.
  size_t level = 0;
  while (level < Levels.size()) {
    const uint64_t up = sizeOf(level + 1);
    const uint64_t next = (n + up - 1) / up * up;
    if (next + up > end) break;
    while (n < next)
      take(level);
    ++level;
  }
  // Down: the largest units that fit, then smaller ones.
  for (;;) {
    const uint64_t size = sizeOf(level);
    while (n + size <= end)
      take(level);
    if (level == 0) break;
    --level;
  }
  return sum;
}

bool DPlotSeries::Range(double t0, double t1, double &lo, double &hi) const {
  const DPlotSummary sum = Summarize(LowerBound(t0), UpperBound(t1));
  if (!sum.Any()) return false;
  lo = sum.Min;
  hi = sum.Max;
  return true;
}

namespace {

// Calls fn(column, first, last) for each column with samples among [first, last) of the series, in
// order, where columnOf (non-decreasing in time) gives a sample's column: a search per column, so
// the cost follows the columns, not the samples.
template <typename ColumnOf, typename Fn>
void ForEachColumn(const DPlotSeries &series, size_t first, size_t last, ColumnOf columnOf, Fn fn) {
  size_t i = first;
  while (i < last) {
    const auto x = columnOf(series.At(i).T);
    // The column's end: galloping from its start (columns hold few samples when zoomed in), then
    // halving.
    size_t lo = i + 1, hi = last;
    for (size_t step = 1;; step *= 2) {
      const size_t probe = i + step;
      if (probe >= last) break;
      if (columnOf(series.At(probe).T) > x) {
        hi = probe;
        break;
      }
      lo = probe + 1;
    }
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (columnOf(series.At(mid).T) <= x)
        lo = mid + 1;
      else
        hi = mid;
    }
    fn(x, i, lo);
    i = lo;
  }
}

DPlotColumn ColumnOf(const DPlotSummary &sum, double t) {
  const bool rejected = sum.Rejected == sum.Rejected;
  return {0, sum.First, sum.Last, sum.Min, sum.Max, rejected, rejected ? sum.Rejected : 0.0, t};
}

} // namespace

void ReduceSeries(const DPlotSeries &series, double t0, double t1, int width, std::vector<DPlotColumn> &out) {
  out.clear();
  if (width <= 0 || !(t1 > t0) || series.Empty()) return;
  const DPlotBounds &bounds = series.Bounds();
  const size_t first = series.LowerBound(t0);
  const size_t last = series.UpperBound(t1);
  const auto edge = [&](size_t i, int x) {
    const double v = series.At(i).V;
    if (std::isfinite(v)) out.push_back({x, v, v, v, v, bounds.Rejects(v), v, series.At(i).T});
  };
  if (first > 0) edge(first - 1, -1);
  const double scale = width / (t1 - t0);
  const auto columnOf = [&](double t) { return std::min(static_cast<int>((t - t0) * scale), width - 1); };
  ForEachColumn(series, first, last, columnOf, [&](int x, size_t i0, size_t i1) {
    const DPlotSummary sum = series.Summarize(i0, i1);
    if (!sum.Any()) return;
    out.push_back(ColumnOf(sum, series.At(i0).T));
    out.back().X = x;
  });
  if (last < series.Size()) edge(last, width);
}

void DPlotColumnCache::Take(const DPlotSample &p, const DPlotBounds &bounds) {
  const double v = p.V;
  if (!std::isfinite(v)) return;
  const auto k = static_cast<int64_t>(std::floor(p.T / Width));
  if (k < FirstK) return;
  if (Cols.empty() || Cols.back().K != k) {
    Cols.push_back({k, {0, v, v, v, v, false, 0.0, p.T}});
  } else {
    DPlotColumn &c = Cols.back().Col;
    c.Last = v;
    if (v < c.Min) c.Min = v;
    if (v > c.Max) c.Max = v;
  }
  DPlotColumn &c = Cols.back().Col;
  if (bounds.Active && !c.Rejected && bounds.Rejects(v)) {
    c.Rejected = true;
    c.RejectedValue = v;
  }
}

void DPlotColumnCache::Reduce(const DPlotSeries &series, int64_t k0, int width, double columnWidth,
                              std::vector<DPlotColumn> &out) {
  out.clear();
  Reduced = 0;
  if (width <= 0 || !(columnWidth > 0)) return;
  const DPlotBounds &bounds = series.Bounds();
  const uint64_t total = series.Size() + series.Discarded();
  if (columnWidth != Width || !bounds.Same(Bounds) || total < Consumed || k0 < FirstK) {
    // Start again from the first column shown, its columns from the summaries.
    Width = columnWidth;
    Bounds = bounds;
    FirstK = k0;
    Cols.clear();
    const auto columnOf = [&](double t) { return static_cast<int64_t>(std::floor(t / Width)); };
    ForEachColumn(series, series.LowerBound(static_cast<double>(k0) * Width), series.Size(), columnOf,
                  [&](int64_t k, size_t i0, size_t i1) {
                    const DPlotSummary sum = series.Summarize(i0, i1);
                    if (sum.Any()) Cols.push_back({k, ColumnOf(sum, series.At(i0).T)});
                  });
    Consumed = total;
  }
  // The samples that arrived since (those dropped before they were reduced are gone).
  const uint64_t oldest = series.Discarded();
  const size_t from = Consumed > oldest ? static_cast<size_t>(Consumed - oldest) : 0;
  DPlotSeries::Span spans[2];
  const int n = series.Spans(from, series.Size(), spans);
  for (int s = 0; s < n; ++s)
    for (size_t i = 0; i < spans[s].Size; ++i)
      Take(spans[s].Data[i], bounds);
  Reduced = series.Size() - std::min(from, series.Size());
  Consumed = total;
  while (!Cols.empty() && Cols.front().K < k0)
    Cols.pop_front();
  FirstK = std::max(FirstK, k0);

  const double t0 = static_cast<double>(k0) * Width;
  const double t1 = static_cast<double>(k0 + width) * Width;
  const size_t first = series.LowerBound(t0);
  const auto edge = [&](size_t i, int x) {
    const double v = series.At(i).V;
    if (std::isfinite(v)) out.push_back({x, v, v, v, v, bounds.Rejects(v), v, series.At(i).T});
  };
  if (first > 0) edge(first - 1, -1);
  bool beyond = false;
  for (const Entry &e : Cols) {
    if (e.K >= k0 + width) {
      beyond = true;
      break;
    }
    out.push_back(e.Col);
    out.back().X = static_cast<int>(e.K - k0);
  }
  if (beyond) {
    const size_t after = series.UpperBound(t1);
    if (after < series.Size()) edge(after, width);
  }
}
