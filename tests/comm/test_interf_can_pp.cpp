// The parallel-port interface on the emulated port: opening from the settings, exchanges with a
// simulated CANopen node, transmit and remote requests, received frames and status messages.
#include "base/Stop_source.h"
#include "comm/Dmo_interf_can_pp.h"
#include "sim/Sim_canopen_node.h"
#include "sim/Sim_parallel_port.h"
#include "tervo32/tervo32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int BusCode125k = 4;

ICanRxObj_t Frame(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = id;
  f.Flags = flags;
  f.Dlc = static_cast<uint8_t>(data.size());
  for (size_t i = 0; i < data.size() && i < 8; ++i)
    f.Data[i] = data[i];
  return f;
}

class InterfCanPp : public ::testing::Test {
protected:
  void SetUp() override {
    can_initTimeStampCounter(20);
    DxSimParallelPortConfig cfg;
    cfg.Ecr = true;
    cfg.Epp = true;
    cfg.Ps2 = true;
    Port = std::make_unique<DxSimParallelPort>(Bus, cfg);
    Backend = DxSimParallelPort::Backend(Port.get());
    ASSERT_EQ(0, tervo32_set_port_backend(&Backend));
    Par.CanPp.Enabled = true;
    Par.CanPp.IoAddr = 0x378;
    Par.CanPp.IrqNr = 7;
    Par.CanPp.Mode = 3;
    Par.CanPp.Baudrate = 4;
    Node.AddEntry({0x1000, 0, DxOdType::U32, DxOdAccess::Ro, OdBytesU32(0x00020192)});
    Node.AddCyclic({0x281, 0, {0xA1, 0xA2}});
    Node.Start();
  }
  void TearDown() override {
    Pp.reset();
    Node.Stop();
    tervo32_set_port_backend(nullptr);
  }

  void OpenPp() {
    Pp = std::make_unique<TDmoInterfCanPp>(Par, Clock);
    ASSERT_EQ(0, Pp->Open(false));
    ASSERT_TRUE(Pp->IsOpen());
    Pp->SetRxHandler(&InterfCanPp::OnRx, this);
  }

  static void OnRx(void *ctx, const ICanRxObj_t *rec) {
    auto *self = static_cast<InterfCanPp *>(ctx);
    {
      std::lock_guard<std::mutex> lock(self->Mutex);
      self->Received.push_back(*rec);
    }
    self->Cond.notify_all();
  }
  template <class Pred> bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cond.wait_for(lock, std::chrono::seconds(5), pred);
  }

  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_pp_unused.ini").string(), false};
  DxVirtualBus Bus;
  // The clock of the interface's polls: it moves only when a test steps it.
  std::shared_ptr<DxManualClock> Clock = std::make_shared<DxManualClock>();
  std::unique_ptr<DxSimParallelPort> Port;
  Tervo32PortBackend Backend{};
  DxSimCanNode Node{Bus, 1, BusCode125k};
  std::unique_ptr<TDmoInterfCanPp> Pp;
  std::mutex Mutex;
  std::condition_variable Cond;
  std::vector<ICanRxObj_t> Received; // guarded by Mutex
};

TEST_F(InterfCanPp, DisabledStaysClosed) {
  Par.CanPp.Enabled = false;
  TDmoInterfCanPp pp(Par);
  EXPECT_EQ(0, pp.Open(false));
  EXPECT_FALSE(pp.IsOpen());
  ICanRxObj_t answer = Frame(0x581, {});
  EXPECT_EQ(CanResultNotOpen, pp.SetBaudCode(2));
  EXPECT_EQ(CanResultNotOpen, pp.CanTx(Frame(0x100, {1})));
  EXPECT_EQ(CanResultNotOpen, pp.CanTxRx(Frame(0x601, {0x40}), answer, 10));
  EXPECT_EQ(CanResultNotOpen, pp.GetError());
  EXPECT_EQ(CanResultNotOpen, pp.ClearError());
  EXPECT_EQ("-", pp.ModeText());
}

TEST_F(InterfCanPp, TextsAndConfigurationLine) {
  struct {
    int Addr;
    const char *Name;
  } ports[] = {{0, "AUTO"}, {0x378, "LPT1"}, {0x278, "LPT2"}, {0x3BC, "LPT3"}, {0x2F8, "0x2F8"}};
  for (auto &p : ports)
    EXPECT_EQ(p.Name, TDmoInterfCanPp::PortName(p.Addr));
  EXPECT_EQ("10 kBit/s", TDmoInterfCanPp::BaudName(0));
  EXPECT_EQ("1 MBit/s", TDmoInterfCanPp::BaudName(8));
  EXPECT_EQ("PS2 (bi-dir)", TDmoInterfCanPp::ModeName(2));
  OpenPp();
  EXPECT_EQ("EPP", Pp->ModeText());
  EXPECT_EQ("Active-interface=Quarnet50-parallel-port, Port=LPT1  IrqNr=7  Mode =EPP  Baudrate=125 kBit/s",
            Pp->ConfigLine());
}

