// The monitor engine over the CAN-USB manager and simulated adapters, against simulated CANopen
// nodes (and, for answers a correct server never sends, a scripted device) on the virtual bus:
// the whole path a frame takes in the program, link protocol and reader threads included. The SDO
// client's own tables run over this path in test_sdo_protocol.cpp.

#include "base/Clock.h"
#include "base/Event.h"
#include "can/Can_monitor.h"
#include "can/support/Monitor_recorder.h"
#include "can/support/Sdo_test_host.h"
#include "can/support/Sdo_transport.h"
#include "comm/Can_interf_usb.h"
#include "comm/Dmo_interf_can_usb.h"
#include "sim/Sim_canopen_node.h"
#include "sim/Sim_usb_adapter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>

namespace {

constexpr int Baud = 4; // the adapter's code for the default settings index 4 (125 kBit/s)
constexpr uint8_t NodeId = 5;
constexpr uint32_t Req = 0x605;
constexpr uint32_t Ans = 0x585;

// Frames a receive listener saw (what the scripts' buffer would get); waited on by count, never
// polled.
struct FrameCounter : DCanRxListener {
  std::mutex Mutex;
  std::condition_variable Cond;
  size_t Count = 0; // guarded by Mutex
  void FrameReceived(const DCanRxFrame &) override {
    std::lock_guard<std::mutex> lock(Mutex);
    ++Count;
    Cond.notify_all();
  }
  uint64_t Dropped() const override { return 0; }
  void Reset() {
    std::lock_guard<std::mutex> lock(Mutex);
    Count = 0;
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cond.wait_for(lock, std::chrono::seconds(5), [&] { return Count >= n; });
  }
};

// Every frame on the bus, in order.
struct BusTap {
  std::mutex Mutex;
  std::condition_variable Cond;
  std::vector<ICanRxObj_t> Frames;
  void Attach(DxVirtualBus &bus) {
    bus.SetTap([this](const ICanRxObj_t &m, int, bool) {
      std::lock_guard<std::mutex> lock(Mutex);
      Frames.push_back(m);
      Cond.notify_all();
    });
  }
  // Waits (in real time) until a frame with that identifier went over the bus.
  bool WaitFor(uint32_t id, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cond.wait_for(lock, wait, [&] {
      return std::any_of(Frames.begin(), Frames.end(), [&](const ICanRxObj_t &f) { return f.Id == id; });
    });
  }
  std::vector<ICanRxObj_t> To(DxVirtualBus &bus, uint32_t id) {
    bus.WaitIdle();
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<ICanRxObj_t> r;
    for (const auto &f : Frames)
      if (f.Id == id) r.push_back(f);
    return r;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Mutex);
    Frames.clear();
  }
};

struct UsbMonitorTest : ::testing::Test {
  BusTap Tap; // outlives the bus, whose thread calls it
  // The bench's and the host's time: stands still unless a test steps it.
  std::shared_ptr<DxManualClock> Clock = std::make_shared<DxManualClock>();
  DxVirtualBus Bus{Clock};
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_monitor_usb_unused.ini").string(), false};
  std::shared_ptr<DxSimD2xx> Sim = std::make_shared<DxSimD2xx>();
  std::unique_ptr<DxSimCanNode> Node;
  std::unique_ptr<TDmoInterfCanUsb> Usb;
  RecordingView View;
  FrameCounter ScriptFrames; // outlives the engine, whose receive threads call it
  std::unique_ptr<DCanMonitor> Mon;

  void SetUp() override {
    Tap.Attach(Bus);
    Node = std::make_unique<DxSimCanNode>(Bus, NodeId, Baud);
    Node->AddEntry({0x2000, 1, DxOdType::U16, DxOdAccess::Rw, OdBytesU32(0, 2)});
    Node->AddEntry({0x2001, 0, DxOdType::U8, DxOdAccess::Rw, OdBytesU32(0, 1)});
    Node->AddEntry({0x2002, 0, DxOdType::U32, DxOdAccess::Rw, OdBytesU32(0)});
    Node->AddEntry({0x2100, 0, DxOdType::Dom, DxOdAccess::Rw, {}});
    Node->AddEntry({0x2200, 0, DxOdType::U32, DxOdAccess::Ro, OdBytesU32(0xCAFEBABE)});
    Node->AddCyclic({0x285, 0, {1, 2, 3, 4, 5, 6}});
    Node->Start();
  }
  void Make(bool withAdapter = true) {
    if (withAdapter) Sim->AddAdapter(Bus, "QZ000001");
    Usb = std::make_unique<TDmoInterfCanUsb>(Par, Sim, Clock);
    Mon = std::make_unique<DCanMonitor>(Par, std::make_unique<TCanInterfUsb>(*Usb), nullptr);
    Mon->SetView(&View);
    View.Listen(Mon->Status());
    ScriptFrames.Reset();
    Mon->AddRxListener(&ScriptFrames);
  }
  void TearDown() override {
    Mon.reset();
    Usb.reset();
    Sim->DetachAll();
  }
};

} // namespace

