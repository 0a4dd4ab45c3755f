// The SocketCAN driver above the socket calls, over a socket pair carrying the kernel's
// struct can_frame bytes: frames both ways, error frames into the error state, transmit waits,
// errno codes, the interface's state from a sysfs-shaped folder, and the real kernel where it has
// CAN (skipped with the reason where it has not).

#include "comm/Can_linux_codes.h"
#include "comm/Can_linux_devices.h"
#include "comm/Dmo_can_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/can.h>
#include <linux/can/error.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Hands out one end of a socket pair; the test keeps the other as "the kernel".
class PairOpener : public DxCanSocketOpener {
public:
  // Records the interface name and options so tests can check what the driver asked for. With
  // FailWith set it returns the negative errno and creates nothing, so the driver sees a failed
  // open. Otherwise it makes a SOCK_SEQPACKET pair, which keeps record boundaries, so each struct
  // can_frame arrives whole as on a raw CAN socket, and it hands sv[0] to the driver.
  int Open(const std::string &ifName, const DxCanSocketOptions &options) override {
    LastName = ifName;
    LastOptions = options;
    if (FailWith) return -FailWith;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -errno;
    // A reopen replaces the far end, so after a reopen Kernel always talks to the newest driver
    // socket. RemovedInterfaceIsLostAndReopened sets Kernel to -1 after closing it itself, so it
    // is not closed twice.
    if (Kernel >= 0) close(Kernel);
    Kernel = sv[1];
    return sv[0];
  }
  ~PairOpener() override {
    if (Kernel >= 0) close(Kernel);
  }
  // Writes one whole kernel-shaped frame; data bytes past the length stay zero. Being a void
  // helper, a failed ASSERT here returns only from Send, not from the calling test.
  void Send(uint32_t canId, std::vector<uint8_t> data) {
    can_frame f{};
    f.can_id = canId;
    f.can_dlc = static_cast<uint8_t>(data.size());
    if (!data.empty()) std::memcpy(f.data, data.data(), data.size());
    ASSERT_EQ(send(Kernel, &f, sizeof f, 0), static_cast<ssize_t>(sizeof f));
  }
  // The 2-second receive timeout makes a frame the driver never wrote fail the check instead of
  // hanging the test. The result is true only for a full struct can_frame.
  bool Receive(can_frame &f) {
    timeval tv{2, 0};
    setsockopt(Kernel, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return recv(Kernel, &f, sizeof f, 0) == static_cast<ssize_t>(sizeof f);
  }
  int Kernel = -1;
  int FailWith = 0;
  std::string LastName;
  DxCanSocketOptions LastOptions;
};

// Shared between the test and whatever thread the driver calls the handler on; every access to
// Frames takes Mutex.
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
  // Returns false if fewer than count frames arrived within 5 seconds.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cond.wait_for(lock, std::chrono::seconds(5), [&] { return Frames.size() >= count; });
  }
};

