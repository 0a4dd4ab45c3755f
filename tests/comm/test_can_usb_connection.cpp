// One CAN-USB connection against a simulated adapter on the virtual bus (and, for the replies a
// good adapter never sends, a scripted device): connection sequence, every exchange, every return
// code, receive path, unplug and reopen.

#include "comm/support/Usb_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class ConnectionTest : public ::testing::Test {
protected:
  // The node answers SDOs as node 5 (requests to 0x605, answers on 0x585) and is started before
  // any connection. The receive callback is set before Connect, so every frame the adapter reports
  // reaches Rx.
  ConnectionTest() : Sim(std::make_shared<DxSimD2xx>()), Node(Bus, 5, 4) {
    Adapter = Sim->AddAdapter(Bus, "QZ000001");
    Node.AddEntry({0x1000, 0, DxOdType::U32, DxOdAccess::Ro, OdBytesU32(0x00020192)});
    Node.AddCyclic({0x185, 0, {9, 8, 7}}); // answers remote requests only
    Node.Start();
    Conn = std::make_unique<TDmoComCanUsb>(Sim);
    Conn->SetOnCanRx(&Rx, &RxCollector::Fn);
  }
  // The connection goes before the adapter, node and bus it uses.
  ~ConnectionTest() override { Conn.reset(); }

  DxVirtualBus Bus;
  std::shared_ptr<DxSimD2xx> Sim;
  std::shared_ptr<DxSimUsbAdapter> Adapter;
  DxSimCanNode Node;
  RxCollector Rx;
  std::unique_ptr<TDmoComCanUsb> Conn;
};

} // namespace

TEST_F(ConnectionTest, ConnectSetsBaudRateAndStartsTheCanSide) {
  // Before Connect every exchange is refused as inactive.
  EXPECT_EQ(CanUsbErrInactive, Conn->SdoWrite(0x0030, 4, -1, 1));
  ASSERT_EQ(0, Conn->Connect("QZ000001", 4)); // index 4 = 125 kBit/s = code 4
  EXPECT_TRUE(Adapter->Firmware().IsRunning());
  EXPECT_EQ(4, Adapter->Firmware().BaudCode());
  EXPECT_EQ("QZ000001", Conn->Identity().SerialNumber);
  EXPECT_EQ(D2xxAdapterDeviceId, Conn->Identity().DevId);
  // A second Connect is refused and leaves the first connection working.
  EXPECT_EQ(CanUsbErrConnected, Conn->Connect("QZ000001", 4));
  EXPECT_EQ(0x01020304u, Conn->GetFwVersion()); // the first connection still works
  EXPECT_TRUE(Conn->IsAlive());

  // Index 8 maps to adapter code 0.
  EXPECT_EQ(0, Conn->SetBaudIndex(8));
  EXPECT_EQ(0, Adapter->Firmware().BaudCode());
  EXPECT_EQ(0, Conn->SetBaudIndex(9)); // out of range: 125 kBit/s
  EXPECT_EQ(4, Adapter->Firmware().BaudCode());

  int32_t v = 0;
  EXPECT_EQ(SimUsbErrParam, Conn->SdoRead(0x0099, 0, -1, v)); // the adapter's own error code
  EXPECT_EQ(SimUsbErrParam, Conn->SdoWrite(0x0035, 0, -1, 9));

  Conn->Disconnect();
  EXPECT_FALSE(Adapter->Firmware().IsRunning());
  EXPECT_FALSE(Conn->IsActive());
  // Disconnect forgets the device, so Reconnect has nothing to reopen. After CloseDevice, as in
  // AdapterSideFailures, Reconnect reopens it instead.
  EXPECT_EQ(CanUsbErrInactive, Conn->Reconnect(true));
  EXPECT_EQ(0, Conn->Connect("QZ000001", 4)); // connect again after disconnect
}

TEST_F(ConnectionTest, OpenFailureLeavesInactive) {
  EXPECT_EQ(CanUsbErrOpen, Conn->Connect("NOSUCH", 4));
  EXPECT_FALSE(Conn->IsActive());
  int32_t v;
  EXPECT_EQ(CanUsbErrInactive, Conn->SdoRead(0x0023, 0, -1, v));
  EXPECT_EQ(0, Conn->Connect("", 4)); // empty serial: the first adapter
}

