// The serial port data module through a real pty pair: the simulated device (or a scripted one
// for answers a well-behaved device never gives) on the master side, TDmoComAsi on the slave.
// Requests run on the owner thread (which keeps events flowing) and on a worker thread (which
// hands its write over and waits), as the GUI and the script thread do.

#include "comm/Dmo_com_asi.h"
#include "comm/Dx_asi_decoder.h"
#include "sim/Sim_serial_device.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// QCoreApplication is created once, on the first call, and kept for the whole process; argc and
// argv are static because Qt needs them to stay valid for the application's lifetime.
QCoreApplication &App() {
  static int argc = 1;
  static char name[] = "test_comm_com_asi";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// 115200 baud, 8 data bits, no parity, 1 stop bit, enabled, 1000 ms timeouts, port named by path;
// with an empty path, ComNr 1 yields /dev/ttyS0 (checked at the end of the open-failure test).
SerialSettings Settings(const std::string &path) {
  SerialSettings s{};
  s.ComNr = 1;
  s.Baudrate = 115200;
  s.DataBits = 8;
  s.StopBits = 1;
  s.Parity = 0;
  s.FlowXonXoff = 0;
  s.Enabled = 1;
  s.TimeoutSp = 1000;
  s.TimeoutGp = 1000;
  s.PortName = path;
  return s;
}

// Runs Fn on a worker thread while this (the owner) thread runs its event loop; returns Fn's result.
// The worker says it is done through an eventfd, a hand-over the thread checker sees.
int OnWorker(const std::function<int()> &fn) {
  int result = 0;
  // A non-blocking counter: the worker adds 1 when fn returns, and the notifier below wakes this
  // thread's loop.
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  QEventLoop loop;
  QSocketNotifier done(fd, QSocketNotifier::Read);
  // activated fires on the owner thread, so the loop is quit here and never from the worker.
  QObject::connect(&done, &QSocketNotifier::activated, &loop, [&] {
    uint64_t count = 0;
    (void)!read(fd, &count, sizeof count); // pairs with the worker's write
    loop.quit();
  });
  // result is written by the worker; joining after the loop ends makes that write visible and
  // ensures the thread is gone before fd is closed.
  std::thread t([&] {
    result = fn();
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  });
  // While the worker waits on its request, this loop keeps serving the port's and the device's
  // notifiers.
  loop.exec();
  t.join();
  close(fd);
  return result;
}

// Runs the event loop until Done or about 10 s (a generous bound for "should happen").
bool ProcessUntil(const std::function<bool()> &done) {
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  // Polls done every 2 ms; the single shot ends the loop after 10 s if done never becomes true.
  tick.start(2);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  // An already-true condition returns without entering the loop; the result is always re-read
  // after it.
  if (!done()) loop.exec();
  return done();
}

// A device whose answers the test writes: each request line received goes to Responder, whose
// result is written back (possibly nothing).
class ScriptedPty {
public:
  // Called with each received line without its '\n'; an empty result writes nothing.
  std::function<std::string(const std::string &)> Responder;
  // Holds every byte ever read; Consumed marks where the next unanswered line starts, so a line
  // split across reads is joined.
  std::string Received;

  ScriptedPty() {
    // grantpt and unlockpt must run before the slave can be opened; Keep holds the slave open so
    // the master stays usable while the port under test closes and reopens it.
    Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    grantpt(Master);
    unlockpt(Master);
    Path = ptsname(Master);
    Keep = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    Notifier = std::make_unique<QSocketNotifier>(Master, QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] { OnRead(); });
  }
  ~ScriptedPty() {
    // The notifier goes first so it never watches a closed descriptor.
    Notifier.reset();
    close(Keep);
    close(Master);
  }
  void Send(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // The master is non-blocking; when its buffer is full, processing events for up to 5 ms lets
      // the port, served on this thread, drain it.
      ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5); // the port reads, room appears
    }
  }
  std::string Path;

private:
  void OnRead() {
    char buf[512];
    ssize_t n;
    // Reads until the non-blocking master has nothing more.
    while ((n = read(Master, buf, sizeof buf)) > 0) {
      Received.append(buf, static_cast<size_t>(n));
      size_t nl;
      // Example: Received "gp 0x2001\n" with Consumed 0 yields the line "gp 0x2001" and moves
      // Consumed to 10.
      while ((nl = Received.find('\n', Consumed)) != std::string::npos) {
        const std::string line = Received.substr(Consumed, nl - Consumed);
        Consumed = nl + 1;
        if (Responder) Send(Responder(line));
      }
    }
  }
  int Master = -1;
  int Keep = -1;
  size_t Consumed = 0;
  std::unique_ptr<QSocketNotifier> Notifier;
};

