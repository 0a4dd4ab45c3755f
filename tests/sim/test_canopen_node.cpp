// The simulated CANopen node, driven by a raw client port over the virtual bus: SDO transfers of
// every kind, the abort codes, NMT, node guarding, remote requests, cyclic frames and a client that
// misbehaves.

#include "sim/Sim_canopen_node.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

constexpr uint8_t NodeId = 5;

// A raw client: sends frames and waits for the next one received (no sleeps).
class Client {
public:
  explicit Client(DxVirtualBus &bus) : Port(bus, 4, [this](const ICanRxObj_t &m) { Push(m); }) {
    Port.Attach();
  }

  void Send(uint32_t id, std::initializer_list<uint8_t> data, uint8_t flags = 0) {
    ICanRxObj_t m{};
    m.Id = id;
    m.Flags = flags;
    m.Dlc = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), m.Data);
    Port.Send(m);
  }
  void Sdo(std::initializer_list<uint8_t> data) { Send(0x600 + NodeId, data); }

  // Next frame received within 2 s; an empty record with Id 0xFFFFFFFF on timeout.
  ICanRxObj_t Next() {
    std::unique_lock<std::mutex> lock(Mutex);
    ICanRxObj_t none{};
    none.Id = 0xFFFFFFFFu;
    if (!Cond.wait_for(lock, std::chrono::seconds(2), [this] { return !Frames.empty(); })) return none;
    ICanRxObj_t m = Frames.front();
    Frames.pop_front();
    return m;
  }
  void Clear() {
    Port.Bus().WaitIdle();
    std::lock_guard<std::mutex> lock(Mutex);
    Frames.clear();
  }
  bool Empty() {
    Port.Bus().WaitIdle();
    std::lock_guard<std::mutex> lock(Mutex);
    return Frames.empty();
  }

private:
  void Push(const ICanRxObj_t &m) {
    std::lock_guard<std::mutex> lock(Mutex);
    Frames.push_back(m);
    Cond.notify_all();
  }
  std::mutex Mutex;
  std::condition_variable Cond;
  std::deque<ICanRxObj_t> Frames;
  DxBusPort Port;
};

uint32_t AbortCode(const ICanRxObj_t &m) {
  return m.Data[0] == 0x80
             ? static_cast<uint32_t>(m.Data[4] | m.Data[5] << 8 | m.Data[6] << 16 | m.Data[7] << 24)
             : 0;
}

const std::string LongName = "Simulated drive unit, needs segmentation";

class NodeTest : public ::testing::Test {
protected:
  NodeTest() : Bus(Clock), Node(Bus, NodeId, 4), Cl(Bus) {
    Node.AddEntry({0x1000, 0, DxOdType::U32, DxOdAccess::Ro, OdBytesU32(0x00020192)});
    Node.AddEntry({0x1008, 0, DxOdType::Str, DxOdAccess::Const, OdBytesStr(LongName)});
    Node.AddEntry({0x2000, 1, DxOdType::U16, DxOdAccess::Rw, OdBytesU32(0x1234, 2)});
    Node.AddEntry({0x2000, 2, DxOdType::I8, DxOdAccess::Wo, OdBytesU32(0, 1)});
    Node.AddEntry({0x2001, 0, DxOdType::Str, DxOdAccess::Rw, OdBytesStr("abc")});
    Node.SetSdoTimeoutMs(100);
    Node.Start();
    ICanRxObj_t boot = Cl.Next();
    EXPECT_EQ(0x700u + NodeId, uint32_t(boot.Id));
    EXPECT_EQ(0, boot.Data[0]);
  }
  // Segmented upload with correct toggles; returns the bytes.
  std::string Upload(uint16_t index, uint8_t sub) {
    Cl.Sdo({0x40, uint8_t(index), uint8_t(index >> 8), sub, 0, 0, 0, 0});
    ICanRxObj_t r = Cl.Next();
    EXPECT_EQ(0x41, r.Data[0]);
    std::string out;
    for (int t = 0;; t ^= 1) {
      Cl.Sdo({uint8_t(0x60 | t << 4), 0, 0, 0, 0, 0, 0, 0});
      r = Cl.Next();
      EXPECT_EQ(t, (r.Data[0] >> 4) & 1);
      if (r.Data[0] & 0x80) return "abort";
      int n = 7 - ((r.Data[0] >> 1) & 7);
      out.append(reinterpret_cast<const char *>(r.Data + 1), n);
      if (r.Data[0] & 1) return out;
    }
  }
  // Time stands still unless a test advances it.
  std::shared_ptr<DxManualClock> Clock = std::make_shared<DxManualClock>();
  DxVirtualBus Bus;
  DxSimCanNode Node;
  Client Cl;
};

} // namespace

