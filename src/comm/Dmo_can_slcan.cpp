/*
 * Drives a serial-line CAN adapter over a tty through short ASCII command lines, each acknowledged
 * by one reply. Command clears the reply queue, writes the line through WriteAll and waits in
 * WaitReply until the reader thread has queued the next reply item. ReaderRun decodes incoming
 * bytes, and OnItem sends replies to `Replies` and frames to the pending CanTxRx answer and the
 * receive handler. The reader's only signal of a lost device is the `Lost` flag (plus
 * `ReplyCond`); public operations holding `OpLock` then call Reconnect, which runs the full
 * OpenLocked sequence again. CloseLocked must join the reader before the descriptors are closed.
 */
#include "comm/Dmo_can_slcan.h"

#include "base/App_tr.h"

#include "base/Stop_source.h"
#include "comm/Can_linux_codes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The tty speed constant for a rate; B0 for a rate termios does not name.
speed_t SpeedOf(int rate) {
  // Rates missing from this list, such as 250000, give B0, and OpenLocked then refuses to open
  // with a setup error.
  static const struct {
    int Rate;
    speed_t Speed;
  } table[] = {{9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
               {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
               {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1500000, B1500000},
               {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000}};
  for (const auto &row : table)
    if (row.Rate == rate) return row.Speed;
  return B0;
}

// Baud code of the monitor (0 = 1 MBit/s ... 8 = 10 kBit/s) in kBit/s.
int KbitOfBaudCode(int code) {
  // For example, code 3 gives 250; codes outside 0..8 give 0, which SetBaudCode rejects with -1.
  static const int kbit[9] = {1000, 800, 500, 250, 125, 100, 50, 20, 10};
  return code >= 0 && code <= 8 ? kbit[code] : 0;
}

bool IsLossErrno(int e) {
  // These errno values mean the device itself is gone, which calls for a reopen; other write
  // errors are reported as a transmit timeout instead.
  return e == EIO || e == ENXIO || e == ENODEV || e == EBADF;
}

} // namespace

// A null clock is replaced by the real one; Epoch is the zero of all host time stamps, counted in
// 10 µs units.
TDmoCanSlcan::TDmoCanSlcan(const DAppPar &par, std::shared_ptr<DxClock> clock)
    : Par(par), TimeSource(clock ? std::move(clock) : DxRealClock()), Epoch(TimeSource->Now()) {}

TDmoCanSlcan::~TDmoCanSlcan() {
  Close();
}

void TDmoCanSlcan::SetDeviceOverride(const std::string &path) {
  std::lock_guard<std::mutex> lock(OpLock);
  Override = path;
}

std::string TDmoCanSlcan::Device() const {
  std::lock_guard<std::mutex> lock(StatusMutex);
  return DeviceText;
}

void TDmoCanSlcan::SetStatus(const std::string &text) {
  std::lock_guard<std::mutex> lock(StatusMutex);
  Status = "slcan " + DeviceText + ": " + text;
}

std::string TDmoCanSlcan::StatusText() const {
  std::lock_guard<std::mutex> lock(StatusMutex);
  return Status;
}

// The settings are copied from Par on every call, so a changed configuration takes effect at the
// next Open; an open, healthy channel is kept unless reopen is requested.
int TDmoCanSlcan::Open(bool reopen) {
  std::lock_guard<std::mutex> lock(OpLock);
  Settings = Par.CanLinux;
  if (!Settings.Enabled) {
    CloseLocked(true); // switched off in the settings: nothing stays open
    return 0;
  }
  if (Opened.load() && !reopen && !Lost.load()) return 0;
  CloseLocked(true);
  return OpenLocked();
}

void TDmoCanSlcan::Close() {
  std::lock_guard<std::mutex> lock(OpLock);
  CloseLocked(true);
}

void TDmoCanSlcan::CloseLocked(bool sayClose) {
  // The close command is sent only while the reader runs, since its reply could not be received
  // otherwise, and not when the device is lost.
  if (Fd >= 0 && sayClose && !Lost.load() && Reader.joinable())
    Command("C\r", 100); // best effort: the adapter leaves the bus
  if (Reader.joinable()) {
    uint64_t one = 1;
    if (write(StopFd, &one, sizeof one) < 0) {
      // the reader also ends on the tty's failure
    }
    // Joining before close(Fd) ensures the reader never polls a descriptor number that may already
    // be reused.
    Reader.join();
  }
  if (Fd >= 0) close(Fd);
  if (StopFd >= 0) close(StopFd);
  Fd = -1;
  StopFd = -1;
  Opened.store(false);
  {
    // Clearing the stamp state here means a later open anchors device time stamps to host time
    // afresh.
    std::lock_guard<std::mutex> lock(ReplyMutex);
    Replies.clear();
    Answer.Active = false;
    HaveStamp = false;
  }
}

int TDmoCanSlcan::OpenLocked() {
  const std::string device = Override.empty() ? Settings.Device : Override;
  {
    std::lock_guard<std::mutex> lock(StatusMutex);
    DeviceText = device;
    VersionText.clear();
    SerialText.clear();
  }
  // Clearing Lost before any check means a failed reopen reports through its status text;
  // Reconnect sets Lost again afterwards.
  Lost.store(false);
  ErrorState.store(0);
  if (device.empty()) {
    SetStatus(AppTr("DCanLinux", "no device configured"));
    return CanLinuxErrSetup;
  }
  const std::string rateCommand = slcan::BitrateCommand(Settings.Bitrate);
  if (rateCommand.empty()) {
    SetStatus(
        AppFormat(AppTrFormat("DCanLinux", "bit rate %d kBit/s not possible").c_str(), Settings.Bitrate));
    return CanLinuxErrBitrate;
  }
  const speed_t speed = SpeedOf(Settings.TtyBaudrate);
  if (speed == B0) {
    SetStatus(AppFormat(AppTrFormat("DCanLinux", "tty rate %d not supported").c_str(), Settings.TtyBaudrate));
    return CanLinuxErrSetup;
  }
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetStatus(AppFormat(AppTrFormat("DCanLinux", "cannot open (%s)").c_str(), std::strerror(errno)));
    return CanLinuxErrDevice;
  }
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag |= CLOCAL | CREAD;
    if (Settings.FlowControl == 1)
      t.c_cflag |= CRTSCTS;
    else
      t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    // With VMIN and VTIME at 0 and O_NONBLOCK, a read returns whatever is there at once, which the
    // poll loop of the reader expects.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
      SetStatus(AppFormat(AppTrFormat("DCanLinux", "cannot set the tty (%s)").c_str(), std::strerror(errno)));
      close(fd);
      return CanLinuxErrDevice;
    }
    // Discards bytes left in the tty from an earlier session so they are not decoded as replies to
    // this set-up.
    tcflush(fd, TCIOFLUSH);
  } else {
    SetStatus(AppFormat(AppTrFormat("DCanLinux", "not a tty (%s)").c_str(), std::strerror(errno)));
    close(fd);
    return CanLinuxErrDevice;
  }
  Fd = fd;
  StopFd = eventfd(0, EFD_CLOEXEC);
  Decoder.Reset();
  // The reader gets its own copies of both descriptors, so CloseLocked resetting the members to -1
  // does not affect a thread that is still running.
  Reader = std::thread([this, fd, stop = StopFd] { ReaderRun(fd, stop); });

  // For example, TimeoutRX 0 gives 200 ms for each set-up command, so a silent adapter fails after
  // the close and rate commands, about 400 ms.
  const int waitMs = Settings.TimeoutRX > 0 ? Settings.TimeoutRX : 200;
  Command("C\r", waitMs); // refused when the channel is closed already
  int rc = Command(rateCommand + "\r", waitMs);
  if (rc == 0 && Settings.TimeStamps && Command("Z1\r", waitMs) != 0) {
    // An adapter without time stamps still works; frames then carry the host's time.
    SetStatus(AppTr("DCanLinux", "adapter has no time stamps; host time used"));
  }
  if (rc == 0) rc = Command(Settings.ListenOnly ? "L\r" : "O\r", waitMs);
  if (rc != 0) {
    SetStatus(rc == CanLinuxErrRefused ? AppTr("DCanLinux", "adapter refused the set-up")
                                       : AppTr("DCanLinux", "adapter does not reply"));
    // The device is closed without the close command, because the adapter did not answer or
    // refused.
    CloseLocked(false);
    return rc;
  }
  DxSlcanItem reply;
  std::string version;
  std::string serial;
  if (Command("V\r", waitMs, &reply) == 0 && reply.Kind == SlcanKind::Version) version = reply.Text;
  if (Command("N\r", waitMs, &reply) == 0 && reply.Kind == SlcanKind::Serial) serial = reply.Text;
  {
    std::lock_guard<std::mutex> lock(StatusMutex);
    VersionText = version;
    SerialText = serial;
  }
  // Opened is set only after the full sequence; version and serial replies are optional and only
  // fill the mode text.
  Opened.store(true);
  SetStatus(AppFormat(Settings.ListenOnly ? AppTrFormat("DCanLinux", "open at %d kBit/s, listen-only").c_str()
                                          : AppTrFormat("DCanLinux", "open at %d kBit/s").c_str(),
                      Settings.Bitrate));
  return 0;
}

