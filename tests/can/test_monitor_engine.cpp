// The monitor engine on the virtual bus: opening interfaces and their reports, the receive path
// with its ring, transmitting objects, the list operations, SDO objects, files and settings.
// The interfaces are bus endpoints in the engine's two slots; the CAN-USB manager path is covered
// by test_monitor_usb.

#include "base/Event.h"
#include "can/Can_monitor.h"
#include "can/Can_rx_log.h"
#include "can/support/Bus_can_interface.h"
#include "can/support/Monitor_recorder.h"
#include "can/support/Sdo_test_host.h"
#include "sim/Sim_canopen_node.h"
#include "trace/Trace_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// Baud code shared by every endpoint in these tests. The tests compare a port's GetBaudCode
// against it to tell which port a SetBaudrate call reached.
constexpr int Baud = 4;

// Puts the file in the system temp directory. The process id in the name keeps concurrent test
// processes from using each other's files.
std::string TempPath(const std::string &name) {
  return (std::filesystem::temp_directory_path() /
          ("vexo_monitor_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

// Only CobId and Name are set; every other field keeps the DCanObj default. Without DirTx the
// engine treats the object as one to receive, so transmitting it sends a remote request instead of
// data.
DCanObj RxObject(uint32_t id, const char *name) {
  DCanObj o;
  o.CobId = id;
  o.Name = name;
  return o;
}

// Zero-initialised frame with the default marker. Only the first data byte is set, so tests can
// tell frames apart by Data[0]; for example, frame i of a burst carries i there.
ICanRxObj_t Frame(uint32_t id, uint8_t first = 0, uint8_t dlc = 8) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = id;
  f.Dlc = dlc;
  f.Data[0] = first;
  return f;
}

// The engine owns the endpoints after Make, and Usb, Pp and Linux only point into them. Those
// pointers are valid while Mon lives and are null for an empty slot.
struct MonitorFixture : ::testing::Test {
  DxVirtualBus Bus;
  // Settings the engine reads. Tests set fields such as CmMsgBuffLen or ActiveCanInterface before
  // Make or before OpenInterfaces so that the engine picks them up.
  DAppPar Par{TempPath("unused.ini"), false};
  TestBusCanInterface *Usb = nullptr;
  TestBusCanInterface *Pp = nullptr;
  TestBusCanInterface *Linux = nullptr;
  RecordingView View;
  RecordingLog ObjLog, VarLog;
  std::unique_ptr<DCanMonitor> Mon;

  // Creates the engine; usbSlot/ppSlot/linuxSlot put a bus endpoint into that slot.
  void Make(bool usbSlot, bool ppSlot, bool linuxSlot = false) {
    // The USB endpoint gets CanResultUsbTimeout as an extra argument; an upload that nobody
    // answers ends with that code in DestructionWaitsForARunningTransfer. The other two endpoints
    // take the helper's default.
    auto usb = usbSlot ? std::make_unique<TestBusCanInterface>(Bus, Baud, CanResultUsbTimeout) : nullptr;
    auto pp = ppSlot ? std::make_unique<TestBusCanInterface>(Bus, Baud) : nullptr;
    auto lc = linuxSlot ? std::make_unique<TestBusCanInterface>(Bus, Baud) : nullptr;
    // The raw pointers are read before the unique_ptrs are moved into the engine, because each of
    // them is empty after the move.
    Usb = usb.get();
    Pp = pp.get();
    Linux = lc.get();
    // Assigning replaces any engine from an earlier Make, which lets one test build a fresh engine
    // per case with the same bus, settings and recorders.
    Mon = std::make_unique<DCanMonitor>(Par, std::move(usb), std::move(pp), std::move(lc));
    Mon->SetView(&View);
    // The view records each status line the engine prints; View.Status is what the tests compare.
    View.Listen(Mon->Status());
    Mon->SetReport(&View);
    // ObjLog and VarLog collect every frame the timer tick applies. Tests that install their own
    // logs set these back afterwards.
    Mon->SetRxLogs(&ObjLog, &VarLog);
  }
};

} // namespace

TEST_F(MonitorFixture, NoInterfaceReportsAndRefusesTraffic) {
  Make(false, false);
  // With neither slot filled, Start reports both interfaces as absent and returns
  // CanResultNoneOpened instead of 0.
  EXPECT_EQ(Mon->Start(), CanResultNoneOpened);
  EXPECT_FALSE(Mon->IsOpened());
  EXPECT_EQ(View.Status, (std::vector<std::string>{"INFO: CAN-ParallelPort - not available",
                                                   "INFO: CAN-USB - not found"}));
  // Every status line also went through the report sink, in the same order.
  EXPECT_EQ(View.Reports, View.Status);
  EXPECT_EQ(View.ConfigSummaries, 1);
  EXPECT_EQ(Mon->SetBaudrate(2), CanResultNotOpen);

  DCanObj tx = RxObject(0x181, "Out");
  tx.Dir = DirTx;
  // A DirTx object with no interface fails with CanResultNoInterface, and the status text for it
  // names a transmit timeout.
  EXPECT_EQ(Mon->TransmitObject(tx, true), CanResultNoInterface);
  EXPECT_EQ(View.Status.back(), "ERROR: Timeout at transmition of the CAN-Object \"Out\".");
  EXPECT_TRUE(View.Red);
  DCanObj rx = RxObject(0x181, "In");
  // A receive object is sent as a remote frame request, so its failure text names the remote
  // frame.
  EXPECT_EQ(Mon->TransmitObject(rx, true), CanResultNoInterface);
  EXPECT_EQ(View.Status.back(), "ERROR: Timeout at transmition of the remote frame \"In\".");
  uint8_t buf[4];
  int count;
  // The SDO upload on the engine fails with the same code when no interface is open.
  EXPECT_EQ(SdoUpload(*Mon, buf, 4, &count, 50, 0, 0x1000, 0x585, 0x605), CanResultNoInterface);
}

TEST_F(MonitorFixture, OpenReportsBothInterfacesAndPrefersUsb) {
  Make(true, true);
  // An open result of 0 makes the parallel port open, so both interfaces come up.
  Pp->SetOpenResult(0);
  ASSERT_EQ(Mon->Start(), 0);
  EXPECT_TRUE(Mon->IsPpOpen());
  EXPECT_TRUE(Mon->IsUsbOpen());
  // The parallel port is reported before USB, and with no ActiveCanInterface chosen USB carries
  // the traffic.
  EXPECT_EQ(View.Status,
            (std::vector<std::string>{"OK: CAN-ParallelPort interface was initialized (Mode=BUS).",
                                      "OK: CAN-USB interface was initialized."}));
  EXPECT_EQ(View.Active, "Active-interface=Quarnet-USB");
  EXPECT_FALSE(View.Red);

  // Open without reopen while open: nothing happens, nothing is reported.
  EXPECT_EQ(Mon->OpenInterfaces(false, true), 0);
  EXPECT_EQ(View.Status.size(), 2u);
  // One open for USB shows that the call without reopen left the interfaces untouched.
  EXPECT_EQ(Usb->OpenCount(), 1);

  // Reopen with a failing parallel port: USB still carries the traffic.
  Pp->SetOpenResult(-7);
  // Reopen returns 0 while at least the USB interface opens; the parallel port's failure only
  // produces an INFO line.
  EXPECT_EQ(Mon->OpenInterfaces(true, true), 0);
  // Each reopen appends one line per interface, parallel port first, so the third line is this
  // reopen's parallel port report.
  EXPECT_EQ(View.Status[2], "INFO: CAN-ParallelPort - bus error");
  EXPECT_FALSE(Mon->IsPpOpen());
  EXPECT_EQ(Usb->OpenCount(), 2);
  EXPECT_EQ(Mon->SetBaudrate(3), 0);
  // The baud code reaches only the interface carrying the traffic, here USB.
  EXPECT_EQ(Usb->Port().GetBaudCode(), 3);

  // Switched off in the settings: said so, and no error.
  Pp->SetEnabled(false);
  EXPECT_EQ(Mon->OpenInterfaces(true, true), 0);
  // The second reopen's parallel port line is the fifth; a disabled port gives INFO, not an error,
  // so the view does not turn red.
  EXPECT_EQ(View.Status[4], "INFO: CAN-ParallelPort - disabled");
  EXPECT_FALSE(Mon->IsPpOpen());
  EXPECT_FALSE(View.Red);

  Mon->CloseInterfaces();
  EXPECT_FALSE(Mon->IsOpened());
  // After CloseInterfaces there is no open interface, and SetBaudrate refuses with
  // CanResultNotOpen.
  EXPECT_EQ(Mon->SetBaudrate(3), CanResultNotOpen);
}

TEST_F(MonitorFixture, ActiveInterfaceChoosesWhichCarriesTraffic) {
  Make(true, true, true);
  ASSERT_EQ(Mon->Start(), 0);
  EXPECT_TRUE(Mon->IsLinuxOpen());
  EXPECT_EQ(View.Status.back(), "OK: Linux CAN interface was initialized (BUS).");
  // An empty ActiveCanInterface keeps USB first, even with Linux CAN open as well.
  EXPECT_EQ(View.Active, "Active-interface=Quarnet-USB"); // empty choice: today's order

  // Naming "linux" makes that slot carry the traffic after a reopen. The active text shows the
  // endpoint's own name, "test bus".
  Par.ActiveCanInterface = "linux";
  ASSERT_EQ(Mon->OpenInterfaces(true, true), 0);
  EXPECT_EQ(View.Active, "Active-interface=test bus");
  EXPECT_EQ(Mon->SetBaudrate(3), 0);
  EXPECT_EQ(Linux->Port().GetBaudCode(), 3);
  // USB keeps the shared code, which shows the baud change went only to the chosen interface.
  EXPECT_EQ(Usb->Port().GetBaudCode(), Baud);

  // The chosen interface failing to open leaves the traffic with none rather than another bus.
  Linux->SetOpenResult(-7);
  EXPECT_EQ(Mon->OpenInterfaces(true, true), 0);
  EXPECT_EQ(View.Status.back(), "INFO: Linux CAN - bus error");
  // The active text still names the chosen interface and marks it as not open.
  EXPECT_EQ(View.Active, "Active-interface=linux (not open)");
  EXPECT_EQ(Mon->SetBaudrate(2), CanResultNotOpen);

  // Each named choice, and the default falling through to Linux CAN when it is the only one open.
  const struct {
    const char *Active;
    bool Usb, Pp, Linux;
    TestBusCanInterface *const *Expected;
  } rows[] = {{"usb", true, true, true, &Usb},     {"parport", true, true, true, &Pp},
              {"linux", true, true, true, &Linux}, {"", false, false, true, &Linux},
              {"", false, true, true, &Pp},        {"parport", true, false, true, nullptr}};
  for (const auto &r : rows) {
    Par.ActiveCanInterface = r.Active;
    Usb->SetOpenResult(r.Usb ? 0 : -7);
    Pp->SetOpenResult(r.Pp ? 0 : -7);
    Linux->SetOpenResult(r.Linux ? 0 : -7);
    Mon->OpenInterfaces(true, true);
    // The expected endpoint must end up with code 5. Rows without one use a different code and
    // expect a refusal.
    const int code = r.Expected ? 5 : 6;
    const int rc = Mon->SetBaudrate(code);
    if (!r.Expected) {
      EXPECT_EQ(rc, CanResultNotOpen) << r.Active;
      continue;
    }
    EXPECT_EQ(rc, 0) << r.Active;
    EXPECT_EQ((*r.Expected)->Port().GetBaudCode(), 5) << r.Active;
    (*r.Expected)->Port().SetBaudCode(Baud);
  }
  // Returns the setting to the empty choice, the default order.
  Par.ActiveCanInterface.clear();
}

TEST_F(MonitorFixture, PollInterfaceErrorReportsLinuxCanState) {
  Make(true, false, true);
  ASSERT_EQ(Mon->Start(), 0);
  // The endpoint's error state is what PollInterfaceError reads.
  Linux->SetErrorState(-729);
  // The poll returns the Linux CAN state as it is, reports a bus error line, and clears the state
  // on the endpoint.
  EXPECT_EQ(Mon->PollInterfaceError(), -729);
  EXPECT_EQ(View.Status.back(), "ERROR: [CAN] - bus error");
  EXPECT_EQ(Linux->GetError(), 0);
}

TEST_F(MonitorFixture, PollInterfaceErrorReportsAndClearsTheParallelPortState) {
  Make(false, true);
  ASSERT_EQ(Mon->Start(), 0);
  // With only the parallel port open, it carries the traffic.
  EXPECT_EQ(View.Active, "Active-interface=test bus");
  // A poll with no error state returns 0.
  EXPECT_EQ(Mon->PollInterfaceError(), 0);
  Pp->SetErrorState(5);
  // Same as for Linux CAN: the state is returned, reported, and then cleared on the endpoint.
  EXPECT_EQ(Mon->PollInterfaceError(), 5);
  EXPECT_EQ(View.Status.back(), "ERROR: [CAN] - bus error");
  EXPECT_EQ(Pp->GetError(), 0);
}

TEST_F(MonitorFixture, EveryFrameReachesTheListenersAndEveryPendingOneIsAppliedInOneTick) {
  Make(true, false);
  ASSERT_EQ(Mon->Start(), 0);
  // A receive listener holding up to 100 frames; the engine hands it every frame the active
  // interface receives.
  DCanRxQueue scripts(100, DxRingOverflow::DropNewest);
  Mon->AddRxListener(&scripts);
  // A second endpoint on the same bus that only sends. With no callback it takes no part in
  // receiving.
  DxBusPort sender(Bus, Baud, nullptr);
  sender.Attach();

  // No objects: the listener still hears the frame, the ring stays empty.
  sender.Send(Frame(0x181));
  // WaitIdle returns once the bus has delivered what was sent, so the counts after it are final.
  Bus.WaitIdle();
  EXPECT_EQ(scripts.Count(), 1u);
  EXPECT_EQ(Mon->RxPending(), 0u);

  Mon->AddObject(RxObject(0x181, "A"));
  Mon->AddObject(RxObject(0x182, "B"));
  // Even i goes to 0x181 and odd i to 0x182, so each object gets 30 frames and the first data byte
  // numbers them 0 to 59.
  for (int i = 0; i < 60; ++i)
    sender.Send(Frame(i % 2 ? 0x182 : 0x181, static_cast<uint8_t>(i)));
  sender.Send(Frame(0x300)); // matches nothing
  Bus.WaitIdle();
  // 62 = the first frame + 60 matched + 1 unmatched: listeners hear every frame, matched or not.
  EXPECT_EQ(scripts.Count(), 62u);
  // Only frames that matched an object wait in the ring.
  EXPECT_EQ(Mon->RxPending(), 60u);

  // One tick applies everything pending as a single batch for both logs.
  Mon->Timer1Timer();
  EXPECT_EQ(Mon->RxPending(), 0u);
  EXPECT_EQ(ObjLog.Ids.size(), 60u);
  EXPECT_EQ(VarLog.Ids.size(), 60u);
  EXPECT_EQ(ObjLog.Batches, 1);
  Mon->Timer1Timer(); // nothing pending: no batch
  EXPECT_EQ(ObjLog.Batches, 1);

  const DCanObj &a = Mon->Objects()[0];
  // Object A got the even frames, so its last one is 58; B's is 59.
  EXPECT_EQ(a.RxCount, 30);
  EXPECT_TRUE(a.RxValid);
  EXPECT_EQ(a.LastFrame.Data[0], 58);
  EXPECT_EQ(Mon->Objects()[1].LastFrame.Data[0], 59);

  // A removed listener hears nothing more.
  Mon->RemoveRxListener(&scripts);
  sender.Send(Frame(0x181));
  Bus.WaitIdle();
  EXPECT_EQ(scripts.Count(), 62u);
}

TEST_F(MonitorFixture, FullRingDropsTheOldestAndCountsThem) {
  // Set before Make because the engine sizes its receive ring from this setting when it is built.
  Par.CmMsgBuffLen = 8;
  Make(false, false);
  Mon->AddObject(RxObject(0x181, "A"));
  for (int i = 0; i < 20; ++i) {
    ICanRxObj_t f = Frame(0x181, static_cast<uint8_t>(i));
    // Feeding ReceiveHandler directly goes through matching and the ring without any interface.
    Mon->ReceiveHandler(&f);
  }
  EXPECT_EQ(Mon->RxCapacity(), 8u);
  EXPECT_EQ(Mon->RxPending(), 8u);
  // 20 frames into 8 places: the 12 oldest were dropped and counted.
  EXPECT_EQ(Mon->RxDropped(), 12u);

  std::vector<uint8_t> applied;
  // Records only the first data byte of each applied frame, which here equals the frame's number.
  struct FirstByteLog : DCanRxLog {
    std::vector<uint8_t> *Out;
    void LogObject(DCanObj &o) override { Out->push_back(o.LastFrame.Data[0]); }
    void EndBatch() override {}
  } log;
  log.Out = &applied;
  // No variable log: the tick must still apply the frames with a null second log.
  Mon->SetRxLogs(&log, nullptr);
  Mon->Timer1Timer();
  // The second tick adds nothing, which shows the first tick emptied the ring.
  Mon->Timer1Timer();
  // The newest eight, each once and in order.
  EXPECT_EQ(applied, (std::vector<uint8_t>{12, 13, 14, 15, 16, 17, 18, 19}));
  // RxCount counts applied frames, 8, not the 20 received.
  EXPECT_EQ(Mon->Objects()[0].RxCount, 8);
  // No Start was called, so the drop report is the first status line, and it turns the view red.
  EXPECT_EQ(View.Status.front(), "ERROR: CAN receive buffer full, 12 frames dropped");
  EXPECT_TRUE(View.Red);
}

TEST_F(MonitorFixture, PendingFrameOfADeletedObjectIsDropped) {
  Make(false, false);
  Mon->AddObject(RxObject(0x181, "A"));
  Mon->AddObject(RxObject(0x182, "B"));
  ICanRxObj_t f = Frame(0x182);
  Mon->ReceiveHandler(&f);
  // Deleting B before the tick means its queued frame has no owner any more. The tick drops it and
  // logs nothing.
  Mon->DeleteObject(1);
  Mon->Timer1Timer();
  EXPECT_TRUE(ObjLog.Ids.empty());
  EXPECT_EQ(Mon->RxPending(), 0u);
}

// Frames matched before the list changed reach the object they matched, wherever it went
// meanwhile, or nobody once it is gone. Each row: the change, then "name:id" of every applied frame.
TEST_F(MonitorFixture, PendingFramesFollowTheirObjectThroughListChanges) {
  // The load case reads back this file, saved with the same three objects in each round.
  const std::string file = TempPath("pending.cm");
  struct Case {
    const char *Change;
    std::function<void(DCanMonitor &)> Apply;
    std::vector<std::string> Applied;
  };
  // Ids are logged in decimal: 385, 386 and 387 are 0x181, 0x182 and 0x183. After a load or a
  // clear, even a new object with the same COB-ID gets none of the queued frames, so the engine
  // does not match them by id again.
  const std::vector<Case> cases = {
      {"delete first", [](DCanMonitor &m) { m.DeleteObject(0); }, {"B:386", "C:387"}},
      {"delete middle", [](DCanMonitor &m) { m.DeleteObject(1); }, {"A:385", "C:387"}},
      {"move down", [](DCanMonitor &m) { m.MoveObject(0, false); }, {"A:385", "B:386", "C:387"}},
      {"move up", [](DCanMonitor &m) { m.MoveObject(2, true); }, {"A:385", "B:386", "C:387"}},
      {"edit keeps identity",
       [](DCanMonitor &m) {
         DCanObj edited = m.Objects()[0];
         edited.Name = "A2";
         m.UpdateObject(0, edited);
       },
       {"A2:385", "B:386", "C:387"}},
      {"load", [&](DCanMonitor &m) { ASSERT_EQ(m.LoadFile(file), 0); }, {}},
      {"clear and add",
       [](DCanMonitor &m) {
         m.ClearObjects();
         m.AddObject(RxObject(0x181, "New"));
       },
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Change);
    // A fresh engine each round, so queued frames and objects from the previous case cannot leak
    // in.
    Make(false, false);
    Mon->AddObject(RxObject(0x181, "A"));
    Mon->AddObject(RxObject(0x182, "B"));
    Mon->AddObject(RxObject(0x183, "C"));
    ASSERT_EQ(Mon->SaveFile(file), 0); // the same three objects, for "load"
    for (uint32_t id : {0x181u, 0x182u, 0x183u}) {
      ICanRxObj_t f = Frame(id);
      Mon->ReceiveHandler(&f);
    }
    // The fixture log keeps entries across rounds, so it is emptied after queueing and before the
    // change is applied.
    ObjLog = RecordingLog{};
    c.Apply(*Mon);
    Mon->Timer1Timer();
    std::vector<std::string> applied;
    for (size_t i = 0; i < ObjLog.Names.size(); ++i)
      applied.push_back(ObjLog.Names[i] + ":" + std::to_string(ObjLog.Ids[i]));
    EXPECT_EQ(applied, c.Applied);
    int received = 0;
    for (const DCanObj &o : Mon->Objects())
      received += o.RxCount;
    // The sum of RxCount must equal the logged frames, so no frame is counted on an object without
    // being logged.
    EXPECT_EQ(received, static_cast<int>(c.Applied.size()));
    EXPECT_EQ(Mon->RxPending(), 0u);
  }
  std::remove(file.c_str());
}

TEST_F(MonitorFixture, TransmitsObjectsAndRequestsRemoteFrames) {
  Make(true, false);
  ASSERT_EQ(Mon->Start(), 0);
  DxSimCanNode node(Bus, 3, Baud);
  // The simulated node answers 0x283 with six bytes 1 to 6. The remote request below shows them
  // arriving in the object.
  node.AddCyclic({0x283, 0, {1, 2, 3, 4, 5, 6}});
  node.Start();
  std::vector<ICanRxObj_t> heard;
  std::mutex heardLock;
  DxBusPort listener(Bus, Baud, [&](const ICanRxObj_t &m) {
    std::lock_guard<std::mutex> lock(heardLock);
    heard.push_back(m);
  });
  listener.Attach();
  Bus.WaitIdle();
  {
    std::lock_guard<std::mutex> lock(heardLock);
    heard.clear(); // the node's boot-up
  }

  DCanObj tx = RxObject(0x1234567, "Out");
  tx.Dir = DirTx;
  tx.CobIdExtd = true;
  tx.Dlen = 3;
  tx.Buf[0] = 0xA1;
  tx.Buf[1] = 0xA2;
  tx.Buf[2] = 0xA3;
  tx.Buf[3] = 0xFF; // beyond Dlen: not sent
  const int tx1 = Mon->AddObject(tx);
  // Transmits the list entry by its index from AddObject; a verbose send reports success.
  EXPECT_EQ(Mon->TransmitListObject(tx1, true), 0);
  EXPECT_EQ(View.Status.back(), "OK: CAN-Object \"Out\" was transmited.");

  DCanObj rx = RxObject(0x283, "In");
  rx.Dlen = 8;
  const int rx1 = Mon->AddObject(rx);
  View.Events.clear();
  // A receive object sends a remote request and waits for the answer. The answer sets Dlen to the
  // six bytes received, replacing the 8 asked for, and emits one change event.
  EXPECT_EQ(Mon->TransmitListObject(rx1, true), 0);
  EXPECT_EQ(View.Status.back(), "OK: CAN-Object \"In\" was received on request.");
  EXPECT_EQ(Mon->Objects()[rx1].Dlen, 6);
  EXPECT_EQ(Mon->Objects()[rx1].Buf[5], 6);
  EXPECT_EQ(View.Events, (std::vector<std::string>{"obj~ 1"}));

  DCanObj silent = RxObject(0x284, "Silent");
  silent.Dlen = 8;
  // Nobody answers 0x284, so the request times out with -19 and an error line.
  EXPECT_EQ(Mon->TransmitObject(silent, true), -19);
  EXPECT_EQ(View.Status.back(), "ERROR: Timeout at receiving remote frame \"Silent\".");

  Bus.WaitIdle();
  std::lock_guard<std::mutex> lock(heardLock);
  ASSERT_GE(heard.size(), 3u);
  // The extended identifier arrives with one more top bit set over 0x1234567, as the endpoint
  // delivers extended frames.
  EXPECT_EQ(uint32_t{heard[0].Id}, 0x21234567u);
  EXPECT_EQ(heard[0].Dlc, 3);
  EXPECT_EQ(heard[0].Data[2], 0xA3);
  // Byte 3 arrives as 0, not 0xFF, because only Dlen bytes are sent.
  EXPECT_EQ(heard[0].Data[3], 0);
  EXPECT_EQ(uint32_t{heard[1].Id}, 0x283u);
  // The request frame carries the remote flag and a DLC of 8, taken from the object's Dlen.
  EXPECT_EQ(heard[1].Flags, CanFlagRemote);
  EXPECT_EQ(heard[1].Dlc, 8);
}

// A recording holds what the bus brought and what the program sent (marked Tx), each with its
// interface as the channel, in time order on one clock; a second Start while one runs is refused,
// and a Stop without a recording gives nothing.
TEST_F(MonitorFixture, RecordingHoldsReceivedAndTransmittedFramesWithTheirInterfaces) {
  Make(true, true);
  // Choosing the parallel port makes it the sender, so the recording can tell the sending and the
  // receiving channel apart.
  Par.ActiveCanInterface = "parport";
  ASSERT_EQ(Mon->Start(), 0);
  DxSimCanNode node(Bus, 3, Baud);
  node.Start();
  Bus.WaitIdle();
  const std::string path = TempPath("rec.asc");
  ASSERT_EQ(Mon->Recording().Start(path), 0) << Mon->Recording().Error();
  // While one recording runs, a second Start fails and the first goes on.
  EXPECT_NE(Mon->Recording().Start(TempPath("second.log")), 0);

  DCanObj tx = RxObject(0x1234567, "Out");
  tx.Dir = DirTx;
  tx.CobIdExtd = true;
  tx.Dlen = 2;
  tx.Buf[0] = 0xA1;
  tx.Buf[1] = 0xA2;
  ASSERT_EQ(Mon->TransmitObject(tx, false), 0);
  DCanObj silent = RxObject(0x284, "Silent"); // a remote request nobody answers still went out
  silent.Dlen = 8;
  EXPECT_EQ(Mon->TransmitObject(silent, false), -19);
  node.Port().Send(Frame(0x183, 7, 2));
  // An interface's error frame (class 0x4: controller) goes into the recording and nowhere else.
  ICanRxObj_t error = Frame(0x4, 0, 8);
  error.Flags = CanFlagError;
  error.Data[1] = 0x08;
  const uint32_t pendingBefore = Mon->RxPending();
  // The error frame is injected with Linux CAN as its source. The pending count stays the same, so
  // it never reached the object ring.
  Mon->ReceivePath().ReceiveHandler(&error, CanSourceLinux);
  EXPECT_EQ(Mon->RxPending(), pendingBefore);
  Bus.WaitIdle();
  const DxTraceRecordResult result = Mon->Recording().Stop();
  EXPECT_TRUE(result.Error.empty()) << result.Error;
  EXPECT_EQ(result.Dropped, 0u);
  // A second Stop has no recording and writes nothing.
  EXPECT_EQ(Mon->Recording().Stop().Written, 0u);

  auto reader = MakeTraceReader(path);
  ASSERT_TRUE(reader && reader->Open(path) == 0);
  std::vector<DxTraceFrame> frames;
  for (DxTraceFrame f; reader->Next(f);)
    frames.push_back(f);
  // The reader yields exactly the frames Stop counted as written.
  EXPECT_EQ(frames.size(), result.Written);
  // Returns the first frame with this id in the given direction, or nullptr.
  auto find = [&](uint32_t id, bool txFlag) -> const DxTraceFrame * {
    for (const auto &f : frames)
      if (f.Id == id && ((f.Flags & TraceTx) != 0) == txFlag) return &f;
    return nullptr;
  };
  const DxTraceFrame *out = find(0x1234567, true);
  ASSERT_NE(out, nullptr);
  // The transmitted frame carries the interface that sent it as its channel.
  EXPECT_EQ(out->Channel, CanSourceParallelPort);
  EXPECT_TRUE(out->Flags & TraceExtended);
  EXPECT_EQ(out->Dlc, 2);
  EXPECT_EQ(out->Data[1], 0xA2);
  const DxTraceFrame *request = find(0x284, true);
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->Flags & TraceRemote);
  // The USB endpoint hears the parallel port's frames on the shared bus: received on channel 1.
  const DxTraceFrame *heard = find(0x1234567, false);
  ASSERT_NE(heard, nullptr);
  EXPECT_EQ(heard->Channel, CanSourceUsb);
  // ASC keeps an error frame without its class bits: the flag and the channel tell it.
  const auto errorFrame = std::find_if(frames.begin(), frames.end(),
                                       [](const DxTraceFrame &f) { return (f.Flags & TraceError) != 0; });
  ASSERT_NE(errorFrame, frames.end());
  EXPECT_EQ(errorFrame->Channel, CanSourceLinux);
  const DxTraceFrame *fromNode = find(0x183, false);
  ASSERT_NE(fromNode, nullptr);
  // The node's frame was sent after the transmit, and its time is not earlier, so both share one
  // clock.
  EXPECT_GE(fromNode->TimeNs, out->TimeNs);
  std::filesystem::remove(path);
}

