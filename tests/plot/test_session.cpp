// The plots' live side on a monitor engine with a bus endpoint as its interface: frames go in
// through the receive path as from an interface, SDO reads go to a simulated node.

#include "base/App_par.h"
#include "can/Can_monitor.h"
#include "can/support/Bus_can_interface.h"
#include "plot/Plot_session.h"
#include "sim/Sim_canopen_node.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

// The same value goes to the monitor's test interface and to the simulated node.
constexpr int Baud = 4;

// Dlc is the number of bytes given; the rest of Data stays zero from the value-initialisation of
// f.
ICanRxObj_t Frame(uint32_t id, std::initializer_list<uint8_t> data) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = id;
  f.Dlc = static_cast<uint8_t>(data.size());
  int i = 0;
  for (uint8_t b : data)
    f.Data[i++] = b;
  return f;
}

// Sets only the name, the type and the mapped byte range lsb..msb; every other field keeps its
// DCanVar default.
DCanVar Var(const char *name, int type, int lsb, int msb) {
  DCanVar v;
  v.Name = name;
  v.Type = type;
  v.MapLsb = lsb;
  v.MapMsb = msb;
  return v;
}

// Colour callback for AdoptScriptSeries: the index is ignored, so every adopted series gets the
// same grey.
uint32_t Grey(int) {
  return 0x808080;
}

struct PlotFixture : ::testing::Test {
  DxVirtualBus Bus;
  // The settings file name holds the process id, so test processes running at the same time use
  // different files.
  DAppPar Par{(std::filesystem::temp_directory_path() / ("vexo_plot_" + std::to_string(::getpid()) + ".ini"))
                  .string(),
              false};
  std::unique_ptr<DCanMonitor> Mon;
  std::shared_ptr<DPlotHub> Hub;

  void SetUp() override {
    Mon = std::make_unique<DCanMonitor>(Par, nullptr, std::make_unique<TestBusCanInterface>(Bus, Baud));
    // The monitor must have started before the hub is built on it.
    ASSERT_EQ(Mon->Start(), 0);
    Hub = std::make_shared<DPlotHub>(*Mon);
  }

  // Hands a local copy of the frame to the monitor's receive handler, the path a frame from an
  // interface takes.
  void Receive(ICanRxObj_t frame) { Mon->ReceiveHandler(&frame); }

  // An RX object 0x181: speed (u16, bytes 0-1, 0.5 per bit) and temperature (i8, byte 2).
  int AddDrive() {
    DCanObj obj;
    obj.Name = "Drive";
    obj.CobId = 0x181;
    const int o = Mon->AddObject(obj);
    DCanVar speed = Var("speed", CanTypeUint16, 0, 1);
    speed.LinA = 0.5;
    speed.UnitStr = "rpm";
    Mon->AddVariable(o, speed);
    Mon->AddVariable(o, Var("temp", CanTypeInt8, 2, 2));
    return o;
  }
};

// 300 frames arrive before a single Pump and each becomes a sample; the frame with id 0x182
// belongs to no plotted object.
TEST_F(PlotFixture, EveryReceivedValueWithItsFrameTime) {
  const int o = AddDrive();
  DPlotSession s(*Mon, Hub);
  ASSERT_EQ(s.AddVariable(o, 0, 0xFF0000), 0);
  ASSERT_EQ(s.AddVariable(o, 1, 0x00FF00), 1);
  // Adding a variable that is already plotted returns its existing series index instead of a
  // second series.
  EXPECT_EQ(s.AddVariable(o, 0, 0), 0); // plotted once

  // Many frames between two pumps: each one is a sample, not one per pump.
  for (int i = 0; i < 300; ++i) {
    const auto v = static_cast<uint16_t>(i * 10);
    Receive(Frame(0x181,
                  {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(-i)}));
  }
  Receive(Frame(0x182, {1, 2, 3})); // not plotted
  s.Pump();
  const DPlotSeries &speed = *s.Series(0).Samples;
  const DPlotSeries &temp = *s.Series(1).Samples;
  ASSERT_EQ(speed.Size(), 300u);
  ASSERT_EQ(temp.Size(), 300u);
  // The raw value 2990 at 0.5 per bit gives 1495.
  EXPECT_EQ(speed.At(299).V, 299 * 10 * 0.5);
  EXPECT_EQ(temp.At(1).V, -1.0);
  EXPECT_LE(speed.At(0).T, speed.At(299).T);
  EXPECT_GE(speed.At(0).T, 0.0);
  EXPECT_LE(speed.At(299).T, Hub->Now());
  EXPECT_EQ(s.Series(0).Unit, "rpm");
}