TEST_F(UsbMonitorTest, NoAdapterMeansNoInterface) {
  Make(false);
  EXPECT_EQ(Mon->Start(), CanResultNoneOpened);
  EXPECT_FALSE(Mon->IsOpened());
  EXPECT_EQ(View.Status.back(), "INFO: CAN-USB - not found");
  EXPECT_EQ(Mon->SetBaudrate(2), CanResultNotOpen);
}

TEST_F(UsbMonitorTest, OpensInterfaceZeroAndSetsTheBaudRate) {
  Make();
  ASSERT_EQ(Mon->Start(), 0);
  EXPECT_TRUE(Mon->IsUsbOpen());
  EXPECT_EQ(View.Status, (std::vector<std::string>{"INFO: CAN-ParallelPort - not available",
                                                   "OK: CAN-USB interface was initialized."}));
  EXPECT_EQ(View.Active, "Active-interface=Quarnet-USB");
  auto adapter = Sim->Adapters()[0];
  EXPECT_EQ(adapter->Firmware().BaudCode(), Baud);
  EXPECT_EQ(Mon->SetBaudrate(2), 0);
  EXPECT_EQ(adapter->Firmware().BaudCode(), 2);
  EXPECT_EQ(Mon->SetBaudrate(Baud), 0);

  // Reopen restarts the manager; the interface carries traffic again.
  EXPECT_EQ(Mon->OpenInterfaces(true, false), 0);
  uint8_t buf[4];
  int count = 0;
  EXPECT_EQ(SdoUpload(*Mon, buf, 4, &count, 200, 0, 0x2200, Ans, Req), 0);
  Mon->CloseInterfaces();
  EXPECT_FALSE(Mon->IsOpened());
  EXPECT_EQ(Usb->Count(), 0);
}

TEST_F(UsbMonitorTest, EverySizeModeWritesTheRightBytes) {
  struct Case {
    int Mode;
    uint16_t Index;
    int Length;
    uint8_t Command;
  };
  const Case cases[] = {
      {0, 0x2001, 1, 0x22}, {0, 0x2000, 2, 0x22}, {0, 0x2002, 4, 0x22},
      {1, 0x2001, 1, 0x2F}, {1, 0x2000, 2, 0x2B}, {1, 0x2002, 4, 0x23},
      {2, 0x2001, 1, 0x2F}, {2, 0x2000, 2, 0x2B}, {2, 0x2002, 4, 0x22},
  };
  Make();
  ASSERT_EQ(Mon->Start(), 0);
  const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " length " << c.Length);
    Par.CmsExpSizeIndicated = c.Mode;
    Tap.Clear();
    ASSERT_EQ(SdoDownload(*Mon, data, c.Length, 200, c.Index == 0x2000 ? 1 : 0, c.Index, Ans, Req), 0);
    auto sent = Tap.To(Bus, Req);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Data[0], c.Command);
    std::vector<uint8_t> stored;
    Node->GetValue(c.Index, c.Index == 0x2000 ? 1 : 0, stored);
    EXPECT_EQ(stored, std::vector<uint8_t>(data, data + c.Length));
  }
}

TEST_F(UsbMonitorTest, DeviceAbortIsReportedAndNeverAnswered) {
  Make();
  ASSERT_EQ(Mon->Start(), 0);
  Tap.Clear();
  const uint8_t v[4] = {1, 2, 3, 4};
  const int rc = SdoDownload(*Mon, v, 4, 200, 0, 0x2200, Ans, Req);
  EXPECT_EQ(rc, SdoResultDeviceAbort);
  EXPECT_EQ(ResultText(rc, Mon->LastAbortCode()),
            "ERROR -11: Attempt to write read only object (read only object)");
  EXPECT_EQ(ErrorMessage(Mon.get(), "Write of SDO failed", rc),
            "Write of SDO failed - ERROR -11: Attempt to write read only object (read only object)");
  EXPECT_EQ(Tap.To(Bus, Req).size(), 1u); // the request only: no abort sent back

  uint8_t buf[4];
  int count;
  EXPECT_EQ(SdoUpload(*Mon, buf, 4, &count, 200, 0, 0x2999, Ans, Req), SdoResultDeviceAbort);
  EXPECT_EQ(ResultText(SdoResultDeviceAbort, Mon->LastAbortCode()), "ERROR -11: Object does not exist");
}

TEST_F(UsbMonitorTest, TransmitsObjectsAndTakesRemoteAnswers) {
  Make();
  ASSERT_EQ(Mon->Start(), 0);
  DCanObj tx;
  tx.Name = "Out";
  tx.Dir = DirTx;
  tx.CobId = 0x181;
  tx.Dlen = 2;
  tx.Buf[0] = 0xBE;
  tx.Buf[1] = 0xEF;
  Tap.Clear();
  EXPECT_EQ(Mon->TransmitListObject(Mon->AddObject(tx), true), 0);
  auto out = Tap.To(Bus, 0x181);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Dlc, 2);
  EXPECT_EQ(out[0].Data[1], 0xEF);

  DCanObj rx;
  rx.Name = "In";
  rx.CobId = 0x285;
  rx.Dlen = 8;
  const int index = Mon->AddObject(rx);
  EXPECT_EQ(Mon->TransmitListObject(index, true), 0);
  EXPECT_EQ(View.Status.back(), "OK: CAN-Object \"In\" was received on request.");
  EXPECT_EQ(Mon->Objects()[index].Dlen, 6);
  EXPECT_EQ(Mon->Objects()[index].Buf[5], 6);

  rx.CobId = 0x286; // nobody answers
  EXPECT_EQ(Stepped(*Clock, std::chrono::milliseconds(Par.CanUsb[0].TimeoutRX),
                    [&] { return Mon->TransmitObject(rx, true); }),
            CanResultUsbTimeout);
  EXPECT_EQ(View.Status.back(), "ERROR: Timeout at receiving remote frame \"In\".");
}

