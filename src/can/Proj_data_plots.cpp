// The plot sections of the monitor's data file (Can_plot_config.h).

#include "base/Ini_file.h"
#include "can/Can_plot_config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using vexo::DxIniFile;

// Plots are numbered from 0 in list order and PlotsFromText stops at the first missing number, so
// the numbering has to stay dense.
std::string SectionName(size_t plot) {
  return "Plot" + std::to_string(plot);
}

// Series sections are named after their plot, e.g. plot 2, series 0 gives "Plot2_Series0".
std::string SeriesSection(size_t plot, size_t series) {
  return SectionName(plot) + "_Series" + std::to_string(series);
}

// Names come from the list or from scripts: a line break would end the line and forge keys, and
// the ini reader trims edge blanks, which the quotes keep.
std::string TextValue(const std::string &text) {
  // Line breaks and NULs become blanks first, so the quote test below judges the text that is
  // actually written.
  std::string out;
  for (char c : text)
    out += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
  // Quotes are added when the text starts or ends with a blank or tab, or starts with a double
  // quote; ReadText strips one enclosing pair, so a name " a " is stored quoted and read back with
  // its blanks.
  const bool quote = !out.empty() && (out.front() == ' ' || out.back() == ' ' || out.front() == '"' ||
                                      out.front() == '\t' || out.back() == '\t');
  return quote ? "\"" + out + "\"" : out;
}

// A missing key gives an empty text, not the series' default.
std::string ReadText(const DxIniFile &ini, const std::string &sec, const char *key) {
  std::string v;
  if (!ini.GetString(sec, key, v)) return std::string();
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// Applied to floats read back, so a NaN or infinite value in the file falls back to the default.
double Finite(double v, double def) {
  return std::isfinite(v) ? v : def;
}

} // namespace

// Writes one section per plot followed by that plot's series sections, each ended by an empty
// line, with the keys PlotsFromText reads.
std::string PlotsToText(const DCanPlotList &plots) {
  std::string out;
  const auto line = [&out](const char *key, const std::string &value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
  };
  for (size_t p = 0; p < plots.size(); ++p) {
    const DCanPlotConfig &plot = plots[p];
    out += "[" + SectionName(p) + "]\n";
    line("TimeWindow", vexo::FormatIniFloat(plot.TimeWindow));
    line("AutoY", plot.AutoY ? "1" : "0");
    line("YMin", vexo::FormatIniFloat(plot.YMin));
    line("YMax", vexo::FormatIniFloat(plot.YMax));
    // Position and size are written together and only for a real size; with width or height 0 none
    // of the four keys appears.
    if (plot.Width > 0 && plot.Height > 0) {
      line("Left", std::to_string(plot.Left));
      line("Top", std::to_string(plot.Top));
      line("Width", std::to_string(plot.Width));
      line("Height", std::to_string(plot.Height));
    }
    out += '\n';
    for (size_t s = 0; s < plot.Series.size(); ++s) {
      const DCanPlotSeriesConfig &series = plot.Series[s];
      out += "[" + SeriesSection(p, s) + "]\n";
      line("Source", std::to_string(series.Source));
      line("ObjIndex", std::to_string(series.ObjIndex));
      line("VarIndex", std::to_string(series.VarIndex));
      line("Name", TextValue(series.Name));
      line("Unit", TextValue(series.Unit));
      char color[16];
      // Only the low 24 bits are kept, as six hex digits: 0xFF123456 is written as 0x123456.
      std::snprintf(color, sizeof color, "0x%06X", series.Color & 0xFFFFFFu);
      line("Color", color);
      line("Visible", series.Visible ? "1" : "0");
      line("OwnScale", series.OwnScale ? "1" : "0");
      line("PollMs", std::to_string(series.PollMs));
      out += '\n';
    }
  }
  return out;
}

// Appends to plots without clearing them, and each plot and series starts from its type's
// defaults, which a missing key keeps.
void PlotsFromText(std::string_view text, DCanPlotList &plots) {
  DxIniFile ini;
  ini.LoadText(text);
  for (size_t p = 0;; ++p) {
    const std::string sec = SectionName(p);
    if (!ini.HasSection(sec)) break; // numbered densely, as the objects are
    DCanPlotConfig plot;
    plot.TimeWindow = std::clamp(Finite(ini.ReadFloat(sec, "TimeWindow", plot.TimeWindow), plot.TimeWindow),
                                 PlotTimeWindowMin, PlotTimeWindowMax);
    plot.AutoY = ini.ReadBool(sec, "AutoY", plot.AutoY);
    plot.YMin = Finite(ini.ReadFloat(sec, "YMin", plot.YMin), plot.YMin);
    plot.YMax = Finite(ini.ReadFloat(sec, "YMax", plot.YMax), plot.YMax);
    // A manual range needs YMax strictly above YMin; e.g. YMin 5 and YMax 5 switch to automatic
    // scaling.
    if (!(plot.YMax > plot.YMin)) plot.AutoY = true;
    // A place only with a size; the window keeps it inside the screen when it opens.
    plot.Width = std::clamp(ini.ReadInteger(sec, "Width", 0), 0, PlotWindowSizeMax);
    plot.Height = std::clamp(ini.ReadInteger(sec, "Height", 0), 0, PlotWindowSizeMax);
    if (plot.Width > 0 && plot.Height > 0) {
      plot.Left = std::clamp(ini.ReadInteger(sec, "Left", 0), -PlotWindowSizeMax, PlotWindowSizeMax);
      plot.Top = std::clamp(ini.ReadInteger(sec, "Top", 0), -PlotWindowSizeMax, PlotWindowSizeMax);
    } else {
      // A zero width or height after clamping clears both, and Left and Top keep their defaults.
      plot.Width = plot.Height = 0;
    }
    for (size_t s = 0;; ++s) {
      const std::string ssec = SeriesSection(p, s);
      if (!ini.HasSection(ssec)) break;
      DCanPlotSeriesConfig series;
      series.Source = ini.ReadInteger(ssec, "Source", series.Source);
      // A series with an unknown Source is left out, but reading goes on with the next series
      // section, so later series move up one place.
      if (series.Source < PlotSourceRx || series.Source > PlotSourceScript) continue;
      series.ObjIndex = ini.ReadInteger(ssec, "ObjIndex", series.ObjIndex);
      series.VarIndex = ini.ReadInteger(ssec, "VarIndex", series.VarIndex);
      series.Name = ReadText(ini, ssec, "Name");
      series.Unit = ReadText(ini, ssec, "Unit");
      // A missing colour reads as 0, and any value is cut to 24 bits as the writer does.
      series.Color = static_cast<uint32_t>(ini.ReadInteger(ssec, "Color", 0)) & 0xFFFFFFu;
      series.Visible = ini.ReadBool(ssec, "Visible", series.Visible);
      series.OwnScale = ini.ReadBool(ssec, "OwnScale", series.OwnScale);
      series.PollMs =
          std::clamp(ini.ReadInteger(ssec, "PollMs", series.PollMs), PlotPollMsMin, PlotPollMsMax);
      plot.Series.push_back(std::move(series));
    }
    plots.push_back(std::move(plot));
  }
}