// All covers 0x100..0x1FF; once it is moved ahead of Drive it takes the 0x181 frames, so the
// series gets no second sample.
TEST_F(PlotFixture, FrameBelongsToTheFirstAcceptingObject) {
  DCanObj all;
  all.Name = "All";
  all.CobId = 0x100;
  all.CobIdMax = 0x1FF;
  all.Range = true;
  const int drive = AddDrive();
  DPlotSession s(*Mon, Hub);
  ASSERT_EQ(s.AddVariable(drive, 0, 0), 0);
  Receive(Frame(0x181, {2, 0, 0}));
  s.Pump();
  EXPECT_EQ(s.Series(0).Samples->Size(), 1u);
  // An object added before it that accepts the same frames takes them, as in the monitor.
  Mon->AddObject(all);
  Mon->MoveObject(1, true);
  // This Pump runs after the move so the session can pick up the new object order before the next
  // frame.
  s.Pump();
  Receive(Frame(0x181, {4, 0, 0}));
  s.Pump();
  EXPECT_EQ(s.Series(0).Samples->Size(), 1u);
  EXPECT_EQ(s.Series(0).Config.ObjIndex, 1); // followed its object
}

// The series keeps pointing at temp after the move, with VarIndex updated; after the variable is
// deleted it is marked Gone, keeps its samples and is left out of the saved configuration.
TEST_F(PlotFixture, SeriesFollowsItsVariableAndStopsWhenItGoes) {
  const int o = AddDrive();
  DPlotSession s(*Mon, Hub);
  ASSERT_EQ(s.AddVariable(o, 1, 0), 0);
  Mon->MoveVariable(o, 1, true); // temp is now first
  Receive(Frame(0x181, {0, 0, 7}));
  s.Pump();
  ASSERT_EQ(s.Series(0).Samples->Size(), 1u);
  EXPECT_EQ(s.Series(0).Samples->At(0).V, 7.0);
  EXPECT_EQ(s.Series(0).Config.VarIndex, 0);
  Mon->DeleteVariable(o, 0);
  Receive(Frame(0x181, {0, 0, 8}));
  s.Pump();
  EXPECT_TRUE(s.Series(0).Gone);
  EXPECT_EQ(s.Series(0).Samples->Size(), 1u);
  EXPECT_TRUE(s.Config().Series.empty()); // a gone variable is not saved
}

// Refused: a string variable, a variable of a TX object, variable index 9 and object index -1;
// each returns -1 and no series is added.
TEST_F(PlotFixture, RefusesWhatCannotBePlotted) {
  const int o = AddDrive();
  Mon->AddVariable(o, Var("label", CanTypeString, 0, 3));
  DCanObj tx;
  tx.Dir = DirTx;
  const int t = Mon->AddObject(tx);
  Mon->AddVariable(t, Var("cmd", CanTypeUint8, 0, 0));
  DPlotSession s(*Mon, Hub);
  EXPECT_EQ(s.AddVariable(o, 2, 0), -1);
  EXPECT_EQ(s.AddVariable(t, 0, 0), -1);
  EXPECT_EQ(s.AddVariable(o, 9, 0), -1);
  EXPECT_EQ(s.AddVariable(-1, 0, 0), -1);
  EXPECT_EQ(s.Count(), 0);
}

