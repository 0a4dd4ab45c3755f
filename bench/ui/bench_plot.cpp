// The plot window on a saturated 1 Mbit/s bus: 16 series (4 RX objects with 4 variables each), each
// receiving 1,000 values per second from the virtual bus through the simulated CAN-USB adapter
// (4,000 of the bus's 9,000 frames per second), a 60-second time window, so 960,000 points are in
// view (the first 59 seconds put into the series before the clock starts), redrawn 20 times a
// second offscreen. Each iteration is one 50 ms step of the GUI thread: the monitor's tick, then
// the plot's (values taken, window painted). Counters: the plot redraw's median and worst GUI-thread
// CPU time and wall time (paint_cpu: the window's painting, canvas_cpu: the plot's own), the
// monitor tick's, the first redraw's (all 59 seconds reduced at once), the points in view and the
// bytes per kept sample.
// The Naive variant draws a line through every point instead of the pixel columns.
//
// BM_PlotRender draws a paused plot of everything kept into an image without a bus, to compare the
// two drawings alone; BM_PlotReduceAll times the reduction of one series alone.

#include "canmon/Form_can_monitor.h"
#include "core/App_stack.h"
#include "plot/Form_plot.h"
#include "sim/Sim_virtual_bus.h"
#include "support/Tick_timing.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_ui_plot";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

constexpr int PlotObjects = 4;
constexpr int VarsPerObject = 4;
constexpr uint32_t FirstId = 0x200;
constexpr int FramesPerMs = 9; // 4 plotted, 5 others: a saturated 1 Mbit/s bus
constexpr double WindowSeconds = 60.0;
constexpr int ValuesPerSecond = 1000;

void AddObjects(DCanMonitor &mon) {
  for (int i = 0; i < PlotObjects; ++i) {
    DCanObj obj;
    obj.Name = "Drive " + std::to_string(i);
    obj.CobId = FirstId + static_cast<uint32_t>(i);
    const int index = mon.AddObject(obj);
    for (int v = 0; v < VarsPerObject; ++v) {
      DCanVar var;
      var.Name = obj.Name + "." + std::to_string(v);
      var.Type = CanTypeUint16;
      var.MapLsb = 2 * v;
      var.MapMsb = 2 * v + 1;
      mon.AddVariable(index, var);
    }
  }
}

// 59 seconds of a noisy sine per series before now, as if the window had been open that long.
void Prefill(DPlotSession &session, double seconds) {
  const double now = session.Hub().Now();
  const int n = static_cast<int>(seconds * ValuesPerSecond);
  for (int i = 0; i < session.Count(); ++i) {
    DPlotSeries &s = *session.Series(i).Samples;
    for (int k = 0; k < n; ++k) {
      const double t = now - seconds + static_cast<double>(k) / ValuesPerSecond;
      s.Append(t, 30000 + 20000 * std::sin(t * (0.5 + i * 0.1)) + (k * 7919 % 1000));
    }
  }
}

