// The tty backend: sysfs enumeration on a fake sysfs tree, and the whole CAN-USB path over a pty
// pair with the simulated adapter firmware on the far side, including unplug and replug.

#include "base/App_debug.h"
#include "comm/D2xx_tty.h"
#include "comm/Dmo_interf_can_usb.h"
#include "comm/support/Usb_fixture.h"
#include "sim/Sim_usb_pty.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// CaptureLog appends under this lock and the check after Connect reads under it, so an append and
// the search never overlap.
std::mutex LogMutex;
std::string LogText; // guarded by LogMutex
// Installed as the debug sink only around Connect; it appends exactly len bytes, so the text it
// gets need not end in a NUL.
void CaptureLog(const char *text, size_t len) {
  std::lock_guard<std::mutex> lock(LogMutex);
  LogText.append(text, len);
}

// Each test gets its own temporary root with a dev directory, and the tty driver is pointed at
// Root/sys and Root/dev, so enumeration sees only the fake tree built here.
class TtyTest : public ::testing::Test {
protected:
  TtyTest() {
    // mkdtemp replaces the XXXXXX in place, which is why the template is a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/vexo-tty-XXXXXX";
    Root = mkdtemp(tmpl);
    fs::create_directories(Root + "/dev");
  }
  // remove_all takes the symlinks and the whole fake tree with it, and the destructor runs even
  // after a failed assertion.
  ~TtyTest() override { fs::remove_all(Root); }

  // Creates the parent directories first; each value ends in a newline, as sysfs attribute files
  // do.
  void Write(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text << "\n";
  }
  // A USB device with one serial interface exposing ttyUSB<n>.
  void FakeUsbSerial(int n, const std::string &vendor, const std::string &product,
                     const std::string &serial) {
    // Layout for n = 1: attributes in Root/sys/devices/usb1/1-1, the tty directory at
    // .../1-1/1-1:1.0/ttyUSB1.
    const std::string dev = Root + "/sys/devices/usb1/1-" + std::to_string(n);
    const std::string tty = dev + "/1-" + std::to_string(n) + ":1.0/ttyUSB" + std::to_string(n);
    fs::create_directories(tty);
    Write(dev + "/idVendor", vendor);
    Write(dev + "/idProduct", product);
    Write(dev + "/serial", serial);
    Write(dev + "/product", "Quarnet CAN-USB");
    Write(dev + "/busnum", "1");
    // devnum is n + 2, so for n = 1 it is 3; with busnum 1 this gives the LocId 0x00010003
    // expected in the enumeration test.
    Write(dev + "/devnum", std::to_string(n + 2));
    Write(tty + "/latency_timer", "16");
    fs::create_directories(Root + "/sys/bus/usb-serial/devices");
    // The link in bus/usb-serial/devices points back at the tty directory, from which the device
    // attributes sit two levels up.
    fs::create_directory_symlink(tty, Root + "/sys/bus/usb-serial/devices/ttyUSB" + std::to_string(n));
  }
  std::string Root;
  DxVirtualBus Bus;
};

} // namespace

// Order is sysfs adapters first, then the configured paths in the order given.
TEST_F(TtyTest, EnumeratesAdaptersThenConfiguredPaths) {
  FakeUsbSerial(0, "0403", "6001", "OTHER"); // an ordinary converter: not an adapter
  FakeUsbSerial(1, "0403", "ecd9", "QZ123456");
  const std::string longPath = Root + "/dev/a-rather-long-adapter-name";
  // Arguments: configured paths, sysfs root, dev root.
  auto drv = D2xxCreateTtyDriver({"/dev/pts/77", longPath}, Root + "/sys", Root + "/dev");
  uint32_t n = 0;
  ASSERT_EQ(0, drv->CreateDeviceInfoList(n));
  // Three entries: the one sysfs adapter and the two configured paths; the converter with the
  // other product id is left out.
  ASSERT_EQ(3u, n);
  D2xxNode_t list[3];
  ASSERT_EQ(0, drv->GetDeviceInfoList(list, n));
  EXPECT_STREQ("QZ123456", list[0].SerialNumber);
  EXPECT_STREQ("Quarnet CAN-USB", list[0].Description);
  EXPECT_EQ(0x00010003u, list[0].LocId);
  EXPECT_STREQ("/dev/pts/77", list[1].SerialNumber);
  EXPECT_STREQ("CAN-USB (tty)", list[1].Description);
  EXPECT_STREQ("tty:1", list[2].SerialNumber); // too long for the serial field: an alias
  for (auto &node : list)
    EXPECT_EQ(D2xxAdapterDeviceId, uint32_t(node.Id));
  std::unique_ptr<D2xxDevice> dev;
  EXPECT_NE(0, drv->OpenBySerialNumber("QZ123456", dev)); // its /dev node does not exist here
}