// Node 7 holds 21.5 as a float at 0x2001 sub 0, and the offset LinB of 1 turns it into 22.5; the
// copy at sub-index 5, which the node doesn't hold, must count poll errors and get no samples.
TEST_F(PlotFixture, PollsSdoVariablesThroughTheInterface) {
  DxSimCanNode node(Bus, 7, Baud);
  std::vector<uint8_t> f32(4);
  const float temp = 21.5f;
  std::memcpy(f32.data(), &temp, 4);
  node.AddEntry({0x2001, 0, DxOdType::F32, DxOdAccess::Rw, f32});
  node.Start();
  DCanObj obj;
  obj.CobType = CobTypeSdo;
  obj.NodeId = 7;
  const int o = Mon->AddObject(obj);
  DCanVar v = Var("temperature", CanTypeFloat, 0, 3);
  v.Index = 0x2001;
  v.LinB = 1.0; // scaled as a received value would be
  DCanVar missing = v;
  missing.Name = "missing";
  missing.SubIndex = 5;
  Mon->AddVariable(o, v);
  Mon->AddVariable(o, missing);

  DPlotSession s(*Mon, Hub);
  ASSERT_EQ(s.AddVariable(o, 0, 0, 10), 0);
  ASSERT_EQ(s.AddVariable(o, 1, 0, 10), 1);
  EXPECT_EQ(s.Series(0).Config.Source, PlotSourceSdo);
  // Pumps every 5 ms until the first series has three samples and the second has an error, or ten
  // seconds pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((s.Series(0).Samples->Size() < 3 || s.Series(1).PollErrors == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    s.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(s.Series(0).Samples->Size(), 3u);
  EXPECT_EQ(s.Series(0).Samples->At(0).V, 22.5);
  EXPECT_GE(s.Series(1).PollErrors, 1u);
  EXPECT_EQ(s.Series(1).Samples->Size(), 0u);
}

// A value pushed to the monitor's plot values reaches both sessions on the shared hub, and both
// hold the same sample store.
TEST_F(PlotFixture, ScriptValuesReachEveryPlot) {
  DPlotSession a(*Mon, Hub), b(*Mon, Hub);
  // The time stamp comes from the receive path, so it is on the same clock as received frames.
  Mon->PlotValues().Push("efficiency", "%", Mon->ReceivePath().Stamp({}, 0).HostTimeNs, 93.5);
  a.Pump();
  EXPECT_TRUE(a.AdoptScriptSeries(&Grey));
  EXPECT_TRUE(b.AdoptScriptSeries(&Grey));
  ASSERT_EQ(a.Count(), 1);
  ASSERT_EQ(b.Count(), 1);
  EXPECT_EQ(a.Series(0).Samples, b.Series(0).Samples); // kept once
  EXPECT_EQ(a.Series(0).Samples->At(0).V, 93.5);
  EXPECT_EQ(a.Series(0).Unit, "%");
  // After RemoveSeries, later values of that name aren't adopted again by this session.
  a.RemoveSeries(0);
  Mon->PlotValues().Push("efficiency", "%", 0, 94);
  a.Pump();
  EXPECT_FALSE(a.AdoptScriptSeries(&Grey)); // removed stays removed
  EXPECT_EQ(a.Count(), 0);
}

// The saved configuration holds three series; on applying it, the renamed variable is dropped and
// the script series waits until its values arrive, then is adopted after temp.
TEST_F(PlotFixture, ConfigurationComesBackOnlyForTheSameVariables) {
  const int o = AddDrive();
  DPlotSession s(*Mon, Hub);
  s.AddVariable(o, 0, 0x112233);
  s.AddVariable(o, 1, 0x445566);
  s.Series(1).Config.OwnScale = true;
  s.Series(1).Config.Visible = false;
  s.View.TimeWindow = 30;
  Mon->PlotValues().Push("eta", "", 0, 1);
  s.Pump();
  s.AdoptScriptSeries(&Grey);
  const DCanPlotConfig saved = s.Config();
  ASSERT_EQ(saved.Series.size(), 3u);

  Mon->RenameVariable(o, 0, "renamed");
  DPlotSession back(*Mon, Hub);
  back.ApplyConfig(saved);
  ASSERT_EQ(back.Count(), 1); // speed was renamed: left out; the script series waits for values
  EXPECT_EQ(back.Series(0).Config.Name, "temp");
  EXPECT_EQ(back.Series(0).Config.Color, 0x445566u);
  EXPECT_TRUE(back.Series(0).Config.OwnScale);
  EXPECT_FALSE(back.Series(0).Config.Visible);
  EXPECT_EQ(back.View.TimeWindow, 30.0);
  EXPECT_EQ(back.Config().Series.size(), 2u); // the waiting script series is still saved
  back.Pump();
  EXPECT_TRUE(back.AdoptScriptSeries(&Grey));
  EXPECT_EQ(back.Series(1).Config.Name, "eta");
}

} // namespace
