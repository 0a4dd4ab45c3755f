// The slcan driver against the simulated adapter through a real pty: the open sequence, frames
// both ways, an SDO exchange with the bench's node, listen-only, refusals and status flags, and
// the adapter unplugged and plugged in again. The adapter's firmware alone: its replies byte for
// byte.

#include "comm/Can_linux_codes.h"
#include "comm/Dmo_can_slcan.h"
#include "sim/Sim_bench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Frames the interface delivered, for a test to wait on.
struct Received {
  std::mutex Mutex;
  std::condition_variable Cond;
  std::vector<ICanRxObj_t> Frames;

  static void Handler(void *ctx, const ICanRxObj_t *record) {
    auto *self = static_cast<Received *>(ctx);
    std::lock_guard<std::mutex> lock(self->Mutex);
    self->Frames.push_back(*record);
    self->Cond.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cond.wait_for(lock, std::chrono::seconds(5), [&] { return Frames.size() >= count; });
  }
};

ICanRxObj_t Frame(uint32_t id, std::vector<uint8_t> data) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = id;
  f.Dlc = static_cast<uint8_t>(data.size());
  for (size_t i = 0; i < data.size(); ++i)
    f.Data[i] = data[i];
  return f;
}

class SlcanTest : public ::testing::Test {
protected:
  SlcanTest() {
    char tmpl[] = "/tmp/vexo-slcan-XXXXXX";
    Dir = mkdtemp(tmpl);
    Link = Dir + "/slcan";
    Par.CanLinux = {true, "slcan", Link, 125, 0, 115200, 0, 1, 300, 1000};
  }
  ~SlcanTest() override { std::filesystem::remove_all(Dir); }

  void LoadBench(bool withNode = true) {
    std::string text = "[Bench]\nAdapters=0\n[Slcan]\nLink=" + Link + "\nVersion=1013\nSerialNumber=A7B9\n";
    if (withNode)
      text += "[Node drive]\nNodeId=1\nBitRate=125\n0x1000.0=u32,ro,0x00020192\n0x2000.0=u16,rw,5\n";
    ASSERT_EQ(Bench.LoadText(text), 0) << Bench.Error();
  }

  std::string Dir;
  std::string Link;
  DAppPar Par{"/nonexistent/vexo-test.ini", false};
  DxSimBench Bench;
};

TEST_F(SlcanTest, OpensReceivesTransmitsAndExchanges) {
  LoadBench();
  TDmoCanSlcan slcan(Par);
  Received rx;
  ASSERT_EQ(slcan.Open(false), 0) << slcan.StatusText();
  slcan.SetRxHandler(&Received::Handler, &rx);
  EXPECT_TRUE(slcan.IsOpen());
  DxSimSlcanFirmware &fw = Bench.Slcan()->Firmware();
  EXPECT_TRUE(fw.IsOpen());
  EXPECT_FALSE(fw.IsListenOnly());
  EXPECT_EQ(fw.BaudCode(), BusKbitToBaudCode(125));
  EXPECT_EQ(slcan.ModeText(), "slcan V1013 NA7B9");
  EXPECT_NE(slcan.ConfigLine().find(Link), std::string::npos);

  // A frame from another bus node arrives with its content and a time stamp.
  DxBusPort peer(Bench.Bus(), BusKbitToBaudCode(125), [](const ICanRxObj_t &) {});
  peer.Attach();
  ASSERT_EQ(peer.Send(Frame(0x123 | CanIdExtendedFlag, {1, 2, 3})), 0);
  ASSERT_EQ(peer.Send(Frame(0x124, {})), 0);
  ASSERT_TRUE(rx.WaitFor(2));
  {
    std::lock_guard<std::mutex> lock(rx.Mutex);
    ICanRxObj_t a = rx.Frames[0];
    ICanRxObj_t b = rx.Frames[1];
    EXPECT_EQ(uint32_t{a.Id}, 0x123 | CanIdExtendedFlag);
    EXPECT_EQ(a.Dlc, 3);
    EXPECT_EQ(a.Data[2], 3);
    EXPECT_EQ(uint32_t{b.Id}, 0x124u);
    EXPECT_GE(uint32_t{b.TimeStamp}, uint32_t{a.TimeStamp});
  }

  // Transmit reaches the bus; an SDO upload of 0x1000 gets the node's answer.
  EXPECT_EQ(slcan.CanTx(Frame(0x201, {0xAA})), 0);
  ICanRxObj_t answer = Frame(0x581, {});
  ASSERT_EQ(slcan.CanTxRx(Frame(0x601, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}), answer, -1), 0);
  EXPECT_EQ(answer.Data[0], 0x43);
  EXPECT_EQ(answer.Data[4], 0x92);
  EXPECT_EQ(answer.Data[6], 0x02);
  // A request nobody answers ends within its wait.
  ICanRxObj_t none = Frame(0x5FF, {});
  EXPECT_EQ(slcan.CanTxRx(Frame(0x67F, {0x40, 0, 0x10, 0, 0, 0, 0, 0}), none, 50), CanLinuxErrNoAnswer);

  EXPECT_EQ(slcan.GetError(), 0);
  EXPECT_EQ(slcan.SetBaudCode(2), 0); // 500 kBit/s
  EXPECT_EQ(fw.BaudCode(), BusKbitToBaudCode(500));
  EXPECT_TRUE(fw.IsOpen());
  slcan.Close();
  EXPECT_FALSE(fw.IsOpen());
  EXPECT_EQ(slcan.CanTx(Frame(0x201, {})), CanResultNotOpen);
}

