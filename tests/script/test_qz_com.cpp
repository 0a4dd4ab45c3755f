// qz_com through the serial port data module and the simulated serial device on a pty. The port
// belongs to a thread of its own running a Qt event loop (the program's GUI thread in real use);
// the script thread's requests are handed over to it.

#include "script/support/Script_fixture.h"

#include "base/App_par.h"
#include "can/Can_monitor.h"
#include "can/Sdo_client.h"
#include "comm/Dmo_com_asi.h"
#include "sim/Sim_serial_device.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

// The port's owner thread.
class PortThread {
public:
  PortThread() {
    static int argc = 1;
    static char name[] = "test_script_qz_com";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv); // lives until the process ends
    Thread.start();
    Ctx.moveToThread(&Thread);
    On([this] { Com = std::make_unique<TDmoComAsi>(); });
  }
  ~PortThread() {
    On([this] { Com.reset(); });
    Thread.quit();
    Thread.wait();
  }
  void On(const std::function<void()> &fn) {
    QMetaObject::invokeMethod(&Ctx, fn, Qt::BlockingQueuedConnection);
  }
  int Open(const SerialSettings &s) {
    int rc = 0;
    On([&] { rc = Com->OpenPort(s); });
    return rc;
  }
  std::unique_ptr<TDmoComAsi> Com;

private:
  QThread Thread;
  QObject Ctx;
};

DxSimSerialConfig DeviceConfig() {
  DxSimSerialConfig cfg;
  EXPECT_EQ(cfg.SetKey("0x2001.0", "10"), "");
  EXPECT_EQ(cfg.SetKey("0x2001.3", "30"), "");
  EXPECT_EQ(cfg.SetKey("0x2002.0", "5,ro"), "");
  return cfg;
}

struct QzCom : ::testing::Test {
  ScriptBench &B = SharedBench();
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_qz_com_unused.ini").string(), false};
  DxSimSerialPty Device{DeviceConfig()};
  PortThread Port;
  std::unique_ptr<DCanMonitor> Monitor; // only for the error texts

  void SetUp() override {
    ASSERT_EQ(Device.Plug(), 0) << Device.Error();
    Par.Serial.Enabled = 1;
    Par.Serial.PortName = Device.Path();
    Par.Serial.Baudrate = 9600;
    Par.Serial.DataBits = 8;
    Par.Serial.StopBits = 1;
    Par.Serial.Parity = 0;
    Par.Serial.TimeoutSp = 1500;
    Par.Serial.TimeoutGp = 1500;
    ASSERT_EQ(Port.Open(Par.Serial), 0);
    Monitor = std::make_unique<DCanMonitor>(Par, nullptr, nullptr);
    B.Context.AppPar = &Par;
    B.Context.ComAsi = Port.Com.get();
    B.Context.CanMonitor = Monitor.get();
  }
  void TearDown() override {
    B.Context.ComAsi = nullptr;
    B.Context.CanMonitor = nullptr;
    B.Context.AppPar = nullptr;
  }
  std::string Ok(const std::string &script) {
    EXPECT_EQ(B.Run("import qz_com\n" + script), 0) << B.Err;
    return B.Out;
  }
  int32_t DeviceValue(uint16_t index, uint8_t sub) {
    int32_t v = 0;
    EXPECT_TRUE(Device.Device().Value(index, sub, v));
    return v;
  }
};

TEST_F(QzCom, SetAndGetInBothArgumentForms) {
  EXPECT_EQ(Ok("qz_com.Sp(1, 0x2001, -5)\n"
               "qz_com.Sp(1, 0x2001, 3, -6)\n"
               "qz_com.Sp(1, 0x2001, 7, None, 200)\n" // None: the short form with a timeout
               "qz_com.Sp(1, 0x2001, 3, 0xFFFFFFFF, 65535)\n"
               "print(qz_com.Gp(1, 0x2001), qz_com.Gp(1, 0x2001, 3), qz_com.Gp(1, 0x2001, None, 300),\n"
               "      qz_com.Gp(1, 0x2001, 3, 65535), qz_com.Gp(1, 0x2002))\n"),
            "7 -1 7 -1 5\n");
  EXPECT_EQ(DeviceValue(0x2001, 0), 7);
  EXPECT_EQ(DeviceValue(0x2001, 3), -1);
}

