/*
 * Shows the monitor's time series as live plots. TPlotCanvas draws one DPlotSession: grid, axes,
 * each visible series reduced to one column per pixel, markers for values rejected by the filter,
 * a cursor line and a legend box; it also zooms with the wheel, pans on drag and follows the
 * pointer with the cursor. TFormPlot puts the canvas in a window with a tool bar, a series tree in
 * a dock and a status line. Its 50 ms timer pumps the session, refreshes the legend, repaints and
 * compares the configuration with the last one seen to emit Edited; it also exports PNG, SVG or
 * CSV. TPlotWindows keeps the open windows, which share one DPlotHub, and stores and restores
 * their configurations; while no window is open, it opens one when a new script series delivers
 * its first value.
 */
#include "plot/Form_plot.h"

#include "controls/App_gui_util.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QSaveFile>
#include <QStatusBar>
#include <QStyle>
#include <QSvgGenerator>
#include <QToolBar>
#include <QTreeWidget>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The margins leave room for the y tick labels (MarginLeft - 6 px wide), the time labels and the
// axis title below; PlotArea takes them off the widget's rectangle.
constexpr int MarginLeft = 64;
constexpr int MarginRight = 12;
constexpr int MarginTop = 10;
constexpr int MarginBottom = 30;
// Columns of the legend tree; column 0 holds the series name and its visibility check box.
constexpr int LegendColumnValue = 1;
constexpr int LegendColumnScale = 2;
constexpr int LegendColumnPoll = 3;

// Steps of 1, 2 or 5 times a power of ten giving about `count` ticks over the range.
double TickStep(double range, int count) {
  // A zero, negative, NaN or infinite range gives step 1, so the tick loops in Render always
  // advance.
  if (!(range > 0) || !std::isfinite(range)) return 1.0;
  const double raw = range / std::max(count, 1);
  // Worked numbers: range 37, count 4 gives raw 9.25, power 1, f 9.25 and step 10; range 0.7,
  // count 3 gives raw 0.233, power 0.1, f 2.33 and step 0.2.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  return (f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0) * power;
}

QString TickText(double v, double step) {
  // The decimals follow the step: 0.2 gives 1, 0.05 gives 2, 10 gives -1, clamped to 0. The 1e-9
  // keeps a logarithm that rounds just below a whole number from adding one decimal.
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 9);
  // Repeated v += step leaves tiny remainders near zero, such as 1e-17; they print as 0 and not as
  // a negative zero.
  if (std::fabs(v) < step * 1e-6) v = 0.0;
  return QString::number(v, 'f', decimals);
}

QString ValueText(double v) {
  // Six significant digits in the shortest form; NaN or infinity, which also means no sample,
  // shows as "-".
  return std::isfinite(v) ? QString::number(v, 'g', 6) : QStringLiteral("-");
}

QString SeriesLabel(const DPlotTrace &t) {
  return t.Unit.empty() ? QString::fromStdString(t.Config.Name)
                        : QStringLiteral("%1 [%2]").arg(QString::fromStdString(t.Config.Name),
                                                        QString::fromStdString(t.Unit));
}

QColor ColourOf(const DPlotTrace &t) {
  // Only the low 24 bits count, so the top byte of the stored colour is ignored and the colour is
  // always opaque.
  return QColor::fromRgb(t.Config.Color & 0xFFFFFFu);
}

// The value a series held at time t: its last sample at or before t (NaN: none).
double ValueAt(const DPlotSeries &s, double t) {
  const size_t i = s.UpperBound(t);
  // i == 0 means that no sample lies at or before t.
  return i == 0 ? std::numeric_limits<double>::quiet_NaN() : s.At(i - 1).V;
}

// Starts empty (Lo = +inf, Hi = -inf), so the first Take sets both bounds.
struct YRange {
  double Lo = std::numeric_limits<double>::infinity();
  double Hi = -std::numeric_limits<double>::infinity();
  void Take(double v) {
    Lo = std::min(Lo, v);
    Hi = std::max(Hi, v);
  }
  // Padded by 5 %, never empty.
  void Finish() {
    // Nothing taken, or only NaN, leaves Hi >= Lo false, and the range becomes 0..1.
    if (!(Hi >= Lo)) {
      Lo = 0.0;
      Hi = 1.0;
      return;
    }
    if (Hi == Lo) {
      // A flat line gets 5 % of its size, but at least 0.5: the value 100 gives 95..105, the value
      // 2 gives 1.5..2.5 and the value 0 gives -0.5..0.5.
      const double d = std::max(std::fabs(Lo) * 0.05, 0.5);
      Lo -= d;
      Hi += d;
      return;
    }
    // For example 10..30 gives pad 1 and the range 9..31.
    const double pad = (Hi - Lo) * 0.05;
    Lo -= pad;
    Hi += pad;
  }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TPlotCanvas

TPlotCanvas::TPlotCanvas(DPlotSession &session, QWidget *parent)
    : QWidget(parent), Session(session), CursorT(std::numeric_limits<double>::quiet_NaN()) {
  setObjectName(QStringLiteral("PlotCanvas"));
  // Mouse tracking sends move events without a pressed button, which feed the cursor. The opaque
  // attribute is possible because Render fills the whole area itself.
  setMouseTracking(true);
  setMinimumSize(320, 200);
  setAttribute(Qt::WA_OpaquePaintEvent);
  UpdateLiveRange();
}

void TPlotCanvas::SetLive(bool live) {
  // An unchanged state returns early, so LiveChanged is emitted only on a real change.
  if (live == IsLive) return;
  IsLive = live;
  // Going live again jumps the view to the hub's current time.
  if (live) UpdateLiveRange();
  update();
  emit LiveChanged(live);
}

void TPlotCanvas::SetRange(double t0, double t1) {
  // Empty, reversed or NaN ranges are ignored. Any range that is set pauses the view through
  // SetLive(false).
  if (!(t1 > t0)) return;
  ViewT0 = t0;
  ViewT1 = t1;
  SetLive(false);
  update();
}

void TPlotCanvas::ShowAll() {
  // Covers the first to the last sample of every visible series that has samples.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (int i = 0; i < Session.Count(); ++i) {
    const DPlotSeries &s = *Session.Series(i).Samples;
    if (!Session.Series(i).Config.Visible || s.Empty()) continue;
    lo = std::min(lo, s.At(0).T);
    hi = std::max(hi, s.Last().T);
  }
  // Nothing visible with samples leaves the view as it is; samples at a single time get a 1 s
  // span.
  if (!(hi >= lo)) return;
  if (hi == lo) hi = lo + 1.0;
  SetRange(lo, hi);
}

