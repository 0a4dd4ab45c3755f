// CAN-USB host path figures:
//  - LinkReceive: notification frame bytes fed to the link receiver -> OnCanRx-style callbacks
//    (the per-byte cost of the reader thread), frames/s.
//  - ConnectionReceive: the same bytes through a connection's reader thread from a device queue.
//  - BusToHost: frames sent on the virtual bus -> simulated adapter -> link -> host callback.
//  - CanTxRxExchanges: request/answer exchanges with a simulated CANopen node (SDO upload).
// Target: sixteen buses at 1 MBit/s worst case, about 21,000 frames/s each (336,000 frames/s).

#include "comm/Dmo_com_can_usb.h"
#include "comm/Dx_com_qzp5.h"
#include "comm/support/Fake_d2xx.h"
#include "sim/Sim_canopen_node.h"
#include "sim/Sim_usb_adapter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::vector<uint8_t> NotificationStream(size_t frames) {
  std::vector<uint8_t> out;
  uint8_t buf[Qzp5FrameBufSize];
  for (size_t i = 0; i < frames; ++i) {
    ICanRxObj_t m{};
    m.Marker = CanMarkerDefault;
    m.Id = 0x180 + (i & 0x7F);
    m.Dlc = 8;
    m.TimeStamp = static_cast<uint32_t>(i);
    size_t n = Qzp5BuildNotify(buf, Qzp5ControlNoAck, m);
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

struct Counter {
  std::mutex Mutex;
  std::condition_variable Cond;
  uint64_t Count = 0;  // guarded by Mutex
  uint64_t Target = 0; // guarded by Mutex
  static void Fn(void *ctx, const ICanRxObj_t *) {
    auto *c = static_cast<Counter *>(ctx);
    std::lock_guard<std::mutex> lock(c->Mutex);
    if (++c->Count == c->Target) c->Cond.notify_all();
  }
  void WaitFor(uint64_t n) {
    std::unique_lock<std::mutex> lock(Mutex);
    Target = n;
    Cond.wait(lock, [&] { return Count >= n; });
  }
};

void LinkReceive(benchmark::State &state) {
  const auto stream = NotificationStream(1024);
  DxComQzp5 link;
  struct Sink {
    uint64_t Frames = 0;
    uint32_t Sum = 0;
  } sink;
  link.OnNotifyFrame.Set(
      [](void *ctx, const uint8_t *f) {
        auto *s = static_cast<Sink *>(ctx);
        ICanRxObj_t m;
        std::memcpy(&m, f + Qzp5OffRecord, sizeof m); // what the connection hands to OnCanRx
        s->Sum += m.Id;
        ++s->Frames;
      },
      &sink);
  for (auto _ : state)
    link.Feed(stream.data(), stream.size());
  benchmark::DoNotOptimize(sink.Sum);
  state.SetItemsProcessed(static_cast<int64_t>(sink.Frames));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(LinkReceive);

void ConnectionReceive(benchmark::State &state) {
  const size_t framesPerRound = 4096;
  const auto stream = NotificationStream(framesPerRound);
  auto drv = std::make_shared<FakeD2xx>(); // delivers the stream as fast as the reader takes it
  TDmoComCanUsb conn(drv);
  conn.ReplyTimeout = 1;
  conn.Connect(FakeD2xx::Serial(0), 4);
  Counter counter;
  conn.SetOnCanRx(&counter, &Counter::Fn);
  uint64_t expected = 0;
  for (auto _ : state) {
    drv->Inject(stream);
    expected += framesPerRound;
    counter.WaitFor(expected);
  }
  state.SetItemsProcessed(static_cast<int64_t>(expected));
  conn.SetOnCanRx(nullptr, nullptr);
}
BENCHMARK(ConnectionReceive)->UseRealTime();

// Sixteen adapters at once, each with its own reader thread: the host's total receive rate.
void SixteenConnectionsReceive(benchmark::State &state) {
  const size_t framesPerRound = 1024;
  const auto stream = NotificationStream(framesPerRound);
  std::vector<std::shared_ptr<FakeD2xx>> drivers;
  std::vector<std::unique_ptr<TDmoComCanUsb>> conns;
  Counter counter;
  for (int i = 0; i < 16; ++i) {
    drivers.push_back(std::make_shared<FakeD2xx>());
    conns.push_back(std::make_unique<TDmoComCanUsb>(drivers.back()));
    conns.back()->ReplyTimeout = 1;
    conns.back()->Connect(FakeD2xx::Serial(0), 4);
    conns.back()->SetOnCanRx(&counter, &Counter::Fn);
  }
  uint64_t expected = 0;
  for (auto _ : state) {
    for (auto &d : drivers)
      d->Inject(stream);
    expected += 16 * framesPerRound;
    counter.WaitFor(expected);
  }
  state.SetItemsProcessed(static_cast<int64_t>(expected));
  for (auto &c : conns)
    c->SetOnCanRx(nullptr, nullptr);
}
BENCHMARK(SixteenConnectionsReceive)->UseRealTime();

struct SimBench {
  DxVirtualBus Bus;
  std::shared_ptr<DxSimD2xx> Sim = std::make_shared<DxSimD2xx>();
  std::shared_ptr<DxSimUsbAdapter> Adapter = Sim->AddAdapter(Bus, "QZBENCH");
  TDmoComCanUsb Conn{Sim};
  SimBench() {
    Conn.Connect("QZBENCH", 8); // 1 MBit/s
  }
};

void BusToHost(benchmark::State &state) {
  SimBench b;
  Counter counter;
  b.Conn.SetOnCanRx(&counter, &Counter::Fn);
  DxBusPort sender(b.Bus, 0, nullptr);
  sender.Attach();
  ICanRxObj_t m{};
  m.Id = 0x181;
  m.Dlc = 8;
  const uint64_t perRound = 1000;
  uint64_t expected = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < perRound; ++i)
      sender.Send(m);
    expected += perRound;
    counter.WaitFor(expected);
  }
  state.SetItemsProcessed(static_cast<int64_t>(expected));
  b.Conn.SetOnCanRx(nullptr, nullptr);
}
BENCHMARK(BusToHost)->UseRealTime();

void CanTxRxExchanges(benchmark::State &state) {
  SimBench b;
  DxSimCanNode node(b.Bus, 5, 0);
  node.AddEntry({0x1000, 0, DxOdType::U32, DxOdAccess::Ro, OdBytesU32(0x191)});
  node.Start();
  int failures = 0;
  for (auto _ : state) {
    ICanRxObj_t req{}, ans{};
    req.Id = 0x605;
    req.Dlc = 8;
    req.Data[0] = 0x40;
    req.Data[2] = 0x10;
    ans.Id = 0x585;
    if (b.Conn.CanTxRx(&req, &ans, 0, 100) != 0) ++failures;
  }
  state.counters["failures"] = failures;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CanTxRxExchanges)->UseRealTime();

} // namespace