// A replay sends the recorded frames in order on the interface in use (or the one a channel is
// mapped to), skips what the recording marked as transmitted, shows up as transmitted in a
// running recording, ends at once on Stop in a loop, and fails with the transmit code when the
// mapped interface is not open.
TEST_F(MonitorFixture, ReplaySendsTheTraceOnTheChosenInterface) {
  Make(true, true);
  ASSERT_EQ(Mon->Start(), 0);
  std::vector<ICanRxObj_t> heard;
  std::mutex heardLock;
  DxBusPort listener(Bus, Baud, [&](const ICanRxObj_t &m) {
    std::lock_guard<std::mutex> lock(heardLock);
    heard.push_back(m);
  });
  listener.Attach();
  const std::string trace = TempPath("replay.log");
  {
    // candump log lines. The 102 line carries the T mark and so must not be sent; the can1 line
    // goes out on the interface in use, since no channel is mapped.
    std::ofstream(trace) << "(1700000000.000000) can0 101#01\n"
                            "(1700000000.001000) can0 102#02 T\n"
                            "(1700000000.002000) can1 12345678#R\n"
                            "(1700000000.003000) can0 103#0304\n";
  }
  const std::string rec = TempPath("replayed.log");
  ASSERT_EQ(Mon->Recording().Start(rec), 0);
  DCanReplay &replay = Mon->Replay();
  ASSERT_EQ(replay.Start(trace), 0) << replay.Error();
  replay.Wait();
  EXPECT_EQ(replay.Result(), 0);
  // Three of the four lines were sent; the marked one was skipped.
  EXPECT_EQ(replay.Sent(), 3u);
  Bus.WaitIdle();
  Mon->Recording().Stop();
  {
    std::lock_guard<std::mutex> lock(heardLock);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(uint32_t{heard[0].Id}, 0x101u);
    // The remote frame with an extended id arrives with the extra top bit, as for transmitted
    // objects.
    EXPECT_EQ(uint32_t{heard[1].Id}, 0x32345678u); // extended, as the endpoint delivers it
    EXPECT_EQ(heard[1].Flags, CanFlagRemote);
    EXPECT_EQ(heard[2].Dlc, 2);
    EXPECT_EQ(heard[2].Data[1], 0x04);
  }
  auto reader = MakeTraceReader(rec);
  ASSERT_TRUE(reader && reader->Open(rec) == 0);
  int txFrames = 0;
  for (DxTraceFrame f; reader->Next(f);)
    txFrames += (f.Flags & TraceTx) ? 1 : 0;
  // All three replayed frames went into the running recording as transmitted.
  EXPECT_EQ(txFrames, 3);

  DCanReplayOptions loop;
  loop.Loop = true;
  loop.Speed = 0.001; // a second of trace lasts a thousand: only Stop ends this
  ASSERT_EQ(replay.Start(trace, loop), 0);
  // A second Start while the loop runs fails and sets this error text.
  EXPECT_NE(replay.Start(trace, loop), 0);
  EXPECT_EQ(replay.Error(), "a replay is already running");
  const auto stopAt = std::chrono::steady_clock::now();
  replay.Stop();
  replay.Wait();
  // Stop ends even a slowed loop promptly, well within two seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(2));

  Mon->CloseInterfaces();
  // With no interface open, Start still succeeds because the file opens; the failure shows up only
  // in Result.
  ASSERT_EQ(replay.Start(trace), 0);
  replay.Wait();
  EXPECT_EQ(replay.Result(), CanResultNoInterface);
  // A missing trace fails at Start itself and leaves an error text.
  EXPECT_NE(replay.Start(TempPath("missing.log")), 0);
  EXPECT_NE(replay.Error(), "");
  std::filesystem::remove(trace);
  std::filesystem::remove(rec);
}