void TPlotCanvas::SetCursorTime(double t) {
  CursorT = t;
  update();
}

void TPlotCanvas::UpdateLiveRange() {
  const double now = Session.Hub().Now();
  // The window ends at the hub's time and reaches TimeWindow seconds back.
  ViewT1 = now;
  ViewT0 = now - Session.View.TimeWindow;
}

QRect TPlotCanvas::PlotArea(const QRect &area) const {
  return area.adjusted(MarginLeft, MarginTop, -MarginRight, -MarginBottom);
}

double TPlotCanvas::TimeAt(int x) const {
  // Before the first paint LastPlot is empty. Otherwise x maps linearly: left 64, width 600 and a
  // range of 0..60 turn x = 364 into t = 30.
  if (LastPlot.width() <= 0) return ViewT0;
  return ViewT0 + (x - LastPlot.left()) * (ViewT1 - ViewT0) / LastPlot.width();
}

void TPlotCanvas::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  Render(painter, rect(), NaiveDraw);
}

void TPlotCanvas::Render(QPainter &painter, const QRect &area, bool naive) {
  // Live, the range is recomputed at each render, so the view scrolls with the hub's clock.
  if (IsLive) UpdateLiveRange();
  const QRect plot = PlotArea(area);
  // Live on screen the range moves by whole columns, so each series' columns are kept from one
  // redraw to the next and only new samples are reduced (DPlotColumnCache).
  const bool cached = IsLive && !naive && painter.device() == this && plot.width() > 4;
  int64_t k0 = 0;
  double columnWidth = 0.0;
  if (cached) {
    // The range snaps to whole columns so that a column index k always covers the same time. A 10
    // s window over 500 px gives a column width of 0.02; T1 = 123.457 gives k1 = 6173, k0 = 5673
    // and the range 113.46..123.46.
    columnWidth = (ViewT1 - ViewT0) / plot.width();
    const auto k1 = static_cast<int64_t>(std::ceil(ViewT1 / columnWidth));
    k0 = k1 - plot.width();
    ViewT0 = static_cast<double>(k0) * columnWidth;
    ViewT1 = static_cast<double>(k1) * columnWidth;
  }
  const double t0 = ViewT0, t1 = ViewT1;
  // Only the on-screen paint records LastPlot, which the mouse mapping uses; an export of another
  // size leaves it as it is.
  if (painter.device() == this) LastPlot = plot;
  // The fill comes before the size check, so even an area too small to plot is cleared, as the
  // opaque paint attribute requires.
  painter.fillRect(area, palette().color(QPalette::Base));
  if (plot.width() <= 4 || plot.height() <= 4) return;
  const int n = Session.Count();
  // Columns holds one column vector per session series, by index.
  Columns.resize(static_cast<size_t>(n));

  // Reduce first: the y ranges come from the columns, so the samples are read once.
  std::vector<YRange> own(static_cast<size_t>(n));
  YRange shared;
  for (int i = 0; i < n; ++i) {
    const DPlotTrace &t = Session.Series(i);
    auto &cols = Columns[static_cast<size_t>(i)];
    cols.clear();
    if (!t.Config.Visible) continue;
    // A series with its own scale collects into own[i]; all others pool into the shared range.
    YRange &r = t.Config.OwnScale ? own[static_cast<size_t>(i)] : shared;
    // The naive path takes only the minimum and maximum of [t0, t1] from Range and builds no
    // columns; its drawing later reads the raw samples.
    if (naive) {
      double lo = 0, hi = 0;
      if (t.Samples->Range(t0, t1, lo, hi)) {
        r.Take(lo);
        r.Take(hi);
      }
      continue;
    }
    if (cached)
      Caches[t.Serial].Reduce(*t.Samples, k0, plot.width(), columnWidth, cols);
    else
      ReduceSeries(*t.Samples, t0, t1, plot.width(), cols);
    for (const DPlotColumn &c : cols) {
      // Columns outside 0..width, the neighbours beyond the edges, do not widen the y range.
      if (c.X < 0 || c.X >= plot.width()) continue;
      r.Take(c.Min);
      r.Take(c.Max);
    }
  }
  if (cached) {
    // Caches of series that are gone or hidden go with them.
    for (auto it = Caches.begin(); it != Caches.end();) {
      bool shown = false;
      for (int i = 0; i < n && !shown; ++i)
        shown = Session.Series(i).Serial == it->first && Session.Series(i).Config.Visible;
      it = shown ? std::next(it) : Caches.erase(it);
    }
  }
  // A manual range is used only when YMax > YMin; otherwise the automatic range applies even with
  // AutoY off.
  if (!Session.View.AutoY && Session.View.YMax > Session.View.YMin) {
    shared.Lo = Session.View.YMin;
    shared.Hi = Session.View.YMax;
  } else {
    shared.Finish();
  }
  // LastShared keeps the shared range for the wheel and drag code, which map pointer y through it;
  // own-scale series never enter it.
  LastShared = {shared.Lo, shared.Hi};
  for (YRange &r : own)
    r.Finish();

  const QColor text = palette().color(QPalette::Text);
  QColor grid = palette().color(QPalette::Mid);
  grid.setAlpha(90);
  const QFontMetrics fm(painter.font());

  // Grid and axes.
  const double yStep = TickStep(shared.Hi - shared.Lo, std::max(plot.height() / 50, 2));
  const double tStep = TickStep(t1 - t0, std::max(plot.width() / 90, 2));
  const auto yOf = [&](double v, double lo, double hi) {
    return plot.bottom() - (v - lo) / (hi - lo) * plot.height();
  };
  const auto xOf = [&](double t) { return plot.left() + (t - t0) / (t1 - t0) * plot.width(); };
  painter.setPen(text);
  // The first tick is the first step multiple at or above Lo: Lo = 9 and step 5 give 10, 15, ...
  // up to Hi.
  for (double v = std::ceil(shared.Lo / yStep) * yStep; v <= shared.Hi; v += yStep) {
    const double y = yOf(v, shared.Lo, shared.Hi);
    painter.setPen(grid);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(text);
    // The y labels sit right-aligned in the left margin, 6 px short of the plot.
    painter.drawText(QRectF(area.left(), y - fm.height() / 2.0, MarginLeft - 6, fm.height()),
                     Qt::AlignRight | Qt::AlignVCenter, TickText(v, yStep));
  }
  for (double t = std::ceil(t0 / tStep) * tStep; t <= t1; t += tStep) {
    const double x = xOf(t);
    painter.setPen(grid);
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    painter.setPen(text);
    // Each time label is centred in a 100 px box under its grid line.
    painter.drawText(QRectF(x - 50, plot.bottom() + 4, 100, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                     TickText(t, tStep));
  }
  painter.drawText(QRectF(plot.right() - 60, plot.bottom() + 4 + fm.height(), 60, fm.height()),
                   Qt::AlignRight | Qt::AlignTop, tr("time [s]"));
  painter.setPen(text);
  // The -1 keeps the frame's right and bottom edges inside the plot rectangle.
  painter.drawRect(plot.adjusted(0, 0, -1, -1));

  // Series.
  const bool vector = painter.paintEngine() != nullptr && painter.paintEngine()->type() == QPaintEngine::SVG;
  painter.save();
  // The clip keeps the neighbours beyond the edges and the lines to them inside the plot;
  // restore() at the end of the series removes it again.
  painter.setClipRect(plot);
  QPolygonF points;
  for (int i = 0; i < n; ++i) {
    const DPlotTrace &t = Session.Series(i);
    if (!t.Config.Visible) continue;
    const YRange &r = t.Config.OwnScale ? own[static_cast<size_t>(i)] : shared;
    painter.setPen(QPen(ColourOf(t), 0)); // cosmetic: the rasterizer's fast path for one-pixel lines
    points.clear();
    if (naive) {
      const DPlotSeries &s = *t.Samples;
      // a is the first sample at or after t0, moved one back, and b passes the first sample after
      // t1, so the line reaches both edges. b is capped at Size().
      size_t a = s.LowerBound(t0), b = std::min(s.UpperBound(t1) + 1, s.Size());
      if (a > 0) --a;
      for (size_t k = a; k < b; ++k)
        points << QPointF(xOf(s.At(k).T), yOf(s.At(k).V, r.Lo, r.Hi));
      painter.drawPolyline(points);
      continue;
    }
    const auto &cols = Columns[static_cast<size_t>(i)];
    if (vector) {
      // A drawing keeps the line: through first, minimum, maximum and last of each column.
      for (const DPlotColumn &c : cols) {
        // The neighbours outside the range sit where their time is, so the line enters at its slope.
        const double x = c.X < 0 || c.X >= plot.width() ? xOf(c.T) : plot.left() + c.X + 0.5;
        // Each column gives up to four points on its x; Min and Max are left out when they are
        // equal, and Last when it equals First.
        points << QPointF(x, yOf(c.First, r.Lo, r.Hi));
        if (c.Min != c.Max)
          points << QPointF(x, yOf(c.Min, r.Lo, r.Hi)) << QPointF(x, yOf(c.Max, r.Lo, r.Hi));
        if (c.Last != c.First) points << QPointF(x, yOf(c.Last, r.Lo, r.Hi));
      }
      painter.drawPolyline(points);
    } else {
      // Pixels: a column next to the previous one is one vertical run from its minimum to its
      // maximum, stretched to the previous column's last value (which joins the two): the pixels a
      // line through every sample covers, drawn as rectangles, four times cheaper than the line.
      // Columns further apart (sparse values, the neighbours outside) are joined by a line.
      Runs.clear();
      Joins.clear();
      const DPlotColumn *prev = nullptr;
      for (const DPlotColumn &c : cols) {
        const bool inside = c.X >= 0 && c.X < plot.width();
        const double x = inside ? plot.left() + c.X + 0.5 : xOf(c.T);
        if (inside) {
          double top = yOf(c.Max, r.Lo, r.Hi), bottom = yOf(c.Min, r.Lo, r.Hi);
          // When the previous column lies right next to this one, the run stretches to its last
          // value, so the two runs meet. Previous Last at y = 100 and this column's 120..130 give
          // a run over 100..130.
          if (prev != nullptr && prev->X == c.X - 1) {
            const double join = yOf(prev->Last, r.Lo, r.Hi);
            top = std::min(top, join);
            bottom = std::max(bottom, join);
          }
          // Clamping to one pixel beyond the plot keeps huge values from making huge rectangles;
          // the clip trims the extra pixel.
          const double lo = std::clamp(top, plot.top() - 1.0, plot.bottom() + 1.0);
          const double hi = std::clamp(bottom, plot.top() - 1.0, plot.bottom() + 1.0);
          // Both ends are floored and the height is y1 - y0 + 1, so a flat column is still one
          // pixel tall.
          const int y0 = static_cast<int>(std::floor(lo)), y1 = static_cast<int>(std::floor(hi));
          Runs.push_back(QRect(plot.left() + c.X, y0, 1, y1 - y0 + 1));
        }
        // When the columns are not next to each other, or this one lies outside, a line runs from
        // the previous column's last value to this column's first.
        if (prev != nullptr && !(inside && prev->X == c.X - 1)) {
          const double px =
              prev->X >= 0 && prev->X < plot.width() ? plot.left() + prev->X + 0.5 : xOf(prev->T);
          Joins.push_back(QLineF(px, yOf(prev->Last, r.Lo, r.Hi), x, yOf(c.First, r.Lo, r.Hi)));
        }
        prev = &c;
      }
      // The joins use the series pen set above; the runs are then filled with the brush and no
      // pen.
      painter.drawLines(Joins.data(), static_cast<int>(Joins.size()));
      painter.setPen(Qt::NoPen);
      painter.setBrush(ColourOf(t));
      painter.drawRects(Runs.data(), static_cast<int>(Runs.size()));
      painter.setBrush(Qt::NoBrush);
    }
    // Values outside the variable's active filter.
    painter.setBrush(QColor(220, 30, 30));
    painter.setPen(Qt::NoPen);
    // -100 lets the first marker always pass the spacing test.
    int lastMarker = -100;
    for (const DPlotColumn &c : cols) {
      // Markers are drawn only inside the plot and at least 4 columns after the last one drawn, so
      // a dense stretch of rejected values shows as a dotted row.
      if (!c.Rejected || c.X < 0 || c.X >= plot.width() || c.X - lastMarker < 4) continue;
      lastMarker = c.X;
      painter.drawEllipse(QPointF(plot.left() + c.X + 0.5, yOf(c.RejectedValue, r.Lo, r.Hi)), 2.5, 2.5);
    }
    painter.setBrush(Qt::NoBrush);
  }

  // Cursor.
  const bool cursor = std::isfinite(CursorT) && CursorT >= t0 && CursorT <= t1;
  if (cursor) {
    const double x = xOf(CursorT);
    painter.setPen(QPen(text, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
  }
  // restore() also brings back the pen and brush that were in use before the series were drawn.
  painter.restore();

  // Legend (and the cursor's read-out beside each name).
  int rows = 0;
  int width = 0;
  // An empty label marks a hidden series; the drawing loop below skips those entries.
  std::vector<QString> labels(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const DPlotTrace &t = Session.Series(i);
    if (!t.Config.Visible) continue;
    QString label = SeriesLabel(t);
    // The axis shows only the shared range, so an own-scale series shows its range in its label.
    if (t.Config.OwnScale)
      label += QStringLiteral("  (%1 %2 .. %3)")
                   .arg(tr("own scale"), ValueText(own[static_cast<size_t>(i)].Lo),
                        ValueText(own[static_cast<size_t>(i)].Hi));
    if (cursor) label += QStringLiteral(" = ") + ValueText(ValueAt(*t.Samples, CursorT));
    labels[static_cast<size_t>(i)] = label;
    width = std::max(width, fm.horizontalAdvance(label));
    ++rows;
  }
  // The box appears whenever there is a series to list, a cursor or the paused note.
  if (rows > 0 || cursor || !IsLive) {
    QString head;
    if (cursor) head = tr("t = %1 s").arg(QString::number(CursorT, 'f', 3));
    if (!IsLive) head = head.isEmpty() ? tr("paused") : tr("paused") + QStringLiteral(", ") + head;
    // The head starts 22 px further left than the labels, which follow the swatch, so it needs 22
    // px less of the common width.
    if (!head.isEmpty()) width = std::max(width, fm.horizontalAdvance(head) - 22);
    const int lh = fm.height() + 2;
    // One row of lh per listed series, one more for the head, and 4 px of padding at the top and
    // bottom.
    const QRect box(plot.left() + 8, plot.top() + 8, width + 34, lh * (rows + (head.isEmpty() ? 0 : 1)) + 8);
    QColor bg = palette().color(QPalette::Base);
    // With an alpha of 220 the lines behind the box stay faintly visible.
    bg.setAlpha(220);
    painter.setPen(grid);
    painter.setBrush(bg);
    painter.drawRect(box);
    painter.setBrush(Qt::NoBrush);
    int y = box.top() + 4;
    if (!head.isEmpty()) {
      painter.setPen(text);
      painter.drawText(QRect(box.left() + 6, y, box.width() - 8, lh), Qt::AlignLeft | Qt::AlignVCenter, head);
      y += lh;
    }
    for (int i = 0; i < n; ++i) {
      if (labels[static_cast<size_t>(i)].isEmpty()) continue;
      painter.setPen(QPen(ColourOf(Session.Series(i)), 2.0));
      painter.drawLine(box.left() + 6, y + lh / 2, box.left() + 22, y + lh / 2);
      painter.setPen(text);
      painter.drawText(QRect(box.left() + 28, y, box.width() - 30, lh), Qt::AlignLeft | Qt::AlignVCenter,
                       labels[static_cast<size_t>(i)]);
      y += lh;
    }
  }
}

void TPlotCanvas::wheelEvent(QWheelEvent *event) {
  // One wheel notch is 120. The factor 0.8^steps gives 0.8 for one notch forward, which zooms in,
  // and 1.25 for one notch back.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0.0 || LastPlot.width() <= 0) return;
  const double factor = std::pow(0.8, steps);
  const QPointF pos = event->position();
  if ((event->modifiers() & Qt::ShiftModifier) != 0) {
    // The y axis: a fixed range around the value under the pointer.
    const double lo = LastShared.Lo, hi = LastShared.Hi;
    // The zoom keeps the value under the pointer in place: range 0..100, pointer at 50 and factor
    // 0.8 give 10..90.
    const double v = lo + (LastPlot.bottom() - pos.y()) / LastPlot.height() * (hi - lo);
    // Zooming y switches to the manual range. LiveChanged is emitted with the same state so the
    // form reloads its y spin boxes.
    Session.View.AutoY = false;
    Session.View.YMin = v - (v - lo) * factor;
    Session.View.YMax = v + (hi - v) * factor;
    emit LiveChanged(IsLive); // the window refreshes its controls
    update();
    return;
  }
  // The zoom keeps the time under the pointer in place: t = 30 in 0..60 and factor 0.8 give 6..54.
  // SetRange also pauses the view.
  const double t = TimeAt(static_cast<int>(pos.x()));
  SetRange(t - (t - ViewT0) * factor, t + (ViewT1 - t) * factor);
}

void TPlotCanvas::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  Dragging = true;
  // These snapshots make each move apply its whole offset from the drag's start, so offsets do not
  // add up.
  DragStart = event->position().toPoint();
  DragT0 = ViewT0;
  DragT1 = ViewT1;
  DragY0 = LastShared.Lo;
  DragY1 = LastShared.Hi;
}

void TPlotCanvas::mouseMoveEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  // The 3 px threshold keeps a plain click or a double click from panning, and so from pausing.
  // Dragging right by the plot's width moves the view back by one whole window.
  if (Dragging && LastPlot.width() > 0 && (pos - DragStart).manhattanLength() > 3) {
    const double dt = (pos.x() - DragStart.x()) * (DragT1 - DragT0) / LastPlot.width();
    SetRange(DragT0 - dt, DragT1 - dt);
    if (!Session.View.AutoY) {
      // The y range pans only in manual mode. Moving down raises both bounds, so the curve follows
      // the pointer. Tick's CheckEdited picks up the change.
      const double dy = (pos.y() - DragStart.y()) * (DragY1 - DragY0) / LastPlot.height();
      Session.View.YMin = DragY0 + dy;
      Session.View.YMax = DragY1 + dy;
    }
  }
  // Inside the plot the cursor follows the pointer; outside it, the cursor is cleared.
  if (LastPlot.contains(pos))
    SetCursorTime(TimeAt(pos.x()));
  else
    SetCursorTime(std::numeric_limits<double>::quiet_NaN());
}

void TPlotCanvas::mouseReleaseEvent(QMouseEvent *) {
  // Any button release ends the drag.
  Dragging = false;
}

void TPlotCanvas::mouseDoubleClickEvent(QMouseEvent *) {
  SetLive(true);
}

void TPlotCanvas::leaveEvent(QEvent *) {
  // Only while live does leaving clear the cursor; paused, the cursor stays where it was left,
  // with its read-out.
  if (IsLive) SetCursorTime(std::numeric_limits<double>::quiet_NaN());
}

// ---------------------------------------------------------------------------------------------
// TFormPlot

uint32_t TFormPlot::ColourFor(int index) {
  // Twelve colours, used in turn.
  static constexpr uint32_t Palette[] = {0x1F77B4, 0xD62728, 0x2CA02C, 0xFF7F0E, 0x9467BD, 0x8C564B,
                                         0xE377C2, 0x17BECF, 0xBCBD22, 0x7F7F7F, 0x393B79, 0xAD494A};
  // The index wraps: index 13 gives the second entry.
  return Palette[static_cast<size_t>(index) % (sizeof Palette / sizeof Palette[0])];
}

TFormPlot::TFormPlot(DCanMonitor &monitor, DAppPar &par, std::shared_ptr<DPlotHub> hub, QWidget *parent)
    : QMainWindow(parent), Monitor(monitor), Par(par), PlotSession(monitor, std::move(hub)) {
  setObjectName(QStringLiteral("FormPlot"));
  setWindowFlag(Qt::Window);
  // Closing deletes the form, which nulls the QPointers TPlotWindows keeps.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(tr("Vexo - Plot"));
  CreateWidgets();
  resize(1000, 560);
  PrepareForm(this);
  connect(&RedrawTimer, &QTimer::timeout, this, &TFormPlot::Tick);
  RedrawTimer.start(50); // 20 redraws per second
  // Seen is taken last, so the state the constructor builds does not count as an edit.
  FillLegend();
  Seen = PlotSession.Config();
}

TFormPlot::~TFormPlot() {
  RedrawTimer.stop();
}

void TFormPlot::CreateWidgets() {
  Canvas = new TPlotCanvas(PlotSession, this);
  setCentralWidget(Canvas);

  ActionLive = new QAction(tr("&Live"), this);
  ActionLive->setObjectName(QStringLiteral("ActionLive"));
  ActionLive->setCheckable(true);
  ActionLive->setChecked(true);
  ActionLive->setToolTip(tr("Live: the last seconds scroll; off: paused, to look back at every kept value"));
  ActionShowAll = new QAction(tr("Show &all"), this);
  ActionShowAll->setObjectName(QStringLiteral("ActionShowAll"));
  ActionShowAll->setToolTip(tr("Pause and show every kept value"));
  ActionExportPng = new QAction(tr("Export as &PNG..."), this);
  ActionExportSvg = new QAction(tr("Export as &SVG..."), this);
  ActionExportCsv = new QAction(tr("Export samples as &CSV..."), this);
  // The tool bar has room for short texts only (German ones too); the menu and tooltip say it all.
  ActionExportPng->setIconText(tr("PNG..."));
  ActionExportPng->setToolTip(tr("Export the visible plot as a PNG image"));
  ActionExportCsv->setIconText(tr("CSV..."));
  ActionExportCsv->setToolTip(tr("Export the kept samples of the shown series as CSV"));
  ActionRemove = new QAction(tr("&Remove"), this);
  ActionColour = new QAction(tr("&Colour..."), this);
  // Two-way link: the action switches the canvas, and the canvas's LiveChanged sets the action,
  // reloads the view controls and the title.
  connect(ActionLive, &QAction::toggled, Canvas, &TPlotCanvas::SetLive);
  connect(Canvas, &TPlotCanvas::LiveChanged, this, [this](bool live) {
    ActionLive->setChecked(live);
    ApplyViewControls();
    UpdateCaption();
  });
  connect(ActionShowAll, &QAction::triggered, Canvas, &TPlotCanvas::ShowAll);
  connect(ActionExportPng, &QAction::triggered, this, [this] { Export(QStringLiteral("PNG")); });
  connect(ActionExportSvg, &QAction::triggered, this, [this] { Export(QStringLiteral("SVG")); });
  connect(ActionExportCsv, &QAction::triggered, this, [this] { Export(QStringLiteral("CSV")); });

  QMenu *file = menuBar()->addMenu(tr("&File"));
  file->addActions({ActionExportPng, ActionExportSvg, ActionExportCsv});
  file->addSeparator();
  file->addAction(tr("&Close"), this, &QWidget::close);
  QMenu *view = menuBar()->addMenu(tr("&View"));
  view->addActions({ActionLive, ActionShowAll});

  QToolBar *bar = addToolBar(tr("Plot"));
  bar->setObjectName(QStringLiteral("ToolBarPlot"));
  bar->addAction(ActionLive);
  bar->addAction(ActionShowAll);
  bar->addSeparator();
  bar->addWidget(new QLabel(tr("Time window [s]:"), bar));
  SpinWindow = new QDoubleSpinBox(bar);
  SpinWindow->setObjectName(QStringLiteral("SpinWindow"));
  SpinWindow->setRange(PlotTimeWindowMin, PlotTimeWindowMax);
  SpinWindow->setDecimals(1);
  SpinWindow->setValue(PlotSession.View.TimeWindow);
  bar->addWidget(SpinWindow);
  bar->addSeparator();
  CheckAutoY = new QCheckBox(tr("Automatic y range"), bar);
  CheckAutoY->setObjectName(QStringLiteral("CheckAutoY"));
  bar->addWidget(CheckAutoY);
  SpinYMin = new QDoubleSpinBox(bar);
  SpinYMax = new QDoubleSpinBox(bar);
  for (QDoubleSpinBox *spin : {SpinYMin, SpinYMax}) {
    spin->setRange(-1e12, 1e12);
    spin->setDecimals(3);
    spin->setMinimumWidth(90);
    // Sized for the bounds a user types, not for the widest the range allows (which would take
    // the tool bar's room); longer numbers still fit by scrolling.
    spin->setMaximumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("-0000000.000")) + 32);
  }
  bar->addWidget(new QLabel(tr("from"), bar));
  bar->addWidget(SpinYMin);
  bar->addWidget(new QLabel(tr("to"), bar));
  bar->addWidget(SpinYMax);
  bar->addSeparator();
  bar->addAction(ActionExportPng);
  bar->addAction(ActionExportCsv);
  // The controls are filled before take is connected, so their first values are not written back.
  ApplyViewControls();
  // One handler for all four controls. Filling stops it while ApplyViewControls sets them one by
  // one; otherwise the first setValue would write back the other controls' old values.
  const auto take = [this] {
    if (Filling) return;
    PlotSession.View.TimeWindow = SpinWindow->value();
    PlotSession.View.AutoY = CheckAutoY->isChecked();
    // A pair with max <= min is ignored, and the session keeps its old bounds while the user
    // types.
    if (SpinYMax->value() > SpinYMin->value()) {
      PlotSession.View.YMin = SpinYMin->value();
      PlotSession.View.YMax = SpinYMax->value();
    }
    SpinYMin->setEnabled(!PlotSession.View.AutoY);
    SpinYMax->setEnabled(!PlotSession.View.AutoY);
    Canvas->update();
    CheckEdited();
  };
  connect(SpinWindow, &QDoubleSpinBox::valueChanged, this, take);
  connect(CheckAutoY, &QCheckBox::toggled, this, take);
  connect(SpinYMin, &QDoubleSpinBox::valueChanged, this, take);
  connect(SpinYMax, &QDoubleSpinBox::valueChanged, this, take);

  Legend = new QTreeWidget(this);
  Legend->setObjectName(QStringLiteral("PlotLegend"));
  Legend->setRootIsDecorated(false);
  Legend->setHeaderLabels({tr("Series"), tr("Value"), tr("Own scale"), tr("Poll [ms]")});
  Legend->setContextMenuPolicy(Qt::ActionsContextMenu);
  Legend->addActions({ActionColour, ActionRemove});
  Legend->header()->setStretchLastSection(false);
  Legend->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c : {LegendColumnScale, LegendColumnPoll})
    Legend->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  // The values change with every redraw: a column fitted to its contents would lay out every row's
  // text again for each value set. Six significant digits never need more than the widest of them.
  Legend->header()->setSectionResizeMode(LegendColumnValue, QHeaderView::Interactive);
  // Fits the widest six-digit 'g' text or the header text, whichever is wider, plus the focus
  // margins.
  Legend->header()->resizeSection(
      LegendColumnValue,
      std::max(
          Legend->fontMetrics().horizontalAdvance(QStringLiteral("-8.88888e-888")),
          Legend->header()->fontMetrics().horizontalAdvance(Legend->headerItem()->text(LegendColumnValue))) +
          3 * Legend->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Legend) + 8);
  connect(Legend, &QTreeWidget::itemChanged, this, &TFormPlot::LegendChanged);
  connect(ActionRemove, &QAction::triggered, this, [this] {
    // Rows match session indices because FillLegend adds one item per series, in order.
    const int row = Legend->currentIndex().row();
    if (row < 0) return;
    PlotSession.RemoveSeries(row);
    FillLegend();
    CheckEdited();
  });
  connect(ActionColour, &QAction::triggered, this, [this] {
    const int row = Legend->currentIndex().row();
    if (row < 0 || row >= PlotSession.Count()) return;
    DPlotTrace &t = PlotSession.Series(row);
    const QColor c = QColorDialog::getColor(ColourOf(t), this, tr("Colour of the series"));
    if (!c.isValid()) return;
    // Stored without the alpha byte, as ColourOf reads it.
    t.Config.Color = static_cast<uint32_t>(c.rgb()) & 0xFFFFFFu;
    FillLegend();
    CheckEdited();
  });
  auto *dock = new QDockWidget(tr("Series"), this);
  dock->setObjectName(QStringLiteral("DockSeries"));
  dock->setWidget(Legend);
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  addDockWidget(Qt::RightDockWidgetArea, dock);
  resizeDocks({dock}, {420}, Qt::Horizontal);

  LblCursor = new QLabel(this);
  LblCursor->setObjectName(QStringLiteral("LblCursor"));
  statusBar()->addWidget(LblCursor, 1);
  statusBar()->addPermanentWidget(
      new QLabel(tr("Wheel: zoom time, Shift+wheel: zoom y, drag: pan, double click: live"), this));
}

