#include "comm/Dmo_com_asi.h"

#include "base/App_debug.h"
#include "comm/Dx_asi_decoder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 TerminalChunk = 4095;
constexpr auto WaitSlice =
    std::chrono::milliseconds(50);    // how often a waiting request looks at its cancel check
constexpr int MaxStartDeferrals = 20; // turns of the event loop a request waits for received bytes to be read
constexpr int LineWatchMs = 200;      // how often an idle open port is checked for a hang-up

} // namespace

struct TDmoComAsi::Impl {
  explicit Impl(TDmoComAsi &owner)
      : Owner(owner), OwnerThread(std::this_thread::get_id()),
        WakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (WakeFd >= 0) {
      WakeNotifier = std::make_unique<QSocketNotifier>(WakeFd, QSocketNotifier::Read);
      QObject::connect(WakeNotifier.get(), &QSocketNotifier::activated, &Context, [this] { RunPosted(); });
    }
  }
  ~Impl() {
    WakeNotifier.reset();
    if (WakeFd >= 0) close(WakeFd);
  }

  // Work for the owner thread from another thread: queued under PostMutex, the owner woken through
  // an eventfd. (Data never travels through Qt's own event queue, so every hand-over is one the
  // thread checkers can see.)
  void Post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(PostMutex);
      Posted.push_back(std::move(fn));
    }
    const uint64_t one = 1;
    if (WakeFd < 0 || write(WakeFd, &one, sizeof one) != sizeof one)
      DebugPrint("Serial port: cannot wake the port's thread\n");
  }
  void RunPosted() {
    uint64_t count = 0;
    (void)!read(WakeFd, &count, sizeof count);
    std::deque<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> lock(PostMutex);
      work.swap(Posted);
    }
    for (auto &fn : work)
      fn();
  }

  TDmoComAsi &Owner;
  const std::thread::id OwnerThread;
  QObject Context; // receiver of the owner thread's own signals and deferred calls
  QTimer LineWatch;
  const int WakeFd;
  std::unique_ptr<QSocketNotifier> WakeNotifier;
  std::mutex PostMutex;
  std::deque<std::function<void()>> Posted; // guarded by PostMutex

  // Owner thread only.
  std::unique_ptr<QSerialPort> Port;
  DxAsiDecoder Decoder;
  uint64_t ArmedGen = 0;
  QEventLoop *WaitLoop = nullptr; // a request on this thread waits in it
  TerminalSink Terminal;
  ErrorReport Report;

  mutable std::mutex NameMutex;
  std::string Name; // guarded by NameMutex

  std::mutex RequestMutex; // one request at a time

  std::mutex ReplyMutex; // guards the fields below
  std::condition_variable ReplyCond;
  uint64_t Gen = 0;     // the current request
  bool Waiting = false; // its caller still waits
  bool Ready = false;   // its outcome is in
  int FailCode = 0;     // non-zero: it failed on the port side
  std::string Reply;

  bool OnOwnerThread() const { return std::this_thread::get_id() == OwnerThread; }

  void Finish(uint64_t gen, int failCode, const std::string &reply) {
    {
      std::lock_guard<std::mutex> lock(ReplyMutex);
      if (gen != Gen || !Waiting || Ready) return;
      Ready = true;
      FailCode = failCode;
      Reply = reply;
    }
    ReplyCond.notify_all();
    if (WaitLoop) WaitLoop->quit();
  }

  void FailCurrent(int code) {
    uint64_t gen;
    {
      std::lock_guard<std::mutex> lock(ReplyMutex);
      gen = Gen;
    }
    Finish(gen, code, std::string());
  }

  void OnReadyRead() {
    char buf[TerminalChunk + 1];
    while (Port && Port->isOpen()) {
      const qint64 n = Port->read(buf, TerminalChunk);
      if (n <= 0) break;
      buf[n] = '\0';
      Owner.Rx.fetch_add(1);
      std::string answer;
      if (Decoder.IsArmed() &&
          Decoder.Feed(reinterpret_cast<const uint8_t *>(buf), static_cast<size_t>(n), answer))
        Finish(ArmedGen, 0, answer);
      if (Terminal) Terminal(buf, static_cast<size_t>(n));
    }
  }

  void OnError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) return;
    Owner.Err.fetch_add(1);
    if (error == QSerialPort::ResourceError) Lost(Port->errorString().toStdString());
  }

  // A hang-up without data does not always wake the port's read notifier: look for one.
  void CheckLine() {
    if (!Port || !Port->isOpen()) return;
    pollfd p = {static_cast<int>(Port->handle()), POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      Owner.Err.fetch_add(1);
      Lost("hang-up");
    }
  }

  // The device went away (unplugged, pty closed): the port is closed, a waiting request ends
  // now, and OpenPort brings the port back. Closed from the event loop, not inside the port's
  // own signal.
  void Lost(const std::string &why) {
    if (!Owner.Opened) return;
    DebugPrint("Serial port \"%s\" lost: %s\n", CurrentName().c_str(), why.c_str());
    LineWatch.stop();
    Owner.Opened = false;
    Decoder.Disarm();
    FailCurrent(AsiErrNotOpen);
    QMetaObject::invokeMethod(
        &Context,
        [this] {
          if (!Owner.Opened && Port) Port.reset();
        },
        Qt::QueuedConnection);
  }

  // The owner thread's half of a request: arm the decoder and write the line.
  void Start(uint64_t gen, const std::string &line, int attempt = 0) {
    {
      std::lock_guard<std::mutex> lock(ReplyMutex);
      if (gen != Gen || !Waiting) return; // the caller gave up before it got here
    }
    if (!Port || !Port->isOpen()) return Finish(gen, AsiErrNotOpen, std::string());
    // What has arrived so far belongs to the terminal, not to this answer (a late answer to an
    // earlier request above all). Bytes still waiting in the driver are left to the port's own
    // read on the next turn of the event loop, and the request starts after that: reading them
    // here would make that read find nothing, which the port takes for a lost device.
    Decoder.Disarm();
    int waiting = 0;
    if (attempt < MaxStartDeferrals && ioctl(static_cast<int>(Port->handle()), FIONREAD, &waiting) == 0 &&
        waiting > 0) {
      QTimer::singleShot(0, &Context, [this, gen, line, attempt] { Start(gen, line, attempt + 1); });
      return;
    }
    OnReadyRead();
    Decoder.Arm();
    ArmedGen = gen;
    if (Port->write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size())) {
      Decoder.Disarm();
      return Finish(gen, AsiErrNotOpen, std::string());
    }
    Owner.Tx.fetch_add(1);
  }

  void Report_(const std::string &text) {
    if (Report)
      Report(text);
    else
      DebugPrint("%s\n", text.c_str());
  }

  std::string CurrentName() const {
    std::lock_guard<std::mutex> lock(NameMutex);
    return Name;
  }
};

