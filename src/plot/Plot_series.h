#pragma once
// DPlotSeries: the kept samples of one plotted value, a ring of a fixed number of samples (time in
// seconds on the plot's clock, value) that drops its oldest sample once full, and a summary of them
// kept as they arrive: for every block of 16 samples, of 16 such blocks, and so on while a block
// fits in the ring, the smallest, largest, first and last value and the first one outside the
// series' bounds. Any run of samples is summed up from at most 2 x 15 entries per level, so a time
// range reduces to pixel columns at a cost set by the number of columns, not of samples. Memory:
// 16 bytes per kept sample for the ring and about 2.7 for the summaries, their address space
// reserved at once and filled as samples come.
//
// ReduceSeries turns the samples in a time range into at most one entry per pixel column (first,
// last, minimum and maximum value in the column), so that what a plot draws depends on its width,
// not on the number of samples kept. Drawing the columns as a vertical stroke from minimum to
// maximum, joined from each column's last value to the next column's first, covers exactly the
// pixels a line through every sample would.
//
// Threads: plain values; the owner (the plot's GUI thread) makes every call.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct DPlotSample {
  double T; // seconds on the plot's clock
  double V;
};

// A filter whose bounds mark samples: Exclusive rejects values inside [Min, Max], otherwise values
// outside are rejected (the CAN variables' filter). Inactive marks nothing.
struct DPlotBounds {
  bool Active = false;
  bool Exclusive = false;
  double Min = 0.0;
  double Max = 0.0;
  bool Rejects(double v) const {
    if (!Active) return false;
    return Exclusive ? (v >= Min && v <= Max) : !(v >= Min && v <= Max);
  }
  // Same filter (bounds that are NaN compare equal, so they are not taken for a change each time).
  bool Same(const DPlotBounds &o) const;
};

// What a run of samples sums up to; values NaN and infinite left out. Rejected is the first value
// the bounds reject (NaN: none).
struct DPlotSummary {
  double Min;
  double Max;
  double First; // NaN: no value
  double Last;
  double Rejected;
  bool Any() const { return First == First; }
  static DPlotSummary None();
  void Take(double v, const DPlotBounds &bounds);
  void Take(const DPlotSummary &later); // a run that follows this one
};

class DPlotSeries {
public:
  // 500,000 samples: 8 minutes at 1,000 values per second, 8 MB and 1.3 MB of summaries.
  static constexpr size_t DefaultCapacity = 500000;

  explicit DPlotSeries(size_t capacity = DefaultCapacity);

  // Times are kept in order: a sample older than the newest one kept takes the newest one's time.
  void Append(double t, double v);
  void Clear();

  size_t Size() const { return Count; }
  size_t Capacity() const { return Cap; }
  bool Empty() const { return Count == 0; }
  // Memory of a full series: the ring and the summaries.
  size_t FullBytes() const;
  // Samples dropped because the ring was full.
  uint64_t Discarded() const { return Dropped; }
  // i = 0 is the oldest kept sample.
  const DPlotSample &At(size_t i) const { return Ring[Physical(i)]; }
  const DPlotSample &Last() const { return At(Count - 1); }
  // The first sample at or after t (Size() when none).
  size_t LowerBound(double t) const;
  // The first sample after t (Size() when none).
  size_t UpperBound(double t) const;
  // Smallest and largest value of the samples in [t0, t1] (NaN and infinities left out); false
  // when there is none.
  bool Range(double t0, double t1, double &lo, double &hi) const;
  // The samples [first, last) summed up, reading at most 2 x 15 entries per level.
  DPlotSummary Summarize(size_t first, size_t last) const;

  // The bounds whose rejected values the summaries note (the plotted variable's filter). A change
  // sums up every kept sample again.
  void SetBounds(const DPlotBounds &bounds);
  const DPlotBounds &Bounds() const { return Marks; }

  // Up to two contiguous runs of the samples [first, last): the ring may wrap in between.
  struct Span {
    const DPlotSample *Data;
    size_t Size;
  };
  int Spans(size_t first, size_t last, Span out[2]) const;

  static constexpr size_t Fanout = 16;

private:
  size_t Physical(size_t i) const {
    const size_t p = Start + i;
    return p >= Cap ? p - Cap : p;
  }
  // Block b of level l (1 ..): the samples [b * Fanout^l, (b+1) * Fanout^l) counted since the
  // last Clear, summed up from the level below.
  void Build(size_t level, uint64_t b);
  const DPlotSummary &Block(size_t level, uint64_t b) const {
    const Level &l = Levels[level - 1];
    return l.Blocks[static_cast<size_t>(b % l.Blocks.size())];
  }

  size_t Cap;
  std::vector<DPlotSample> Ring; // grows to Cap, then wraps: sample n (since Clear) at n % Cap
  size_t Start = 0;              // physical index of the oldest sample
  size_t Count = 0;
  uint64_t Dropped = 0;
  uint64_t Appended = 0; // samples since the last Clear
  DPlotBounds Marks;
  struct Level {
    uint64_t Size;                    // samples per block
    size_t Capacity;                  // blocks kept
    std::vector<DPlotSummary> Blocks; // a ring: block b at b % Capacity, grows to it as blocks close
  };
  std::vector<Level> Levels;
};

// One pixel column of a reduced series.
struct DPlotColumn {
  int X;        // column, 0 .. width-1; -1 and width hold the neighbours just outside the range
  double First; // values in time order within the column
  double Last;
  double Min;
  double Max;
  bool Rejected;        // a sample in the column falls outside the bounds
  double RejectedValue; // one such sample's value (the first)
  double T;             // the first sample's time (the neighbours outside: where the line comes from)
};

// Reduces the samples with times in [t0, t1] to pixel columns of width/(t1-t0) seconds, plus the
// last sample before t0 (X = -1) and the first after t1 (X = width) so that lines run to the edges.
// Columns without samples are left out. Samples whose value is NaN or infinite are left out.
// Rejected marks the series' bounds. out is cleared first; its capacity is reused.
// Cost: a search and a summary per column with samples (Summarize), whatever the samples in range.
void ReduceSeries(const DPlotSeries &series, double t0, double t1, int width, std::vector<DPlotColumn> &out);

// The reduction of one series kept from one redraw to the next for a live plot. Its columns are
// fixed slices of time (column k holds the samples with k*Width <= t < (k+1)*Width), so a plot that
// scrolls by whole columns reuses every column it showed before and reduces only the samples that
// arrived since: a redraw then costs the new samples and the width, not the samples in view.
// A change of width, of the series' bounds, or a series that was cleared starts it again (from the
// series' summaries: a cost per column, not per sample).
class DPlotColumnCache {
public:
  // The columns k0 .. k0+width-1 (X = k - k0) with their neighbours outside, as ReduceSeries gives
  // them for the range [k0*columnWidth, (k0+width)*columnWidth]. columnWidth > 0.
  void Reduce(const DPlotSeries &series, int64_t k0, int width, double columnWidth,
              std::vector<DPlotColumn> &out);
  // Samples reduced by the last call (for the benchmark and tests: the cost of a redraw).
  size_t LastReduced() const { return Reduced; }

private:
  struct Entry {
    int64_t K;
    DPlotColumn Col;
  };
  void Take(const DPlotSample &p, const DPlotBounds &bounds);

  double Width = 0.0;
  DPlotBounds Bounds;
  int64_t FirstK = 0;     // columns from here on are complete
  uint64_t Consumed = 0;  // samples appended to the series that were reduced (Size + Discarded)
  std::deque<Entry> Cols; // in time order
  size_t Reduced = 0;
};