struct Terminal {
  std::string Text;
  // Chunks counts callback calls; Largest is the biggest single chunk in bytes.
  size_t Chunks = 0, Largest = 0;
  void Attach(TDmoComAsi &com) {
    com.SetTerminal([this](const char *p, size_t n) {
      // Each chunk must be NUL-terminated even though its length is passed.
      EXPECT_EQ(p[n], '\0');
      Text.append(p, n);
      ++Chunks;
      Largest = std::max(Largest, n);
    });
  }
};

class ComAsi : public ::testing::Test {
protected:
  void SetUp() override { App(); }
};

// base is 0 on the owner pass and 100 on the worker pass, so values from one pass cannot pass for
// the other's.
TEST_F(ComAsi, ParametersOfTheSimulatedDeviceFromBothThreads) {
  DxSimSerialConfig cfg;
  // SetKey returns an empty string on success.
  ASSERT_EQ(cfg.SetKey("0x2001.0", "10"), "");
  ASSERT_EQ(cfg.SetKey("0x2001.3", "0"), "");
  // ",ro" makes 0x1000 read-only, which is why the SetParam on it returns device error 2.
  ASSERT_EQ(cfg.SetKey("0x1000.0", "0x12345678,ro"), "");
  DxSimSerialPty dev(cfg);
  ASSERT_EQ(dev.Plug(), 0) << dev.Error();
  TDmoComAsi com;
  ASSERT_EQ(com.OpenPort(Settings(dev.Path())), 0);

  for (bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "worker thread" : "owner thread");
    auto run = [&](const std::function<int()> &fn) { return worker ? OnWorker(fn) : fn(); };
    const int32_t base = worker ? 100 : 0;
    EXPECT_EQ(run([&] { return com.SetParam(1, 0x2001, 1000, base - 5, 0); }), 0);
    EXPECT_EQ(run([&] { return com.SetParam(1, 0x2001, 1000, base + 7, 3); }), 0);
    int32_t v = 0;
    // Reads the simulated device's own state: sub-entry 0 holds -5 after the first pass and 95
    // after the second.
    EXPECT_EQ(dev.Device().Value(0x2001, 0, v) ? v : -1, base - 5);
    int32_t got = 0;
    EXPECT_EQ(run([&] { return com.GetParam(1, 0x2001, 1000, got, 3); }), 0);
    EXPECT_EQ(got, base + 7);
    EXPECT_EQ(run([&] { return com.GetParam(1, 0x1000, 1000, got, 0); }), 0);
    EXPECT_EQ(got, 0x12345678);
    // The device's three errors come back as n - 100000.
    EXPECT_EQ(run([&] { return com.GetParam(1, 0x3000, 1000, got, 0); }), 1 - AsiDeviceErrorBase);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(run([&] { return com.SetParam(1, 0x1000, 1000, 1, 0); }), 2 - AsiDeviceErrorBase);
  }
  // Six requests per pass, two passes.
  EXPECT_EQ(com.TxCount(), 12u);
  EXPECT_GT(com.RxCount(), 0u);
}

TEST_F(ComAsi, AnswersOfAScriptedDevice) {
  ScriptedPty dev;
  TDmoComAsi com;
  Terminal term;
  term.Attach(com);
  ASSERT_EQ(com.OpenPort(Settings(dev.Path)), 0);
  struct Row {
    const char *Name;
    std::string Answer;
    int Code;
    int32_t Value;
  };
  // 12 - 100000 gives -99988. The NUL literal is split after \0 so the following 6 is not read as
  // part of an octal escape; the explicit length 7 keeps the bytes after the NUL.
  const Row rows[] = {
      {"value", ">>:1234\r", 0, 1234},
      {"device error 12", ">>: ERROR 12: out of range\r", -99988, 0},
      {"garbage before", "\x01\xff noise >> > >>>:-7\r\n", 0, -7},
      {"NUL inside",
       std::string(">>:5\0"
                   "6\r",
                   7),
       0, 5},
      {"not a number", ">>: OK\r", AsiErrBadAnswer, 0},
      {"burst before the answer", std::string(9000, 'z') + ">>:42\r", 0, 42},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Name);
    // r is captured by reference, so each row's answer replaces the last.
    dev.Responder = [&](const std::string &) { return r.Answer; };
    int32_t v = -1;
    EXPECT_EQ(OnWorker([&] { return com.GetParam(1, 0x2001, 2000, v, 0); }), r.Code);
    // Failing rows expect 0 although v starts at -1, so a failed GetParam writes 0.
    EXPECT_EQ(v, r.Value);
  }
  // The 9000-byte burst reaches the terminal in chunks of at most 4095 bytes, yet all of it
  // arrives.
  EXPECT_LE(term.Largest, 4095u);
  EXPECT_NE(term.Text.find(std::string(9000, 'z')), std::string::npos) << "the terminal sees every byte";
  // Sub-entry 0 adds nothing to the request line.
  EXPECT_EQ(dev.Received.substr(0, 10), "gp 0x2001\n");
}