void TFormPlot::ApplyViewControls() {
  // Filling makes the take handler ignore the changes made here.
  Filling = true;
  SpinWindow->setValue(PlotSession.View.TimeWindow);
  CheckAutoY->setChecked(PlotSession.View.AutoY);
  SpinYMin->setValue(PlotSession.View.YMin);
  SpinYMax->setValue(PlotSession.View.YMax);
  SpinYMin->setEnabled(!PlotSession.View.AutoY);
  SpinYMax->setEnabled(!PlotSession.View.AutoY);
  Filling = false;
}

void TFormPlot::UpdateCaption() {
  setWindowTitle(Canvas->Live() ? tr("Vexo - Plot") : tr("Vexo - Plot (paused)"));
}

bool TFormPlot::AddVariable(int objIndex, int varIndex) {
  // The colour follows the count: a fourth series gets the fourth palette entry. A negative index
  // means the session refused the variable.
  const int i = PlotSession.AddVariable(objIndex, varIndex, ColourFor(PlotSession.Count()));
  if (i < 0) {
    Monitor.StatusPrint(
        "%s", tr("ERROR: This variable cannot be plotted (a text, or a TX object's).").toStdString().c_str());
    return false;
  }
  FillLegend();
  CheckEdited();
  return true;
}

void TFormPlot::ApplyConfig(const DCanPlotConfig &config) {
  PlotSession.ApplyConfig(config);
  ApplyViewControls();
  FillLegend();
  // Geometry is applied only when a positive size was stored; the position is the frame's corner,
  // as StoreGeometry writes it.
  if (config.Width > 0 && config.Height > 0) {
    resize(config.Width, config.Height);
    move(config.Left, config.Top);
  }
  Seen = PlotSession.Config();
}

