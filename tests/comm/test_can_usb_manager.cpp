// The CAN-USB manager over simulated adapters: table building, settings per position, gate and
// after-check codes, the connection watch with unplug and replug, PDO write and identify.

#include "can/Can_obj.h"
#include "comm/Dmo_interf_can_usb.h"
#include "comm/support/Usb_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Holds every caller until `count` callers have arrived; Missed tells whether one gave up waiting.
class Meeting {
public:
  explicit Meeting(int count) : Expected(count) {}
  void Arrive() {
    std::unique_lock<std::mutex> lock(Mutex);
    ++Arrived;
    Cond.notify_all();
    if (!Cond.wait_for(lock, std::chrono::seconds(10), [this] { return Arrived >= Expected; })) Missed = true;
  }
  bool WaitedInVain() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Missed;
  }

private:
  const int Expected;
  std::mutex Mutex;
  std::condition_variable Cond;
  int Arrived = 0;     // guarded by Mutex
  bool Missed = false; // guarded by Mutex
};

// The last baud code the host wrote in a parameter request (-1: none).
int LastBaudCodeWritten(const std::vector<uint8_t> &w) {
  int code = -1;
  for (size_t i = 0; i + 16 <= w.size(); ++i)
    if (w[i] == Qzp5Start && w[i + 1] == Qzp5ControlNoAck && w[i + 8] == Qzp5CmdParamWrite &&
        Qzp5Get16(&w[i + 9]) == 0x0035)
      code = static_cast<int>(Qzp5Get32(&w[i + 12]));
  return code;
}

class ManagerTest : public ::testing::Test {
protected:
  ManagerTest() : Par("/nonexistent/vexo-test.ini", false), Sim(std::make_shared<DxSimD2xx>()) {}
  std::unique_ptr<TDmoInterfCanUsb> Make() {
    auto m = std::make_unique<TDmoInterfCanUsb>(Par, Sim);
    m->IdentifyDelay = nullptr;
    return m;
  }
  std::shared_ptr<DxSimUsbAdapter> Add(const std::string &serial) { return Sim->AddAdapter(Bus, serial); }

  DxVirtualBus Bus;
  DAppPar Par;
  std::shared_ptr<DxSimD2xx> Sim;
};

} // namespace

TEST_F(ManagerTest, SeventeenAdaptersFillSixteenRows) {
  for (int i = 0; i < 17; ++i)
    Add("QZ" + std::to_string(100 + i));
  for (int i = 1; i < 16; ++i)
    Par.CanUsb[i].Enabled = false; // keeps the test quick; row 0 connects
  auto m = Make();
  m->Init();
  ASSERT_EQ(16, m->Count());
  EXPECT_TRUE(m->TimerEnabled());
  EXPECT_EQ("QZ100", m->Rows[0].Usb.SerialNumber);
  EXPECT_TRUE(m->Rows[0].Connected.load());
  EXPECT_EQ("not connected", m->Rows[15].Usb.Description);
  EXPECT_FALSE(m->Rows[15].Opened.load());
  int32_t v = 0;
  EXPECT_EQ(0, m->SdoRead(0, 0x0023, -1, v, 0));
  EXPECT_EQ(CanUsbErrLost, m->SdoRead(15, 0x0023, -1, v, 0)); // present but disabled
  EXPECT_EQ(CanUsbErrIfNumber, m->SdoWrite(16, 0x0030, -1, 1, 4));
  m->Shutdown();
  EXPECT_EQ(0, m->Count());
  EXPECT_FALSE(m->TimerEnabled());
  EXPECT_EQ(CanUsbErrLost, m->SdoRead(0, 0x0023, -1, v, 0));
}

