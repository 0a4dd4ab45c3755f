/*
 * Emulates a serial-line CAN adapter: bytes from the host are collected into CR-terminated
 * commands, checked against the adapter's open/closed state and answered with CR or BEL, while bus
 * frames become frame lines for the host. Host bytes arrive on the pty bridge thread through
 * HostBytes, and bus frames arrive on the bus thread through OnBusFrame. Both paths run under
 * FwMutex and hand their output to DxSimSlcanPty::ToHost, which takes OutMutex after it. That
 * handler writes to the non-blocking master at once and leaves any unwritten tail for the bridge
 * to flush. Plug must run before the firmware reacts at all, because construction leaves it
 * unpowered.
 */
#include "sim/Sim_slcan_adapter.h"

#include "comm/Dx_slcan_codec.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The adapter's standard rate codes 0 (10 kBit/s) .. 8 (1 MBit/s) on the bus's scale.
int BusCodeOfS(int n) {
  // Codes 0..8 index this table, so "S6" selects 500 kBit/s and any other character, "S9" or "SA",
  // gives -1 and is refused.
  static const int kbit[9] = {10, 20, 50, 100, 125, 250, 500, 800, 1000};
  return n >= 0 && n <= 8 ? BusKbitToBaudCode(kbit[n]) : -1;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A frame command ("t...", without CR) into a frame; false when malformed.
bool ParseFrameCommand(const std::string &line, ICanRxObj_t &f) {
  DxSlcanDecoder d;
  bool ok = false;
  // The decoder is handed back the CR that HostBytes stripped from the line.
  const std::string withCr = line + "\r";
  d.Feed(reinterpret_cast<const uint8_t *>(withCr.data()), withCr.size(), [&](const DxSlcanItem &it) {
    // Only a plain frame is accepted; a host frame carrying a time stamp leaves ok false and is
    // refused.
    if (it.Kind == SlcanKind::Frame && !it.HasTimeStamp) {
      f = it.Frame;
      ok = true;
    }
  });
  return ok;
}

// Bus baud code for BTR0/BTR1 at 8 MHz CAN clock; a code no bus rate has (99) when the rate is
// not one of the nine.
int BusCodeOfBtr(unsigned btr0, unsigned btr1) {
  const unsigned brp = (btr0 & 0x3F) + 1;
  // Quanta are the sync segment plus TSEG1 (low nibble + 1) plus TSEG2 (bits 4..6 + 1); for
  // example "s011C" gives brp 2 and 1 + 13 + 2 = 16 quanta, so 8000 / 32 = 250 kBit/s.
  const unsigned quanta = 1 + ((btr1 & 0x0F) + 1) + (((btr1 >> 4) & 0x07) + 1);
  const double kbit = 8000.0 / (brp * quanta);
  const int code = BusKbitToBaudCode(static_cast<int>(std::lround(kbit)));
  // An unmatched rate is still stored, so "O" then succeeds and the port sits at a rate no peer
  // uses.
  return code >= 0 ? code : 99;
}

constexpr size_t MaxCommand = 31;

} // namespace

DxSimSlcanFirmware::DxSimSlcanFirmware(DxVirtualBus &bus, ToHostFn toHost, std::string version,
                                       std::string serial)
    : Port(bus, -1, [this](const ICanRxObj_t &m) { OnBusFrame(m); }), ToHost(std::move(toHost)),
      Version(std::move(version)), Serial(std::move(serial)) {
  // Listening stays off until the host sends "O" or "L".
  Port.SetListening(false);
  Port.Attach();
}

DxSimSlcanFirmware::~DxSimSlcanFirmware() {
  Port.Detach();
}

void DxSimSlcanFirmware::PowerOn() {
  std::lock_guard<std::mutex> lock(FwMutex);
  Powered = true;
  // Leaves ToHostCount alone, so FramesToHost counts across power cycles.
  Open = Listen = Stamps = false;
  Baud = -1;
  StatusFlags = 0;
  Line.clear();
  LineTooLong = false;
  Port.SetListening(false);
  Port.SetBaudCode(-1);
}

