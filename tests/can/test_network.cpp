// The CANopen network model: states from boot-up and heartbeats, the overdue logic on a stepped
// clock, node guarding, EMCY decoding and history, NMT commands and what counts as an answer to
// them, and frames that break the protocol.

#include "can/Can_network.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

class NetworkTest : public ::testing::Test {
protected:
  NetworkTest() : Net(Status) {
    Net.SetClock(Clock);
    Net.SetTransmit([this](const ICanRxObj_t &f) {
      Sent.push_back(f);
      return 0;
    });
  }
  void Frame(uint32_t id, std::initializer_list<uint8_t> data, uint8_t flags = 0) {
    DCanRxFrame f;
    f.Rec.Id = id;
    f.Rec.Flags = flags;
    f.Rec.Dlc = static_cast<uint8_t>(data.size());
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 8), f.Rec.Data);
    Net.FrameReceived(f);
  }
  // Heartbeats of node every periodMs for count periods, updating after each.
  void Beats(uint8_t node, uint8_t state, int periodMs, int count) {
    for (int i = 0; i < count; ++i) {
      Clock->Advance(std::chrono::milliseconds(periodMs));
      Frame(0x700u + node, {state});
      Net.Update();
    }
  }
  DCanNodeInfo Info(uint8_t node) {
    DCanNodeInfo info;
    EXPECT_TRUE(Net.Node(node, info));
    return info;
  }
  std::string LastLine() {
    auto lines = Status.Lines();
    return lines.empty() ? "" : lines.back();
  }

  DxStatusLog Status;
  std::shared_ptr<DxManualClock> Clock = std::make_shared<DxManualClock>();
  DCanNetwork Net;
  std::vector<ICanRxObj_t> Sent;
};

} // namespace

TEST_F(NetworkTest, StatesComeFromBootUpAndHeartbeats) {
  EXPECT_EQ(NmtStateUnknown, Net.State(3));
  Frame(0x703, {0x00});
  Net.Update();
  EXPECT_EQ(NmtStateBootUp, Net.State(3));
  Beats(3, 0x7F, 100, 1);
  EXPECT_EQ(NmtStatePreOperational, Net.State(3));
  Beats(3, 0x05, 100, 1);
  EXPECT_EQ(NmtStateOperational, Net.State(3));
  Beats(3, 0x04, 100, 1);
  EXPECT_EQ(NmtStateStopped, Net.State(3));
  // Frames that are not heartbeats of a node: SYNC, an NMT command, remote requests, 29-bit ids.
  Frame(0x080, {});
  Frame(0x000, {1, 0});
  Frame(0x704, {}, CanFlagRemote);
  Frame(0x705 | CanIdExtendedFlag, {5});
  Net.Update();
  ASSERT_EQ(1u, Net.Nodes().size());
  EXPECT_EQ(0u, Net.BadFrames());
}

TEST_F(NetworkTest, OverdueAfterConfiguredPeriodPlusMarginOrMeasuredTimesFactor) {
  Frame(0x701, {0});
  Frame(0x702, {0});
  Net.Update();
  Net.SetConfiguredHeartbeat(1, 1000); // node 2: measured only
  for (int i = 0; i < 5; ++i) {
    Clock->Advance(200ms);
    Frame(0x702, {5});
    if (i % 5 == 4) Frame(0x701, {5});
    Net.Update();
  }
  EXPECT_NEAR(200.0, Info(2).MeasuredHeartbeatMs, 1.0);

  // Node 2: 3 x 200 ms. Node 1: 1000 ms + 500 ms margin.
  Clock->Advance(600ms);
  Net.Update();
  EXPECT_FALSE(Info(2).Overdue);
  Clock->Advance(1ms);
  Net.Update();
  EXPECT_TRUE(Info(2).Overdue);
  EXPECT_EQ(0u, LastLine().find("ERROR: CANopen node 2: heartbeat overdue")) << LastLine();
  EXPECT_TRUE(Status.IsError());
  Clock->Advance(899ms); // node 1's last beat was 1500 ms ago
  Net.Update();
  EXPECT_FALSE(Info(1).Overdue);
  Clock->Advance(1ms);
  Net.Update();
  EXPECT_TRUE(Info(1).Overdue);
  const size_t lines = Status.Lines().size();
  Net.Update(); // reported once
  EXPECT_EQ(lines, Status.Lines().size());

  Beats(2, 5, 10, 1); // back: one line, and the gap does not count as a period
  EXPECT_FALSE(Info(2).Overdue);
  EXPECT_EQ("OK: CANopen node 2: heard again after 1.5 s", LastLine());
  EXPECT_NEAR(200.0, Info(2).MeasuredHeartbeatMs, 1.0);
}