int TDmoCanSlcan::Reconnect() {
  // When the device is not lost, nothing is reopened: 0 while a descriptor is open, otherwise not
  // open.
  if (!Lost.load()) return Fd >= 0 ? 0 : CanResultNotOpen;
  CloseLocked(false);
  const int rc = OpenLocked();
  if (rc != 0) {
    Lost.store(true); // still away: stay "lost" so the next operation tries again
    return CanLinuxErrLost;
  }
  return 0;
}

void TDmoCanSlcan::SetRxHandler(CanRxHandler handler, void *context) {
  std::lock_guard<std::mutex> lock(HandlerMutex);
  Handler = handler;
  HandlerContext = context;
}

int TDmoCanSlcan::WriteAll(const char *data, size_t count, int waitMs) {
  // The deadline is read from the injected clock, so tests can drive time; poll waits through the
  // same clock until the tty takes more bytes or the deadline passes.
  const auto deadline = TimeSource->Now() + std::chrono::milliseconds(waitMs);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(Fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      if (IsLossErrno(errno)) Lost.store(true);
      return IsLossErrno(errno) ? CanLinuxErrLost : CanLinuxErrTxTimeout;
    }
    if (TimeSource->Now() >= deadline || vexo::StopRequested()) return CanLinuxErrTxTimeout;
    pollfd p{Fd, POLLOUT, 0};
    TimeSource->PollFds(&p, 1, deadline);
  }
  return 0;
}