// A script thread's verbose transmit reports in the status lines but never calls the window,
// which lives on the owner thread.
TEST_F(MonitorFixture, TransmitFromAnotherThreadLeavesTheViewAlone) {
  // Counts calls that come from any thread other than the one that built the view.
  struct ThreadCheckingView : DCanMonitorView {
    std::thread::id Owner = std::this_thread::get_id();
    std::atomic<int> ForeignCalls{0};
    void Note() {
      if (std::this_thread::get_id() != Owner) ForeignCalls.fetch_add(1);
    }
    void ObjectChanged(int) override { Note(); }
    void ActiveInterfaceText(const std::string &) override { Note(); }
    void FileChanged(const std::string &) override { Note(); }
  } view;
  Make(false, false);
  // Replaces the recording view, so only this view's calls are checked.
  Mon->SetView(&view);
  std::thread script([&] {
    DCanObj tx = RxObject(0x181, "Out");
    tx.Dir = DirTx;
    // A verbose transmit from another thread, which prints an error status line.
    EXPECT_EQ(Mon->TransmitObject(tx, true), CanResultNoInterface);
  });
  script.join();
  // No view method ran on the script thread, yet the engine's own status list holds the line and
  // its error state.
  EXPECT_EQ(view.ForeignCalls.load(), 0);
  ASSERT_FALSE(Mon->StatusLines().empty());
  EXPECT_EQ(Mon->StatusLines().back(), "ERROR: Timeout at transmition of the CAN-Object \"Out\".");
  EXPECT_TRUE(Mon->StatusIsError());
}