TEST_F(SlcanTest, ListenOnlyAndSettingErrors) {
  LoadBench();
  Par.CanLinux.ListenOnly = 1;
  TDmoCanSlcan slcan(Par);
  ASSERT_EQ(slcan.Open(false), 0) << slcan.StatusText();
  EXPECT_TRUE(Bench.Slcan()->Firmware().IsListenOnly());
  EXPECT_EQ(slcan.CanTx(Frame(0x201, {})), CanLinuxErrListenOnly);
  slcan.Close();

  struct Row {
    const char *Name;
    std::string Device;
    int Bitrate;
    int TtyRate;
    int Code;
    const char *StatusHas;
  };
  const Row rows[] = {
      {"missing device", Dir + "/none", 125, 115200, CanLinuxErrDevice, "cannot open"},
      {"not a tty", Dir, 125, 115200, CanLinuxErrDevice, "cannot open"},
      {"bit rate impossible", Link, 5000, 115200, CanLinuxErrBitrate, "5000 kBit/s not possible"},
      {"tty rate unknown", Link, 125, 12345, CanLinuxErrSetup, "tty rate 12345"},
      {"no device", "", 125, 115200, CanLinuxErrSetup, "no device"},
  };
  for (const Row &r : rows) {
    Par.CanLinux = {true, "slcan", r.Device, r.Bitrate, 0, r.TtyRate, 0, 0, 100, 100};
    TDmoCanSlcan bad(Par);
    EXPECT_EQ(bad.Open(false), r.Code) << r.Name;
    EXPECT_FALSE(bad.IsOpen()) << r.Name;
    EXPECT_NE(bad.ErrorText(r.Code).find(r.StatusHas), std::string::npos)
        << r.Name << ": " << bad.ErrorText(r.Code);
  }
  Par.CanLinux.Enabled = false;
  TDmoCanSlcan off(Par);
  EXPECT_EQ(off.Open(false), 0);
  EXPECT_FALSE(off.IsOpen());
}

TEST_F(SlcanTest, UnacknowledgedFrameIsRefusedAndFlagged) {
  LoadBench(false); // nobody else on the bus
  TDmoCanSlcan slcan(Par);
  ASSERT_EQ(slcan.Open(false), 0) << slcan.StatusText();
  EXPECT_EQ(slcan.CanTx(Frame(0x201, {1})), CanLinuxErrRefused);
  EXPECT_EQ(slcan.GetError(), CanLinuxErrBusError);
  EXPECT_EQ(slcan.ClearError(), 0);
  EXPECT_EQ(slcan.GetError(), 0); // the adapter cleared its flags when it reported them
}

// Frames the adapter could not pass on (its output to the host full) show as one overrun per
// report of its flags, in the bus statistics' count as well as the error state.
TEST_F(SlcanTest, AdapterOverrunIsCountedWhenReported) {
  LoadBench(false);
  TDmoCanSlcan slcan(Par);
  ASSERT_EQ(slcan.Open(false), 0) << slcan.StatusText();
  DxBusPort peer(Bench.Bus(), BusKbitToBaudCode(125), [](const ICanRxObj_t &) {});
  peer.Attach();
  Bench.Slcan()->SetOutputLimit(0);
  ASSERT_EQ(peer.Send(Frame(0x123, {1})), 0);
  ASSERT_EQ(peer.Send(Frame(0x124, {2})), 0);
  for (int i = 0; i < 500 && !(Bench.Slcan()->Firmware().Flags() & SlcanFlagOverrun); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Bench.Slcan()->Firmware().Flags() & SlcanFlagOverrun);
  Bench.Slcan()->SetOutputLimit(64 * 1024);
  EXPECT_EQ(slcan.OverrunTotal(), 0u);
  EXPECT_EQ(slcan.GetError(), CanLinuxErrOverrun);
  EXPECT_EQ(slcan.OverrunTotal(), 1u);
  EXPECT_EQ(slcan.ClearError(), 0);
  EXPECT_EQ(slcan.GetError(), 0); // reported flags are cleared: the same overrun is not counted again
  EXPECT_EQ(slcan.OverrunTotal(), 1u);
  EXPECT_EQ(slcan.LostTotal(), 0u); // every line the adapter did send was read
}

