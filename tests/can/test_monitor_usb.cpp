// The monitor engine over the CAN-USB manager and simulated adapters, against simulated CANopen
// nodes (and, for answers a correct server never sends, a scripted device) on the virtual bus:
// the whole path a frame takes in the program, link protocol and reader threads included.

#include "base/Clock.h"
#include "base/Event.h"
#include "can/Can_monitor.h"
#include "can/support/Monitor_recorder.h"
#include "can/support/Sdo_test_host.h"
#include "comm/Can_interf_usb.h"
#include "comm/Dmo_interf_can_usb.h"
#include "comm/support/Usb_timing.h"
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

// Frames the scripts' hook saw; waited on by count, never polled.
struct ScriptFrames {
  static inline std::mutex Mutex;
  static inline std::condition_variable Cond;
  static inline size_t Count = 0;
  static void Hook(const ICanRxObj_t *record) {
    if (record == nullptr) return;
    std::lock_guard<std::mutex> lock(Mutex);
    ++Count;
    Cond.notify_all();
  }
  static void Reset() {
    std::lock_guard<std::mutex> lock(Mutex);
    Count = 0;
  }
  static bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cond.wait_for(lock, std::chrono::seconds(5), [n] { return Count >= n; });
  }
};

// Runs `call` on its own thread and steps the clock by `step` whenever a wait of at most that
// long is pending, until the call returns: timeouts pass without being waited out.
template <class Fn> auto Stepped(DxManualClock &clock, std::chrono::milliseconds step, Fn call) {
  auto result = std::async(std::launch::async, std::move(call));
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    if (clock.WaitForDeadline(step, std::chrono::milliseconds(50))) clock.Advance(step);
  return result.get();
}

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
  // Waits until a frame with that identifier went over the bus.
  bool WaitFor(uint32_t id) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cond.wait_for(lock, std::chrono::seconds(5), [&] {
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
    Usb->Timing = NoPauses();
    Mon = std::make_unique<DCanMonitor>(Par, std::make_unique<TCanInterfUsb>(*Usb), nullptr);
    Mon->SetView(&View);
    ScriptFrames::Reset();
    Mon->SetScriptMsgHook(&ScriptFrames::Hook);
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

TEST_F(UsbMonitorTest, DownloadsAndUploadsOfEveryLength) {
  Make();
  ASSERT_EQ(Mon->Start(), 0);
  for (int length : {0, 1, 3, 4, 5, 7, 8, 15, 64}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> data(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
      data[static_cast<size_t>(i)] = static_cast<uint8_t>(length + i);
    ASSERT_EQ(SdoDownload(*Mon, data.data(), length, 200, 0, 0x2100, Ans, Req), 0);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(Node->GetValue(0x2100, 0, stored));
    EXPECT_EQ(stored, data);
    std::vector<uint8_t> back(64, 0xEE);
    int count = -1;
    ASSERT_EQ(SdoUpload(*Mon, back.data(), 64, &count, 200, 0, 0x2100, Ans, Req), 0);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + length), data);
  }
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

// Local aborts through the adapter: each wrong answer ends the transfer with its code and one
// abort frame with the matching abort code; a missing answer is -583.
TEST_F(UsbMonitorTest, LocalAbortsAndTimeouts) {
  struct Case {
    const char *What;
    bool Upload;
    int Length;
    std::vector<std::optional<SdoBytes>> Answers;
    int Code;
    uint32_t Abort;
  };
  const std::vector<Case> cases = {
      {"unexpected command", false, 2, {B({0x43, 0x00, 0x30, 0x01})}, SdoResultUnexpected, 0x05040001},
      {"download toggle",
       false,
       9,
       {B({0x60, 0x00, 0x30, 0x01}), B({0x30})},
       SdoResultWriteToggle,
       0x05030000},
      {"upload toggle",
       true,
       8,
       {B({0x41, 0x00, 0x30, 0x01, 8}), B({0x10, 1, 2, 3, 4, 5, 6, 7})},
       SdoResultReadToggle,
       0x05030000},
      {"too much data", true, 4, {B({0x41, 0x00, 0x30, 0x01, 10})}, SdoResultTooMuchData, 0x05040005},
      {"index and subindex", false, 2, {B({0x60, 0x01, 0x30, 0x02})}, SdoResultIndexSubMismatch, 0x08000000},
      {"index", true, 4, {B({0x43, 0x01, 0x30, 0x01})}, SdoResultIndexMismatch, 0x08000000},
      {"subindex", false, 2, {B({0x60, 0x00, 0x30, 0x02})}, SdoResultSubMismatch, 0x08000000},
      {"no answer", true, 4, {std::nullopt}, SdoResultUsbTimeout, 0x05040000},
  };
  Make();
  ASSERT_EQ(Mon->Start(), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    ScriptedSdoDevice dev(Bus, Baud, 0x610, 0x590);
    for (const auto &a : c.Answers)
      dev.Then(a);
    std::vector<uint8_t> buf(static_cast<size_t>(c.Length), 0x5A);
    int count = 0;
    auto transfer = [&] {
      return c.Upload ? SdoUpload(*Mon, buf.data(), c.Length, &count, 100, 1, 0x3000, 0x590, 0x610)
                      : SdoDownload(*Mon, buf.data(), c.Length, 100, 1, 0x3000, 0x590, 0x610);
    };
    // Only the missing answer needs time to pass; the others come while time stands still.
    const int rc = c.Answers.back() ? transfer() : Stepped(*Clock, std::chrono::milliseconds(100), transfer);
    EXPECT_EQ(rc, c.Code);
    auto req = dev.Requests();
    ASSERT_EQ(req.size(), c.Answers.size() + 1);
    EXPECT_EQ(req.back()[0], 0x80);
    EXPECT_EQ(AbortCodeIn(req.back()), c.Abort);
  }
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

TEST_F(UsbMonitorTest, SixtyFramesInOneTickAreAppliedOverTwoTicks) {
  Make();
  ASSERT_EQ(Mon->Start(), 0);
  RecordingLog log;
  Mon->SetRxLogs(&log, nullptr);
  DxBusPort sender(Bus, Baud, nullptr);
  sender.Attach();
  Bus.WaitIdle();
  ScriptFrames::Reset();

  // No objects yet: the scripts still receive the frame.
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = 0x381;
  f.Dlc = 1;
  sender.Send(f);
  ASSERT_TRUE(ScriptFrames::WaitFor(1));
  EXPECT_EQ(Mon->RxPending(), 0u);

  DCanObj rx;
  rx.CobId = 0x381;
  Mon->AddObject(rx);
  for (int i = 0; i < 60; ++i) {
    f.Data[0] = static_cast<uint8_t>(i);
    sender.Send(f);
  }
  ASSERT_TRUE(ScriptFrames::WaitFor(61));
  EXPECT_EQ(Mon->RxPending(), 60u);
  Mon->Timer1Timer();
  EXPECT_EQ(log.Ids.size(), 50u);
  Mon->Timer1Timer();
  EXPECT_EQ(log.Ids.size(), 60u);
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
// (another index) waits on the same COB-ID and must not be taken for that transfer's answer.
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
  ASSERT_TRUE(Tap.WaitFor(0x590)); // the late answer went out while the second transfer waits
  const int rc = Stepped(*Clock, std::chrono::milliseconds(400), [&] { return second.get(); });
  EXPECT_NE(rc, 0);
  EXPECT_EQ(buf[0], 0); // nothing of the late answer reached the caller
  EXPECT_EQ(count, 0);
}
