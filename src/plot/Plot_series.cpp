#include "plot/Plot_series.h"

#include <algorithm>
#include <cmath>

DPlotSeries::DPlotSeries(size_t capacity) : Cap(std::max<size_t>(capacity, 1)) {
  // Address space for the whole ring at once: pages become memory only as samples fill them, and
  // the ring never moves (growing it would copy megabytes in one redraw, for every series at once).
  Ring.reserve(Cap);
}

void DPlotSeries::Append(double t, double v) {
  if (std::isnan(t)) return;
  if (Count > 0 && t < Last().T) t = Last().T;
  if (Ring.size() < Cap) {
    Ring.push_back({t, v});
    ++Count;
    return;
  }
  if (Count < Cap) {
    Ring[Physical(Count)] = {t, v};
    ++Count;
    return;
  }
  Ring[Start] = {t, v};
  Start = Start + 1 == Cap ? 0 : Start + 1;
  ++Dropped;
}

void DPlotSeries::Clear() {
  Ring.clear();
  Start = 0;
  Count = 0;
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

bool DPlotSeries::Range(double t0, double t1, double &lo, double &hi) const {
  Span spans[2];
  const int n = Spans(LowerBound(t0), UpperBound(t1), spans);
  bool any = false;
  double a = 0.0, b = 0.0;
  for (int s = 0; s < n; ++s) {
    for (size_t i = 0; i < spans[s].Size; ++i) {
      const double v = spans[s].Data[i].V;
      if (!std::isfinite(v)) continue;
      if (!any) {
        a = b = v;
        any = true;
      } else {
        a = std::min(a, v);
        b = std::max(b, v);
      }
    }
  }
  if (any) {
    lo = a;
    hi = b;
  }
  return any;
}

void ReduceSeries(const DPlotSeries &series, double t0, double t1, int width, const DPlotBounds &bounds,
                  std::vector<DPlotColumn> &out) {
  out.clear();
  if (width <= 0 || !(t1 > t0) || series.Empty()) return;
  const size_t first = series.LowerBound(t0);
  const size_t last = series.UpperBound(t1);
  const auto edge = [&](size_t i, int x) {
    const double v = series.At(i).V;
    if (std::isfinite(v)) out.push_back({x, v, v, v, v, bounds.Rejects(v), v, series.At(i).T});
  };
  if (first > 0) edge(first - 1, -1);

  const double scale = width / (t1 - t0);
  DPlotSeries::Span spans[2];
  const int n = series.Spans(first, last, spans);
  DPlotColumn col{};
  bool open = false;
  for (int s = 0; s < n; ++s) {
    const DPlotSample *p = spans[s].Data;
    const DPlotSample *end = p + spans[s].Size;
    for (; p != end; ++p) {
      const double v = p->V;
      if (!std::isfinite(v)) continue;
      const int x = std::min(static_cast<int>((p->T - t0) * scale), width - 1);
      if (open && x == col.X) {
        col.Last = v;
        if (v < col.Min) col.Min = v;
        if (v > col.Max) col.Max = v;
      } else {
        if (open) out.push_back(col);
        col = {x, v, v, v, v, false, 0.0, p->T};
        open = true;
      }
      if (bounds.Active && !col.Rejected && bounds.Rejects(v)) {
        col.Rejected = true;
        col.RejectedValue = v;
      }
    }
  }
  if (open) out.push_back(col);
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
                              const DPlotBounds &bounds, std::vector<DPlotColumn> &out) {
  out.clear();
  Reduced = 0;
  if (width <= 0 || !(columnWidth > 0)) return;
  const uint64_t total = series.Size() + series.Discarded();
  const bool sameBounds = bounds.Active == Bounds.Active && bounds.Exclusive == Bounds.Exclusive &&
                          bounds.Min == Bounds.Min && bounds.Max == Bounds.Max;
  if (columnWidth != Width || !sameBounds || total < Consumed || k0 < FirstK) {
    // Start again from the first column shown.
    Width = columnWidth;
    Bounds = bounds;
    FirstK = k0;
    Cols.clear();
    Consumed = total - series.Size() + series.LowerBound(static_cast<double>(k0) * Width);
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