// Devices with the real firmware's pauses, each holding its link wake-up until all sixteen have
// sent theirs: adapters connected one after the other would leave the first waiting in vain.
TEST_F(ManagerTest, AdaptersWithRealPausesConnectSideBySideInListOrder) {
  auto fake = std::make_shared<FakeD2xx>(16, DxUsbTiming{});
  Meeting wakeups(16);
  fake->SetOnWakeup([&](int) { wakeups.Arrive(); });
  fake->SetRespond(&FakeD2xx::EchoParams);
  for (int i = 0; i < 16; ++i)
    Par.CanUsb[i].Baudrate = i % 9;
  TDmoInterfCanUsb m(Par, fake); // the driver's own pauses, no override
  m.Init();
  EXPECT_FALSE(wakeups.WaitedInVain());
  ASSERT_EQ(16, m.Count());
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FakeD2xx::Serial(i), m.Rows[i].Usb.SerialNumber);
    EXPECT_TRUE(m.Rows[i].Connected.load());
    EXPECT_EQ(BaudCodeOfIndex(i % 9), LastBaudCodeWritten(fake->Written(i)));
  }
  m.Shutdown();
}

TEST_F(ManagerTest, CodesWithTwoAdaptersAndWithNone) {
  auto m = Make();
  m->Init();
  EXPECT_EQ(0, m->Count());
  EXPECT_FALSE(m->TimerEnabled());
  int32_t v;
  EXPECT_EQ(CanUsbErrLost, m->SdoRead(0, 0x0023, -1, v, 0));

  auto a = Add("QZA");
  Add("QZB");
  Par.CanUsb[1].Baudrate = 8; // row 1 at 1 MBit/s: settings belong to the list position
  m->Init();
  ASSERT_EQ(2, m->Count());
  EXPECT_EQ(CanUsbErrLost, m->SdoWrite(3, 0x0030, -1, 1, 4));
  EXPECT_EQ(0, Sim->Adapters()[1]->Firmware().BaudCode());
  EXPECT_EQ(4, a->Firmware().BaudCode());
  EXPECT_EQ(0, m->SetBaudCode(0, 2));
  EXPECT_EQ(2, a->Firmware().BaudCode());
  EXPECT_EQ(0x01020304u, m->Connection(0)->GetFwVersion());
}

TEST_F(ManagerTest, UnplugIsNoticedAndReplugReconnects) {
  auto a = Add("QZA");
  Par.CanUsb[0].Baudrate = 6; // 500 kBit/s = code 2
  auto m = Make();
  m->Init();
  ASSERT_TRUE(m->Rows[0].Connected.load());
  EXPECT_EQ(2, a->Firmware().BaudCode());

  a->Unplug();
  m->TimerCheckConnections();
  EXPECT_FALSE(m->Rows[0].Connected.load());
  m->TimerCheckConnections(); // still gone: stays lost
  EXPECT_FALSE(m->Rows[0].Connected.load());
  int32_t v;
  EXPECT_EQ(CanUsbErrOpen, m->SdoRead(0, 0x0023, -1, v, 0)); // the gate tries to reopen

  a->Plug(); // powers up at its defaults: CAN side stopped, 125 kBit/s
  m->TimerCheckConnections();
  EXPECT_TRUE(m->Rows[0].Connected.load());
  EXPECT_EQ(2, a->Firmware().BaudCode()); // baud rate re-sent
  EXPECT_TRUE(a->Firmware().IsRunning());
  EXPECT_EQ(0, m->SdoRead(0, 0x0023, -1, v, 0));
}

TEST_F(ManagerTest, TimeoutOnVanishedAdapterClearsConnected) {
  auto a = Add("QZA");
  auto m = Make();
  m->Init();
  m->Connection(0)->ReplyTimeout = 20;
  a->Unplug(); // the tick has not run yet: the row still counts as connected
  int32_t v;
  EXPECT_EQ(CanUsbErrNoReply, m->SdoRead(0, 0x0023, -1, v, 0));
  EXPECT_FALSE(m->Rows[0].Connected.load());
  EXPECT_FALSE(m->Connection(0)->IsDeviceOpen());
  a->Plug();
  EXPECT_EQ(0, m->SdoRead(0, 0x0023, -1, v, 0)); // the gate reopens it
  EXPECT_TRUE(m->Rows[0].Connected.load());
}