TEST_F(ConnectionTest, RequestAndAnswerReachesNodeAndReceivePath) {
  ASSERT_EQ(0, Conn->Connect("QZ000001", 4));
  ICanRxObj_t req = SdoUploadRequest(0x605, 0x1000);
  ICanRxObj_t ans{};
  ans.Id = 0x585;
  // The id preset in ans picks the answer to wait for: node 5's reply to the upload of 0x1000.
  ASSERT_EQ(0, Conn->CanTxRx(&req, &ans, 0, 200));
  EXPECT_EQ(0x43, ans.Data[0]);
  EXPECT_EQ(0x92, ans.Data[4]);
  EXPECT_EQ(8, ans.Dlc);
  ASSERT_TRUE(Rx.WaitFor(1)); // the answer also went to the receive callback
  EXPECT_EQ(0x585u, uint32_t(Rx.Take()[0].Id));

  // Remote request: the node answers on the bus, the adapter notifies the host.
  ICanRxObj_t rtr{};
  rtr.Id = 0x185;
  rtr.Flags = CanFlagRemote;
  rtr.Dlc = 12; // clamped in the caller's record
  EXPECT_EQ(0, Conn->CanTx(&rtr, 0));
  EXPECT_EQ(8, rtr.Dlc);
  ASSERT_TRUE(Rx.WaitFor(1));
  auto got = Rx.Take();
  EXPECT_EQ(0x185u, uint32_t(got[0].Id));
  EXPECT_EQ(3, got[0].Dlc);
  EXPECT_EQ(9, got[0].Data[0]);

  // Null records are accepted and return 0 for both a transmit and an exchange.
  EXPECT_EQ(0, Conn->CanTx(nullptr, 0));
  EXPECT_EQ(0, Conn->CanTxRx(&req, nullptr, 0, 10));
}

TEST_F(ConnectionTest, AdapterSideFailures) {
  ASSERT_EQ(0, Conn->Connect("QZ000001", 4));
  ICanRxObj_t req = SdoUploadRequest(0x605, 0x1000);
  ICanRxObj_t ans{};
  ans.Id = 0x586; // nobody answers there
  // When nothing answers, the adapter's own no-answer code comes back, not one of the connection's
  // codes.
  EXPECT_EQ(SimUsbErrNoAnswer, Conn->CanTxRx(&req, &ans, 0, 20));
  Node.Stop(); // nobody left to acknowledge
  EXPECT_EQ(SimUsbErrTransmit, Conn->CanTx(&req, 0));

  Adapter->Firmware().SetAnswering(false);
  // A silent firmware leaves the device present, so the connection stays alive and only the reply
  // times out after ReplyTimeout.
  Conn->ReplyTimeout = 30;
  EXPECT_EQ(CanUsbErrNoReply, Conn->SdoWrite(0x0030, 4, -1, 1));
  EXPECT_TRUE(Conn->IsAlive());

  Adapter->Unplug();
  EXPECT_FALSE(Conn->IsAlive());
  int32_t v;
  // Unplugged but still open, an exchange ends in no reply; only after CloseDevice is it reported
  // as lost.
  EXPECT_EQ(CanUsbErrNoReply, Conn->SdoRead(0x0023, 0, 10, v));
  Conn->CloseDevice();
  EXPECT_EQ(CanUsbErrLost, Conn->SdoRead(0x0023, 0, 10, v));
  // Reconnect fails to open while the adapter is away. Once plugged in, it reopens, sends the
  // stored baud code 4 again and starts the CAN side.
  EXPECT_EQ(CanUsbErrOpen, Conn->Reconnect(true));
  Adapter->Firmware().SetAnswering(true);
  Adapter->Plug();
  EXPECT_EQ(0, Conn->Reconnect(true));
  EXPECT_EQ(4, Adapter->Firmware().BaudCode());
  EXPECT_TRUE(Adapter->Firmware().IsRunning()); // baud rate re-sent, CAN side started
  EXPECT_EQ(0, Conn->SdoRead(0x0023, 0, -1, v));
  EXPECT_EQ(0x0102, v);
}

TEST_F(ConnectionTest, AdapterFramesWantingAcknowledge) {
  // The firmware marks its replies as wanting an acknowledge, and the connection must still
  // complete its sequence and read the version.
  Adapter->Firmware().SetReplyControl(Qzp5ControlAck);
  ASSERT_EQ(0, Conn->Connect("QZ000001", 4));
  EXPECT_EQ(0x01020304u, Conn->GetFwVersion());
}

// ---- replies a good adapter never sends ----