TEST_F(QzCom, FailuresRaiseWithTheirCode) {
  EXPECT_EQ(Ok("for f, args in ((qz_com.Gp, (1, 0x3000)), (qz_com.Sp, (1, 0x2002, 1)), (qz_com.Gp, (1, "
               "0x2001, 9))):\n"
               "    try:\n        f(*args)\n    except Exception as e:\n        print(e)\n"
               "for bad in ((1,), (1, 0x2001, 'x'), (1, 0x2001, 1, 2, 3, 4), (1, 0x2001, 2**33)):\n"
               "    try:\n        qz_com.Sp(*bad)\n    except (TypeError, OverflowError) as e:\n"
               "        print(type(e).__name__)\n"),
            ErrorMessage(Monitor.get(), "COM Get-Parameter failed", -99999) + "\n" +
                ErrorMessage(Monitor.get(), "COM Set-Parameter failed", -99998) + "\n" +
                ErrorMessage(Monitor.get(), "COM Get-Parameter failed", -99999) +
                "\nTypeError\nTypeError\nTypeError\nOverflowError\n");

  // No answer: the wait given, then -17 with its text.
  Device.Unplug();
  DxSimSerialConfig slow = DeviceConfig();
  ASSERT_EQ(slow.SetKey("Delay", "5000"), "");
  DxSimSerialPty slowDevice(slow);
  ASSERT_EQ(slowDevice.Plug(), 0);
  Par.Serial.PortName = slowDevice.Path();
  Port.On([&] { Port.Com->ClosePort(); });
  ASSERT_EQ(Port.Open(Par.Serial), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Ok("try:\n    qz_com.Gp(1, 0x2001, None, 100)\nexcept Exception as e:\n    print(e)\n"),
            ErrorMessage(Monitor.get(), "COM Get-Parameter failed", -17) + "\n");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  EXPECT_NE(ErrorMessage(Monitor.get(), "x", -17).find("[COM] timeout at wait for answer"),
            std::string::npos);

  // Switched off, and no serial module at all.
  Port.On([&] { Port.Com->ClosePort(); });
  Par.Serial.Enabled = 0;
  EXPECT_EQ(Port.Open(Par.Serial), -113);
  EXPECT_EQ(Ok("try:\n    qz_com.Sp(1, 1, 1)\nexcept Exception as e:\n    print(e)\n"),
            ErrorMessage(Monitor.get(), "COM Set-Parameter failed", -113) + "\n");
  B.Context.ComAsi = nullptr;
  EXPECT_EQ(Ok("try:\n    qz_com.Gp(1, 1)\nexcept Exception as e:\n    print(e)\n"),
            ErrorMessage(Monitor.get(), "COM Get-Parameter failed", -1) + "\n");
}

TEST_F(QzCom, StopEndsAWaitingRequestAtOnce) {
  Device.Unplug();
  DxSimSerialConfig slow = DeviceConfig();
  ASSERT_EQ(slow.SetKey("Delay", "60000"), "");
  DxSimSerialPty slowDevice(slow);
  ASSERT_EQ(slowDevice.Plug(), 0);
  Par.Serial.PortName = slowDevice.Path();
  Port.On([&] { Port.Com->ClosePort(); });
  ASSERT_EQ(Port.Open(Par.Serial), 0);

  B.Clear();
  B.Start("import qz_com\nprint('started')\nqz_com.Gp(1, 0x2001, None, 60000)\nprint('not reached')\n");
  ASSERT_TRUE(B.WaitForOut("started\n"));
  ASSERT_TRUE(B.WaitFor([&] { return slowDevice.Device().RequestCount() == 1; }));
  const auto t0 = std::chrono::steady_clock::now();
  B.Runner->Stop();
  ASSERT_TRUE(B.WaitFinished(std::chrono::seconds(20)));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(B.Out, "started\n");
  EXPECT_NE(B.Err.find("KeyboardInterrupt: UserAbort..."), std::string::npos) << B.Err;
}

TEST_F(QzCom, DocstringsCarryTheirSignature) {
  EXPECT_EQ(Ok("import inspect\n"
               "print(inspect.signature(qz_com.Sp), inspect.signature(qz_com.Gp))\n"
               "print(qz_com.Sp.__doc__.splitlines()[0], '|', qz_com.Gp.__doc__.splitlines()[0])\n"),
            "(node, index, *args) (node, index, *args)\nSet parameter. | Get parameter.\n");
}

} // namespace