TEST_F(ComAsi, AnswerSplitAcrossReadsAndLateAnswerDiscarded) {
  ScriptedPty dev;
  // Time moves only when a device below steps it: a wait runs out at once, and only then.
  auto clock = std::make_shared<DxManualClock>();
  TDmoComAsi com(clock);
  Terminal term;
  term.Attach(com);
  ASSERT_EQ(com.OpenPort(Settings(dev.Path)), 0);

  // Split: the device sends the answer in pieces while the request waits.
  dev.Responder = [&](const std::string &) {
    // These timers fire on the owner thread while the worker waits; the pieces join to ">>:88\r".
    QTimer::singleShot(5, [&] { dev.Send(">"); });
    QTimer::singleShot(20, [&] { dev.Send(">:8"); });
    QTimer::singleShot(40, [&] { dev.Send("8\r"); });
    return std::string();
  };
  int32_t v = 0;
  EXPECT_EQ(OnWorker([&] { return com.GetParam(1, 1, 3000, v, 0); }), 0);
  EXPECT_EQ(v, 88);

  // No carriage return: time-out, and the terminal still shows what arrived.
  dev.Responder = [&](const std::string &) {
    // Advancing the manual clock by the full 100 ms inside the device callback ends the wait as a
    // time-out; the answer has no carriage return.
    clock->Advance(std::chrono::milliseconds(100));
    return std::string(">>:12");
  };
  // Runs on the owner thread, which serves events itself while it waits.
  EXPECT_EQ(com.GetParam(1, 1, 100, v, 0), AsiErrTimeout);
  EXPECT_TRUE(ProcessUntil([&] { return term.Text.find(">>:12") != std::string::npos; }));

  // Its answer arrives after the wait ended: the next request does not take it.
  dev.Responder = [&](const std::string &) {
    clock->Advance(std::chrono::milliseconds(50));
    return std::string();
  };
  // The clock advances 50 ms, the whole wait, so this request times out before any answer.
  EXPECT_EQ(OnWorker([&] { return com.GetParam(1, 1, 50, v, 0); }), AsiErrTimeout);
  dev.Send(">>:111\r");
  // Waiting until the terminal shows the late answer ensures the port has read it before the next
  // request starts.
  EXPECT_TRUE(ProcessUntil([&] { return term.Text.find(">>:111\r") != std::string::npos; }));
  dev.Responder = [](const std::string &) { return std::string(">>:222\r"); };
  EXPECT_EQ(OnWorker([&] { return com.GetParam(1, 1, 2000, v, 0); }), 0);
  EXPECT_EQ(v, 222);
}

TEST_F(ComAsi, SwitchedOffClosedAndUnopenablePorts) {
  TDmoComAsi com;
  std::vector<std::string> reports;
  com.SetErrorReport([&](const std::string &t) { reports.push_back(t); });
  SerialSettings off = Settings("/dev/null");
  off.Enabled = 0;
  int32_t v = 0;
  // A disabled port makes every call return AsiErrNotEnabled and produces no error report.
  EXPECT_EQ(com.OpenPort(off), AsiErrNotEnabled);
  EXPECT_EQ(com.SetParam(1, 1, 10, 1, 0), AsiErrNotEnabled);
  EXPECT_EQ(com.GetParam(1, 1, 10, v, 0), AsiErrNotEnabled);
  EXPECT_EQ(com.SendChar('a'), AsiErrNotEnabled);
  EXPECT_TRUE(reports.empty());

  const std::string file = ::testing::TempDir() + "com_asi_plain_file";
  std::ofstream(file) << "x";
  // holder keeps busy's slave open, so another open of the same path fails.
  ScriptedPty busy;
  TDmoComAsi holder;
  ASSERT_EQ(holder.OpenPort(Settings(busy.Path)), 0);
  SerialSettings badBits = Settings(busy.Path);
  badBits.DataBits = 9;
  SerialSettings byNumber = Settings("");
  byNumber.ComNr = 0; // names no port at all
  // Each case must give exactly one report starting with the quoted port name.
  const std::pair<SerialSettings, std::string> cases[] = {
      {Settings("/dev/does-not-exist-vexo"), "\"/dev/does-not-exist-vexo\""},
      {Settings("/dev/null"), "\"/dev/null\""},
      {Settings(file), "\"" + file + "\""},
      {Settings(busy.Path), "\"" + busy.Path + "\""},
      {badBits, "\"" + busy.Path + "\""},
      {byNumber, "\"COM0\""},
  };
  for (const auto &[settings, name] : cases) {
    SCOPED_TRACE(name);
    reports.clear();
    EXPECT_EQ(com.OpenPort(settings), AsiErrOpen);
    ASSERT_EQ(reports.size(), 1u);
    // rfind(..., 0) == 0 is a starts-with check.
    EXPECT_EQ(reports[0].rfind(name + " serial interface cannot be opened.", 0), 0u) << reports[0];
    EXPECT_EQ(com.GetParam(1, 1, 10, v, 0), AsiErrNotOpen);
    EXPECT_EQ(com.SendChar('a'), AsiErrNotOpen);
  }
  EXPECT_EQ(TDmoComAsi::PortPath(Settings("")), "/dev/ttyS0");
}