void TFormPlot::StoreGeometry(DCanPlotConfig &config) const {
  // A window never created and never moved leaves the config's geometry unchanged.
  if (!testAttribute(Qt::WA_WState_Created) && !testAttribute(Qt::WA_Moved)) return;
  config.Left = pos().x(); // the frame's corner, as move() takes it
  config.Top = pos().y();
  config.Width = width();
  config.Height = height();
}

void TFormPlot::CheckEdited() {
  DCanPlotConfig now = PlotSession.Config();
  // The whole configuration is compared with Seen, so Edited is emitted once per actual change
  // however often this runs.
  if (now == Seen) return;
  Seen = std::move(now);
  emit Edited();
}

void TFormPlot::closeEvent(QCloseEvent *event) {
  // The file would lose this plot: that is a change to it. (Windows closed with the monitor's
  // data, on a load or at the end, are deleted without this event.)
  if (PlotSession.Count() > 0) emit Edited();
  QMainWindow::closeEvent(event);
}

void TFormPlot::FillLegend() {
  // Creating items and setting their check states raises itemChanged; Filling keeps LegendChanged
  // out of it.
  Filling = true;
  Legend->clear();
  for (int i = 0; i < PlotSession.Count(); ++i) {
    const DPlotTrace &t = PlotSession.Series(i);
    auto *item = new QTreeWidgetItem(Legend);
    QPixmap swatch(12, 12);
    swatch.fill(ColourOf(t));
    item->setIcon(0, QIcon(swatch));
    item->setText(0, SeriesLabel(t));
    item->setCheckState(0, t.Config.Visible ? Qt::Checked : Qt::Unchecked);
    item->setCheckState(LegendColumnScale, t.Config.OwnScale ? Qt::Checked : Qt::Unchecked);
    // Only series with the SDO source get an editable poll cell; the others show where their
    // values come from.
    if (t.Config.Source == PlotSourceSdo) {
      item->setText(LegendColumnPoll, QString::number(t.Config.PollMs));
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    } else {
      item->setText(LegendColumnPoll, t.Config.Source == PlotSourceScript ? tr("script") : tr("received"));
    }
    item->setToolTip(0, t.Gone ? tr("The variable left the list: no more values") : QString());
  }
  // LegendCount lets Tick notice series the session added or removed.
  LegendCount = PlotSession.Count();
  Filling = false;
  UpdateLegendValues();
  Canvas->update();
}