// A queued reply is taken before Lost is checked, so a reply that arrived just before a hang-up is
// still used; a BEL-type error item means the adapter refused.
int TDmoCanSlcan::WaitReply(int waitMs, DxSlcanItem &reply) {
  const auto deadline = TimeSource->Now() + std::chrono::milliseconds(waitMs);
  std::unique_lock<std::mutex> lock(ReplyMutex);
  for (;;) {
    if (!Replies.empty()) {
      reply = Replies.front();
      Replies.pop_front();
      return reply.Kind == SlcanKind::Error ? CanLinuxErrRefused : 0;
    }
    if (Lost.load()) return CanLinuxErrLost;
    if (TimeSource->Now() >= deadline || vexo::StopRequested()) return CanLinuxErrNoReply;
    TimeSource->WaitUntil(lock, ReplyCond, deadline);
  }
}

int TDmoCanSlcan::Command(const std::string &text, int waitMs, DxSlcanItem *reply) {
  {
    std::lock_guard<std::mutex> lock(ReplyMutex);
    Replies.clear(); // a late reply to an earlier command is not this one's
  }
  int rc = WriteAll(text.data(), text.size(), waitMs);
  if (rc != 0) return rc;
  DxSlcanItem item;
  rc = WaitReply(waitMs, item);
  if (reply) *reply = item;
  return rc;
}

// A missing reply to a frame line is reported as a transmit timeout, keeping it apart from
// CanTxRx's no-answer result.
int TDmoCanSlcan::Transmit(const ICanRxObj_t &frame) {
  if (Settings.ListenOnly) return CanLinuxErrListenOnly;
  char line[SlcanFrameBufSize];
  const size_t n = slcan::EncodeFrame(frame, line);
  const int waitMs = Settings.TimeoutTX > 0 ? Settings.TimeoutTX : 200;
  const int rc = Command(std::string(line, n), waitMs);
  if (rc == CanLinuxErrNoReply) return CanLinuxErrTxTimeout;
  return rc;
}

// Before the first successful Open, both Opened and Lost are false; a lost device goes through
// Reconnect before the frame is written.
int TDmoCanSlcan::CanTx(const ICanRxObj_t &frame) {
  std::lock_guard<std::mutex> lock(OpLock);
  if (!Opened.load() && !Lost.load()) return CanResultNotOpen;
  int rc = Reconnect();
  if (rc != 0) return rc;
  return Transmit(frame);
}