TEST_F(ComAsi, DeviceLostDuringARequestThenBackAfterReopen) {
  DxSimSerialConfig cfg;
  ASSERT_EQ(cfg.SetKey("0x10.0", "3"), "");
  // Delay keeps the device from answering before the unplug 100 ms later, while the request,
  // allowed 20000, is still waiting.
  ASSERT_EQ(cfg.SetKey("Delay", "3000"), "");
  const std::string link = ::testing::TempDir() + "vexo_sim_serial_link";
  DxSimSerialPty dev(cfg, link);
  ASSERT_EQ(dev.Plug(), 0) << dev.Error();
  TDmoComAsi com;
  ASSERT_EQ(com.OpenPort(Settings(link)), 0);

  // Fires on the owner thread inside OnWorker's loop.
  QTimer::singleShot(100, [&] { dev.Unplug(); });
  int32_t v = 0;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(OnWorker([&] { return com.GetParam(1, 0x10, 20000, v, 0); }), AsiErrNotOpen);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "ends with the device";
  EXPECT_FALSE(com.IsOpen());
  EXPECT_GT(com.ErrCount(), 0u);
  // The port stays closed until OpenPort is called again.
  EXPECT_EQ(com.GetParam(1, 0x10, 100, v, 0), AsiErrNotOpen);

  DxSimSerialConfig quick;
  ASSERT_EQ(quick.SetKey("0x10.0", "4"), "");
  // A new device at the same link answers 4 instead of 3, so the value shows which device replied.
  DxSimSerialPty back(quick, link);
  ASSERT_EQ(back.Plug(), 0);
  ASSERT_EQ(com.OpenPort(Settings(link)), 0);
  EXPECT_EQ(OnWorker([&] { return com.GetParam(1, 0x10, 2000, v, 0); }), 0);
  EXPECT_EQ(v, 4);
}

TEST_F(ComAsi, CancelEndsAWaitingRequest) {
  ScriptedPty dev; // never answers
  TDmoComAsi com;
  ASSERT_EQ(com.OpenPort(Settings(dev.Path)), 0);
  std::atomic<bool> stop{false};
  QTimer::singleShot(50, [&] { stop = true; });
  int32_t v = 0;
  const auto t0 = std::chrono::steady_clock::now();
  // The extra argument is a cancel check; stop turns true after 50 ms, far short of the 60000
  // wait.
  EXPECT_EQ(OnWorker([&] { return com.GetParam(1, 1, 60000, v, 0, [&] { return stop.load(); }); }),
            AsiErrCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST_F(ComAsi, KeysGoOutAndEchoesComeBack) {
  DxSimSerialConfig cfg;
  // With Echo on, the device sends back each character it receives.
  ASSERT_EQ(cfg.SetKey("Echo", "1"), "");
  DxSimSerialPty dev(cfg);
  ASSERT_EQ(dev.Plug(), 0);
  TDmoComAsi com;
  Terminal term;
  term.Attach(com);
  ASSERT_EQ(com.OpenPort(Settings(dev.Path())), 0);
  // The '\n' ends the line; the device then answers with error 1 for the unknown parameter 0x1.
  for (char c : std::string("gp 0x1\n"))
    EXPECT_EQ(com.SendChar(c), 0);
  EXPECT_TRUE(ProcessUntil([&] { return term.Text == "gp 0x1\n>>: ERROR 1: unknown parameter\r"; }))
      << term.Text;
}

} // namespace