// The sysfs adapter's /dev node is a pty with simulated firmware behind it, and node 3 on the
// virtual bus answers SDO and sends cyclic frames.
TEST_F(TtyTest, ConnectionOverPtyWithSysfsAdapter) {
  FakeUsbSerial(0, "0403", "ecd9", "QZ777");
  // Placed at Root/dev/ttyUSB0, the name FakeUsbSerial(0) gives, so serial QZ777 resolves to this
  // pty.
  DxSimUsbPty pty(Bus, Root + "/dev/ttyUSB0");
  ASSERT_EQ(0, pty.Plug()) << pty.Error();
  DxSimCanNode node(Bus, 3, 4);
  node.AddEntry({0x1000, 0, DxOdType::U32, DxOdAccess::Ro, OdBytesU32(0x1234)});
  node.AddCyclic({0x183, 5, {1, 2}});
  node.Start();

  // The latency timer cannot be set: one clear line, and the connection works anyway.
  fs::remove(Root + "/sys/devices/usb1/1-0/1-0:1.0/ttyUSB0/latency_timer");
  // A directory of the same name keeps the path present but makes writing the latency value fail.
  fs::create_directory(Root + "/sys/devices/usb1/1-0/1-0:1.0/ttyUSB0/latency_timer");
  // The sink is set only around Connect and removed right after, so nothing appends to LogText
  // while it is searched.
  vexo::SetDebugSink(&CaptureLog);
  auto drv = D2xxCreateTtyDriver({}, Root + "/sys", Root + "/dev");
  TDmoComCanUsb conn(drv);
  // NoPauses drops the driver's waits so the test does not sit through real firmware pauses.
  conn.Timing = NoPauses();
  RxCollector rx;
  conn.SetOnCanRx(&rx, &RxCollector::Fn);
  ASSERT_EQ(0, conn.Connect("QZ777", 4));
  vexo::SetDebugSink(nullptr);
  {
    std::lock_guard<std::mutex> lock(LogMutex);
    EXPECT_NE(std::string::npos, LogText.find("replies will be slow"));
  }
  EXPECT_EQ(0x01020304u, conn.GetFwVersion());
  // The request goes to 0x600 + 3; ans is filled in beforehand with the answer identifier 0x580 +
  // 3.
  ICanRxObj_t req = SdoUploadRequest(0x603, 0x1000), ans{};
  ans.Id = 0x583;
  ASSERT_EQ(0, conn.CanTxRx(&req, &ans, 0, 200));
  // An expedited SDO upload answer carries the value little-endian in bytes 4 to 7, so 0x1234 puts
  // 0x34 in byte 4.
  EXPECT_EQ(0x34, ans.Data[4]);
  ASSERT_TRUE(rx.WaitFor(5)); // cyclic frames arrive as notifications
  conn.Disconnect();
  // Disconnect leaves the simulated firmware stopped.
  EXPECT_FALSE(pty.Firmware().IsRunning());
}

// The manager here finds its adapter only through the configured tty path.
TEST_F(TtyTest, ManagerNoticesUnplugAndReconnectsAfterReplug) {
  const std::string path = Root + "/dev/adapter0";
  DxSimUsbPty pty(Bus, path);
  ASSERT_EQ(0, pty.Plug()) << pty.Error();
  DAppPar par("/nonexistent/vexo-test.ini", false);
  par.UsbTtyDevices = path;
  par.CanUsb[0].Baudrate = 7;                             // 800 kBit/s = code 1
  TDmoInterfCanUsb usb(par, D2xxDriverFor(par, nullptr)); // tty is the default driver
  usb.Timing = NoPauses();
  usb.Init();
  ASSERT_EQ(1, usb.Count());
  ASSERT_TRUE(usb.Rows[0].Connected.load());
  EXPECT_EQ(1, pty.Firmware().BaudCode());

  // After the tick marks the row lost, SdoRead's gate tries to reopen the missing pty and returns
  // CanUsbErrOpen.
  pty.Unplug();
  usb.TimerCheckConnections();
  EXPECT_FALSE(usb.Rows[0].Connected.load());
  int32_t v;
  EXPECT_EQ(CanUsbErrOpen, usb.SdoRead(0, 0x0023, -1, v, 0));

  // Plug recreates the pty at the same path; the next tick reconnects and sends baud code 1 again.
  ASSERT_EQ(0, pty.Plug());
  usb.TimerCheckConnections();
  EXPECT_TRUE(usb.Rows[0].Connected.load());
  EXPECT_EQ(1, pty.Firmware().BaudCode());
  EXPECT_TRUE(pty.Firmware().IsRunning());
  EXPECT_EQ(0, usb.SdoRead(0, 0x0023, -1, v, 0));
  EXPECT_EQ(0x0102, v);
  usb.Shutdown();
}