void DxSimSlcanFirmware::SetPowered(bool on) {
  std::lock_guard<std::mutex> lock(FwMutex);
  Powered = on;
  if (!on) {
    // Closing on power-off makes OnBusFrame drop frames before the pty goes away.
    Open = false;
    Port.SetListening(false);
  }
}

bool DxSimSlcanFirmware::IsOpen() const {
  std::lock_guard<std::mutex> lock(FwMutex);
  return Open;
}

bool DxSimSlcanFirmware::IsListenOnly() const {
  std::lock_guard<std::mutex> lock(FwMutex);
  return Open && Listen;
}

int DxSimSlcanFirmware::BaudCode() const {
  std::lock_guard<std::mutex> lock(FwMutex);
  return Baud;
}

uint8_t DxSimSlcanFirmware::Flags() const {
  std::lock_guard<std::mutex> lock(FwMutex);
  return StatusFlags;
}

uint64_t DxSimSlcanFirmware::FramesToHost() const {
  std::lock_guard<std::mutex> lock(FwMutex);
  return ToHostCount;
}

void DxSimSlcanFirmware::Reply(const char *text, size_t count) {
  if (ToHost) ToHost(text, count);
}

void DxSimSlcanFirmware::HostBytes(const char *data, size_t count) {
  std::lock_guard<std::mutex> lock(FwMutex);
  if (!Powered) return;
  for (size_t i = 0; i < count; ++i) {
    const char c = data[i];
    if (c == '\r') {
      // An over-long line is answered with a single BEL at its CR, however many characters were
      // dropped.
      if (LineTooLong)
        Reply("\a", 1);
      else
        Command(Line);
      Line.clear();
      LineTooLong = false;
    } else if (c == '\n') {
      // LF is ignored, so a host ending lines with CRLF is served the same as one sending CR.
      continue;
    } else if (Line.size() >= MaxCommand) {
      LineTooLong = true;
    } else {
      Line.push_back(c);
    }
  }
}

void DxSimSlcanFirmware::Command(const std::string &line) {
  static const char ok[] = "\r";
  static const char bel[] = "\a";
  auto okReply = [&] { Reply(ok, 1); };
  auto refuse = [&] { Reply(bel, 1); };
  // A lone CR gets the plain CR reply, which hosts use to flush a half-sent command.
  if (line.empty()) {
    okReply();
    return;
  }
  const char c = line[0];
  switch (c) {
  case 'S':
    // The rate can only change while the channel is closed; "S" while open is refused and keeps
    // the old rate.
    if (!Open && line.size() == 2 && BusCodeOfS(line[1] - '0') >= 0) {
      Baud = BusCodeOfS(line[1] - '0');
      Port.SetBaudCode(Baud);
      okReply();
    } else {
      refuse();
    }
    return;
  case 's':
    if (!Open && line.size() == 5 && Hex(line[1]) >= 0 && Hex(line[2]) >= 0 && Hex(line[3]) >= 0 &&
        Hex(line[4]) >= 0) {
      Baud = BusCodeOfBtr(static_cast<unsigned>(Hex(line[1]) << 4 | Hex(line[2])),
                          static_cast<unsigned>(Hex(line[3]) << 4 | Hex(line[4])));
      Port.SetBaudCode(Baud);
      okReply();
    } else {
      refuse();
    }
    return;
  case 'O':
  case 'L':
    // Opening needs a rate from "S" or "s" first; after PowerOn Baud is -1, so "O" is refused.
    if (!Open && line.size() == 1 && Baud >= 0) {
      Open = true;
      Listen = c == 'L';
      StatusFlags = 0;
      Port.SetListening(true);
      okReply();
    } else {
      refuse();
    }
    return;
  case 'C':
    if (Open && line.size() == 1) {
      Open = false;
      Port.SetListening(false);
      okReply();
    } else {
      refuse();
    }
    return;
  case 'Z':
    if (!Open && line.size() == 2 && (line[1] == '0' || line[1] == '1')) {
      Stamps = line[1] == '1';
      okReply();
    } else {
      refuse();
    }
    return;
  case 'M':
  case 'm':
    // "M"/"m" take exactly eight more characters, which are not parsed.
    if (!Open && line.size() == 9)
      okReply();
    else
      refuse();
    return;
  case 'V':
  case 'N':
    if (line.size() == 1) {
      const std::string text = std::string(1, c) + (c == 'V' ? Version : Serial) + "\r";
      Reply(text.data(), text.size());
    } else {
      refuse();
    }
    return;
  case 'F':
    if (Open && line.size() == 1) {
      char text[8];
      // The buffer holds "Fxx\r" plus the terminator; only the four visible bytes are sent.
      std::snprintf(text, sizeof text, "F%02X\r", StatusFlags);
      StatusFlags = 0;
      Reply(text, 4);
    } else {
      refuse();
    }
    return;
  case 't':
  case 'T':
  case 'r':
  case 'R': {
    ICanRxObj_t f{};
    // Listen-only mode refuses every transmit before it is parsed.
    if (!Open || Listen || !ParseFrameCommand(line, f)) {
      refuse();
      return;
    }
    // A non-zero Send result, such as no acknowledge, sets the bus-error flag that the next "F"
    // reports.
    if (Port.Send(f) != 0) {
      StatusFlags |= SlcanFlagBusError;
      refuse();
      return;
    }
    // "z" answers standard-id commands and "Z" extended-id ones.
    Reply(c == 't' || c == 'r' ? "z\r" : "Z\r", 2);
    return;
  }
  default:
    refuse();
    return;
  }
}

