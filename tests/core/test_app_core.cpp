// The application core on the simulated bench, with a QCoreApplication and no widget library
// linked: what an unattended run has.
#include "base/Dx_status_log.h"
#include "can/Can_monitor.h"
#include "can/Can_rx_listener.h"
#include "comm/Dmo_com_asi.h"
#include "core/App_core.h"
#include "core/App_messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs the event loop until done() holds or a generous real-time bound passes (the bench's cyclic
// frames come every 100 ms).
bool SpinUntil(const std::function<bool()> &done, int boundMs = 10000) {
  QDeadlineTimer deadline(boundMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class AppCore : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_core";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) App = new QCoreApplication(argc, argv);
  }
  std::string Ini() const { return Dir.filePath("vexo.ini").toStdString(); }
  QTemporaryDir Dir;
  static QCoreApplication *App;
};
QCoreApplication *AppCore::App = nullptr;

TEST_F(AppCore, TheEngineTicksAndReportsWithoutAnyWindow) {
  DAppCore core(Ini());
  core.Settings().SetSimulationOverride(VEXO_SOURCE_DIR "/examples/bench.ini");
  std::vector<std::string> lines;
  const int listener = core.Status().AddListener([&lines](const DxStatusChange &c) {
    if (c.HasLine) lines.push_back(c.Line);
  });
  ASSERT_TRUE(core.Build()) << core.StartError().toStdString();
  DCanMonitor &monitor = *core.Monitor();
  EXPECT_TRUE(monitor.IsOpened());
  EXPECT_TRUE(core.ComAsi() && core.ComAsi()->IsOpen()); // the bench's serial device
  ASSERT_EQ(monitor.LoadFile(VEXO_SOURCE_DIR "/examples/monitor_bench.cm"), 0);
  ASSERT_GT(monitor.ObjectCount(), 0);
  // The status frame 0x181 reaches its object through the receive path and the core's own tick.
  EXPECT_TRUE(SpinUntil([&monitor] { return monitor.Objects()[0].RxCount > 2; }));
  core.Status().RemoveListener(listener);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "OK: CAN-USB interface was initialized."), lines.end());
}

// Frames of one second as a script's buffer gets them: per identifier, the interfaces they came
// through and the host times.
struct HeardFrames {
  std::map<uint32_t, std::vector<DCanRxFrame>> ById;
  std::set<std::pair<uint32_t, uint8_t>> Paths;
};
HeardFrames ListenFor(DAppCore &core, int ms) {
  DCanRxQueue queue(100000, DxRingOverflow::DropNewest);
  core.Monitor()->AddRxListener(&queue);
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  core.Monitor()->RemoveRxListener(&queue);
  HeardFrames heard;
  DCanRxFrame f;
  while (queue.Take(f)) {
    const uint32_t id = f.Rec.Id; // a copy: the record is packed
    heard.ById[id].push_back(f);
    heard.Paths.insert({id, f.Source});
  }
  return heard;
}

// The default bench gives a first script each cyclic frame once, at its period: the drive's status
// frame, speed ramp frames and the nodes' heartbeats through CAN-USB, the sensor on the parallel
// port's own segment through that interface. The bench with both interfaces on one bus delivers it
// twice, told apart by interface, on one clock.
TEST_F(AppCore, TheDefaultBenchDeliversEachFrameOnceAndTheSharedBusOncePerInterface) {
  {
    DAppCore core(Ini());
    core.Settings().SetSimulationOverride(VEXO_SOURCE_DIR "/examples/bench.ini");
    ASSERT_TRUE(core.Build()) << core.StartError().toStdString();
    const HeardFrames heard = ListenFor(core, 1000);
    const auto &status = heard.ById.at(0x181);
    EXPECT_GE(status.size(), 8u);
    EXPECT_LE(status.size(), 11u);
    for (size_t i = 1; i < status.size(); ++i)
      EXPECT_GT(status[i].HostTimeNs - status[i - 1].HostTimeNs, 50000000) << "frame " << i;
    // The nodes' heartbeats (0x700 + id) come too; a second may hold the drive's or not.
    std::set<std::pair<uint32_t, uint8_t>> cyclic;
    for (const auto &path : heard.Paths)
      if (path.first < 0x701 || path.first > 0x77F) cyclic.insert(path);
    EXPECT_TRUE(heard.Paths.count({0x702, CanSourceUsb}));
    EXPECT_EQ(cyclic, (std::set<std::pair<uint32_t, uint8_t>>{{0x181, CanSourceUsb},
                                                              {0x182, CanSourceUsb},
                                                              {0x183, CanSourceParallelPort},
                                                              {0x381, CanSourceUsb}}));
  }
  DAppCore core(Ini());
  core.Settings().SetSimulationOverride(VEXO_SOURCE_DIR "/examples/bench_both.ini");
  ASSERT_TRUE(core.Build()) << core.StartError().toStdString();
  const HeardFrames heard = ListenFor(core, 600);
  EXPECT_TRUE(heard.Paths.count({0x181, CanSourceUsb}));
  EXPECT_TRUE(heard.Paths.count({0x181, CanSourceParallelPort}));
  // One clock: the two copies of a frame lie close together, whatever the interfaces' own stamps.
  const auto &both = heard.ById.at(0x181);
  ASSERT_GE(both.size(), 2u);
  EXPECT_LT(std::llabs(both[1].HostTimeNs - both[0].HostTimeNs), 50000000);
}

TEST_F(AppCore, AnUnusableBenchEndsAnUnattendedBuildAndIsReported) {
  std::vector<QString> boxes;
  vexo::SetMessageBoxHandler([&boxes](const QString &, const QString &text, unsigned) {
    boxes.push_back(text);
    return 1;
  });
  DAppCore core(Ini());
  core.Settings().SetSimulationOverride(Dir.filePath("missing.ini").toStdString());
  EXPECT_FALSE(core.Build());
  vexo::SetMessageBoxHandler(nullptr);
  EXPECT_TRUE(core.StartError().contains("missing.ini"));
  EXPECT_EQ(core.Monitor(), nullptr); // nothing after the failure was opened
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith("The bench file cannot be used:"));
}

} // namespace