TEST_F(MonitorFixture, ListOperationsNotifyAndMarkModified) {
  Make(false, false);
  DCanObj sdo = RxObject(0, "Drive");
  sdo.CobType = CobTypeSdo;
  // The first object gets index 0, and any add marks the list modified.
  EXPECT_EQ(Mon->AddObject(sdo), 0);
  EXPECT_TRUE(Mon->IsModified());
  Mon->SetModified(false);
  EXPECT_EQ(Mon->AddObject(RxObject(0x181, "B")), 1);
  DCanVar v;
  v.Name = "Speed";
  v.Active = 0;
  EXPECT_EQ(Mon->AddVariable(0, v), 0);
  // AddVariable stores the variable as active whatever was passed, and gives it the object's
  // CobType.
  EXPECT_EQ(Mon->Objects()[0].Variables[0].Active, 1);
  EXPECT_EQ(Mon->Objects()[0].Variables[0].CobType, CobTypeSdo);
  v.Name = "Torque";
  EXPECT_EQ(Mon->AddVariable(0, v), 1);
  // An object index past the end gives -1.
  EXPECT_EQ(Mon->AddVariable(5, v), -1);

  // The first object cannot move up and the last cannot move down, so both give -1. A move that
  // works returns the new index.
  EXPECT_EQ(Mon->MoveObject(0, true), -1);
  EXPECT_EQ(Mon->MoveObject(1, false), -1);
  EXPECT_EQ(Mon->MoveObject(0, false), 1);
  EXPECT_EQ(Mon->Objects()[1].Name, "Drive");
  // The same rule for variables: the last one cannot move down, and moving it up returns 0.
  EXPECT_EQ(Mon->MoveVariable(1, 1, false), -1);
  EXPECT_EQ(Mon->MoveVariable(1, 1, true), 0);
  EXPECT_EQ(Mon->Objects()[1].Variables[0].Name, "Torque");

  // Updating an object keeps its variables.
  DCanObj edit = RxObject(0, "Drive 2");
  edit.CobType = CobTypeSdo;
  EXPECT_TRUE(Mon->UpdateObject(1, edit));
  EXPECT_EQ(Mon->Objects()[1].Variables.size(), 2u);
  // An index past the end returns false and changes nothing.
  EXPECT_FALSE(Mon->UpdateObject(7, edit));

  EXPECT_TRUE(Mon->RenameVariable(1, 0, "Torque limit"));
  // A rename sets the name-changed flag, which the test expects to be exactly 1u.
  EXPECT_EQ(Mon->Objects()[1].Variables[0].Flags & CanFlagNameChanged, 1u);
  Mon->SetModified(false);
  EXPECT_TRUE(Mon->SetVariableStatus(1, 0, "ok"));
  EXPECT_FALSE(Mon->IsModified());            // a status text is not a change of the data
  EXPECT_TRUE(Mon->SetObjectActive(0, true)); // unchanged: not modified
  EXPECT_FALSE(Mon->IsModified());
  EXPECT_TRUE(Mon->SetObjectActive(0, false));
  EXPECT_TRUE(Mon->IsModified());
  ICanRxObj_t f = Frame(0x181);
  Mon->ReceiveHandler(&f);
  EXPECT_EQ(Mon->RxPending(), 0u); // an inactive object receives nothing

  EXPECT_TRUE(Mon->DeleteVariable(1, 1));
  // After the first delete the object has one variable left, so index 1 no longer exists.
  EXPECT_FALSE(Mon->DeleteVariable(1, 1));
  EXPECT_TRUE(Mon->DeleteObject(0));
  Mon->ClearObjects();
  EXPECT_EQ(Mon->ObjectCount(), 0);
  // Moves emit change events for both positions. Rename and SetObjectActive add no entry here;
  // SetVariableStatus adds a "status" entry.
  EXPECT_EQ(View.Events, (std::vector<std::string>{"obj+ 0", "obj+ 1", "var+ 0.0", "var+ 0.1", "obj~ 0",
                                                   "obj~ 1", "var~ 1.1", "var~ 1.0", "obj~ 1", "status 1.0",
                                                   "var- 1.1", "obj- 0", "obj clear"}));
}