void DxSimSlcanFirmware::OnBusFrame(const ICanRxObj_t &msg) {
  std::lock_guard<std::mutex> lock(FwMutex);
  if (!Powered || !Open) return;
  char line[SlcanFrameBufSize];
  // TimeStamp / 100 is what the encoder receives as milliseconds.
  const uint32_t ms = msg.TimeStamp / 100;
  const size_t n = slcan::EncodeFrameStamped(msg, Stamps, ms, line);
  // A false return from ToHost, whether unplugged or with the output limit reached, drops the
  // frame and sets the overrun flag.
  if (ToHost && ToHost(line, n))
    ++ToHostCount;
  else
    StatusFlags |= SlcanFlagOverrun;
}

// ---- the pty ----

DxSimSlcanPty::DxSimSlcanPty(DxVirtualBus &bus, std::string linkPath, std::string version, std::string serial)
    : Link(std::move(linkPath)) {
  Fw = std::make_unique<DxSimSlcanFirmware>(
      bus, [this](const char *p, size_t n) { return ToHost(p, n); }, std::move(version), std::move(serial));
  // Unpowered, the firmware ignores host bytes and bus frames until Plug calls PowerOn.
  Fw->SetPowered(false);
}

DxSimSlcanPty::~DxSimSlcanPty() {
  Unplug();
  // The firmware is destroyed explicitly after Unplug so that its bus port is detached before the
  // pty's other members go away.
  Fw.reset();
}