TDmoComAsi::TDmoComAsi(std::shared_ptr<DxClock> clock)
    : TimeSource(clock ? std::move(clock) : DxRealClock()), P(std::make_unique<Impl>(*this)) {
  P->LineWatch.setInterval(LineWatchMs);
  QObject::connect(&P->LineWatch, &QTimer::timeout, &P->Context, [this] { P->CheckLine(); });
}

TDmoComAsi::~TDmoComAsi() {
  ClosePort();
}

std::string TDmoComAsi::PortPath(const SerialSettings &settings) {
  if (!settings.PortName.empty()) return settings.PortName;
  if (settings.ComNr < 1) return std::string();
  return "/dev/ttyS" + std::to_string(settings.ComNr - 1);
}

std::string TDmoComAsi::PortName() const {
  return P->CurrentName();
}

void TDmoComAsi::SetTerminal(TerminalSink sink) {
  P->Terminal = std::move(sink);
}

void TDmoComAsi::SetErrorReport(ErrorReport report) {
  P->Report = std::move(report);
}

int TDmoComAsi::OpenPort(const SerialSettings &s) {
  if (!s.Enabled) {
    Enabled = false;
    return AsiErrNotEnabled;
  }
  Enabled = true;
  if (Opened) return 0;
  const std::string path = PortPath(s);
  {
    std::lock_guard<std::mutex> lock(P->NameMutex);
    P->Name = path.empty() ? "COM" + std::to_string(s.ComNr) : path;
  }
  auto port = std::make_unique<QSerialPort>();
  port->setPortName(QString::fromStdString(path));
  QString why;
  static const QSerialPort::Parity Parities[] = {QSerialPort::NoParity, QSerialPort::EvenParity,
                                                 QSerialPort::OddParity, QSerialPort::MarkParity,
                                                 QSerialPort::SpaceParity};
  if (path.empty())
    why = QStringLiteral("no such port");
  else if (s.DataBits < 5 || s.DataBits > 8 || (s.StopBits != 1 && s.StopBits != 2) || s.Parity < 0 ||
           s.Parity > 4 || s.Baudrate <= 0)
    why = QStringLiteral("unsupported line settings");
  else if (!port->open(QIODevice::ReadWrite))
    why = port->errorString();
  else if (!port->setBaudRate(s.Baudrate) ||
           !port->setDataBits(static_cast<QSerialPort::DataBits>(s.DataBits)) ||
           !port->setStopBits(s.StopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) ||
           !port->setParity(Parities[s.Parity]) ||
           !port->setFlowControl(s.FlowXonXoff ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl))
    why = port->errorString();
  if (!why.isEmpty()) {
    port.reset();
    const QString text =
        QCoreApplication::translate("TDmoComAsi", "\"%1\" serial interface cannot be opened.")
            .arg(QString::fromStdString(PortName()));
    P->Report_((text + QLatin1Char('\n') + why).toStdString());
    return AsiErrOpen;
  }
  QObject::connect(port.get(), &QSerialPort::readyRead, &P->Context, [this] { P->OnReadyRead(); });
  QObject::connect(port.get(), &QSerialPort::errorOccurred, &P->Context,
                   [this](QSerialPort::SerialPortError e) { P->OnError(e); });
  P->Decoder.Disarm();
  P->Port = std::move(port);
  Opened = true;
  P->LineWatch.start();
  return 0;
}

