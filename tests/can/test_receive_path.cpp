// The receive path on its own, as a console run has it (no window, no interface): receive threads
// hand frames in, listeners hear every frame without blocking, and whoever owns the engine calls
// Timer1Timer, which applies every frame pending at its start however many there are.

#include "base/Dx_status_log.h"
#include "can/Can_object_list.h"
#include "can/Can_receive_path.h"
#include "can/Can_rx_listener.h"
#include "can/support/Monitor_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

ICanRxObj_t Frame(uint32_t id, uint8_t first) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = id;
  f.Dlc = 8;
  f.Data[0] = first;
  return f;
}

struct ReceivePathFixture : ::testing::Test {
  DxStatusLog Status{100};
  DCanObjectList List{Status};
  DCanReceivePath Path{List, Status, 1 << 16};
  RecordingLog ObjLog;

  void AddObjects(int count) {
    for (int i = 0; i < count; ++i) {
      DCanObj o;
      o.CobId = 0x100u + static_cast<uint32_t>(i);
      o.Name = "O" + std::to_string(i);
      List.AddObject(o);
    }
  }
};

} // namespace

TEST(RxQueue, KeepsTheOldestOrTheNewestAndCountsWhatItDropped) {
  struct Case {
    DxRingOverflow Overflow;
    std::vector<uint8_t> Kept;
  };
  for (const Case &c :
       {Case{DxRingOverflow::DropNewest, {0, 1, 2}}, Case{DxRingOverflow::DropOldest, {2, 3, 4}}}) {
    DCanRxQueue queue(3, c.Overflow);
    for (uint8_t i = 0; i < 5; ++i)
      queue.FrameReceived(DCanRxFrame{Frame(0x181, i)});
    EXPECT_EQ(queue.Dropped(), 2u);
    std::vector<uint8_t> kept;
    DCanRxFrame f;
    while (queue.Take(f))
      kept.push_back(f.Rec.Data[0]);
    EXPECT_EQ(kept, c.Kept);
  }
  DCanRxQueue none(0, DxRingOverflow::DropNewest);
  none.FrameReceived(DCanRxFrame{Frame(0x181, 0)});
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_EQ(none.Dropped(), 1u);
}

// Four receive threads deliver far more frames than a tick used to take (1,200); one tick applies
// them all, in order per object, and feeds the log once per frame with one batch end. Meanwhile
// the owner registers and removes a listener: once RemoveListener returned, it hears nothing more.
TEST_F(ReceivePathFixture, OneTickAppliesEverythingFourThreadsQueued) {
  constexpr int Threads = 4;
  constexpr int PerThread = 3000;
  AddObjects(Threads);
  Path.SetRxLogs(&ObjLog, nullptr);
  DCanRxQueue all(Threads * PerThread, DxRingOverflow::DropNewest);
  DCanRxQueue shortLived(Threads * PerThread, DxRingOverflow::DropNewest);
  Path.AddListener(&all);
  Path.AddListener(&all); // once only

  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      started.fetch_add(1);
      for (int i = 0; i < PerThread; ++i) {
        const ICanRxObj_t f = Frame(0x100u + static_cast<uint32_t>(t), static_cast<uint8_t>(i));
        Path.ReceiveHandler(&f);
      }
    });
  while (started.load() < Threads)
    std::this_thread::yield();
  Path.AddListener(&shortLived);
  Path.RemoveListener(&shortLived);
  const uint32_t heardAtRemoval = shortLived.Count();
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(shortLived.Count(), heardAtRemoval);
  EXPECT_EQ(all.Count(), static_cast<uint32_t>(Threads * PerThread));
  EXPECT_EQ(all.Dropped(), 0u);

  EXPECT_EQ(Path.RxPending(), static_cast<uint32_t>(Threads * PerThread));
  Path.Timer1Timer();
  EXPECT_EQ(Path.RxPending(), 0u);
  EXPECT_EQ(Path.RxDropped(), 0u);
  EXPECT_EQ(ObjLog.Ids.size(), static_cast<size_t>(Threads * PerThread));
  EXPECT_EQ(ObjLog.Batches, 1);
  EXPECT_EQ(Path.FramesApplied(), static_cast<uint64_t>(Threads * PerThread));
  for (int t = 0; t < Threads; ++t) {
    const DCanObj &o = List.Objects()[static_cast<size_t>(t)];
    EXPECT_EQ(o.RxCount, PerThread);
    EXPECT_EQ(o.LastFrame.Data[0], static_cast<uint8_t>(PerThread - 1)); // each thread's last frame
  }
}

