// The virtual bus: delivery to other ports at the same rate only, missing acknowledge, ordering,
// time stamps and safe detach while traffic flows.

#include "sim/Sim_virtual_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Gathers the frames a port's receive function is given; the mutex is needed because frames can be
// pushed on another thread while Take runs, as with the sender thread in the last test.
struct Collector {
  std::mutex Mutex;
  std::vector<ICanRxObj_t> Frames;
  // The returned function captures this, so the Collector has to outlive every port it is given
  // to; each test declares its collectors before its ports, so the ports are destroyed first.
  DxBusPort::RxFn Fn() {
    return [this](const ICanRxObj_t &m) {
      std::lock_guard<std::mutex> lock(Mutex);
      Frames.push_back(m);
    };
  }
  // Returns a copy taken under the lock, so the caller can check it while frames keep arriving.
  std::vector<ICanRxObj_t> Take() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Frames;
  }
};

// Builds a zero-initialised frame with the default marker; only the first data byte is set, so
// frames differ by id unless b0 is given.
ICanRxObj_t Frame(uint32_t id, uint8_t dlc = 1, uint8_t b0 = 0) {
  ICanRxObj_t m{};
  m.Marker = CanMarkerDefault;
  m.Id = id;
  m.Dlc = dlc;
  m.Data[0] = b0;
  return m;
}

} // namespace

TEST(VirtualBus, DeliversToOthersAtSameRateOnly) {
  DxVirtualBus bus;
  Collector a, b, slow;
  // pa and pb share rate code 4 and ps uses 2, so ps must hear nothing.
  DxBusPort pa(bus, 4, a.Fn()), pb(bus, 4, b.Fn()), ps(bus, 2, slow.Fn());
  pa.Attach();
  pb.Attach();
  ps.Attach();
  EXPECT_EQ(0, pa.Send(Frame(0x123, 12, 7))); // oversize DLC is delivered as 8
  // Delivery is finished before any collector is read.
  bus.WaitIdle();
  auto got = b.Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0x123u, uint32_t(got[0].Id));
  EXPECT_EQ(8, got[0].Dlc);
  EXPECT_EQ(7, got[0].Data[0]);
  EXPECT_TRUE(a.Take().empty()); // the sender does not hear itself
  EXPECT_TRUE(slow.Take().empty());
}

TEST(VirtualBus, MissingAcknowledgeWhenNobodyListens) {
  DxVirtualBus bus;
  Collector a, b;
  std::atomic<int> tapped{0}, tappedNoAck{0};
  // The tap is called once per frame that reached the bus, with acked false when no port took it:
  // frames 1, 2 and 3 go unacknowledged, 4 is acknowledged, and 5 is refused by a detached port
  // before the bus, giving 4 taps and 3 without acknowledge.
  bus.SetTap([&](const ICanRxObj_t &, int, bool acked) {
    ++tapped;
    if (!acked) ++tappedNoAck;
  });
  DxBusPort pa(bus, 4, a.Fn()), pb(bus, 4, b.Fn());
  pa.Attach();
  EXPECT_EQ(DxBusNoAck, pa.Send(Frame(1)));
  pb.Attach();
  pb.SetListening(false); // stopped controller neither hears nor acknowledges
  EXPECT_EQ(DxBusNoAck, pa.Send(Frame(2)));
  pb.SetListening(true);
  // Rate code 0 differs from pa's 4, so pb again neither hears nor acknowledges.
  pb.SetBaudCode(0);
  EXPECT_EQ(DxBusNoAck, pa.Send(Frame(3)));
  pb.SetBaudCode(4);
  EXPECT_EQ(0, pa.Send(Frame(4)));
  bus.WaitIdle();
  pb.Detach();
  EXPECT_EQ(DxBusNotAttached, pb.Send(Frame(5)));
  bus.WaitIdle();
  EXPECT_EQ(4, tapped.load());
  EXPECT_EQ(3, tappedNoAck.load());
  auto got = b.Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(4u, uint32_t(got[0].Id));
}

TEST(VirtualBus, OrderAndMonotonicTimeStamps) {
  DxVirtualBus bus;
  Collector b;
  // pa has no receive function; a null one is accepted for a port that only sends.
  DxBusPort pa(bus, 4, nullptr), pb(bus, 4, b.Fn());
  pa.Attach();
  pb.Attach();
  for (uint32_t i = 0; i < 500; ++i)
    pa.Send(Frame(i));
  bus.WaitIdle();
  auto got = b.Take();
  ASSERT_EQ(500u, got.size());
  for (uint32_t i = 0; i < 500; ++i) {
    EXPECT_EQ(i, uint32_t(got[i].Id));
    if (i) {
      // Time stamps need only be non-decreasing, since consecutive frames may carry the same one.
      EXPECT_GE(uint32_t(got[i].TimeStamp), uint32_t(got[i - 1].TimeStamp));
    }
  }
}

TEST(VirtualBus, CallbackMaySendAndDetachWhileTrafficFlows) {
  DxVirtualBus bus;
  Collector a;
  // An echo port answers every frame: sending from inside a callback must not deadlock.
  std::unique_ptr<DxBusPort> echo;
  // echo is declared before it is built because its callback refers to it; it answers each frame
  // with the id plus one.
  echo = std::make_unique<DxBusPort>(bus, 4, [&](const ICanRxObj_t &m) {
    ICanRxObj_t r = m;
    r.Id = m.Id + 1;
    echo->Send(r);
  });
  DxBusPort pa(bus, 4, a.Fn());
  pa.Attach();
  echo->Attach();
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop.load())
      pa.Send(Frame(0x100));
  });
  // Detaching and attaching repeatedly while the sender floods the bus and echo's callback sends
  // must not deadlock.
  for (int i = 0; i < 50; ++i) {
    echo->Detach();
    echo->Attach();
  }
  echo.reset(); // destructor detaches while the sender keeps going
  stop.store(true);
  sender.join();
  bus.WaitIdle();
  // a hears only echo's answers, since its own 0x100 frames are never delivered back to it, so
  // each id must be 0x101.
  for (const auto &m : a.Take())
    EXPECT_EQ(0x101u, uint32_t(m.Id));
}