TEST_F(MonitorFixture, StatusListKeepsTheLastThousandAndOneLines) {
  Make(false, false);
  for (int i = 0; i < 1005; ++i)
    Mon->StatusPrint("INFO: line %d", i);
  auto lines = Mon->StatusLines();
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines.front(), "INFO: line 4");
  EXPECT_FALSE(Mon->StatusIsError());
  // "FEHLER:" counts as an error just as "ERROR:" does; the next line decides the state again.
  Mon->StatusPrint("FEHLER: %s", "x");
  EXPECT_TRUE(Mon->StatusIsError());
  Mon->StatusPrint("OK: %s", "y");
  EXPECT_FALSE(Mon->StatusIsError());
}

TEST_F(MonitorFixture, SdoObjectOperationsSetStatusTexts) {
  Make(true, false);
  ASSERT_EQ(Mon->Start(), 0);
  DxSimCanNode node(Bus, 7, Baud);
  // Subindex 1 is an unsigned 16-bit entry holding 0x1234 that can be written; subindex 2 is a
  // read-only signed 8-bit entry holding 0xFE.
  node.AddEntry({0x2000, 1, DxOdType::U16, DxOdAccess::Rw, OdBytesU32(0x1234, 2)});
  node.AddEntry({0x2000, 2, DxOdType::I8, DxOdAccess::Ro, OdBytesU32(0xFE, 1)});
  node.Start();

  DCanObj obj = RxObject(0, "Drive");
  obj.CobType = CobTypeSdo;
  obj.NodeId = 7;
  const int oi = Mon->AddObject(obj);
  // An object without variables only reports INFO and reads nothing.
  SdoReadObject(*Mon, oi, -1);
  EXPECT_EQ(View.Status.back(), "INFO: Variables not defined.");

  DCanVar a;
  a.Name = "A";
  a.Type = CanTypeUint16;
  a.Index = 0x2000;
  a.SubIndex = 1;
  a.ValueStr = "0x0";
  DCanVar b = a;
  b.Name = "B";
  b.Type = CanTypeInt8;
  b.SubIndex = 2;
  b.ValueStr = "0";
  DCanVar c = a;
  c.Name = "C";
  // Subindex 9 does not exist on the node, so reading C fails.
  c.SubIndex = 9;
  Mon->AddVariable(oi, a);
  Mon->AddVariable(oi, b);
  Mon->AddVariable(oi, c);
  // An inactive variable is skipped in a whole-object read and gets "inactive" as its status.
  Mon->SetVariableActive(oi, 2, false);

  Mon->SetModified(false);
  SdoReadObject(*Mon, oi, -1);
  const auto &vars = Mon->Objects()[oi].Variables;
  EXPECT_EQ(vars[0].RxValueStr, "0x1234");
  EXPECT_EQ(vars[0].StatusText, "ok");
  // 0xFE read as a signed 8-bit value is -2.
  EXPECT_EQ(vars[1].RxValueStr, "-2");
  EXPECT_EQ(vars[2].StatusText, "inactive");
  EXPECT_EQ(View.Status.back(), "OK: SDO-Object \"Drive\" was read.");
  // A read stores received values, so it marks the list modified.
  EXPECT_TRUE(Mon->IsModified());
  EXPECT_EQ(View.BusyDepth, 0);
  // The read wrapped the whole object in one busy section, which has been left again.
  EXPECT_EQ(View.MaxBusyDepth, 1);

  Mon->SetVariableActive(oi, 2, true);
  // Index 2 reads only C, now active, and the node's abort becomes the status text.
  SdoReadObject(*Mon, oi, 2);
  EXPECT_EQ(vars[2].StatusText, "error -11: ERROR -11: Sub index does not exist");
  EXPECT_EQ(View.Status.back(), "ERROR: Error during reading of the SDO-Variable \"C\".");

  DCanVar w = vars[0];
  // Sets the value to send, 0x4321, in the copy; UpdateVariable puts it in the list before the
  // write.
  EncodeTxValue(w, 0x4321, "0x4321");
  Mon->UpdateVariable(oi, 0, w);
  Mon->SetModified(false);
  SdoWriteObject(*Mon, oi, 0);
  EXPECT_EQ(View.Status.back(), "OK: SDO-Variable \"A\" was written.");
  EXPECT_EQ(vars[0].StatusText, "ok");
  EXPECT_FALSE(Mon->IsModified()); // a write changes only the status cell
  std::vector<uint8_t> value;
  node.GetValue(0x2000, 1, value);
  // The node holds the two bytes low first: 0x21, then 0x43.
  EXPECT_EQ(value, (std::vector<uint8_t>{0x21, 0x43}));

  // Writing the whole object fails on the read-only B, and the error is reported for the object.
  SdoWriteObject(*Mon, oi, -1);
  EXPECT_EQ(vars[1].StatusText, "error -11: ERROR -11: Attempt to write read only object (read only object)");
  EXPECT_EQ(View.Status.back(), "ERROR: Error during writing of the SDO-Object \"Drive\".");
}