TEST_F(InterfCanPp, BaudCodes) {
  OpenPp();
  EXPECT_EQ(0, Pp->SetBaudCode(2)); // 500 kBit/s: library index 6
  EXPECT_EQ(0x40, can_getReg(0x3F));
  EXPECT_EQ(0x1C, can_getReg(0x4F));
  EXPECT_EQ(-1, Pp->SetBaudCode(9));
}

TEST_F(InterfCanPp, SdoExchangeAndMissingAnswer) {
  OpenPp();
  ICanRxObj_t answer = Frame(0x581, {});
  ASSERT_EQ(0, Pp->CanTxRx(Frame(0x601, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}), answer, 1000));
  EXPECT_EQ(0x581u, +answer.Id);
  EXPECT_EQ(0x43, answer.Data[0]);
  EXPECT_EQ(0x92, answer.Data[4]);
  EXPECT_EQ(0x02, answer.Data[6]);
  {
    std::lock_guard<std::mutex> lock(Mutex);
    ASSERT_FALSE(Received.empty()) << "the answer also goes to the receive handler";
    EXPECT_EQ(0x581u, +Received.back().Id);
  }
  // Nobody is node 5: the request is acknowledged by the bench's node, the answer never comes. Once
  // the request is on the bus, the clock steps through the answer's wait.
  std::atomic<bool> sent{false};
  DxBusPort listener(Bus, BusCode125k, [&](const ICanRxObj_t &f) {
    if (f.Id == 0x605) sent = true;
  });
  listener.Attach();
  answer = Frame(0x585, {});
  auto request = std::async(std::launch::async, [&] {
    return Pp->CanTxRx(Frame(0x605, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}), answer, 100);
  });
  while (request.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    if (sent && Clock->WaitForDeadline(std::chrono::milliseconds(100), std::chrono::milliseconds(50)))
      Clock->Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(-10, request.get());
  listener.Detach();
  EXPECT_EQ(1, can_isValid(12));
  EXPECT_EQ(1, can_isValid(13));

  // A script stopped while it waits for an answer gets the time-out now, not after its full wait.
  vexo::StopSource stop;
  stop.RequestStop();
  int stopped = 0;
  std::thread script([&] {
    vexo::ScopedStopSource scope(stop);
    answer = Frame(0x585, {});
    stopped = Pp->CanTxRx(Frame(0x605, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}), answer, 60000);
  });
  const auto t0 = std::chrono::steady_clock::now();
  script.join();
  EXPECT_EQ(-10, stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

TEST_F(InterfCanPp, TransmitRemoteRequestAndReception) {
  OpenPp();
  ICanRxObj_t answer = Frame(0x281, {});
  ASSERT_EQ(0, Pp->CanTxRx(Frame(0x281, {0, 0}, CanFlagRemote), answer, 1000));
  EXPECT_EQ(0x281u, +answer.Id);
  EXPECT_EQ(0, answer.Flags);
  EXPECT_EQ(2, answer.Dlc);
  EXPECT_EQ(0xA2, answer.Data[1]);

  // A transmitted frame is acknowledged by the node; a frame from elsewhere arrives through object
  // 14 as a kernel message and reaches the handler as a frame with a time stamp.
  ASSERT_EQ(0, Pp->CanTx(Frame(0x123, {1, 2})));
  DxBusPort peer(Bus, BusCode125k, [](const ICanRxObj_t &) {});
  peer.Attach();
  ASSERT_EQ(0, peer.Send(Frame(0x3AB, {5, 6, 7})));
  ASSERT_TRUE(WaitFor([&] {
    for (const auto &r : Received)
      if (r.Id == 0x3AB) return true;
    return false;
  }));
  std::lock_guard<std::mutex> lock(Mutex);
  for (const auto &r : Received)
    if (r.Id == 0x3AB) {
      EXPECT_EQ(3, r.Dlc);
      EXPECT_EQ(7, r.Data[2]);
      EXPECT_EQ(0xFFFF, r.Marker);
      EXPECT_GT(+r.TimeStamp, 0u);
    }
  peer.Detach();
}

TEST_F(InterfCanPp, StatusMessagesAreErrorsNotFrames) {
  OpenPp();
  Port->Controller()->InjectTransmitErrors(DxSim82527::LecAck, 32);
  // The bus-off message sets the error state the monitor polls; it is not a frame. A poll that
  // reads the status register before the interrupt thread does takes the status interrupt with it,
  // and must then report the same bus-off (this raced under load).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int error = 0;
  while ((error = Pp->GetError()) != -15 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(-15, error);
  {
    std::lock_guard<std::mutex> lock(Mutex);
    for (const auto &r : Received)
      EXPECT_NE(0u, +r.Id) << "a status message reached the handler";
  }
  EXPECT_EQ(0, Pp->ClearError());
  EXPECT_EQ("CAN Controller - bus error", Pp->ErrorText(-15));
}

} // namespace