void TFormPlot::UpdateLegendValues() {
  const double cursor = Canvas->CursorTime();
  for (int i = 0; i < PlotSession.Count() && i < Legend->topLevelItemCount(); ++i) {
    const DPlotSeries &s = *PlotSession.Series(i).Samples;
    // With a cursor the value at the cursor's time is shown, otherwise the newest sample; NaN
    // shows as "-".
    const double v = std::isfinite(cursor) ? ValueAt(s, cursor) : (s.Empty() ? NAN : s.Last().V);
    QTreeWidgetItem *item = Legend->topLevelItem(i);
    const QString text = ValueText(v);
    if (item->text(LegendColumnValue) == text) continue; // an unchanged text costs no repaint
    // setText raises itemChanged; Filling keeps it from reaching LegendChanged.
    Filling = true;
    item->setText(LegendColumnValue, text);
    Filling = false;
  }
  QString text = std::isfinite(cursor) ? tr("Cursor: %1 s").arg(QString::number(cursor, 'f', 3)) : QString();
  const uint64_t dropped = PlotSession.FramesDropped();
  if (dropped > 0)
    text += (text.isEmpty() ? QString() : QStringLiteral("  ")) + tr("%1 frames dropped").arg(dropped);
  if (LblCursor->text() != text) LblCursor->setText(text);
}