// After Stop (the engine is going) listeners still hear frames but nothing is queued.
TEST_F(ReceivePathFixture, StoppedPathQueuesNothing) {
  AddObjects(1);
  DCanRxQueue heard(10, DxRingOverflow::DropNewest);
  Path.AddListener(&heard);
  Path.Stop();
  const ICanRxObj_t f = Frame(0x100, 1);
  Path.ReceiveHandler(&f);
  Path.ReceiveHandler(nullptr);
  EXPECT_EQ(heard.Count(), 1u);
  EXPECT_EQ(Path.RxPending(), 0u);
}

// A queue filling up half way asks its owner for an early tick, once until that tick begins.
TEST(ReceivePathBacklog, HalfFullQueueAsksForOneEarlyTickUntilTheTickRuns) {
  DxStatusLog status{100};
  DCanObjectList list{status};
  DCanObj o;
  o.CobId = 0x181;
  list.AddObject(o);
  DCanReceivePath path{list, status, 8};
  int asked = 0;
  path.SetBacklogHandler([&asked] { ++asked; });
  const ICanRxObj_t f = Frame(0x181, 1);
  for (int i = 0; i < 3; ++i)
    path.ReceiveHandler(&f);
  EXPECT_EQ(asked, 0);
  for (int i = 0; i < 4; ++i)
    path.ReceiveHandler(&f); // half full at the fourth frame, then still full: asked once
  EXPECT_EQ(asked, 1);
  path.Timer1Timer();
  EXPECT_EQ(path.RxPending(), 0u);
  for (int i = 0; i < 4; ++i)
    path.ReceiveHandler(&f);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(path.RxDropped(), 0u);
}

// Frames of two interfaces whose own clocks disagree wildly come out on the path's one clock: the
// record's stamp counts 10 us since the path began, the absolute time moves with it, and the
// interface and its own stamp stay beside them.
TEST_F(ReceivePathFixture, EveryFrameIsStampedOnOneHostClockWithItsInterface) {
  AddObjects(1);
  auto clock = std::make_shared<DxManualClock>();
  Path.SetClock(clock);
  DCanRxQueue heard(10, DxRingOverflow::DropNewest);
  Path.AddListener(&heard);
  ICanRxObj_t usb = Frame(0x100, 1), pp = Frame(0x100, 2);
  usb.TimeStamp = 3197800000u; // an adapter that has run for nine hours
  pp.TimeStamp = 12300000u;    // a card started two minutes ago
  clock->Advance(std::chrono::milliseconds(5));
  DCanReceivePath::ReceiveHandlerFn(Path.SourceContext(CanSourceUsb), &usb);
  clock->Advance(std::chrono::milliseconds(2));
  DCanReceivePath::ReceiveHandlerFn(Path.SourceContext(CanSourceParallelPort), &pp);

  DCanRxFrame a, b;
  ASSERT_TRUE(heard.Take(a));
  ASSERT_TRUE(heard.Take(b));
  EXPECT_EQ(+a.Rec.TimeStamp, 500u);
  EXPECT_EQ(+b.Rec.TimeStamp, 700u);
  EXPECT_EQ(b.HostTimeNs - a.HostTimeNs, 2000000);
  EXPECT_GT(a.HostTimeNs, int64_t(1600000000) * 1000000000); // absolute: after 2020
  EXPECT_EQ(a.Source, CanSourceUsb);
  EXPECT_EQ(b.Source, CanSourceParallelPort);
  EXPECT_EQ(a.DeviceStamp, 3197800000u);
  EXPECT_EQ(b.DeviceStamp, 12300000u);
  Path.Timer1Timer();
  EXPECT_EQ(+List.Objects()[0].LastFrame.TimeStamp, 700u); // the object and its logs see the host time
}