void RunLive(benchmark::State &state, bool naive) {
  App();
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_bench_plot_unused.ini").string(), false);
  par.UsbDriver = "sim";
  par.CanUsb[0].Baudrate = 8; // 1 Mbit/s
  DAppStack stack(par);
  if (stack.LoadBenchText("[Bench]\nAdapters=1\n") != 0) {
    state.SkipWithError(stack.BenchError().c_str());
    return;
  }
  stack.CreateUsbManager();
  DCanMonitor &mon = stack.CreateMonitor();
  if (mon.OpenInterfaces(false, false) != 0) {
    state.SkipWithError("no simulated adapter");
    return;
  }
  TFormCanMonitor form(mon, par);
  form.Timer1.stop(); // the benchmark runs the ticks
  AddObjects(mon);
  TFormPlot *plot = form.Plots->NewWindow();
  for (int o = 0; o < PlotObjects; ++o)
    for (int v = 0; v < VarsPerObject; ++v)
      plot->AddVariable(o, v);
  plot->SpinWindow->setValue(WindowSeconds);
  plot->Canvas->NaiveDraw = naive;
  plot->resize(1400, 700);
  plot->show();
  QApplication::processEvents();
  Prefill(plot->Session(), WindowSeconds - 1.0);

  DxBusPort sender(stack.Bench()->Bus(), BusKbitToBaudCode(1000), nullptr);
  sender.Attach();
  std::atomic<bool> stop{false};
  std::atomic<int64_t> sent{0};
  std::thread feeder([&] {
    auto next = Clock::now();
    uint32_t n = 0;
    while (!stop.load()) {
      for (int k = 0; k < FramesPerMs; ++k) {
        ICanRxObj_t f{};
        f.Marker = CanMarkerDefault;
        f.Id = k < PlotObjects ? FirstId + static_cast<uint32_t>(k) : 0x500 + static_cast<uint32_t>(k);
        f.Dlc = 8;
        const auto v = static_cast<uint16_t>(30000 + 20000 * std::sin(n / 1000.0));
        for (int b = 0; b < 8; b += 2) {
          f.Data[b] = static_cast<uint8_t>(v);
          f.Data[b + 1] = static_cast<uint8_t>(v >> 8);
        }
        if (sender.Send(f) == 0) sent.fetch_add(1);
      }
      ++n;
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  });

  // The window's first redraw reduces the 59 seconds put in at once (a window opened on a long
  // history); the frames measured are those of a window that runs.
  const double first0 = ThreadCpuMs();
  plot->Tick();
  QApplication::processEvents();
  state.counters["first_redraw_cpu_ms"] = ThreadCpuMs() - first0;
  std::vector<double> redraw, redrawCpu, paintCpu, canvasCpu, tick, tickCpu;
  auto due = Clock::now() + std::chrono::milliseconds(50);
  for (auto _ : state) {
    std::this_thread::sleep_until(due);
    due += std::chrono::milliseconds(50);
    const auto t0 = Clock::now();
    const double c0 = ThreadCpuMs();
    mon.Timer1Timer();
    const auto t1 = Clock::now();
    const double c1 = ThreadCpuMs();
    plot->Tick();
    const double cTick = ThreadCpuMs();
    plot->Canvas->repaint();
    canvasCpu.push_back(ThreadCpuMs() - cTick);
    QApplication::processEvents(); // the rest of the window paints
    const double c2 = ThreadCpuMs();
    paintCpu.push_back(c2 - cTick);
    const auto t2 = Clock::now();
    tick.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    tickCpu.push_back(c1 - c0);
    redraw.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    redrawCpu.push_back(c2 - c1);
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  stop.store(true);
  feeder.join();

  size_t points = 0;
  const double now = plot->Session().Hub().Now();
  for (int i = 0; i < plot->Session().Count(); ++i) {
    const DPlotSeries &s = *plot->Session().Series(i).Samples;
    points += s.Size() - s.LowerBound(now - WindowSeconds);
  }
  Spread(state, redrawCpu, "redraw_cpu_");
  std::sort(redrawCpu.begin(), redrawCpu.end());
  if (!redrawCpu.empty()) state.counters["redraw_cpu_p95_ms"] = redrawCpu[redrawCpu.size() * 95 / 100];
  Spread(state, redraw, "redraw_");
  Spread(state, paintCpu, "paint_cpu_");
  Spread(state, canvasCpu, "canvas_cpu_");
  Spread(state, tickCpu, "tick_cpu_");
  Spread(state, tick, "tick_");
  state.counters["points_in_view"] = static_cast<double>(points);
  const DPlotSeries &first = *plot->Session().Series(0).Samples;
  state.counters["bytes_per_sample"] = static_cast<double>(first.FullBytes()) / first.Capacity();
  state.counters["sent"] = static_cast<double>(sent.load());
  state.counters["ring_drops"] = static_cast<double>(mon.RxDropped() + plot->Session().FramesDropped());
}

void BM_PlotLive_Saturated_Reduced(benchmark::State &state) {
  RunLive(state, false);
}
BENCHMARK(BM_PlotLive_Saturated_Reduced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PlotLive_Saturated_Naive(benchmark::State &state) {
  RunLive(state, true);
}
BENCHMARK(BM_PlotLive_Saturated_Naive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A paused plot showing everything kept: state.range(0) seconds of samples per series (60: the live
// window's 960,000 points; 500: every series' ring full, 8,000,000 points), drawn into an image.
void RunRender(benchmark::State &state, bool naive) {
  App();
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_bench_plot_unused.ini").string(), false);
  DCanMonitor mon(par, nullptr, nullptr);
  AddObjects(mon);
  auto hub = std::make_shared<DPlotHub>(mon);
  DPlotSession session(mon, hub);
  for (int o = 0; o < PlotObjects; ++o)
    for (int v = 0; v < VarsPerObject; ++v)
      session.AddVariable(o, v, TFormPlot::ColourFor(o * VarsPerObject + v));
  const auto seconds = static_cast<double>(state.range(0));
  session.View.TimeWindow = WindowSeconds;
  Prefill(session, seconds);
  TPlotCanvas canvas(session);
  const double now = hub->Now();
  canvas.SetRange(now - seconds, now);
  QImage image(1400, 700, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> cpu;
  for (auto _ : state) {
    const double c0 = ThreadCpuMs();
    QPainter painter(&image);
    canvas.Render(painter, image.rect(), naive);
    painter.end();
    cpu.push_back(ThreadCpuMs() - c0);
  }
  Spread(state, cpu, "cpu_");
  size_t points = 0;
  for (int i = 0; i < session.Count(); ++i)
    points += session.Series(i).Samples->Size();
  state.counters["points"] = static_cast<double>(points);
}

void BM_PlotRender_Reduced(benchmark::State &state) {
  RunRender(state, false);
}
BENCHMARK(BM_PlotRender_Reduced)->Unit(benchmark::kMillisecond)->Iterations(50)->Arg(60)->Arg(500);

void BM_PlotRender_Naive(benchmark::State &state) {
  RunRender(state, true);
}
BENCHMARK(BM_PlotRender_Naive)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(60);

// The reduction alone: every kept sample of one series (state.range(0) samples, the ring full and
// wrapped) to the 1,336 pixel columns of a 1400-pixel plot, as a paused plot showing everything
// does on each repaint for each series. The EverySample variant puts each sample into its column
// one by one (how the reduction worked before the series kept summaries), for comparison.
void FillWrapped(DPlotSeries &s, size_t kept) {
  for (size_t k = 0; k < kept + kept / 3; ++k) {
    const double t = static_cast<double>(k) / ValuesPerSecond;
    s.Append(t, 30000 + 20000 * std::sin(t * 0.7) + static_cast<double>(k * 7919 % 1000));
  }
}

void BM_PlotReduceAll(benchmark::State &state) {
  const auto kept = static_cast<size_t>(state.range(0));
  DPlotSeries s(kept);
  FillWrapped(s, kept);
  std::vector<DPlotColumn> cols;
  for (auto _ : state) {
    ReduceSeries(s, s.At(0).T, s.Last().T, 1336, cols);
    benchmark::DoNotOptimize(cols.data());
  }
  state.counters["columns"] = static_cast<double>(cols.size());
}
BENCHMARK(BM_PlotReduceAll)->Unit(benchmark::kMicrosecond)->Arg(60000)->Arg(500000);

void BM_PlotReduceAll_EverySample(benchmark::State &state) {
  const auto kept = static_cast<size_t>(state.range(0));
  DPlotSeries s(kept);
  FillWrapped(s, kept);
  std::vector<DPlotColumn> cols;
  const int width = 1336;
  for (auto _ : state) {
    cols.clear();
    const double t0 = s.At(0).T, t1 = s.Last().T, scale = width / (t1 - t0);
    DPlotSeries::Span spans[2];
    const int n = s.Spans(0, s.Size(), spans);
    for (int k = 0; k < n; ++k)
      for (const DPlotSample *p = spans[k].Data; p != spans[k].Data + spans[k].Size; ++p) {
        if (!std::isfinite(p->V)) continue;
        const int x = std::min(static_cast<int>((p->T - t0) * scale), width - 1);
        if (cols.empty() || cols.back().X != x) {
          cols.push_back({x, p->V, p->V, p->V, p->V, false, 0.0, p->T});
          continue;
        }
        DPlotColumn &c = cols.back();
        c.Last = p->V;
        c.Min = std::min(c.Min, p->V);
        c.Max = std::max(c.Max, p->V);
      }
    benchmark::DoNotOptimize(cols.data());
  }
  state.counters["columns"] = static_cast<double>(cols.size());
}
BENCHMARK(BM_PlotReduceAll_EverySample)->Unit(benchmark::kMicrosecond)->Arg(60000)->Arg(500000);

} // namespace