TEST_F(NetworkTest, NodeGuardingAsksChecksTheToggleAndNoticesSilence) {
  Net.SetGuarding(4, true, 100);
  Net.Update();
  ASSERT_EQ(1u, Sent.size());
  EXPECT_EQ(0x704u, uint32_t(Sent[0].Id));
  EXPECT_EQ(CanFlagRemote, Sent[0].Flags);
  Frame(0x704, {0x05}); // toggle 0
  Clock->Advance(100ms);
  Net.Update();
  EXPECT_EQ(NmtStateOperational, Net.State(4));
  Frame(0x704, {0x85}); // toggle 1
  Clock->Advance(100ms);
  Net.Update();
  Frame(0x704, {0x85}); // toggle 1 again: an error
  Clock->Advance(100ms);
  Net.Update();
  EXPECT_EQ(1u, Info(4).GuardToggleErrors);
  EXPECT_EQ("ERROR: CANopen node 4: node guarding toggle bit error", Status.Lines().front());
  EXPECT_FALSE(Info(4).Overdue);
  Clock->Advance(100ms); // the request of the last step stays unanswered
  Net.Update();
  EXPECT_TRUE(Info(4).Overdue);
  EXPECT_EQ("ERROR: CANopen node 4: no answer to node guarding", LastLine());
  EXPECT_EQ(5u, Sent.size());
  Frame(0x704, {0x04});
  Net.Update();
  EXPECT_FALSE(Info(4).Overdue);
  EXPECT_EQ(NmtStateStopped, Net.State(4));
  Clock->Advance(100ms); // a request is out: a boot-up now is still a boot-up, not a bad answer
  Net.Update();
  Frame(0x704, {0x00});
  Net.Update();
  EXPECT_EQ(NmtStateBootUp, Net.State(4));
  EXPECT_EQ(0u, Info(4).BadFrames);
}

TEST_F(NetworkTest, EmcyDecodedKeptInOrderAndBounded) {
  struct Row {
    uint16_t Code;
    const char *Class;
  } rows[] = {{0x0000, "no error"},
              {0x1000, "generic"},
              {0x2310, "current"},
              {0x3210, "voltage"},
              {0x4210, "temperature"},
              {0x5000, "device hardware"},
              {0x6100, "device software"},
              {0x8110, "communication"},
              {0x8210, "protocol"},
              {0x9000, "external"},
              {0xF000, "additional functions"},
              {0xFF01, "device specific"},
              {0xA000, "unknown"}};
  for (const auto &row : rows)
    EXPECT_STREQ(row.Class, EmcyClassText(row.Code)) << std::hex << row.Code;
  EXPECT_EQ("none", ErrorRegisterText(0));
  EXPECT_EQ("generic, temperature, manufacturer", ErrorRegisterText(0x89));

  Frame(0x081, {0x10, 0x42, 0x09, 1, 2, 3, 4, 5});
  Frame(0x081, {0x00, 0x00, 0x00, 0, 0, 0, 0, 0});
  Frame(0x081, {0x10, 0x42, 0x09}); // too short: counted, not kept
  Net.Update();
  DCanNodeInfo info = Info(1);
  EXPECT_EQ(1u, info.BadFrames);
  EXPECT_EQ(2u, info.EmcyHistory.size());
  EXPECT_EQ(0x00, info.ErrorRegister); // the newest EMCY's
  EXPECT_EQ(NmtStateUnknown, info.State);
  DCanEmcy e;
  ASSERT_TRUE(Net.TakeEmcy(1, e));
  EXPECT_EQ(0x4210, e.ErrorCode);
  EXPECT_EQ(0x09, e.ErrorRegister);
  EXPECT_EQ((std::array<uint8_t, 5>{1, 2, 3, 4, 5}), e.Manufacturer);
  ASSERT_TRUE(Net.TakeEmcy(1, e));
  EXPECT_EQ(0x0000, e.ErrorCode);
  EXPECT_FALSE(Net.TakeEmcy(1, e));
  EXPECT_FALSE(Net.TakeEmcy(9, e));

  for (int i = 0; i < 300; ++i)
    Frame(0x081, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0, 0, 0, 0, 0});
  Net.Update();
  EXPECT_EQ(DCanNetwork::EmcyHistoryMax, Info(1).EmcyHistory.size());
  ASSERT_TRUE(Net.TakeEmcy(1, e)); // the oldest of the newest 256
  EXPECT_EQ(300 - DCanNetwork::EmcyUnreadMax, e.ErrorCode);
}