// Text objects read and write as scripts do: segmented when longer than four bytes, and a write
// sends the characters, also a single blank.
TEST_F(MonitorFixture, StringVariablesReadAndWriteTheirWholeText) {
  Make(true, false);
  ASSERT_EQ(Mon->Start(), 0);
  DxSimCanNode node(Bus, 7, Baud);
  // This text is longer than four bytes, so the read must use a segmented transfer.
  node.AddEntry({0x1008, 0, DxOdType::Str, DxOdAccess::Const, OdBytesStr("Vexo simulated drive unit")});
  node.AddEntry({0x2003, 0, DxOdType::Str, DxOdAccess::Rw, OdBytesStr("unnamed")});
  node.Start();
  DCanObj obj = RxObject(0, "Drive");
  obj.CobType = CobTypeSdo;
  obj.NodeId = 7;
  const int oi = Mon->AddObject(obj);
  DCanVar name;
  name.Name = "Name";
  name.Type = CanTypeString;
  name.Index = 0x1008;
  name.ValueStr = "";
  DCanVar label = name;
  label.Name = "Label";
  label.Index = 0x2003;
  Mon->AddVariable(oi, name);
  Mon->AddVariable(oi, label);

  SdoReadObject(*Mon, oi, -1);
  const auto &vars = Mon->Objects()[oi].Variables;
  EXPECT_EQ(vars[0].StatusText, "ok");
  EXPECT_EQ(vars[0].RxValueStr, "Vexo simulated drive unit");
  EXPECT_EQ(vars[1].RxValueStr, "unnamed");

  // A single blank is written as well: the node must get that one character.
  for (const std::string text : {"axis 1 of the gantry", " "}) {
    DCanVar w = vars[1];
    w.ValueStr = text;
    Mon->UpdateVariable(oi, 1, w);
    SdoWriteObject(*Mon, oi, 1);
    EXPECT_EQ(vars[1].StatusText, "ok");
    std::vector<uint8_t> value;
    node.GetValue(0x2003, 0, value);
    // The node's stored bytes equal the text exactly, with nothing added or trimmed.
    EXPECT_EQ(std::string(value.begin(), value.end()), text);
  }
}