int DxSimSlcanPty::Plug() {
  if (IsPlugged()) return 0;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ErrorText = std::string("cannot create a pseudo terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return -1;
  }
  const char *slaveName = ptsname(master);
  std::string slave = slaveName ? slaveName : "";
  // This extra slave descriptor stays open while plugged; raw mode stops the line discipline from
  // echoing or translating the bytes the host exchanges.
  SlaveKeep = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (SlaveKeep >= 0) {
    termios t;
    if (tcgetattr(SlaveKeep, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(SlaveKeep, TCSANOW, &t);
    }
  }
  const std::string tmp = Link + ".new";
  unlink(tmp.c_str());
  // The link is built at "<link>.new" and renamed over the old path, so the path is replaced in
  // one step.
  if (slave.empty() || symlink(slave.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), Link.c_str()) != 0) {
    ErrorText = "cannot link " + Link + " to " + slave + ": " + std::strerror(errno);
    close(master);
    if (SlaveKeep >= 0) close(SlaveKeep);
    SlaveKeep = -1;
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(OutMutex);
    // Bytes left over from the previous plug must not reach the new host.
    Out.clear();
  }
  StopFd = eventfd(0, EFD_CLOEXEC);
  WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // MasterFd is published before PowerOn, because ToHost refuses output while it is negative.
  MasterFd.store(master);
  Fw->PowerOn();
  // The stop descriptor is captured by value, so the bridge never reads the member Unplug later
  // resets.
  Bridge = std::thread([this, master, stop = StopFd] { Run(master, stop); });
  return 0;
}

void DxSimSlcanPty::Unplug() {
  const int master = MasterFd.load();
  if (master < 0) return;
  unlink(Link.c_str());
  // Powering off first closes the channel, so bus frames stop flowing into ToHost while the bridge
  // is being stopped.
  Fw->SetPowered(false);
  uint64_t one = 1;
  if (write(StopFd, &one, sizeof one) < 0) {
    // the bridge also ends when the master fails
  }
  // The descriptors are closed only after the join, so the bridge never polls a closed or reused
  // descriptor.
  Bridge.join();
  MasterFd.store(-1);
  close(master);
  if (SlaveKeep >= 0) close(SlaveKeep);
  SlaveKeep = -1;
  close(StopFd);
  close(WakeFd);
  StopFd = WakeFd = -1;
}

void DxSimSlcanPty::Flush(int master) {
  size_t done = 0;
  while (done < Out.size()) {
    // The master is non-blocking, so this stops at EAGAIN; the unwritten tail stays in Out for the
    // bridge's POLLOUT.
    const ssize_t n = write(master, Out.data() + done, Out.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  Out.erase(0, done);
}

bool DxSimSlcanPty::ToHost(const char *data, size_t count) {
  const int master = MasterFd.load();
  if (master < 0) return false;
  std::lock_guard<std::mutex> lock(OutMutex);
  // For example, with the 64 KiB default and 65,530 bytes pending, a 10-byte frame is refused
  // whole rather than cut.
  if (Out.size() + count > OutLimit.load()) return false;
  Out.append(data, count);
  Flush(master);
  // The bridge chose its poll events before this data arrived, so it is woken to poll again with
  // POLLOUT.
  if (!Out.empty()) {
    uint64_t one = 1;
    if (write(WakeFd, &one, sizeof one) < 0) {
      // already signalled
    }
  }
  return true;
}

void DxSimSlcanPty::Run(int master, int stopFd) {
  char buf[4096];
  for (;;) {
    bool pending;
    {
      // Out is sampled under the lock and released before HostBytes takes FwMutex, keeping FwMutex
      // before OutMutex.
      std::lock_guard<std::mutex> lock(OutMutex);
      pending = !Out.empty();
    }
    pollfd p[3] = {{master, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0},
                   {stopFd, POLLIN, 0},
                   {WakeFd, POLLIN, 0}};
    if (poll(p, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request wins over any pending input or output.
    if (p[1].revents) return;
    if (p[2].revents) {
      uint64_t v;
      // Reading the counter resets it, so the next wake signal makes the descriptor readable
      // again.
      if (read(WakeFd, &v, sizeof v) < 0) {
        // nothing to clear
      }
    }
    if (p[0].revents & POLLOUT) {
      std::lock_guard<std::mutex> lock(OutMutex);
      Flush(master);
    }
    if (p[0].revents & POLLIN) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        Fw->HostBytes(buf, static_cast<size_t>(n));
        continue;
      }
      // A zero-byte read, or another error without POLLERR or POLLNVAL, just loops back to poll.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    if (p[0].revents & (POLLERR | POLLNVAL)) return;
  }
}
