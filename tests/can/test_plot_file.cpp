// The plot sections of the monitor's data file.

#include "base/Dx_status_log.h"
#include "base/File_util.h"
#include "can/Can_object_list.h"
#include "can/Can_plot_config.h"
#include "can/Proj_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// Adds the process id to the file name so that test runs at the same time in one temp directory do
// not write over each other's files.
std::string TempPath(const std::string &name) {
  return (std::filesystem::temp_directory_path() /
          ("vexo_plotfile_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

std::string ReadAll(const std::string &path) {
  // The read's result is ignored, so a failed read shows only as a mismatch where the caller
  // compares the text.
  std::string text;
  vexo::ReadFileText(path, text, nullptr);
  return text;
}

// One object with one variable, so the series with ObjIndex 0 and VarIndex 0 points at an entry
// that exists.
DCanObjList OneObject() {
  DCanObj obj;
  obj.Name = "Drive";
  DCanVar var;
  var.Name = "speed";
  obj.Variables.push_back(var);
  return {obj};
}

// Round trip through DCanObjectList: the window place, the fixed Y range and both series sources
// are checked after loading.
TEST(PlotFile, SavedPlotsComeBackWithTheFile) {
  const std::string path = TempPath("round.cm");
  DxStatusLog status;
  DCanPlotConfig plot;
  plot.TimeWindow = 60;
  plot.AutoY = false;
  plot.YMin = -5.5;
  plot.YMax = 3000;
  plot.Left = -20; // the window's place
  plot.Top = 15;
  plot.Width = 640;
  plot.Height = 480;
  DCanPlotSeriesConfig rx;
  rx.ObjIndex = 0;
  rx.VarIndex = 0;
  rx.Name = "speed";
  rx.Color = 0x1F77B4;
  rx.OwnScale = true;
  DCanPlotSeriesConfig script;
  script.Source = PlotSourceScript;
  script.Name = " eta\nx=1 "; // edge blanks kept, the line break cannot forge a key
  script.Unit = "%";
  script.Visible = false;
  script.PollMs = 500;
  plot.Series = {rx, script};
  {
    DCanObjectList list(status);
    for (const DCanObj &o : OneObject())
      list.AddObject(o), list.AddVariable(0, o.Variables[0]);
    // The default second plot checks that an empty plot is kept as an entry, with width 0 and no
    // series.
    list.SetPlots({plot, DCanPlotConfig{}});
    ASSERT_EQ(list.SaveFile(path), 0);
  }
  DCanObjectList back(status);
  ASSERT_EQ(back.LoadFile(path), 0);
  ASSERT_EQ(back.Plots().size(), 2u);
  const DCanPlotConfig &p = back.Plots()[0];
  EXPECT_EQ(p.TimeWindow, 60.0);
  EXPECT_FALSE(p.AutoY);
  EXPECT_EQ(p.YMin, -5.5);
  EXPECT_EQ(p.YMax, 3000.0);
  EXPECT_EQ(p.Left, -20);
  EXPECT_EQ(p.Top, 15);
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.Height, 480);
  EXPECT_EQ(back.Plots()[1].Width, 0); // none kept
  ASSERT_EQ(p.Series.size(), 2u);
  EXPECT_EQ(p.Series[0].Name, "speed");
  EXPECT_EQ(p.Series[0].Color, 0x1F77B4u);
  EXPECT_TRUE(p.Series[0].OwnScale);
  EXPECT_EQ(p.Series[1].Source, PlotSourceScript);
  // The line break came back as a blank, and the edge blanks stayed.
  EXPECT_EQ(p.Series[1].Name, " eta x=1 ");
  EXPECT_EQ(p.Series[1].Unit, "%");
  EXPECT_FALSE(p.Series[1].Visible);
  EXPECT_EQ(p.Series[1].PollMs, 500);
  EXPECT_TRUE(back.Plots()[1].Series.empty());
  std::filesystem::remove(path);
}

// A file without plots is written byte for byte as before, and an older file loads without any.
TEST(PlotFile, NoPlotsNoChange) {
  const std::string path = TempPath("plain.cm");
  DProjData file(path);
  DCanPlotList none;
  file.SetPlots(&none);
  const DCanObjList list = OneObject();
  ASSERT_EQ(file.SaveObjects(&list), 0);
  // With an empty plot list the file equals the plain object text, so plots add no bytes.
  EXPECT_EQ(ReadAll(path), DProjData::ObjectsToText(list));
  DCanObjList loaded;
  DCanPlotList plots;
  DProjData reader(path);
  reader.SetPlots(&plots);
  ASSERT_EQ(reader.LoadObjects(&loaded), 0);
  EXPECT_TRUE(plots.empty());
  EXPECT_EQ(loaded.size(), 1u);
  std::filesystem::remove(path);
}

TEST(PlotFile, BadValuesKeepDefaultsOrAreClamped) {
  DCanPlotList plots;
  // TimeWindow 1e9 is cut to the maximum; YMin equal to YMax turns AutoY back on; Height -3 drops
  // the size, so Width and Left become 0; Source 7 drops Series0, so Series1 is read as index 0,
  // with PollMs raised to the minimum, 0xFF123456 cut to 0x123456 and Visible=x left at its
  // default.
  PlotsFromText("[Plot0]\nTimeWindow=1e9\nAutoY=0\nYMin=5\nYMax=5\nLeft=7\nWidth=800\nHeight=-3\n"
                "[Plot0_Series0]\nSource=7\nName=bad source\n"
                "[Plot0_Series1]\nSource=1\nPollMs=1\nColor=0xFF123456\nVisible=x\n"
                "[Plot2]\nTimeWindow=5\n",
                plots);
  ASSERT_EQ(plots.size(), 1u); // numbering is dense: Plot2 without Plot1 is not read
  EXPECT_EQ(plots[0].TimeWindow, PlotTimeWindowMax);
  EXPECT_TRUE(plots[0].AutoY);  // an empty fixed range cannot be shown
  EXPECT_EQ(plots[0].Width, 0); // no size, no place
  EXPECT_EQ(plots[0].Left, 0);
  ASSERT_EQ(plots[0].Series.size(), 1u);
  EXPECT_EQ(plots[0].Series[0].PollMs, PlotPollMsMin);
  EXPECT_EQ(plots[0].Series[0].Color, 0x123456u);
  EXPECT_TRUE(plots[0].Series[0].Visible);
}

} // namespace