// Deleting a variable or an object takes its row out of the RX logs, and the rows after it keep
// belonging to their owners; Record all keeps its rows as the history they are.
TEST_F(MonitorFixture, DeletingAVariableOrObjectTakesItsLogRowsAlong) {
  Make(false, false);
  DCanRxLogRows objLog(DCanLogKind::Objects), varLog(DCanLogKind::Variables);
  for (DCanRxLogRows *log : {&objLog, &varLog})
    log->SetVisible(true);
  Mon->SetRxLogs(&objLog, &varLog);
  const int a = Mon->AddObject(RxObject(0x181, "A"));
  Mon->AddObject(RxObject(0x182, "B"));
  for (const char *name : {"a0", "a1", "a2"}) {
    DCanVar v;
    v.Name = name;
    v.Type = CanTypeUint8;
    // The integer format makes the a-variables' cells show the received byte in decimal, such as
    // "7".
    v.Format = FormatInteger;
    Mon->AddVariable(a, v);
  }
  DCanVar b0;
  b0.Name = "b0";
  b0.Type = CanTypeUint8;
  Mon->AddVariable(1, b0);
  // Each received frame is applied at once by a tick, so the logs are current after every call.
  const auto receive = [this](uint32_t id, uint8_t value) {
    const ICanRxObj_t f = Frame(id, value);
    Mon->ReceiveHandler(&f);
    Mon->Timer1Timer();
  };
  const auto captions = [](const DCanRxLogRows &log) {
    std::string s;
    for (int r = 0; r < log.RowCount(); ++r)
      s += (r ? "|" : "") + log.Row(r).Caption;
    return s;
  };
  receive(0x181, 1);
  receive(0x182, 2);
  // One row per variable in list order.
  ASSERT_EQ(captions(varLog), "a0|a1|a2|b0");

  ASSERT_TRUE(Mon->DeleteVariable(a, 1));
  EXPECT_EQ(captions(varLog), "a0|a2|b0");
  receive(0x181, 7); // the rows after the deleted one are still updated in place
  EXPECT_EQ(captions(varLog), "a0|a2|b0");
  // After the delete, a2 moved up to row 1, and its cell shows the new value.
  EXPECT_EQ(varLog.Row(1).Cells[0], "7");

  ASSERT_TRUE(Mon->DeleteObject(a));
  // Deleting the object removes its object row and all its variable rows.
  EXPECT_EQ(captions(objLog), "B");
  EXPECT_EQ(captions(varLog), "b0");

  // With RecordAll on, each frame adds a row, so b0 now has two.
  varLog.RecordAll = true;
  receive(0x182, 3);
  ASSERT_TRUE(Mon->DeleteVariable(0, 0));
  // Deleting b0 keeps both of its recorded rows.
  EXPECT_EQ(captions(varLog), "b0|b0");
  // Mon is a fixture member and outlives these local logs, so it gets pointers to the fixture's
  // logs again before they go.
  Mon->SetRxLogs(&ObjLog, &VarLog);
}