void TFormPlot::LegendChanged(QTreeWidgetItem *item, int column) {
  if (Filling) return;
  const int row = Legend->indexOfTopLevelItem(item);
  if (row < 0 || row >= PlotSession.Count()) return;
  DPlotTrace &t = PlotSession.Series(row);
  if (column == 0) t.Config.Visible = item->checkState(0) == Qt::Checked;
  if (column == LegendColumnScale) t.Config.OwnScale = item->checkState(LegendColumnScale) == Qt::Checked;
  if (column == LegendColumnPoll && t.Config.Source == PlotSourceSdo) {
    bool ok = false;
    // A text that is not a number is ignored. The cell is then rewritten with the PollMs the
    // series holds after the call.
    const int ms = item->text(LegendColumnPoll).toInt(&ok);
    if (ok) PlotSession.SetPollMs(row, ms);
    Filling = true;
    item->setText(LegendColumnPoll, QString::number(t.Config.PollMs));
    Filling = false;
  }
  Canvas->update();
  CheckEdited();
}

void TFormPlot::Tick() {
  PlotSession.Pump();
  // Script series the session adopts take their colours from ColourFor. The legend is rebuilt when
  // series were adopted or the count changed.
  if (PlotSession.AdoptScriptSeries(&TFormPlot::ColourFor) || LegendCount != PlotSession.Count())
    FillLegend();
  UpdateLegendValues();
  // Paused, the picture changes only with what the user does (zoom, pan, cursor, series list),
  // which repaints it by itself.
  if (Canvas->Live()) Canvas->update();
  // Changes made on the canvas (the y range by wheel or drag) and script series that came.
  CheckEdited();
}

