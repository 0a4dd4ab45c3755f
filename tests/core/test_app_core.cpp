// The application core on the simulated bench, with a QCoreApplication and no widget library
// linked: what an unattended run has.
#include "base/Dx_status_log.h"
#include "can/Can_monitor.h"
#include "comm/Dmo_com_asi.h"
#include "core/App_core.h"
#include "core/App_messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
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
