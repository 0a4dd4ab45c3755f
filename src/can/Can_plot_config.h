#pragma once
// The plot windows' configuration as the monitor's data file keeps it: per plot window its time
// window, y range, place on the screen and series; per series where its values come from, its
// colour and scale. The data file writes it in sections of its own after the objects (Plot<n>,
// Plot<n>_Series<m>), and only when there are plots, so a file without plots is written as before.
//
// A series of a listed variable names it by its place in the list when the file was written
// (ObjIndex, VarIndex) and by its name, which is checked on loading: a series whose variable is
// gone or renamed is left out, never attached to another one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum CanPlotSource : int32_t {
  PlotSourceRx = 0,     // an RX variable, every received value
  PlotSourceSdo = 1,    // an SDO variable, read at PollMs
  PlotSourceScript = 2, // values a script adds under Name
};

struct DCanPlotSeriesConfig {
  bool operator==(const DCanPlotSeriesConfig &) const = default;

  int32_t Source = PlotSourceRx;
  int32_t ObjIndex = -1;
  int32_t VarIndex = -1;
  std::string Name;
  std::string Unit;   // script values; a variable's unit comes from the variable
  uint32_t Color = 0; // 0xRRGGBB
  bool Visible = true;
  bool OwnScale = false; // its own y range (automatic) in place of the plot's
  int32_t PollMs = 200;  // SDO variables
};

struct DCanPlotConfig {
  bool operator==(const DCanPlotConfig &) const = default;

  double TimeWindow = 10.0; // seconds shown while live
  bool AutoY = true;
  double YMin = 0.0;
  double YMax = 100.0;
  // The window's place: its frame's top left corner and its size (Width or Height 0: none kept).
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<DCanPlotSeriesConfig> Series;
};

using DCanPlotList = std::vector<DCanPlotConfig>;

// Time windows and poll intervals are clamped to what a plot can show and a bus can bear.
constexpr double PlotTimeWindowMin = 0.1;
constexpr double PlotTimeWindowMax = 3600.0;
constexpr int32_t PlotPollMsMin = 10;
constexpr int32_t PlotPollMsMax = 60000;
constexpr int32_t PlotWindowSizeMax = 32767;

// The data-file text of the plots ("" for none) and its reading (appending to plots; values that
// are missing or do not convert keep their defaults, out-of-range ones are clamped).
std::string PlotsToText(const DCanPlotList &plots);
void PlotsFromText(std::string_view text, DCanPlotList &plots);