TEST_F(ManagerTest, PdoWriteAndIdentify) {
  auto a = Add("QZA");
  auto m = Make();
  m->Init();
  std::vector<ICanRxObj_t> seen;
  std::mutex mu;
  DxBusPort listener(Bus, 4, [&](const ICanRxObj_t &f) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(f);
  });
  listener.Attach();
  DCanObj obj;
  obj.CobId = 0x0C000201; // bits 26 and 27 are not part of the identifier
  obj.CobIdExtd = true;
  obj.Dlen = 2;
  obj.Buf[0] = 0xAA;
  obj.Buf[1] = 0xBB;
  EXPECT_EQ(0, m->PdoWrite(obj));
  Bus.WaitIdle();
  {
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(0x201u | CanIdExtendedFlag, uint32_t(seen[0].Id));
    EXPECT_EQ(2, seen[0].Dlc);
    EXPECT_EQ(0xBB, seen[0].Data[1]);
  }
  EXPECT_EQ(0, m->Identify(0));
  EXPECT_EQ(20, a->Firmware().IdentifyPatternWrites());
  EXPECT_FALSE(a->Firmware().IdentifyOn());
  EXPECT_EQ(CanUsbErrIfNumber, m->Identify(16));
}

TEST_F(ManagerTest, DriverComesFromTheSettings) {
  Add("QZA");
  Par.UsbDriver = "sim";
  EXPECT_EQ(Sim, D2xxDriverFor(Par, Sim));
  TDmoInterfCanUsb m(Par, D2xxDriverFor(Par, nullptr));
  m.Init(); // simulation chosen but no bench built: no adapters, no crash
  EXPECT_EQ(0, m.Count());
  Par.UsbDriver = "tty";
  auto tty = D2xxDriverFor(Par, Sim);
  ASSERT_NE(nullptr, tty);
  EXPECT_NE(Sim, tty);
  Par.SimEnabled = 1; // --sim wins over the configured driver
  EXPECT_EQ(Sim, D2xxDriverFor(Par, Sim));
}

TEST_F(ManagerTest, UnplugDuringTrafficEndsWellAndReconnects) {
  auto a = Add("QZA");
  DxSimCanNode node(Bus, 5, 4);
  node.AddEntry({0x1000, 0, DxOdType::U32, DxOdAccess::Ro, OdBytesU32(0x191)});
  node.AddCyclic({0x185, 1, {1, 2, 3, 4}}); // steady notifications during the whole test
  node.Start();
  auto m = Make();
  m->Init();
  ASSERT_TRUE(m->Rows[0].Connected.load());
  m->Connection(0)->ReplyTimeout = 20;
  RxCollector rx;
  m->SetRxCallback(0, &RxCollector::Fn, &rx);

  std::atomic<bool> stop{false};
  std::atomic<int> ok{0}, unexpected{0};
  std::thread script([&] {
    while (!stop.load()) {
      ICanRxObj_t req = SdoUploadRequest(0x605, 0x1000), ans{};
      ans.Id = 0x585;
      int rc = m->CanTxRx(0, &req, 0, 20, &ans);
      if (rc == 0)
        ++ok;
      else if (rc != CanUsbErrNoReply && rc != CanUsbErrLost && rc != CanUsbErrOpen &&
               rc != SimUsbErrNoAnswer && rc != SimUsbErrTransmit)
        ++unexpected;
    }
  });
  struct Joiner { // a failed assertion must not leave the thread running
    std::atomic<bool> &Stop;
    std::thread &Thread;
    ~Joiner() {
      Stop.store(true);
      if (Thread.joinable()) Thread.join();
    }
  } joiner{stop, script};
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(rx.WaitFor(3)); // traffic flows
    a->Unplug();
    m->TimerCheckConnections();
    EXPECT_FALSE(m->Rows[0].Connected.load());
    a->Plug();
    m->TimerCheckConnections(); // the script thread's gate may have won the race: either way
    rx.Take();
  }
  ASSERT_TRUE(rx.WaitFor(3));
  stop.store(true);
  script.join();
  EXPECT_EQ(0, unexpected.load());
  EXPECT_GT(ok.load(), 0);
  m->TimerCheckConnections();
  EXPECT_TRUE(m->Rows[0].Connected.load());
  EXPECT_TRUE(a->Firmware().IsRunning());
  m->Shutdown();
}