bool TFormPlot::ExportPng(const QString &path, const QSize &size) {
  // An invalid size means the canvas's current size.
  const QSize s = size.isValid() ? size : Canvas->size();
  QImage image(s, QImage::Format_ARGB32_Premultiplied);
  {
    // The inner scope ends the painter before the image is saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Render fills the whole area first, so the uninitialised image needs no clearing. A device
    // other than the canvas means no cache and no LastPlot update.
    Canvas->Render(painter, QRect(QPoint(0, 0), s));
  }
  // QSaveFile replaces the target only at commit(), so a failed export leaves any existing file
  // unchanged.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
    LastError = tr("The file \"%1\" cannot be written.").arg(path);
    return false;
  }
  return true;
}

bool TFormPlot::ExportSvg(const QString &path, const QSize &size) {
  const QSize s = size.isValid() ? size : Canvas->size();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    LastError = tr("The file \"%1\" cannot be written.").arg(path);
    return false;
  }
  {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(s);
    svg.setViewBox(QRect(QPoint(0, 0), s));
    svg.setTitle(windowTitle());
    // The painter must end, which finishes the SVG, before the file is committed.
    QPainter painter(&svg);
    Canvas->Render(painter, QRect(QPoint(0, 0), s));
  }
  if (!file.commit()) {
    LastError = tr("The file \"%1\" cannot be written.").arg(path);
    return false;
  }
  return true;
}

