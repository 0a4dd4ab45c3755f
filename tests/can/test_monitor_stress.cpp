// Concurrency of the engine: four simulated CAN-USB adapters on one bus each hand every frame to
// the engine on their own reader thread, while the owner thread edits the object list and applies
// frames, and a script thread runs SDO transfers through interface 0. Meant for ThreadSanitizer;
// the counts below catch lost or misapplied frames.

#include "can/Sdo_client.h"
#include "core/App_stack.h"
#include "sim/Sim_virtual_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

namespace {

constexpr int Baud = 4;
constexpr int Adapters = 4;
constexpr int Senders = 2;
constexpr int FramesPerSender = 1500;
constexpr uint32_t SenderId0 = 0x200;

// Frames of the senders that reached a receive listener, waited on by count.
struct SenderFrames : DCanRxListener {
  std::mutex Mutex;
  std::condition_variable Cond;
  uint64_t Frames = 0; // guarded by Mutex

  void FrameReceived(const DCanRxFrame &frame) override {
    const uint32_t id = frame.Rec.Id;
    if (id < SenderId0 || id >= SenderId0 + Senders) return;
    std::lock_guard<std::mutex> lock(Mutex);
    if (++Frames == static_cast<uint64_t>(Adapters) * Senders * FramesPerSender) Cond.notify_all();
  }
  uint64_t Dropped() const override { return 0; }
};

} // namespace

TEST(MonitorStress, FourAdaptersEditsAndSdoAtOnce) {
  DAppPar par((std::filesystem::temp_directory_path() / "vexo_stress_unused.ini").string(), false);
  par.CmMsgBuffLen = 1 << 16; // large enough that nothing is dropped
  par.UsbDriver = "sim";
  for (auto &usb : par.CanUsb)
    usb.Baudrate = Baud;
  SenderFrames heard; // outlives the engine, whose receive threads call it
  {
    DAppStack stack(par);
    ASSERT_EQ(
        stack.LoadBenchText("[Bench]\nAdapters=4\n[Node N]\nNodeId=9\nBitRate=125\n0x2000.0=u32,rw,0\n"), 0)
        << stack.BenchError();
    DxVirtualBus &bus = stack.Bench()->Bus();
    TDmoInterfCanUsb &usb = stack.CreateUsbManager();
    DCanMonitor &mon = stack.CreateMonitor();
    mon.AddRxListener(&heard);
    ASSERT_EQ(mon.OpenInterfaces(false, false), 0);
    ASSERT_EQ(usb.Count(), Adapters);
    // Interface 0 is the engine's; the other three feed the same handler from their reader threads.
    for (int a = 1; a < Adapters; ++a)
      usb.SetRxCallback(a, &DCanReceivePath::ReceiveHandlerFn, mon.ReceivePath().SourceContext(CanSourceUsb));

    for (int s = 0; s < Senders; ++s) {
      DCanObj o;
      o.CobId = SenderId0 + static_cast<uint32_t>(s);
      mon.AddObject(o); // the front objects: never edited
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
            SdoUpload(mon, in, 4, &count, 500, 0, 0x2000, 0x589, 0x609) == 0 && in[0] == out[0] &&
            in[1] == out[1])
          sdoOk.fetch_add(1);
        ++v;
      }
    });
    std::vector<std::unique_ptr<DxBusPort>> ports;
    std::vector<std::thread> senders;
    for (int s = 0; s < Senders; ++s) {
      ports.push_back(std::make_unique<DxBusPort>(bus, Baud, nullptr));
      ports.back()->Attach();
    }
    std::atomic<int> sendersDone{0};
    for (int s = 0; s < Senders; ++s)
      senders.emplace_back([&, s] {
        for (int i = 0; i < FramesPerSender; ++i) {
          ICanRxObj_t f{};
          f.Marker = CanMarkerDefault;
          f.Id = SenderId0 + static_cast<uint32_t>(s);
          f.Dlc = 2;
          f.Data[0] = static_cast<uint8_t>(i);
          ports[static_cast<size_t>(s)]->Send(f);
        }
        sendersDone.fetch_add(1);
      });

    // Owner thread: edits behind the front objects and applies frames meanwhile.
    uint64_t applied[Senders] = {};
    struct CountingLog : DCanRxLog {
      uint64_t *Applied;
      void LogObject(DCanObj &o) override {
        const uint32_t s = o.LastFrame.Id - SenderId0;
        if (s < Senders) Applied[s]++;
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
      if (mon.ObjectCount() > Senders + 8) {
        mon.MoveObject(Senders + 1, false);
        mon.DeleteObject(Senders);
      }
      mon.SetObjectActive(mon.ObjectCount() - 1, round % 2 == 0);
      mon.Timer1Timer();
      ++round;
    };
    while (sendersDone.load() < Senders || round < 200)
      ownerStep();
    for (auto &t : senders)
      t.join();
    {
      std::unique_lock<std::mutex> lock(heard.Mutex);
      ASSERT_TRUE(heard.Cond.wait_for(lock, std::chrono::seconds(30), [&] {
        return heard.Frames >= static_cast<uint64_t>(Adapters) * Senders * FramesPerSender;
      }));
    }
    // The stress may end before the script thread's first exchange on a slow (sanitized) build:
    // the owner goes on editing until one has gone through, within a bound.
    const auto sdoDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mon.RxPending() > 0 || (sdoOk.load() == 0 && std::chrono::steady_clock::now() < sdoDeadline))
      ownerStep();
    stop = true;
    script.join();

    const uint64_t expected = static_cast<uint64_t>(Adapters) * FramesPerSender;
    for (int s = 0; s < Senders; ++s) {
      EXPECT_EQ(applied[s], expected) << "sender " << s;
      EXPECT_EQ(static_cast<uint64_t>(mon.Objects()[static_cast<size_t>(s)].RxCount), expected);
    }
    EXPECT_EQ(mon.RxDropped(), 0u);
    EXPECT_GT(sdoOk.load(), 0);
  }
}