TEST_F(UsbMonitorTest, EveryPendingFrameIsAppliedInOneTick) {
  Make();
  ASSERT_EQ(Mon->Start(), 0);
  RecordingLog log;
  Mon->SetRxLogs(&log, nullptr);
  DxBusPort sender(Bus, Baud, nullptr);
  sender.Attach();
  Bus.WaitIdle();
  ScriptFrames.Reset();

  // No objects yet: the scripts still receive the frame.
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = 0x381;
  f.Dlc = 1;
  sender.Send(f);
  ASSERT_TRUE(ScriptFrames.WaitFor(1));
  EXPECT_EQ(Mon->RxPending(), 0u);

  DCanObj rx;
  rx.CobId = 0x381;
  Mon->AddObject(rx);
  for (int i = 0; i < 60; ++i) {
    f.Data[0] = static_cast<uint8_t>(i);
    sender.Send(f);
  }
  ASSERT_TRUE(ScriptFrames.WaitFor(61));
  EXPECT_EQ(Mon->RxPending(), 60u);
  Mon->Timer1Timer();
  EXPECT_EQ(log.Ids.size(), 60u);
  EXPECT_EQ(log.Batches, 1);
  EXPECT_EQ(Mon->RxPending(), 0u);
  EXPECT_EQ(Mon->Objects()[0].RxCount, 60);
  EXPECT_EQ(Mon->Objects()[0].LastFrame.Data[0], 59);
}

TEST_F(UsbMonitorTest, DestructionWaitsForAScriptTransfer) {
  Make();
  ASSERT_EQ(Mon->Start(), 0);
  ScriptedSdoDevice silent(Bus, Baud, 0x610, 0x590);
  std::atomic<bool> destroyed{false};
  std::thread stepper([&] {
    while (!destroyed.load())
      if (Clock->WaitForDeadline(std::chrono::milliseconds(300), std::chrono::milliseconds(50)))
        Clock->Advance(std::chrono::milliseconds(300));
  });
  const UploadAtDestruction upload = DestroyDuringUpload(Mon, 0x590, 0x610);
  destroyed.store(true);
  stepper.join();
  EXPECT_TRUE(upload.FinishedFirst);
  EXPECT_EQ(upload.Result, CanResultUsbTimeout);
  EXPECT_EQ(Usb->Count(), 0); // the interfaces were closed after the transfer
}

// A device that answers after the client gave up: its late answer arrives while the next transfer
// (another index) waits on the same COB-ID and must not be taken for that transfer's answer. The
// device's delay and both transfers' waits run on the bench's manual clock.
TEST_F(UsbMonitorTest, LateAnswerIsNotTakenForTheNextTransfer) {
  Make();
  ASSERT_EQ(Mon->Start(), 0);
  ScriptedSdoDevice dev(Bus, Baud, 0x610, 0x590);
  dev.Then(B({0x43, 0x00, 0x30, 0x01, 0x11, 0x22, 0x33, 0x44}), 150); // late
  dev.Then(std::nullopt);                                             // the second stays unanswered
  uint8_t buf[4] = {};
  int count = 0;
  EXPECT_EQ(Stepped(*Clock, std::chrono::milliseconds(40),
                    [&] { return SdoUpload(*Mon, buf, 4, &count, 40, 1, 0x3000, 0x590, 0x610); }),
            CanResultUsbTimeout);
  auto second = std::async(std::launch::async,
                           [&] { return SdoUpload(*Mon, buf, 4, &count, 400, 1, 0x3001, 0x590, 0x610); });
  ASSERT_TRUE(dev.WaitForRequests(2)); // the second transfer's request is out: it waits now
  // Time moves on in small steps until the late answer goes out (at most 110 ms from here), far
  // from the end of the second transfer's wait (400 ms).
  bool lateOut = false;
  for (int ms = 0; ms < 250 && !lateOut; ms += 10) {
    Clock->Advance(std::chrono::milliseconds(10));
    lateOut = Tap.WaitFor(0x590, std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(lateOut); // the late answer went out while the second transfer waits
  const int rc = Stepped(*Clock, std::chrono::milliseconds(400), [&] { return second.get(); });
  EXPECT_NE(rc, 0);
  EXPECT_EQ(buf[0], 0); // nothing of the late answer reached the caller
  EXPECT_EQ(count, 0);
}
