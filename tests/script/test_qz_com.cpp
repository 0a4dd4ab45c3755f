// qz_com through the serial port data module and the simulated serial device on a pty. The port
// belongs to a thread of its own running a Qt event loop (the program's GUI thread in real use);
// the script thread's requests are handed over to it.

#include "script/support/Script_fixture.h"

#include "base/App_par.h"
#include "base/Clock.h"
#include "can/Can_monitor.h"
#include "comm/Dmo_com_asi.h"
#include "sim/Sim_serial_device.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// The port's owner thread: makes the port, opens it and runs its event loop until destroyed. A
// plain thread, told to stop through an eventfd and joined, so every hand-over is one the thread
// checker sees.
class PortThread {
public:
  // The result of OpenPort.
  int Start(const SerialSettings &settings, std::shared_ptr<DxClock> clock) {
    static int argc = 1;
    static char name[] = "test_script_qz_com";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv); // lives until the process ends
    Thread = std::thread([this, settings, clock] { Run(settings, clock); });
    return Opened.get_future().get();
  }
  ~PortThread() {
    if (Thread.joinable()) {
      const uint64_t one = 1;
      (void)!write(StopFd, &one, sizeof one);
      Thread.join();
    }
    close(StopFd);
  }
  std::unique_ptr<TDmoComAsi> Com;

private:
  void Run(const SerialSettings &settings, const std::shared_ptr<DxClock> &clock) {
    QEventLoop loop;
    QSocketNotifier stop(StopFd, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &loop, [&] {
      uint64_t count = 0;
      (void)!read(StopFd, &count, sizeof count); // pairs with the write in the destructor
      loop.quit();
    });
    Com = std::make_unique<TDmoComAsi>(clock);
    Opened.set_value(Com->OpenPort(settings));
    loop.exec();
    Com.reset();
  }
  const int StopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::promise<int> Opened;
  std::thread Thread;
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
  // The clock of the port's requests and of the device's answer delay: it moves only when a test
  // steps it.
  std::shared_ptr<DxManualClock> Clock = std::make_shared<DxManualClock>();
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_qz_com_unused.ini").string(), false};
  std::unique_ptr<DxSimSerialPty> Device;
  std::unique_ptr<PortThread> Port;     // declared after the device: closed before it goes
  std::unique_ptr<DCanMonitor> Monitor; // only for the error texts

  void SetUp() override {
    Monitor = std::make_unique<DCanMonitor>(Par, nullptr, nullptr);
    B.Context.AppPar = &Par;
    B.Context.CanMonitor = Monitor.get();
    Start(DeviceConfig());
  }
  // A device with that description and the port on it.
  void Start(const DxSimSerialConfig &cfg, bool enabled = true) {
    B.Context.ComAsi = nullptr;
    Port.reset();
    Device = std::make_unique<DxSimSerialPty>(cfg, "", Clock);
    ASSERT_EQ(Device->Plug(), 0) << Device->Error();
    Par.Serial.Enabled = enabled;
    Par.Serial.PortName = Device->Path();
    Par.Serial.Baudrate = 9600;
    Par.Serial.DataBits = 8;
    Par.Serial.StopBits = 1;
    Par.Serial.Parity = 0;
    Par.Serial.TimeoutSp = 1500;
    Par.Serial.TimeoutGp = 1500;
    Port = std::make_unique<PortThread>();
    ASSERT_EQ(Port->Start(Par.Serial, Clock), enabled ? 0 : -113);
    B.Context.ComAsi = Port->Com.get();
  }
  void TearDown() override {
    B.Context.ComAsi = nullptr;
    B.Context.CanMonitor = nullptr;
    B.Context.AppPar = nullptr;
    Port.reset();
  }
  std::string Ok(const std::string &script) {
    EXPECT_EQ(B.Run("import qz_com\n" + script), 0) << B.Err;
    return B.Out;
  }
  int32_t DeviceValue(uint16_t index, uint8_t sub) {
    int32_t v = 0;
    EXPECT_TRUE(Device->Device().Value(index, sub, v));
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
            // The device's refusal in its own words.
            "COM Get-Parameter failed - ERROR -99999: [COM] the device answered: ERROR 1: unknown parameter\n"
            "COM Set-Parameter failed - ERROR -99998: [COM] the device answered: ERROR 2: read only\n"
            "COM Get-Parameter failed - ERROR -99999: [COM] the device answered: ERROR 1: unknown parameter\n"
            "TypeError\nTypeError\nTypeError\nOverflowError\n");

  // No answer: the wait given, then -17 with its text. A millisecond short of the wait the request
  // still waits; its end ends it.
  DxSimSerialConfig slow = DeviceConfig();
  ASSERT_EQ(slow.SetKey("Delay", "5000"), "");
  Start(slow);
  auto stepper = std::async(std::launch::async, [&] {
    if (!Clock->WaitForDeadline(std::chrono::milliseconds(100))) return false;
    Clock->Advance(std::chrono::milliseconds(99));
    if (!Clock->WaitForDeadline(std::chrono::milliseconds(1))) return false;
    Clock->Advance(std::chrono::milliseconds(1));
    return true;
  });
  EXPECT_EQ(Ok("try:\n    qz_com.Gp(1, 0x2001, None, 100)\nexcept Exception as e:\n    print(e)\n"),
            "COM Get-Parameter failed - ERROR -17: [COM] timeout at wait for answer\n");
  EXPECT_TRUE(stepper.get()) << "the request waited until the clock reached its end";

  // Switched off, and no serial module at all.
  Start(DeviceConfig(), false);
  EXPECT_EQ(Ok("try:\n    qz_com.Sp(1, 1, 1)\nexcept Exception as e:\n    print(e)\n"),
            "COM Set-Parameter failed - ERROR -113: [COM] the serial port is switched off in the settings\n");
  B.Context.ComAsi = nullptr;
  EXPECT_EQ(Ok("try:\n    qz_com.Gp(1, 1)\nexcept Exception as e:\n    print(e)\n"),
            "COM Get-Parameter failed - ERROR -1: [COM] no serial port in this run\n");
}

TEST_F(QzCom, StopEndsAWaitingRequestAtOnce) {
  DxSimSerialConfig slow = DeviceConfig();
  ASSERT_EQ(slow.SetKey("Delay", "60000"), "");
  Start(slow);

  B.Clear();
  B.Start("import qz_com\nprint('started')\nqz_com.Gp(1, 0x2001, None, 60000)\nprint('not reached')\n");
  ASSERT_TRUE(B.WaitForOut("started\n"));
  ASSERT_TRUE(B.WaitFor([&] { return Device->Device().RequestCount() == 1; }));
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