int TDmoComAsi::ClosePort() {
  if (!Opened && !P->Port) return 0;
  Opened = false;
  P->LineWatch.stop();
  P->Decoder.Disarm();
  P->FailCurrent(AsiErrNotOpen);
  if (!P->Port) return 0;
  P->Port->close();
  const bool failed = P->Port->error() != QSerialPort::NoError &&
                      P->Port->error() != QSerialPort::ResourceError && P->Port->isOpen();
  P->Port.reset();
  if (failed) {
    P->Report_(QCoreApplication::translate("TDmoComAsi", "\"%1\" serial interface cannot be closed.")
                   .arg(QString::fromStdString(PortName()))
                   .toStdString());
    return AsiErrClose;
  }
  return 0;
}

int TDmoComAsi::SendChar(char c) {
  if (!Enabled) return AsiErrNotEnabled;
  if (!Opened) return AsiErrNotOpen;
  auto write = [this, c] {
    if (!P->Port || !P->Port->isOpen()) return;
    if (P->Port->write(&c, 1) == 1) Tx.fetch_add(1);
  };
  if (P->OnOwnerThread())
    write();
  else
    P->Post(write);
  return 0;
}

namespace {

// The device's answer as the user reads it (without the blanks around it and any control bytes)
// when code is the error that answer gave, else empty.
std::string DeviceAnswer(int code, const std::string &reply) {
  if (code == 0 || AsiAnswerCode(reply) != code) return {};
  std::string text;
  for (char c : reply)
    if (static_cast<unsigned char>(c) >= 0x20) text += c;
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

int TDmoComAsi::SetParam(int, uint16_t index, int waitMs, int32_t value, uint8_t subIndex,
                         const CancelCheck &cancel, std::string *deviceAnswer) {
  std::string reply;
  const int code = Request(AsiFormatSetRequest(index, subIndex, value), waitMs, reply, cancel);
  if (deviceAnswer) *deviceAnswer = DeviceAnswer(code, reply);
  return code;
}

int TDmoComAsi::GetParam(int, uint16_t index, int waitMs, int32_t &value, uint8_t subIndex,
                         const CancelCheck &cancel, std::string *deviceAnswer) {
  value = 0;
  std::string reply;
  const int code = Request(AsiFormatGetRequest(index, subIndex), waitMs, reply, cancel);
  if (deviceAnswer) *deviceAnswer = DeviceAnswer(code, reply);
  if (code != 0) return code;
  return AsiParseGetValue(reply, value);
}

std::string TDmoComAsi::ResultText(int code, const std::string &deviceAnswer) {
  if (code == 0) return {};
  std::string description;
  if (!deviceAnswer.empty())
    return "ERROR " + std::to_string(code) + ": [COM] the device answered: " + deviceAnswer;
  switch (code) {
  case NoModule:
    description = "[COM] no serial port in this run";
    break;
  case AsiErrTimeout:
    description = "[COM] timeout at wait for answer";
    break;
  case AsiErrBadAnswer:
    description = "[COM] the answer is not a 32-bit number";
    break;
  case AsiErrOpen:
    description = "[COM] cannot open the serial port";
    break;
  case AsiErrClose:
    description = "[COM] cannot close the serial port";
    break;
  case AsiErrNotOpen:
    description = "[COM] the serial port is not open";
    break;
  case AsiErrNotEnabled:
    description = "[COM] the serial port is switched off in the settings";
    break;
  case AsiErrCancelled:
    description = "[COM] the request was given up before the answer";
    break;
  default: // every other code is a device's error number less AsiDeviceErrorBase
    description = "[COM] the device refused the request with ERROR " +
                  std::to_string(static_cast<int64_t>(code) + AsiDeviceErrorBase);
    break;
  }
  return "ERROR " + std::to_string(code) + ": " + description;
}

int TDmoComAsi::Request(const std::string &line, int waitMs, std::string &reply, const CancelCheck &cancel) {
  if (!Enabled) return AsiErrNotEnabled;
  if (!Opened) return AsiErrNotOpen;
  const bool onOwner = P->OnOwnerThread();
  const auto deadline = TimeSource->Now() + std::chrono::milliseconds(std::max(waitMs, 0));
  auto expired = [&] { return TimeSource->Now() >= deadline; };
  auto cancelled = [&] { return cancel && cancel(); };

  std::unique_lock<std::mutex> serial(P->RequestMutex, std::defer_lock);
  if (onOwner) {
    // Another thread's request may need this thread's events to finish.
    while (!serial.try_lock()) {
      if (expired()) return AsiErrTimeout;
      if (cancelled()) return AsiErrCancelled;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
  } else {
    serial.lock();
  }

  uint64_t gen;
  {
    std::lock_guard<std::mutex> lock(P->ReplyMutex);
    gen = ++P->Gen;
    P->Waiting = true;
    P->Ready = false;
    P->FailCode = 0;
    P->Reply.clear();
  }
  bool gaveUp = false;
  if (onOwner) {
    // Wait in an event loop of its own: the port's events (the answer), timers and the user's
    // input go on meanwhile. The port is never read around the loop: a read outside its own
    // notification makes the notification find nothing, which the port takes for a lost device.
    P->Start(gen, line);
    QEventLoop loop;
    QTimer deadlineTimer, cancelTimer;
    deadlineTimer.setSingleShot(true);
    // The deadline is the clock's: a timer for the time left, looked at again when it fires (a
    // clock other than the real one may not have reached it yet), and the slice timer's looks.
    auto timeLeftMs = [&] {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TimeSource->Now()).count();
      return static_cast<int>(std::clamp<long long>(left + 1, 0, INT32_MAX));
    };
    QObject::connect(&deadlineTimer, &QTimer::timeout, &loop, [&] {
      if (expired())
        loop.quit();
      else
        deadlineTimer.start(timeLeftMs());
    });
    QObject::connect(&cancelTimer, &QTimer::timeout, &loop, [&] {
      if (cancelled()) {
        gaveUp = true;
        loop.quit();
      } else if (expired()) {
        loop.quit();
      }
    });
    deadlineTimer.start(timeLeftMs());
    cancelTimer.start(static_cast<int>(WaitSlice.count()));
    bool ready;
    {
      std::lock_guard<std::mutex> lock(P->ReplyMutex);
      ready = P->Ready;
    }
    if (!ready) {
      QEventLoop *outer = P->WaitLoop;
      P->WaitLoop = &loop;
      loop.exec();
      P->WaitLoop = outer;
    }
  } else {
    P->Post([this, gen, line] { P->Start(gen, line); });
    std::unique_lock<std::mutex> lock(P->ReplyMutex);
    while (!P->Ready) {
      const auto now = TimeSource->Now();
      if (now >= deadline) break;
      TimeSource->WaitUntil(lock, P->ReplyCond, std::min(deadline, now + WaitSlice));
      if (!P->Ready && cancelled()) {
        gaveUp = true;
        break;
      }
    }
  }

  std::lock_guard<std::mutex> lock(P->ReplyMutex);
  P->Waiting = false;
  int code;
  if (P->Ready) // an answer seen together with the end of the wait still counts
    code = P->FailCode != 0 ? P->FailCode : AsiAnswerCode(P->Reply);
  else
    code = gaveUp ? AsiErrCancelled : AsiErrTimeout;
  reply = P->Reply;
  P->Reply.clear();
  P->Ready = false;
  return code;
}
