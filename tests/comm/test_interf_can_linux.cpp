// The Linux CAN interface chooses its driver by the settings: slcan to the bench's simulated
// adapter, SocketCAN through a socket pair, a disabled or unknown driver with a clear result.

#include "comm/Can_linux_codes.h"
#include "comm/Dmo_can_socket.h"
#include "comm/Dmo_interf_can_linux.h"
#include "sim/Sim_bench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Makes Open return one end of a Unix sequenced-packet socket pair instead of a CAN socket. The
// interface gets sv[0], Kernel keeps sv[1] until destruction, and a failed socketpair returns the
// negated errno.
class PairOpener : public DxCanSocketOpener {
public:
  int Open(const std::string &, const DxCanSocketOptions &) override {
    int sv[2];
    // SOCK_SEQPACKET keeps message boundaries, so each write on one end arrives as one record on
    // the other.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -errno;
    Kernel = sv[1];
    return sv[0];
  }
  ~PairOpener() override {
    if (Kernel >= 0) close(Kernel);
  }
  int Kernel = -1;
};

TEST(InterfCanLinux, ChoosesTheDriverBySettings) {
  char tmpl[] = "/tmp/vexo-lcan-XXXXXX";
  // mkdtemp fills in the XXXXXX of tmpl; the directory holds the slcan link and the socket
  // directory, and is removed at the end.
  const std::string dir = mkdtemp(tmpl);
  DxSimBench bench;
  // The bench has no other adapters, an slcan link under dir, and node 1 at 250 kBit/s whose
  // object 0x1000 sub 0 reads as 7.
  ASSERT_EQ(bench.LoadText("[Bench]\nAdapters=0\n[Slcan]\nLink=" + dir +
                           "/slcan\n[Node d]\nNodeId=1\nBitRate=250\n"
                           "0x1000.0=u32,ro,7\n"),
            0)
      << bench.Error();
  DAppPar par{"/nonexistent/vexo-test.ini", false};
  par.CanLinux = {false, "slcan", "/dev/ttyUSB9", 250, 0, 115200, 0, 0, 200, 500};
  DInterfCanLinux lc(par);
  lc.SetSlcanDevice(bench.Slcan()->LinkPath());
  // With Enabled false, Open returns 0 but leaves the interface closed, so transmit reports
  // CanResultNoInterface.
  EXPECT_EQ(lc.Open(false), 0); // disabled: not open, no error
  EXPECT_FALSE(lc.IsOpen());
  EXPECT_EQ(lc.CanTx(ICanRxObj_t{}), CanResultNoInterface);

  // par is changed after lc was built; the test relies on the next Open reading the new setting.
  par.CanLinux.Enabled = true;
  ASSERT_EQ(lc.Open(false), 0) << lc.StatusText();
  EXPECT_TRUE(lc.IsOpen());
  EXPECT_EQ(lc.DriverName(), "slcan");
  EXPECT_NE(lc.StatusText().find("open at 250 kBit/s"), std::string::npos) << lc.StatusText();
  // An SDO upload of 0x1000 sub 0 to node 1 (0x600 + 1); the answer comes on 0x581 with the
  // value's low byte at Data[4].
  ICanRxObj_t request{CanMarkerDefault, 0x601, 0, 8, 0, {0x40, 0x00, 0x10, 0, 0, 0, 0, 0}};
  ICanRxObj_t answer{CanMarkerDefault, 0x581, 0, 0, 0, {}};
  EXPECT_EQ(lc.CanTxRx(request, answer, -1), 0);
  EXPECT_EQ(answer.Data[4], 7);

  // The opener must be set before the driver switch; Open(true) then closes the slcan adapter and
  // opens SocketCAN through the pair.
  auto opener = std::make_shared<PairOpener>();
  lc.SetSocketOpener(opener, dir);
  par.CanLinux.Driver = "socketcan";
  par.CanLinux.Device = "can0";
  ASSERT_EQ(lc.Open(true), 0) << lc.StatusText();
  EXPECT_EQ(lc.DriverName(), "socketcan");
  EXPECT_FALSE(bench.Slcan()->Firmware().IsOpen()); // the slcan adapter was closed on the switch
  EXPECT_NE(lc.ConfigLine().find("SocketCAN can0"), std::string::npos);

  par.CanLinux.Driver = "usb";
  EXPECT_EQ(lc.Open(true), CanLinuxErrSetup);
  EXPECT_FALSE(lc.IsOpen());
  EXPECT_NE(lc.ErrorText(CanLinuxErrSetup).find("unknown driver \"usb\""), std::string::npos);
  lc.Close();
  std::filesystem::remove_all(dir);
}

} // namespace