int TDmoCanSlcan::CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) {
  std::lock_guard<std::mutex> lock(OpLock);
  if (!Opened.load() && !Lost.load()) return CanResultNotOpen;
  int rc = Reconnect();
  if (rc != 0) return rc;
  if (waitMs < 0) waitMs = Settings.TimeoutRX > 0 ? Settings.TimeoutRX : 200;
  {
    // The answer is armed before the request is sent, so a reply that the reader decodes right
    // after the write is still matched; only the Id and the remote flag of the caller's `answer`
    // are used as the pattern.
    std::lock_guard<std::mutex> reply(ReplyMutex);
    Answer.Active = true;
    Answer.Done = false;
    Answer.Id = answer.Id;
    Answer.Remote = answer.Flags & CanFlagRemote;
  }
  rc = Transmit(request);
  std::unique_lock<std::mutex> reply(ReplyMutex);
  if (rc == 0) {
    const auto deadline = TimeSource->Now() + std::chrono::milliseconds(waitMs);
    while (!Answer.Done) {
      if (Lost.load()) {
        rc = CanLinuxErrLost;
        break;
      }
      if (TimeSource->Now() >= deadline || vexo::StopRequested()) {
        rc = CanLinuxErrNoAnswer;
        break;
      }
      TimeSource->WaitUntil(reply, ReplyCond, deadline);
    }
    // Even after a timeout, an answer matched just before the deadline is still copied out, while
    // rc keeps its error.
    if (Answer.Done) answer = Answer.Frame;
  }
  // Disarmed on every path so later frames with the same Id are not captured.
  Answer.Active = false;
  return rc;
}

int TDmoCanSlcan::SetBaudCode(int code) {
  std::lock_guard<std::mutex> lock(OpLock);
  if (!Opened.load() && !Lost.load()) return CanResultNotOpen;
  const int kbit = KbitOfBaudCode(code);
  if (kbit == 0) return -1;
  int rc = Reconnect();
  if (rc != 0) return rc;
  const int waitMs = Settings.TimeoutRX > 0 ? Settings.TimeoutRX : 200;
  // The channel is reopened even when the new rate is refused, so the adapter goes back on the bus
  // at its previous rate; Settings.Bitrate changes only on acceptance, and later reconnects use
  // it.
  Command("C\r", waitMs);
  rc = Command(slcan::BitrateCommand(kbit) + "\r", waitMs);
  const int reopen = Command(Settings.ListenOnly ? "L\r" : "O\r", waitMs);
  if (rc == 0) {
    Settings.Bitrate = kbit;
    rc = reopen;
  }
  return rc;
}

int TDmoCanSlcan::GetError() {
  std::lock_guard<std::mutex> lock(OpLock);
  if (Lost.load()) return CanLinuxErrLost;
  if (!Opened.load()) return ErrorState.load();
  DxSlcanItem reply;
  if (Command("F\r", Settings.TimeoutRX > 0 ? Settings.TimeoutRX : 200, &reply) == 0 &&
      reply.Kind == SlcanKind::Status) {
    const uint8_t f = reply.Value;
    // OverrunCount counts status replies that show an overrun or a full FIFO, not lost frames.
    if (f & (SlcanFlagOverrun | SlcanFlagRxFull)) OverrunCount.fetch_add(1, std::memory_order_relaxed);
    int code = 0;
    // Only the most severe flag counts: bus error over passive over overrun over warning; a reply
    // with none of them leaves the earlier code in ErrorState until ClearError.
    if (f & SlcanFlagBusError)
      code = CanLinuxErrBusError;
    else if (f & SlcanFlagPassive)
      code = CanLinuxErrPassive;
    else if (f & (SlcanFlagOverrun | SlcanFlagRxFull))
      code = CanLinuxErrOverrun;
    else if (f & SlcanFlagWarning)
      code = CanLinuxErrWarning;
    if (code != 0) ErrorState.store(code);
  }
  return ErrorState.load();
}

int TDmoCanSlcan::ClearError() {
  ErrorState.store(0);
  return 0;
}