bool TFormPlot::ExportCsv(const QString &path) {
  // Every kept sample of the shown series, merged in time order: time;series;value.
  QByteArray out = "time_s;series;unit;value\n";
  // pos holds the next unread sample of each series. Each pass takes the earliest of them; on
  // equal times the lower series index goes first, by the strict <.
  std::vector<size_t> pos(static_cast<size_t>(PlotSession.Count()), 0);
  for (;;) {
    int best = -1;
    double bestT = 0;
    for (int i = 0; i < PlotSession.Count(); ++i) {
      const DPlotTrace &t = PlotSession.Series(i);
      if (!t.Config.Visible || pos[static_cast<size_t>(i)] >= t.Samples->Size()) continue;
      const double ti = t.Samples->At(pos[static_cast<size_t>(i)]).T;
      if (best < 0 || ti < bestT) {
        best = i;
        bestT = ti;
      }
    }
    if (best < 0) break;
    const DPlotTrace &t = PlotSession.Series(best);
    const DPlotSample &s = t.Samples->At(pos[static_cast<size_t>(best)]++);
    // Inner quotes double: a"b is written as "a""b".
    const auto quoted = [](const std::string &text) {
      QByteArray q = QByteArray::fromStdString(text);
      q.replace('"', "\"\"");
      return '"' + q + '"';
    };
    // Six decimals for time; 17 significant digits so a double reads back unchanged.
    out += QByteArray::number(s.T, 'f', 6) + ';' + quoted(t.Config.Name) + ';' + quoted(t.Unit) + ';' +
           QByteArray::number(s.V, 'g', 17) + '\n';
  }
  QSaveFile file(path);
  // A short write counts as a failure, like a failed open or commit.
  if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
    LastError = tr("The file \"%1\" cannot be written.").arg(path);
    return false;
  }
  return true;
}

void TFormPlot::Export(const QString &kind) {
  QString path;
  // When set, AskExportFile chooses the path instead of the file dialog.
  if (AskExportFile) {
    path = AskExportFile(kind);
  } else {
    const QString filter = kind == QLatin1String("PNG")   ? tr("PNG images (*.png)")
                           : kind == QLatin1String("SVG") ? tr("SVG drawings (*.svg)")
                                                          : tr("CSV files (*.csv)");
    path = QFileDialog::getSaveFileName(this, tr("Export plot"), QString(), filter);
    // A name typed without a suffix gets one from the kind: "plot" becomes "plot.png".
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + kind.toLower();
  }
  if (path.isEmpty()) return;
  const bool ok = kind == QLatin1String("PNG")   ? ExportPng(path)
                  : kind == QLatin1String("SVG") ? ExportSvg(path)
                                                 : ExportCsv(path);
  // LastError holds the reason set by the export that failed.
  if (!ok) AppMessageBox(LastError, MbOk | MbIconError);
}

// ---------------------------------------------------------------------------------------------
// TPlotWindows

TPlotWindows::TPlotWindows(DCanMonitor &monitor, DAppPar &par, QWidget *owner)
    : QObject(owner), Monitor(monitor), Par(par), Owner(owner), PlotHub(std::make_shared<DPlotHub>(monitor)) {
  // Every 200 ms, WatchScripts checks for new script series while no window is open.
  connect(&ScriptWatch, &QTimer::timeout, this, &TPlotWindows::WatchScripts);
  ScriptWatch.start(200);
}

TPlotWindows::~TPlotWindows() {
  ScriptWatch.stop();
  CloseAll();
}

std::vector<TFormPlot *> TPlotWindows::Windows() const {
  std::vector<TFormPlot *> out;
  // A QPointer becomes null when its form is deleted, for instance by WA_DeleteOnClose.
  for (const QPointer<TFormPlot> &w : Open)
    if (!w.isNull()) out.push_back(w.data());
  return out;
}

TFormPlot *TPlotWindows::NewWindow(const DCanPlotConfig *config) {
  // Pointers to deleted windows are pruned before the new one is added.
  Open.erase(
      std::remove_if(Open.begin(), Open.end(), [](const QPointer<TFormPlot> &w) { return w.isNull(); }),
      Open.end());
  auto *form = new TFormPlot(Monitor, Par, PlotHub, Owner);
  if (config != nullptr) form->ApplyConfig(*config);
  Open.emplace_back(form);
  LastUsed = form;
  // LastUsed follows focus into any widget of the form; with the form as context, the connection
  // ends when the form is deleted.
  connect(qApp, &QApplication::focusChanged, form, [this, form](QWidget *, QWidget *now) {
    if (now != nullptr && now->window() == form) LastUsed = form;
  });
  // Each form's Edited marks the monitor modified and is passed on.
  connect(form, &TFormPlot::Edited, this, [this] {
    Monitor.SetModified(true);
    emit Edited();
  });
  form->show();
  // A place kept on another screen, or on a larger one, still lands where it can be seen.
  if (config != nullptr) KeepOnScreen(form);
  return form;
}

TFormPlot *TPlotWindows::PlotVariable(int objIndex, int varIndex) {
  // The target is the last focused window, else the newest open one, else a new window.
  TFormPlot *form = LastUsed.isNull() ? nullptr : LastUsed.data();
  if (form == nullptr) {
    const auto open = Windows();
    form = open.empty() ? NewWindow() : open.back();
  }
  form->AddVariable(objIndex, varIndex);
  form->raise();
  form->activateWindow();
  return form;
}

void TPlotWindows::StoreConfigs() {
  DCanPlotList plots;
  for (TFormPlot *w : Windows()) {
    // One configuration per open window, in the order of Open, each with its geometry.
    plots.push_back(w->Session().Config());
    w->StoreGeometry(plots.back());
  }
  Monitor.ObjectList().SetPlots(std::move(plots));
}

void TPlotWindows::RestoreConfigs() {
  // Restoring replaces every open window with those in the object list.
  CloseAll();
  for (const DCanPlotConfig &config : Monitor.ObjectList().Plots())
    NewWindow(&config);
}

void TPlotWindows::CloseAll() {
  // Deleting directly skips closeEvent, so these closes emit no Edited.
  for (TFormPlot *w : Windows())
    delete w;
  Open.clear();
}

void TPlotWindows::WatchScripts() {
  // With a plot window open its timer takes the values; without one, the first value of a new
  // script series opens one (once per series: a window the user closed stays closed).
  if (!Windows().empty() || Monitor.PlotValues().Count() == 0) return;
  // A changed script generation after the pump means that a new script series has delivered
  // values.
  const uint64_t before = PlotHub->ScriptGeneration();
  PlotHub->Pump();
  if (PlotHub->ScriptGeneration() != before) NewWindow();
}