namespace {

// Copies the first n bytes a reply builder wrote into out.
std::vector<uint8_t> Bytes(const uint8_t *b, size_t n) {
  return std::vector<uint8_t>(b, b + n);
}

class ScriptedTest : public ::testing::Test {
protected:
  // Time stands still unless a test advances it; every exchange here gets its reply.
  ScriptedTest()
      : Clock(std::make_shared<DxManualClock>()), Drv(std::make_shared<FakeD2xx>()), Conn(Drv, Clock) {
    Conn.ReplyTimeout = 100;
    Drv->SetRespond(&FakeD2xx::EchoParams);
    EXPECT_EQ(0, Conn.Connect(FakeD2xx::Serial(0), 4));
  }
  std::shared_ptr<DxManualClock> Clock;
  std::shared_ptr<FakeD2xx> Drv;
  TDmoComCanUsb Conn;
};

} // namespace

TEST_F(ScriptedTest, EchoMismatchesAndErrorStatus) {
  struct Row {
    const char *What;
    std::function<size_t(uint8_t *, const std::vector<uint8_t> &)> Reply;
    int Expected;
  } rows[] = {
      {"command 0x02 to a write",
       [](uint8_t *o, const std::vector<uint8_t> &in) {
         // The lambdas show the request layout: the command at byte 8, the index at bytes 9 and
         // 10, the subindex at byte 11. Each row echoes the request with one of these fields
         // changed.
         return Qzp5BuildParamReply(o, 0xC1, Qzp5CmdParamRead, Qzp5Get16(&in[9]), in[11], 0);
       },
       CanUsbErrCommand},
      {"index 0x0024 for 0x0023",
       [](uint8_t *o, const std::vector<uint8_t> &in) {
         return Qzp5BuildParamReply(o, 0xC1, in[8], 0x0024, in[11], 0);
       },
       CanUsbErrIndex},
      {"other subindex",
       [](uint8_t *o, const std::vector<uint8_t> &in) {
         return Qzp5BuildParamReply(o, 0xC1, in[8], Qzp5Get16(&in[9]), 7, 0);
       },
       CanUsbErrSubIndex},
      {"status bit with 0xFE0C",
       [](uint8_t *o, const std::vector<uint8_t> &in) {
         return Qzp5BuildErrorReply(o, 0xC1, in[8], Qzp5Get16(&in[9]), in[11], int16_t(0xFE0C));
       },
       -500},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.What);
    // Capturing row by reference holds, because SdoWrite ends within the same loop pass.
    Drv->SetRespond([&](int, const std::vector<uint8_t> &in) {
      uint8_t out[Qzp5FrameBufSize];
      return Bytes(out, row.Reply(out, in));
    });
    EXPECT_EQ(row.Expected, Conn.SdoWrite(0x0023, 0, -1, 1));
  }
  // Later exchanges get correct echoes again.
  Drv->SetRespond(&FakeD2xx::EchoParams);
}

TEST_F(ScriptedTest, AnswerIdentifierMismatch) {
  Drv->SetRespond([](int, const std::vector<uint8_t> &in) {
    ICanRxObj_t a{};
    a.Id = 0x586;
    uint8_t out[Qzp5FrameBufSize];
    // The reply carries answer id 0x586 while the caller waits for 0x585, which gives
    // CanUsbErrAnswerId.
    return Bytes(out, Qzp5BuildCanTxRxReply(out, 0xC1, a));
  });
  ICanRxObj_t req{}, ans{};
  req.Id = 0x605;
  ans.Id = 0x585;
  EXPECT_EQ(CanUsbErrAnswerId, Conn.CanTxRx(&req, &ans, 0, 10));
}

TEST_F(ScriptedTest, CutOffFrameIsNakedAndTheConnectionKeepsWorking) {
  Drv->Inject({0x05, 0xC1, 0x0D, 0, 0}); // then silence until the frame timeout
  // Waiting until the connection has armed its 500 ms frame deadline makes sure the clock is not
  // advanced before the timer exists.
  ASSERT_TRUE(Clock->WaitForDeadline(std::chrono::milliseconds(500)));
  Clock->Advance(std::chrono::milliseconds(499));
  // At 499 ms nothing is written yet; the NAK tail appears only once the full 500 ms have passed.
  EXPECT_FALSE(Drv->WaitWrittenTail({0x15, 0xBB, 0xFD}, 50));
  Clock->Advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(Drv->WaitWrittenTail({0x15, 0xBB, 0xFD}));
  int32_t v = -1;
  // After the cut-off frame the connection still handles an ordinary exchange.
  EXPECT_EQ(0, Conn.SdoRead(0x0023, 0, -1, v));
  EXPECT_EQ(0, v);
  Drv->Inject({0x05, 0x41, 0x01, 0}); // bad control byte
  // A frame with a bad control byte is refused at once, with a different tail after the NAK byte.
  EXPECT_TRUE(Drv->WaitWrittenTail({0x15, 0xD0, 0xFD}));
}