std::string TDmoCanSlcan::ErrorText(int code) const {
  // For these codes the status text holds the specific reason, such as the errno text from
  // opening, so it is preferred over the generic text.
  if (code == CanLinuxErrLost || code == CanLinuxErrDevice || code == CanLinuxErrSetup ||
      code == CanLinuxErrBitrate) {
    const std::string s = StatusText();
    if (!s.empty()) return s;
  }
  return "slcan " + Device() + ": " + CanLinuxErrorText(code);
}

std::string TDmoCanSlcan::ModeText() const {
  std::lock_guard<std::mutex> lock(StatusMutex);
  std::string text = "slcan";
  // With version "1013" and no serial, this gives "slcan V1013".
  if (!VersionText.empty()) text += " V" + VersionText;
  if (!SerialText.empty()) text += " N" + SerialText;
  return text;
}

std::string TDmoCanSlcan::ConfigLine() const {
  return "Active-interface=Linux-CAN slcan " + Device();
}

uint32_t TDmoCanSlcan::StampOf(const DxSlcanItem &item) {
  const auto now = TimeSource->Now();
  // For example, 1.5 s after Epoch gives 150000; cast to 32 bits, the value wraps after 2^32
  // units, about 11.9 hours.
  const uint64_t host10us =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - Epoch).count()) / 10;
  if (!item.HasTimeStamp) return static_cast<uint32_t>(host10us);
  if (!HaveStamp) {
    HaveStamp = true;
    LastStamp10us = host10us;
  } else {
    // The device's counter wraps every 60 s: the host's elapsed time says how many wraps passed.
    const uint64_t hostMs =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - LastHost).count());
    // Milliseconds are multiplied by 100 to get 10 µs units, so 30 ms adds 3000.
    LastStamp10us += slcan::UnwrapStampMs(LastDeviceStamp, item.TimeStampMs, hostMs) * 100;
  }
  LastDeviceStamp = item.TimeStampMs;
  LastHost = now;
  return static_cast<uint32_t>(LastStamp10us);
}

void TDmoCanSlcan::OnItem(const DxSlcanItem &item) {
  if (item.Kind != SlcanKind::Frame) {
    std::lock_guard<std::mutex> lock(ReplyMutex);
    // At most 64 replies are kept; further replies are dropped, since commands wait for only one
    // each.
    if (Replies.size() < 64) Replies.push_back(item);
    ReplyCond.notify_all();
    return;
  }
  ICanRxObj_t frame = item.Frame;
  {
    std::lock_guard<std::mutex> lock(ReplyMutex);
    // Stamped before matching, so the CanTxRx answer and the handler get the same time stamp.
    frame.TimeStamp = StampOf(item);
    if (Answer.Active && !Answer.Done && frame.Id == Answer.Id &&
        (frame.Flags & CanFlagRemote) == Answer.Remote) {
      Answer.Frame = frame;
      Answer.Done = true;
      ReplyCond.notify_all();
    }
  }
  RxCount.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(HandlerMutex);
  if (Handler) Handler(HandlerContext, &frame);
}

void TDmoCanSlcan::ReaderRun(int fd, int stopFd) {
  uint8_t buf[4096];
  auto sink = [this](const DxSlcanItem &item) { OnItem(item); };
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // Waits with no timeout: only data, a hang-up or the stop eventfd wakes it, and a poll failure
    // other than EINTR counts as loss.
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The stop eventfd means a regular close, so the thread returns without marking the device
    // lost.
    if (p[1].revents) return;
    if (p[0].revents & POLLIN) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        Decoder.Feed(buf, static_cast<size_t>(n), sink);
        // Stores the decoder's running totals, so the value always equals the unreadable lines
        // since the last Decoder.Reset.
        Garbage.store(Decoder.GarbageLines() + Decoder.OverlongLines(), std::memory_order_relaxed);
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // A read of 0 bytes after POLLIN means the tty has ended and is reported as EIO.
      const int e = n == 0 ? EIO : errno;
      SetStatus(AppFormat(AppTrFormat("DCanLinux", "lost (%s)").c_str(), std::strerror(e)));
      break;
    }
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      SetStatus(AppTr("DCanLinux", "lost (hang-up)"));
      break;
    }
  }
  Lost.store(true);
  ErrorState.store(CanLinuxErrLost);
  // Notifying while holding ReplyMutex wakes any WaitReply or CanTxRx waiter, which then sees Lost
  // and stops waiting for its deadline.
  std::lock_guard<std::mutex> lock(ReplyMutex);
  ReplyCond.notify_all();
}