TEST_F(NodeTest, ExpeditedUploadAndDownload) {
  Cl.Sdo({0x40, 0x00, 0x10, 0, 0, 0, 0, 0});
  ICanRxObj_t r = Cl.Next();
  EXPECT_EQ(0x580u + NodeId, uint32_t(r.Id));
  EXPECT_EQ(0x43, r.Data[0]);
  EXPECT_EQ(0x92, r.Data[4]);
  EXPECT_EQ(0x02, r.Data[6]);

  Cl.Sdo({0x2B, 0x00, 0x20, 1, 0xCD, 0xAB, 0, 0}); // 2 bytes, size indicated
  EXPECT_EQ(0x60, Cl.Next().Data[0]);
  std::vector<uint8_t> v;
  ASSERT_TRUE(Node.GetValue(0x2000, 1, v));
  EXPECT_EQ((std::vector<uint8_t>{0xCD, 0xAB}), v);

  Cl.Sdo({0x22, 0x00, 0x20, 1, 0x11, 0x22, 0x33, 0x44}); // size not indicated: type's size is taken
  EXPECT_EQ(0x60, Cl.Next().Data[0]);
  ASSERT_TRUE(Node.GetValue(0x2000, 1, v));
  EXPECT_EQ((std::vector<uint8_t>{0x11, 0x22}), v);
}

TEST_F(NodeTest, SegmentedUploadAndDownload) {
  EXPECT_EQ(LongName, Upload(0x1008, 0));

  const std::string text = "a new value of eleven+";
  Cl.Sdo({0x21, 0x01, 0x20, 0, uint8_t(text.size()), 0, 0, 0});
  EXPECT_EQ(0x60, Cl.Next().Data[0]);
  size_t pos = 0;
  for (int t = 0; pos < text.size(); t ^= 1) {
    size_t k = std::min<size_t>(7, text.size() - pos);
    bool last = pos + k == text.size();
    ICanRxObj_t m{};
    m.Id = 0x600 + NodeId;
    m.Dlc = 8;
    m.Data[0] = uint8_t(t << 4 | (7 - k) << 1 | (last ? 1 : 0));
    std::memcpy(m.Data + 1, text.data() + pos, k);
    pos += k;
    Cl.Sdo({m.Data[0], m.Data[1], m.Data[2], m.Data[3], m.Data[4], m.Data[5], m.Data[6], m.Data[7]});
    EXPECT_EQ(0x20 | t << 4, Cl.Next().Data[0]);
  }
  EXPECT_EQ(text, Upload(0x2001, 0));
}

TEST_F(NodeTest, AbortCodes) {
  struct Row {
    const char *What;
    std::initializer_list<uint8_t> Req;
    uint32_t Code;
  } rows[] = {
      {"unknown object", {0x40, 0x00, 0x30, 0, 0, 0, 0, 0}, SdoAbortNoObject},
      {"unknown subindex", {0x40, 0x00, 0x20, 9, 0, 0, 0, 0}, SdoAbortNoSubindex},
      {"write read-only", {0x23, 0x00, 0x10, 0, 1, 2, 3, 4}, SdoAbortReadOnly},
      {"write const", {0x21, 0x08, 0x10, 0, 3, 0, 0, 0}, SdoAbortReadOnly},
      {"read write-only", {0x40, 0x00, 0x20, 2, 0, 0, 0, 0}, SdoAbortWriteOnly},
      {"length mismatch expedited", {0x23, 0x00, 0x20, 1, 1, 2, 3, 4}, SdoAbortLength},
      {"length mismatch segmented", {0x21, 0x00, 0x20, 1, 9, 0, 0, 0}, SdoAbortLength},
      {"segment without transfer", {0x00, 1, 2, 3, 4, 5, 6, 7}, SdoAbortCommand},
      {"block transfer", {0xC0, 0x00, 0x10, 0, 0, 0, 0, 0}, SdoAbortCommand},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.What);
    ICanRxObj_t m{};
    Cl.Sdo(row.Req);
    m = Cl.Next();
    EXPECT_EQ(row.Code, AbortCode(m));
  }
}