TEST_F(NetworkTest, ReportsCountOnlyAfterTheLastCommand) {
  Beats(6, 5, 100, 1);
  EXPECT_TRUE(Net.Reported(6, NmtStateOperational)); // no command sent yet: any report
  ASSERT_EQ(0, Net.SendNmt(6, NmtCmdResetNode));
  ASSERT_EQ(1u, Sent.size());
  EXPECT_EQ(0u, uint32_t(Sent[0].Id));
  EXPECT_EQ(2, Sent[0].Dlc);
  EXPECT_EQ(129, Sent[0].Data[0]);
  EXPECT_EQ(6, Sent[0].Data[1]);
  EXPECT_FALSE(Net.Reported(6, NmtStateOperational));
  EXPECT_FALSE(Net.Reported(6, NmtStateBootUp));
  Frame(0x706, {0x00});
  Frame(0x706, {0x7F}); // boot-up is not missed when the next heartbeat came before anybody looked
  Net.Update();
  EXPECT_TRUE(Net.Reported(6, NmtStateBootUp));
  EXPECT_TRUE(Net.Reported(6, NmtStatePreOperational));
  EXPECT_EQ(NmtStatePreOperational, Net.State(6));

  // A command to all counts for every node; frames received before it are applied first.
  Frame(0x706, {0x05});
  ASSERT_EQ(0, Net.SendNmt(0, NmtCmdStop));
  EXPECT_FALSE(Net.Reported(6, NmtStateOperational));
  EXPECT_EQ(-1, Net.SendNmt(128, NmtCmdStart));
  EXPECT_EQ(-1, Net.SendNmt(1, 3));
}

TEST_F(NetworkTest, BrokenErrorControlFramesAreCountedOnly) {
  Beats(2, 5, 100, 1);
  Frame(0x702, {});           // no state byte
  Frame(0x702, {0x05, 0x00}); // two bytes
  Frame(0x702, {0x03});       // unknown state
  Frame(0x702, {0x80});       // a guarding answer cannot be a boot-up
  Frame(0x000, {0x01});       // NMT commands of another master: two bytes, a known command
  Frame(0x000, {0x07, 0x02});
  Frame(0x000, {0x01, 0x02}); // a valid one
  Net.Update();
  EXPECT_EQ(4u, Info(2).BadFrames);
  EXPECT_EQ(6u, Net.BadFrames());
  EXPECT_EQ(NmtStateOperational, Net.State(2));
}

TEST(NetworkQueue, AFullQueueDropsAndCounts) {
  DxStatusLog status;
  DCanNetwork net(status, 2);
  DCanRxFrame f;
  f.Rec.Id = 0x701;
  f.Rec.Dlc = 1;
  for (int i = 0; i < 5; ++i)
    net.FrameReceived(f);
  EXPECT_EQ(3u, net.Dropped());
  net.Update();
  EXPECT_EQ(NmtStateBootUp, net.State(1));
}