TEST_F(MonitorFixture, FilesAndSettingsRoundTrip) {
  Make(false, false);
  const std::string path = TempPath("list.cm");
  DCanObj o = RxObject(0x181, "Pump");
  Mon->AddObject(o);
  DCanVar v;
  v.Name = "Pressure";
  Mon->AddVariable(0, v);
  ASSERT_EQ(Mon->SaveFile(path), 0);
  EXPECT_EQ(View.Status.back(), "OK: File \"" + path + "\" was saved.");
  // A save that works clears the modified mark.
  EXPECT_FALSE(Mon->IsModified());

  // A save that cannot write keeps the list marked as changed.
  Mon->AddObject(RxObject(0x182, "Fan"));
  // The directory does not exist, so the save returns -1 and reports an error.
  EXPECT_EQ(Mon->SaveFile("/nonexistent-dir/x.cm"), -1);
  EXPECT_EQ(View.Status.back(), "ERROR: File \"/nonexistent-dir/x.cm\" can't be saved.");
  EXPECT_TRUE(Mon->IsModified());

  // A missing file changes nothing.
  EXPECT_EQ(Mon->LoadFile(TempPath("missing.cm")), -1);
  // The failed load left both objects in place.
  EXPECT_EQ(Mon->ObjectCount(), 2);

  Mon->SetFilePath(path);
  Mon->StoreSettings();
  // StoreSettings writes the current file path into the settings.
  EXPECT_EQ(Par.CmFileName, path);

  // A new engine restores the file and the logs' line counts.
  Par.CmVarViewMaxLen = 20;
  // The old engine is destroyed first; the new one reads the same settings object.
  Mon.reset();
  Make(false, false);
  // RestoreSettings loads the file named in the settings, and the loaded list counts as
  // unmodified.
  Mon->RestoreSettings();
  ASSERT_EQ(Mon->ObjectCount(), 1);
  EXPECT_EQ(Mon->Objects()[0].Name, "Pump");
  EXPECT_EQ(Mon->Objects()[0].Variables[0].Name, "Pressure");
  EXPECT_FALSE(Mon->IsModified());
  EXPECT_EQ(Mon->FilePath(), path);
  EXPECT_EQ(VarLog.MaxLines, 20);
  // The object log's length did not change in the settings.
  EXPECT_EQ(ObjLog.MaxLines, 1000);
  std::remove(path.c_str());
}

TEST_F(MonitorFixture, Test1PassesTheObjectsFrameThroughTheReceivePath) {
  Make(false, false);
  DCanObj o = RxObject(0x181, "A");
  o.Dlen = 2;
  o.Buf[0] = 0x11;
  Mon->AddObject(o);
  // Test1 feeds the object's own frame into the receive path; each call adds one to a counter that
  // the status line shows.
  EXPECT_EQ(Mon->Test1(0), 0);
  EXPECT_EQ(Mon->Test1(0), 0);
  EXPECT_EQ(View.Status.back(), "TEST1: Data was \"transmited\"... (Counter=2)");
  // Both queued frames are applied in one tick, so RxCount is 2 and the data carry the object's
  // first byte.
  Mon->Timer1Timer();
  EXPECT_EQ(Mon->Objects()[0].RxCount, 2);
  EXPECT_EQ(Mon->Objects()[0].LastFrame.Data[0], 0x11);
}

// Destroying the engine while a script thread runs an SDO transfer waits for the transfer to end
// before the interfaces close.
TEST_F(MonitorFixture, DestructionWaitsForARunningTransfer) {
  Make(true, false);
  ASSERT_EQ(Mon->Start(), 0);
  // A device on the SDO ids that never answers, so the upload can only end by timing out.
  ScriptedSdoDevice silent(Bus, Baud, 0x605, 0x585); // never answers
  // The upload runs on another thread while the engine is destroyed. The result records whether
  // the upload finished before destruction completed, and its return code.
  const UploadAtDestruction upload = DestroyDuringUpload(Mon, 0x585, 0x605);
  EXPECT_TRUE(upload.FinishedFirst);
  // The code is the one the fixture gave the USB endpoint for a timeout.
  EXPECT_EQ(upload.Result, CanResultUsbTimeout);
}