TEST_F(NodeTest, ToggleErrorTimeoutAndRecovery) {
  Cl.Sdo({0x40, 0x08, 0x10, 0, 0, 0, 0, 0});
  EXPECT_EQ(0x41, Cl.Next().Data[0]);
  Cl.Sdo({0x70, 0, 0, 0, 0, 0, 0, 0}); // toggle 1 first: wrong
  EXPECT_EQ(SdoAbortToggle, AbortCode(Cl.Next()));
  Cl.Sdo({0x60, 0, 0, 0, 0, 0, 0, 0}); // the transfer is gone now
  EXPECT_EQ(SdoAbortCommand, AbortCode(Cl.Next()));

  Cl.Sdo({0x40, 0x08, 0x10, 0, 0, 0, 0, 0});
  EXPECT_EQ(0x41, Cl.Next().Data[0]);
  // The client stays silent: nothing just before the SDO timeout, the abort at it.
  ASSERT_TRUE(Clock->WaitForDeadline(std::chrono::milliseconds(100)));
  Clock->Advance(std::chrono::milliseconds(99));
  EXPECT_TRUE(Cl.Empty());
  Clock->Advance(std::chrono::milliseconds(1));
  ICanRxObj_t timeout = Cl.Next();
  EXPECT_EQ(SdoAbortTimeout, AbortCode(timeout));
  EXPECT_EQ(0x08, timeout.Data[1]);

  // Interleaved: an upload started, then a download initiate replaces it; both end well.
  Cl.Sdo({0x40, 0x08, 0x10, 0, 0, 0, 0, 0});
  EXPECT_EQ(0x41, Cl.Next().Data[0]);
  Cl.Sdo({0x2B, 0x00, 0x20, 1, 5, 0, 0, 0});
  EXPECT_EQ(0x60, Cl.Next().Data[0]);
  Cl.Sdo({0x60, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(SdoAbortCommand, AbortCode(Cl.Next()));
  EXPECT_EQ(LongName, Upload(0x1008, 0));
}

TEST_F(NodeTest, GarbageNeverWedgesTheServer) {
  uint32_t seed = 1;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    ICanRxObj_t m{};
    m.Id = 0x600 + NodeId;
    m.Dlc = uint8_t(seed >> 28) % 9;
    for (auto &b : m.Data)
      b = uint8_t(seed >> 8), seed = seed * 1103515245u + 12345u;
    Cl.Sdo({m.Data[0], m.Data[1], m.Data[2], m.Data[3], m.Data[4], m.Data[5], m.Data[6], m.Data[7]});
  }
  Cl.Sdo({0x80, 0, 0, 0, 0, 0, 0, 0}); // a client abort is never answered
  Cl.Clear();
  EXPECT_EQ(LongName, Upload(0x1008, 0));
}

TEST_F(NodeTest, NmtGuardingRemoteAndCyclic) {
  Node.AddCyclic({0x185, 10, {1, 2, 3}});
  for (int period = 0; period < 2; ++period) {
    ASSERT_TRUE(Clock->WaitForDeadline(std::chrono::milliseconds(10)));
    Clock->Advance(std::chrono::milliseconds(9));
    EXPECT_TRUE(Cl.Empty());
    Clock->Advance(std::chrono::milliseconds(1));
    ICanRxObj_t c = Cl.Next();
    EXPECT_EQ(0x185u, uint32_t(c.Id));
    EXPECT_EQ(3, c.Dlc);
  }

  Cl.Send(0x000, {0x02, NodeId}); // stop
  Bus.WaitIdle();
  EXPECT_EQ(DxNmtState::Stopped, Node.NmtState());
  while (!Cl.Empty()) // drop cyclic frames sent before the stop
    Cl.Next();
  Cl.Sdo({0x40, 0x00, 0x10, 0, 0, 0, 0, 0}); // no SDO in stopped
  Cl.Send(0x705, {}, CanFlagRemote);
  ICanRxObj_t g = Cl.Next();
  EXPECT_EQ(0x705u, uint32_t(g.Id));
  EXPECT_EQ(0x04, g.Data[0]);
  Cl.Send(0x000, {0x01, 0}); // start all
  Cl.Send(0x705, {}, CanFlagRemote);
  for (;;) {
    g = Cl.Next();
    if (g.Id == 0x705u) break;
  }
  EXPECT_EQ(0x85, g.Data[0]); // toggle bit alternates
  Cl.Send(0x185, {}, CanFlagRemote);
  EXPECT_EQ(0x185u, uint32_t(Cl.Next().Id));
  Cl.Send(0x000, {0x81, NodeId}); // reset: boot-up again
  for (;;) {
    g = Cl.Next();
    if (g.Id == 0x705u) break;
  }
  EXPECT_EQ(0, g.Data[0]);
  EXPECT_EQ(DxNmtState::PreOperational, Node.NmtState());
}

namespace {

using namespace std::chrono_literals;

// A node with a heartbeat, a cyclic frame, an error register and an EMCY trigger entry, started
// in pre-operational; the client sees everything it sends.
class NmtNodeTest : public ::testing::Test {
protected:
  NmtNodeTest() : Bus(Clock), Node(Bus, NodeId, 4), Cl(Bus) {
    Node.AddEntry({0x1001, 0, DxOdType::U8, DxOdAccess::Ro, OdBytesU32(0, 1)});
    Node.AddEntry({0x1017, 0, DxOdType::U16, DxOdAccess::Rw, OdBytesU32(100, 2)});
    Node.AddEntry({0x2010, 0, DxOdType::U32, DxOdAccess::Rw, OdBytesU32(0)});
    Node.AddCyclic({0x185, 30, {7}});
    Node.SetEmcyTrigger(0x2010, 0);
    Node.SetStartOperational(false);
  }
  // Advances the bench's time by ms in steps and returns the frames sent meanwhile.
  std::vector<ICanRxObj_t> Run(int ms) {
    std::vector<ICanRxObj_t> out;
    Bus.WaitIdle(); // what the test sent has arrived
    for (int t = 0; t < ms; t += 10) {
      Clock->Advance(std::chrono::milliseconds(10));
      // The node waits for its next deadline again only once it has sent what was due.
      EXPECT_TRUE(Clock->WaitForDeadline(std::chrono::hours(2)));
      while (!Cl.Empty())
        out.push_back(Cl.Next());
    }
    return out;
  }
  static std::vector<uint32_t> Ids(const std::vector<ICanRxObj_t> &frames) {
    std::vector<uint32_t> ids;
    for (const auto &f : frames)
      ids.push_back(uint32_t{f.Id}); // a copy: the record is packed
    return ids;
  }
  std::shared_ptr<DxManualClock> Clock = std::make_shared<DxManualClock>();
  DxVirtualBus Bus;
  DxSimCanNode Node;
  Client Cl;
};

} // namespace

TEST_F(NmtNodeTest, HeartbeatFollowsTheStateAnd0x1017) {
  Node.Start();
  ICanRxObj_t boot = Cl.Next();
  EXPECT_EQ(0x705u, uint32_t(boot.Id));
  EXPECT_EQ(0, boot.Data[0]);
  EXPECT_EQ(DxNmtState::PreOperational, Node.NmtState());

  // Pre-operational: heartbeats with 127 and no cyclic frame.
  auto frames = Run(200);
  ASSERT_EQ((std::vector<uint32_t>{0x705, 0x705}), Ids(frames));
  EXPECT_EQ(0x7F, frames[0].Data[0]);
  EXPECT_EQ(1, frames[0].Dlc);

  Cl.Send(0x000, {0x01, 0}); // start all
  Bus.WaitIdle();
  ASSERT_TRUE(Clock->WaitForDeadline(30ms)); // the node's first cyclic frame is due
  frames = Run(100);
  EXPECT_EQ((std::vector<uint32_t>{0x185, 0x185, 0x185, 0x705}), Ids(frames));
  EXPECT_EQ(0x05, frames.back().Data[0]);

  Cl.Sdo({0x2B, 0x17, 0x10, 0, 0, 0, 0, 0}); // 0x1017 = 0: the heartbeat ends
  EXPECT_EQ(0x60, Cl.Next().Data[0]);
  frames = Run(300);
  for (uint32_t id : Ids(frames))
    EXPECT_EQ(0x185u, id);

  // Reset node: power-on values come back (heartbeat 100 ms), boot-up, pre-operational, no cyclic.
  Cl.Send(0x000, {0x81, NodeId});
  EXPECT_EQ(0, Cl.Next().Data[0]);
  std::vector<uint8_t> v;
  ASSERT_TRUE(Node.GetValue(0x1017, 0, v));
  EXPECT_EQ((std::vector<uint8_t>{100, 0}), v);
  frames = Run(100);
  ASSERT_EQ((std::vector<uint32_t>{0x705}), Ids(frames));
  EXPECT_EQ(0x7F, frames[0].Data[0]);

  Cl.Send(0x000, {0x02, NodeId}); // stopped: the heartbeat goes on, with state 4
  frames = Run(100);
  ASSERT_EQ((std::vector<uint32_t>{0x705}), Ids(frames));
  EXPECT_EQ(0x04, frames[0].Data[0]);
}

TEST_F(NmtNodeTest, EmcyByTimeByWriteAndNotWhenStopped) {
  Node.SetValue(0x1017, 0, OdBytesU32(0, 2));
  Node.AddTimedEmcy(250, {0x3210, 0x05, {0xAA}});
  Node.Start();
  Cl.Next(); // boot-up
  auto frames = Run(250);
  ASSERT_EQ((std::vector<uint32_t>{0x85}), Ids(frames)); // the timed one
  EXPECT_EQ(8, frames[0].Dlc);
  EXPECT_EQ((std::vector<uint8_t>{0x10, 0x32, 0x05, 0xAA, 0, 0, 0, 0}),
            std::vector<uint8_t>(frames[0].Data, frames[0].Data + 8));
  std::vector<uint8_t> reg;
  ASSERT_TRUE(Node.GetValue(0x1001, 0, reg));
  EXPECT_EQ(0x05, reg[0]);

  // A write of the trigger entry: bits 0..15 code, 16..23 register, 24..31 first manufacturer byte.
  Cl.Sdo({0x23, 0x10, 0x20, 0, 0x10, 0x42, 0x09, 0x77});
  ICanRxObj_t e = Cl.Next();
  EXPECT_EQ(0x85u, uint32_t(e.Id));
  EXPECT_EQ((std::vector<uint8_t>{0x10, 0x42, 0x09, 0x77, 0, 0, 0, 0}),
            std::vector<uint8_t>(e.Data, e.Data + 8));
  EXPECT_EQ(0x60, Cl.Next().Data[0]); // then the download's answer

  Cl.Send(0x000, {0x02, NodeId});
  Bus.WaitIdle();
  EXPECT_FALSE(Node.TriggerEmcy({0x1000, 0x01, {}}));
  EXPECT_TRUE(Cl.Empty());
  Cl.Send(0x000, {0x80, NodeId});
  Bus.WaitIdle();
  EXPECT_TRUE(Node.TriggerEmcy({0x1000, 0x01, {1, 2, 3, 4, 5, 6}})); // a sixth byte is left out
  e = Cl.Next();
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x10, 0x01, 1, 2, 3, 4, 5}),
            std::vector<uint8_t>(e.Data, e.Data + 8));
}