// Polls up to 1000 times, 2 ms apart (about 2 seconds), and checks once more at the end. It is
// used for counters and states the driver changes asynchronously.
template <class Cond> bool Eventually(Cond cond) {
  for (int i = 0; i < 1000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

// Dlc is taken from the data size; flags carries bits such as CanFlagRemote.
ICanRxObj_t Frame(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = id;
  f.Flags = flags;
  f.Dlc = static_cast<uint8_t>(data.size());
  if (!data.empty()) std::memcpy(f.Data, data.data(), data.size());
  return f;
}

// Each test gets its own sysfs-shaped folder and a fresh PairOpener. Par enables socketcan on can0
// at 500 kBit/s.
class SocketTest : public ::testing::Test {
protected:
  SocketTest() {
    char tmpl[] = "/tmp/vexo-net-XXXXXX";
    Root = mkdtemp(tmpl);
    // Four interfaces: can0 up, vcan1 with operstate unknown, can2 down, and eth0, whose type 1
    // instead of 280 keeps it out of the CAN lists.
    AddNet("can0", 280, "up", "0x1003");
    AddNet("vcan1", 280, "unknown", "0xc1");
    AddNet("can2", 280, "down", "0x1002");
    AddNet("eth0", 1, "up", "0x1003");
    Par.CanLinux = {true, "socketcan", "can0", 500, 0, 115200, 0, 0, 100, 500};
    Opener = std::make_shared<PairOpener>();
  }
  ~SocketTest() override { fs::remove_all(Root); }
  // Each attribute file holds one value and a newline, as sysfs files do.
  void AddNet(const std::string &name, int type, const std::string &state, const std::string &flags) {
    fs::create_directories(Root + "/" + name);
    std::ofstream(Root + "/" + name + "/type") << type << "\n";
    std::ofstream(Root + "/" + name + "/operstate") << state << "\n";
    std::ofstream(Root + "/" + name + "/flags") << flags << "\n";
  }
  // Every driver made here shares the one opener. A test can therefore build several drivers in a
  // row, and Opener->Kernel follows the latest open.
  std::unique_ptr<TDmoCanSocket> Make() {
    auto s = std::make_unique<TDmoCanSocket>(Par, Opener);
    s->SetSysRoot(Root);
    return s;
  }

  std::string Root;
  DAppPar Par{"/nonexistent/vexo-test.ini", false};
  std::shared_ptr<PairOpener> Opener;
};

TEST_F(SocketTest, InterfacesAndStatesFromSysfs) {
  // The list is sorted by name and leaves out eth0 by its type.
  EXPECT_EQ(ListCanNets(Root), (std::vector<std::string>{"can0", "can2", "vcan1"}));
  DxCanNetInfo up = ReadCanNetInfo(Root, "can0");
  EXPECT_TRUE(up.Present && up.IsCan && up.Up);
  EXPECT_EQ(up.State, "up");
  DxCanNetInfo down = ReadCanNetInfo(Root, "can2");
  EXPECT_TRUE(down.Present && !down.Up);
  EXPECT_FALSE(ReadCanNetInfo(Root, "eth0").IsCan);
  EXPECT_FALSE(ReadCanNetInfo(Root, "can9").Present);
  // A name with a path part is reported absent.
  EXPECT_FALSE(ReadCanNetInfo(Root, "../can0").Present);
  // A root that does not exist gives an empty list, not a failure.
  EXPECT_TRUE(ListCanNets(Root + "/none").empty());
}

TEST_F(SocketTest, ErrnoCodes) {
  const struct {
    int Errno;
    int Code;
  } rows[] = {{0, 0},
              {EAFNOSUPPORT, CanLinuxErrNoCanSupport},
              {ENODEV, CanLinuxErrNoDevice},
              {ENETDOWN, CanLinuxErrNetDown},
              {ENOBUFS, CanLinuxErrTxQueueFull},
              {EAGAIN, CanLinuxErrTxTimeout},
              {EPERM, CanLinuxErrDevice}};
  // Errnos without a code of their own, such as EPERM, fall into the general device error.
  for (const auto &r : rows)
    EXPECT_EQ(CanSocketErrnoCode(r.Errno), r.Code) << r.Errno;
}

TEST_F(SocketTest, FramesBothWaysAndExchange) {
  auto s = Make();
  Received rx;
  ASSERT_EQ(s->Open(false), 0) << s->StatusText();
  s->SetRxHandler(&Received::Handler, &rx);
  EXPECT_EQ(Opener->LastName, "can0");
  // The driver's own transmits must not come back as received frames.
  EXPECT_FALSE(Opener->LastOptions.ReceiveOwn); // own frames are not looped back to the monitor
  EXPECT_NE(s->StatusText().find("state up"), std::string::npos) << s->StatusText();

  // Three frames, one of each form: standard, extended with CAN_EFF_FLAG, and remote with
  // CAN_RTR_FLAG. The driver turns the kernel's flag bits into CanIdExtendedFlag in the id and
  // CanFlagRemote in Flags.
  Opener->Send(0x181, {1, 2, 3});
  Opener->Send(0x1234567 | CAN_EFF_FLAG, {9});
  Opener->Send(0x700 | CAN_RTR_FLAG, {});
  ASSERT_TRUE(rx.WaitFor(3));
  {
    std::lock_guard<std::mutex> lock(rx.Mutex);
    ICanRxObj_t a = rx.Frames[0], b = rx.Frames[1], c = rx.Frames[2];
    EXPECT_EQ(uint32_t{a.Id}, 0x181u);
    EXPECT_EQ(a.Dlc, 3);
    EXPECT_EQ(a.Data[2], 3);
    EXPECT_EQ(uint32_t{b.Id}, 0x1234567u | CanIdExtendedFlag);
    EXPECT_EQ(c.Flags, CanFlagRemote);
    // Time stamps do not go backwards across frames received in order.
    EXPECT_LE(uint32_t{a.TimeStamp}, uint32_t{c.TimeStamp});
  }

  // On transmit the mapping runs the other way: CanIdExtendedFlag becomes CAN_EFF_FLAG in the
  // bytes the kernel end reads.
  ASSERT_EQ(s->CanTx(Frame(0x1ABCDEF | CanIdExtendedFlag, {0xAA, 0xBB})), 0);
  can_frame out{};
  ASSERT_TRUE(Opener->Receive(out));
  EXPECT_EQ(out.can_id, 0x1ABCDEFu | CAN_EFF_FLAG);
  EXPECT_EQ(out.can_dlc, 2);
  EXPECT_EQ(out.data[1], 0xBB);

  // The answer comes from "the bus" while the exchange waits.
  std::thread peer([&] {
    can_frame req{};
    // Answers only a request to 0x601, with a CANopen expedited upload reply for index 0x1000
    // (bytes 1 and 2 little-endian) carrying 0x92 in byte 4.
    if (Opener->Receive(req) && req.can_id == 0x601) Opener->Send(0x581, {0x43, 0, 0x10, 0, 0x92, 1, 2, 0});
  });
  ICanRxObj_t answer = Frame(0x581, {});
  // The id preset in answer picks which received frame counts as the reply; the wait is 2000 ms.
  EXPECT_EQ(s->CanTxRx(Frame(0x601, {0x40, 0, 0x10, 0, 0, 0, 0, 0}), answer, 2000), 0);
  peer.join();
  EXPECT_EQ(answer.Data[4], 0x92);
  ICanRxObj_t none = Frame(0x5FF, {});
  // With nobody answering 0x5FF, the call ends with CanLinuxErrNoAnswer after its 30 ms wait; the
  // unread request just stays queued at the kernel end.
  EXPECT_EQ(s->CanTxRx(Frame(0x67F, {}), none, 30), CanLinuxErrNoAnswer);

  EXPECT_EQ(s->SetBaudCode(4), CanLinuxErrBitrate); // the network interface's own rate stays
  s->Close();
  // After Close the driver does not reopen on transmit, unlike the lost state in
  // RemovedInterfaceIsLostAndReopened.
  EXPECT_EQ(s->CanTx(Frame(0x100, {})), CanResultNotOpen);
}

TEST_F(SocketTest, ErrorFramesSetTheStateAndCount) {
  auto s = Make();
  Received rx;
  ASSERT_EQ(s->Open(false), 0);
  s->SetRxHandler(&Received::Handler, &rx);
  struct Row {
    uint32_t CanId;
    std::vector<uint8_t> Data;
    int State;
    const char *Status;
  };
  // The state carries over from row to row. Warning, then passive, then active clears it to 0; the
  // RX overflow sets overrun, and the lost arbitration row leaves that overrun in place; bus-off
  // is followed by a restart that clears it; the bus error row leaves 0, so the status still ends
  // with "restarted".
  const Row rows[] = {
      {CAN_ERR_FLAG | CAN_ERR_CRTL,
       {0, CAN_ERR_CRTL_RX_WARNING, 0, 0, 0, 0, 0, 0},
       CanLinuxErrWarning,
       "error warning"},
      {CAN_ERR_FLAG | CAN_ERR_CRTL,
       {0, CAN_ERR_CRTL_TX_PASSIVE, 0, 0, 0, 0, 0, 0},
       CanLinuxErrPassive,
       "error passive"},
      {CAN_ERR_FLAG | CAN_ERR_CRTL, {0, CAN_ERR_CRTL_ACTIVE, 0, 0, 0, 0, 0, 0}, 0, "error active again"},
      {CAN_ERR_FLAG | CAN_ERR_CRTL,
       {0, CAN_ERR_CRTL_RX_OVERFLOW, 0, 0, 0, 0, 0, 0},
       CanLinuxErrOverrun,
       "overrun"},
      {CAN_ERR_FLAG | CAN_ERR_LOSTARB, {3, 0, 0, 0, 0, 0, 0, 0}, CanLinuxErrOverrun, "overrun"},
      {CAN_ERR_FLAG | CAN_ERR_BUSOFF, {0, 0, 0, 0, 0, 0, 0, 0}, CanLinuxErrBusOff, "bus-off"},
      {CAN_ERR_FLAG | CAN_ERR_RESTARTED, {0, 0, 0, 0, 0, 0, 0, 0}, 0, "restarted"},
      {CAN_ERR_FLAG | CAN_ERR_PROT | CAN_ERR_BUSERROR, {0, 0, 1, 0, 0, 0, 0, 0}, 0, "restarted"},
  };
  // Waiting until ErrorFrames matches the number sent makes sure the driver has handled each frame
  // before its state and text are checked.
  uint64_t frames = 0;
  for (const Row &r : rows) {
    Opener->Send(r.CanId, r.Data);
    ++frames;
    ASSERT_TRUE(Eventually([&] { return s->ErrorFrames() == frames; }));
    EXPECT_EQ(s->GetError(), r.State) << r.Status;
    EXPECT_NE(s->StatusText().find(r.Status), std::string::npos) << s->StatusText();
  }
  // Each of these counters is fed by exactly one row: the lost arbitration, the controller RX
  // overflow and the protocol bus error.
  EXPECT_EQ(s->ArbitrationLost(), 1u);
  EXPECT_EQ(s->Overruns(), 1u);
  EXPECT_EQ(s->BusErrors(), 1u);
  // Each reaches the receive handler flagged as an error frame (a recording keeps it; the receive
  // path matches no object with it), with the kernel's class bits and details.
  ASSERT_TRUE(rx.WaitFor(std::size(rows)));
  std::lock_guard<std::mutex> lock(rx.Mutex);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const ICanRxObj_t &e = rx.Frames[i];
    EXPECT_EQ(e.Flags, CanFlagError);
    // The record's id holds the kernel's error class bits without CAN_ERR_FLAG, for example
    // CAN_ERR_CRTL for the first four rows.
    EXPECT_EQ(uint32_t{e.Id}, rows[i].CanId & CAN_ERR_MASK);
    // Byte 1 is the controller detail, such as CAN_ERR_CRTL_RX_WARNING.
    EXPECT_EQ(e.Data[1], rows[i].Data[1]);
  }
}

// A datagram socket of the kernel's own with the smallest receive queue, filled before the reader
// starts: the kernel drops what does not fit and tells the count with the next frame, as it does
// on a CAN socket whose reader falls behind.
class FloodOpener : public DxCanSocketOpener {
public:
  static constexpr int Flood = 200;
  // Name and options are ignored. Binding to the loopback with port 0 lets the kernel choose a
  // port, which getsockname reads back so Tx can connect to it. All Flood frames are sent before
  // the socket is returned, so the drops happen before any reader runs.
  int Open(const std::string &, const DxCanSocketOptions &) override {
    const int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int smallest = 1;
    // The kernel raises a buffer size this small to its own minimum, so some frames still fit.
    setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(rx, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        getsockname(rx, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
      return -errno;
    Tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (connect(Tx, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return -errno;
    for (int i = 0; i < Flood; ++i)
      Send(0x100);
    return rx;
  }
  ~FloodOpener() override {
    if (Tx >= 0) close(Tx);
  }
  void Send(uint32_t canId) {
    can_frame f{};
    f.can_id = canId;
    f.can_dlc = 1;
    // The send result is not checked: the datagrams are dropped at the full receive queue, not at
    // the sender.
    send(Tx, &f, sizeof f, 0);
  }
  int Tx = -1;
};

TEST_F(SocketTest, FramesTheKernelDroppedAreCountedAsLost) {
  auto opener = std::make_shared<FloodOpener>();
  TDmoCanSocket s(Par, opener);
  s.SetSysRoot(Root);
  ASSERT_EQ(s.Open(false), 0);
  ASSERT_TRUE(Eventually([&] { return s.FramesReceived() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the reader takes what fitted
  const uint64_t fitted = s.FramesReceived();
  // Only a queue that dropped something gives a loss count to check.
  ASSERT_LT(fitted, uint64_t{FloodOpener::Flood}) << "the queue took every frame; nothing to count";
  EXPECT_EQ(s.LostTotal(), 0u); // frames queued before the drops carry no count
  opener->Send(0x200);
  ASSERT_TRUE(Eventually([&] { return s.FramesReceived() == fitted + 1; }));
  // Worked example: if 40 frames fitted, the frame after them reports 160 dropped, and LostTotal
  // becomes 160.
  EXPECT_EQ(s.LostTotal(), FloodOpener::Flood - fitted);
  s.Close();
}

TEST_F(SocketTest, OpenFailuresSayWhy) {
  struct Row {
    const char *Device;
    int Errno;
    int Code;
    const char *Status;
  };
  // The opener fails with each row's errno; can7 is not even in the folder. The last row fails on
  // the empty device name before any errno matters.
  const Row rows[] = {
      {"can0", EAFNOSUPPORT, CanLinuxErrNoCanSupport, "no CAN support"},
      {"can7", ENODEV, CanLinuxErrNoDevice, "no such network interface"},
      {"can2", ENETDOWN, CanLinuxErrNetDown, "interface is down (bring it up: ip link set can2 up"},
      {"can0", EACCES, CanLinuxErrDevice, "Permission denied"},
      {"", 0, CanLinuxErrSetup, "no interface configured"},
  };
  for (const Row &r : rows) {
    Par.CanLinux.Device = r.Device;
    Opener->FailWith = r.Errno;
    auto s = Make();
    EXPECT_EQ(s->Open(false), r.Code) << r.Device;
    EXPECT_FALSE(s->IsOpen());
    EXPECT_NE(s->ErrorText(r.Code).find(r.Status), std::string::npos) << s->ErrorText(r.Code);
  }
  // A down interface that still binds opens, and says it is down.
  Opener->FailWith = 0;
  // can2's sysfs state is down, but the socket opens. The driver reports the down state through
  // GetError and the status, not as an open failure.
  Par.CanLinux.Device = "can2";
  auto s = Make();
  EXPECT_EQ(s->Open(false), 0);
  EXPECT_EQ(s->GetError(), CanLinuxErrNetDown);
  EXPECT_NE(s->StatusText().find("interface is down"), std::string::npos) << s->StatusText();
}

TEST_F(SocketTest, TransmitWaitsAreBoundedAndListenOnlyRefuses) {
  auto s = Make();
  ASSERT_EQ(s->Open(false), 0);
  // Nobody reads "the kernel" side: the socket fills up and a transmit gives up after TimeoutTX.
  int rc = 0;
  int sent = 0;
  const auto start = std::chrono::steady_clock::now();
  // Nobody reads the kernel end, so the pair's buffer fills and a transmit finally times out; the
  // 100000 cap ends the loop if it never fills. The whole loop, including the last wait, must
  // finish within 5 seconds.
  while (rc == 0 && sent < 100000) {
    rc = s->CanTx(Frame(0x100, {1}));
    ++sent;
  }
  EXPECT_EQ(rc, CanLinuxErrTxTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(s->StatusText().find("transmit failed"), std::string::npos);

  Par.CanLinux.ListenOnly = 1;
  auto listen = Make();
  ASSERT_EQ(listen->Open(false), 0);
  // Listen-only refuses the transmit itself, with its own code.
  EXPECT_EQ(listen->CanTx(Frame(0x100, {})), CanLinuxErrListenOnly);
}

TEST_F(SocketTest, RemovedInterfaceIsLostAndReopened) {
  auto s = Make();
  ASSERT_EQ(s->Open(false), 0);
  close(Opener->Kernel); // the far end goes: the reader sees the end of the stream
  Opener->Kernel = -1;
  // The driver's reader finds the end of the stream on its own thread, so the test polls for the
  // lost state.
  ASSERT_TRUE(Eventually([&] { return s->GetError() == CanLinuxErrLost; })) << s->StatusText();
  EXPECT_NE(s->StatusText().find("lost"), std::string::npos);
  Opener->FailWith = ENODEV;
  // A transmit while lost tries to reopen and returns that open's code, here CanLinuxErrNoDevice
  // from ENODEV.
  EXPECT_EQ(s->CanTx(Frame(0x100, {})), CanLinuxErrNoDevice);
  Opener->FailWith = 0; // back again
  // This reopen succeeds and creates a new kernel end, which is why Receive below reads from the
  // replaced Kernel.
  EXPECT_EQ(s->CanTx(Frame(0x100, {7})), 0);
  can_frame out{};
  ASSERT_TRUE(Opener->Receive(out));
  EXPECT_EQ(out.data[0], 7);
}

// The kernel's own sockets: where CAN is missing the interface says so; where a vcan exists the
// frames go round through it.
TEST(SocketKernel, WithoutCanSupportTheStatusSaysSo) {
  // A raw CAN socket shows whether the kernel has the CAN family at all; err stays 0 when it does.
  // The driver is built without an opener, so it uses the kernel's sockets.
  const int probe = socket(PF_CAN, SOCK_RAW, CAN_RAW);
  const int err = probe < 0 ? errno : 0;
  if (probe >= 0) close(probe);
  DAppPar par{"/nonexistent/vexo-test.ini", false};
  par.CanLinux = {true, "socketcan", "vexo-no-such-if", 125, 0, 115200, 0, 0, 100, 100};
  TDmoCanSocket s(par);
  const int rc = s.Open(false);
  if (err == EAFNOSUPPORT) {
    EXPECT_EQ(rc, CanLinuxErrNoCanSupport);
    EXPECT_NE(s.StatusText().find("the kernel has no CAN support"), std::string::npos) << s.StatusText();
  } else {
    EXPECT_EQ(rc, CanLinuxErrNoDevice) << s.StatusText();
  }
}

TEST(SocketKernel, VcanRoundTrip) {
  const int probe = socket(PF_CAN, SOCK_RAW, CAN_RAW);
  if (probe < 0) GTEST_SKIP() << "the kernel has no CAN sockets: " << std::strerror(errno);
  close(probe);
  const std::vector<std::string> nets = ListCanNets("/sys/class/net");
  std::string vcan;
  for (const auto &n : nets)
    if (n.rfind("vcan", 0) == 0 && ReadCanNetInfo("/sys/class/net", n).Up) vcan = n;
  if (vcan.empty())
    GTEST_SKIP() << "no vcan interface that is up (ip link add vcan0 type vcan; ip link set vcan0 up)";
  DAppPar par{"/nonexistent/vexo-test.ini", false};
  par.CanLinux = {true, "socketcan", vcan, 125, 0, 115200, 0, 0, 100, 500};
  // Two drivers on one vcan: the frame a sends reaches b, which checks that the driver's frames
  // really go round through the kernel.
  TDmoCanSocket a(par);
  TDmoCanSocket b(par);
  Received rx;
  ASSERT_EQ(a.Open(false), 0) << a.StatusText();
  ASSERT_EQ(b.Open(false), 0) << b.StatusText();
  b.SetRxHandler(&Received::Handler, &rx);
  ASSERT_EQ(a.CanTx(Frame(0x321, {5, 6})), 0);
  ASSERT_TRUE(rx.WaitFor(1));
  ICanRxObj_t got = rx.Frames[0];
  EXPECT_EQ(uint32_t{got.Id}, 0x321u);
}

} // namespace

namespace {

TEST_F(SocketTest, DeviceListsForTheConfigurationDialog) {
  // For socketcan the list comes from the sysfs folder. The configured name can9, which is not
  // there, is added at the end and marked not present.
  const auto nets = CanLinuxDevices("socketcan", "can9", Root, Root);
  ASSERT_EQ(nets.size(), 4u);
  EXPECT_EQ(nets[0].Name, "can0");
  EXPECT_EQ(nets[0].State, "up");
  EXPECT_EQ(nets[1].Name, "can2");
  EXPECT_EQ(nets[1].State, "down");
  EXPECT_EQ(nets[2].State, "unknown"); // vcan1: up, operstate unknown as virtual interfaces say
  EXPECT_EQ(nets[3].Name, "can9");
  EXPECT_FALSE(nets[3].Present);

  // Empty regular files are enough: ttys are picked by name in the given folder, so ttyS0 stays
  // out while rfcomm, ttyACM and ttyUSB names get in, sorted by name.
  fs::create_directories(Root + "/dev");
  for (const char *tty : {"ttyUSB1", "ttyACM0", "ttyS0", "rfcomm2"})
    std::ofstream(Root + "/dev/" + tty) << "";
  const auto ttys = CanLinuxDevices("slcan", Root + "/dev/ttyACM0", Root, Root + "/dev");
  ASSERT_EQ(ttys.size(), 3u); // the configured one is among them: not added twice
  EXPECT_EQ(ttys[0].Name, Root + "/dev/rfcomm2");
  EXPECT_EQ(ttys[1].Name, Root + "/dev/ttyACM0");
  EXPECT_EQ(ttys[2].Name, Root + "/dev/ttyUSB1");
  // A configured tty that is not in the folder is added last, with the name as configured.
  const auto missing = CanLinuxDevices("slcan", "/dev/ttyACM7", Root, Root + "/dev");
  EXPECT_FALSE(missing.back().Present);
  EXPECT_EQ(missing.back().Name, "/dev/ttyACM7");
}

} // namespace
