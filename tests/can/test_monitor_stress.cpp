// Concurrency of the engine: four receive paths stream frames while the owner thread edits the
// object list and applies frames, and a script thread runs SDO transfers. Meant for
// ThreadSanitizer; the checks below catch lost or misapplied frames.

#include "can/Can_monitor.h"
#include "can/support/Bus_can_interface.h"
#include "sim/Sim_canopen_node.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

constexpr int Baud = 2;
constexpr int Streams = 4;
constexpr int FramesPerStream = 3000;

uint32_t StreamId(int stream) { return 0x200u + static_cast<uint32_t>(stream); }

std::atomic<uint64_t> ScriptFrames{0};
void CountScriptFrame(const ICanRxObj_t *) { ScriptFrames.fetch_add(1, std::memory_order_relaxed); }

} // namespace

TEST(MonitorStress, ReceiveEditAndSdoAtOnce) {
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_stress_unused.ini").string(), false);
  par.CmMsgBuffLen = 1 << 16; // large enough that nothing is dropped

  // Bus 0 carries the engine's interface and the SDO server; buses 1..4 each feed the handler from
  // their own bus thread, as four adapters' reader threads would.
  DxVirtualBus sdoBus;
  auto usb = std::make_unique<TestBusCanInterface>(sdoBus, Baud, CanResultUsbTimeout);
  DCanMonitor mon(par, std::move(usb), nullptr);
  ScriptFrames = 0;
  mon.SetScriptMsgHook(&CountScriptFrame);
  ASSERT_EQ(mon.OpenInterfaces(false, false), 0);
  DxSimCanNode node(sdoBus, 9, Baud);
  node.AddEntry({0x2000, 0, DxOdType::U32, DxOdAccess::Rw, OdBytesU32(0)});
  node.Start();

  std::vector<std::unique_ptr<DxVirtualBus>> buses;
  std::vector<std::unique_ptr<TestBusCanInterface>> feeds;
  std::vector<std::unique_ptr<DxBusPort>> senders;
  for (int s = 0; s < Streams; ++s) {
    buses.push_back(std::make_unique<DxVirtualBus>());
    feeds.push_back(std::make_unique<TestBusCanInterface>(*buses.back(), Baud));
    ASSERT_EQ(feeds.back()->Open(false), 0);
    feeds.back()->SetRxHandler(&DCanMonitor::ReceiveHandlerFn, &mon);
    senders.push_back(std::make_unique<DxBusPort>(*buses.back(), Baud, nullptr));
    senders.back()->Attach();
  }
  // One object per stream, at the front and never touched; edits happen behind them.
  for (int s = 0; s < Streams; ++s) {
    DCanObj o;
    o.CobId = StreamId(s);
    o.Name = "stream";
    mon.AddObject(o);
  }

  std::atomic<bool> stop{false};
  std::atomic<int> sdoOk{0};
  std::thread script([&] {
    uint32_t v = 0;
    while (!stop.load()) {
      uint8_t out[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 0, 0};
      uint8_t in[4] = {};
      int count = 0;
      if (SdoDownload(mon, out, 4, 500, 0, 0x2000, 0x589, 0x609) == 0 &&
          SdoUpload(mon, in, 4, &count, 500, 0, 0x2000, 0x589, 0x609) == 0 && in[0] == out[0] && in[1] == out[1])
        sdoOk.fetch_add(1);
      ++v;
    }
  });
  std::atomic<int> streamsDone{0};
  std::vector<std::thread> streamers;
  for (int s = 0; s < Streams; ++s)
    streamers.emplace_back([&, s] {
      for (int i = 0; i < FramesPerStream; ++i) {
        ICanRxObj_t f{};
        f.Marker = CanMarkerDefault;
        f.Id = StreamId(s);
        f.Dlc = 2;
        f.Data[0] = static_cast<uint8_t>(i);
        f.Data[1] = static_cast<uint8_t>(i >> 8);
        senders[static_cast<size_t>(s)]->Send(f);
      }
      streamsDone.fetch_add(1);
    });

  // Owner thread: edits behind the stream objects and applies frames, until the streams are done.
  uint64_t applied[Streams] = {};
  struct CountingLog : DCanRxLog {
    uint64_t *Applied;
    void LogObject(DCanObj &o) override {
      const uint32_t s = o.LastFrame.Id - 0x200u;
      if (s < Streams)
        Applied[s]++;
    }
    void EndBatch() override {}
  } log;
  log.Applied = applied;
  mon.SetRxLogs(&log, nullptr);
  int round = 0;
  auto ownerStep = [&] {
    DCanObj extra;
    extra.CobId = 0x700u + static_cast<uint32_t>(round % 50);
    const int idx = mon.AddObject(extra);
    DCanVar var;
    mon.AddVariable(idx, var);
    mon.UpdateVariable(idx, 0, var);
    if (mon.ObjectCount() > Streams + 8) {
      mon.MoveObject(Streams + 1, false);
      mon.DeleteObject(Streams);
    }
    mon.Timer1Timer();
    ++round;
  };
  while (streamsDone.load() < Streams || round < 200)
    ownerStep();
  for (auto &t : streamers)
    t.join();
  for (auto &b : buses)
    b->WaitIdle();
  while (mon.RxPending() > 0)
    ownerStep();
  stop = true;
  script.join();

  for (int s = 0; s < Streams; ++s) {
    EXPECT_EQ(applied[s], static_cast<uint64_t>(FramesPerStream)) << "stream " << s;
    EXPECT_EQ(mon.Objects()[static_cast<size_t>(s)].RxCount, FramesPerStream);
  }
  EXPECT_EQ(mon.RxDropped(), 0u);
  EXPECT_GE(ScriptFrames.load(), static_cast<uint64_t>(Streams * FramesPerStream));
  EXPECT_GT(sdoOk.load(), 0);

  for (auto &f : feeds)
    f->Close();
}