TEST_F(SlcanTest, UnplugAndPlugAgain) {
  LoadBench();
  TDmoCanSlcan slcan(Par);
  ASSERT_EQ(slcan.Open(false), 0) << slcan.StatusText();
  DxSimSlcanPty &pty = *Bench.Slcan();
  pty.Unplug();
  for (int i = 0; i < 500 && !slcan.IsLost(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(slcan.IsLost());
  EXPECT_NE(slcan.StatusText().find("lost"), std::string::npos) << slcan.StatusText();
  EXPECT_EQ(slcan.GetError(), CanLinuxErrLost);
  EXPECT_EQ(slcan.CanTx(Frame(0x201, {})), CanLinuxErrLost); // still away: the reopen fails

  ASSERT_EQ(pty.Plug(), 0);
  EXPECT_EQ(slcan.CanTx(Frame(0x201, {})), 0) << slcan.StatusText(); // reopened on the way
  EXPECT_FALSE(slcan.IsLost());
  ICanRxObj_t answer = Frame(0x581, {});
  EXPECT_EQ(slcan.CanTxRx(Frame(0x601, {0x40, 0x00, 0x20, 0x00, 0, 0, 0, 0}), answer, -1), 0);
  EXPECT_EQ(answer.Data[4], 5);
}

// The firmware alone: what it answers to each command, byte for byte.
TEST(SlcanFirmware, RepliesByteForByte) {
  DxVirtualBus bus;
  std::mutex m;
  std::string out;
  bool accept = true;
  DxSimSlcanFirmware fw(bus, [&](const char *p, size_t n) {
    std::lock_guard<std::mutex> lock(m);
    if (!accept) return false;
    out.append(p, n);
    return true;
  });
  DxBusPort peer(bus, BusKbitToBaudCode(125), [](const ICanRxObj_t &) {});
  peer.Attach();
  auto run = [&](const std::string &in) {
    {
      std::lock_guard<std::mutex> lock(m);
      out.clear();
    }
    fw.HostBytes(in.data(), in.size());
    bus.WaitIdle();
    std::lock_guard<std::mutex> lock(m);
    return out;
  };
  struct Row {
    std::string In;
    std::string Out;
  };
  const Row rows[] = {
      {"O\r", "\a"},                       // no bit rate yet
      {"S9\r", "\a"},                      // no such rate
      {"S4\r", "\r"},                      // 125 kBit/s
      {"V\rN\r", "V1013\rNSL01\r"},        // version, serial number
      {"F\r", "\a"},                       // status only while open
      {"C\r", "\a"},                       // closed already
      {"t1230\r", "\a"},                   // frames only while open
      {"Z1\r", "\r"},                      // time stamps on
      {"X\r", "\a"},                       // unknown command
      {std::string(40, 'M') + "\r", "\a"}, // overlong command
      {"O\r", "\r"},
      {"S4\r", "\a"}, // not while open
      {"t1231AA\r", "z\r"},
      {"T000001231AA\r", "Z\r"},
      {"r1230\r", "z\r"},
      {"t12\r", "\a"}, // malformed frame
      {"F\r", "F00\r"},
      {"C\r", "\r"},
      {"L\r", "\r"},
      {"t1231AA\r", "\a"}, // listen-only
  };
  for (const Row &r : rows)
    EXPECT_EQ(run(r.In), r.Out) << r.In;

  // A frame the host cannot take is an overrun, reported once by F.
  run("C\rZ0\rO\r");
  {
    std::lock_guard<std::mutex> lock(m);
    accept = false;
  }
  peer.Send(Frame(0x181, {1, 2}));
  bus.WaitIdle();
  {
    std::lock_guard<std::mutex> lock(m);
    accept = true;
  }
  EXPECT_EQ(fw.Flags(), SlcanFlagOverrun);
  peer.Send(Frame(0x181, {1, 2}));
  bus.WaitIdle();
  EXPECT_EQ(run("F\r"), "F08\r");
  EXPECT_EQ(run("F\r"), "F00\r");
  EXPECT_EQ(fw.FramesToHost(), 1u);
}

} // namespace
