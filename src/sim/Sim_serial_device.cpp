/*
 * Emulates a serial device that answers parameter requests, configured from bench text.
 * FromBenchText feeds each key=value of the [Serial] section to SetKey, which builds echo, delay
 * and the index.subindex parameter table; DxSimSerialDevice answers gp and sp lines against that
 * table under its mutex. DxSimSerialPty puts the device behind a pseudo terminal: Plug creates it
 * and starts a bridge thread that reads host bytes, passes them to the device and writes echo and
 * answers back after the configured delay, and Unplug stops that thread through an eventfd. Every
 * write to the host goes through ToHost under WriteMutex, from the bridge or from SendRaw.
 */
#include "sim/Sim_serial_device.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string Trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The whole text as one integer: optional sign, decimal or 0x hexadecimal.
bool ParseWhole(const std::string &text, long long &out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  size_t pos = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (pos >= t.size() || !std::isdigit(static_cast<unsigned char>(t[pos]))) return false;
  // Base 0 reads a leading 0x as hexadecimal and a leading 0 as octal, so "010" is 8; trailing
  // text or an out-of-range number (ERANGE) fails.
  errno = 0;
  char *end = nullptr;
  out = std::strtoll(t.c_str(), &end, 0);
  return errno == 0 && *end == '\0';
}

// "index.subindex" with an index 0..0xFFFF and a subindex 0..255.
bool ParseAddress(const std::string &text, uint16_t &index, uint8_t &sub) {
  // Without a dot the subindex is 0 and substr(0, npos) is the whole text, so "0x2001" reads as
  // 0x2001.0; config keys need the dot, requests do not.
  const size_t dot = text.find('.');
  long long i = 0, s = 0;
  if (!ParseWhole(text.substr(0, dot), i) || i < 0 || i > 0xFFFF) return false;
  if (dot != std::string::npos && (!ParseWhole(text.substr(dot + 1), s) || s < 0 || s > 0xFF)) return false;
  index = static_cast<uint16_t>(i);
  sub = static_cast<uint8_t>(s);
  return true;
}

bool ParseInt32(const std::string &text, int32_t &value) {
  long long v = 0;
  // "0xFFFFFFFF" (4294967295) is rejected, "-0x80000000" accepted.
  if (!ParseWhole(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

} // namespace

std::string DxSimSerialConfig::SetKey(const std::string &key, const std::string &rawValue) {
  // Returns an empty string on success, else the reason. Only echo and delay are matched without
  // regard to case; any other key must hold a dot. A value such as "5, ro" is split at the comma
  // and marks the parameter read-only, with "ro" in lower case only.
  const std::string value = Trim(rawValue);
  std::string lkey = Trim(key);
  for (auto &c : lkey)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  long long n = 0;
  if (lkey == "echo") {
    if (!ParseWhole(value, n) || (n != 0 && n != 1)) return "Echo must be 0 or 1";
    Echo = n == 1;
    return "";
  }
  if (lkey == "delay") {
    if (!ParseWhole(value, n) || n < 0 || n > MaxDelayMs)
      return "Delay must be 0.." + std::to_string(MaxDelayMs) + " (ms)";
    DelayMs = static_cast<uint32_t>(n);
    return "";
  }
  DxSimSerialParam p;
  if (key.find('.') == std::string::npos || !ParseAddress(Trim(key), p.Index, p.SubIndex))
    return "unknown key \"" + Trim(key) + "\" in [Serial] (parameters are index.subindex, e.g. 0x2001.0)";
  std::string number = value;
  const size_t comma = value.find(',');
  if (comma != std::string::npos) {
    if (Trim(value.substr(comma + 1)) != "ro") return "only \",ro\" may follow a parameter's value";
    p.ReadOnly = true;
    number = value.substr(0, comma);
  }
  if (!ParseInt32(number, p.Value)) return "a parameter's value must be a signed 32-bit number";
  // Refusing a second entry for the same index.subindex means lookups by address find at most one
  // parameter.
  for (const auto &other : Params)
    if (other.Index == p.Index && other.SubIndex == p.SubIndex)
      return "parameter " + Trim(key) + " given twice";
  Params.push_back(p);
  return "";
}

int DxSimSerialConfig::FromBenchText(const std::string &text, const std::string &name,
                                     DxSimSerialConfig &config, bool &present, std::string &error) {
  // Starts from a default config; returns 0 with present false when there is no [Serial] section,
  // or -1 with "name:line: reason" at the first bad line inside it. Keys outside the section are
  // skipped.
  config = DxSimSerialConfig();
  present = false;
  bool inSerial = false;
  int lineNo = 0;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // A header missing its closing bracket has an empty name, so it ends the [Serial] section
      // without an error.
      std::string sec = line.back() == ']' ? Trim(line.substr(1, line.size() - 2)) : "";
      for (auto &c : sec)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      inSerial = sec == "serial";
      if (inSerial && present) {
        error = name + ":" + std::to_string(lineNo) + ": second [Serial] section";
        return -1;
      }
      present = present || inSerial;
      continue;
    }
    if (!inSerial) continue;
    const size_t eq = line.find('=');
    const std::string why = eq == std::string::npos ? "expected key=value"
                                                    : config.SetKey(line.substr(0, eq), line.substr(eq + 1));
    if (!why.empty()) {
      error = name + ":" + std::to_string(lineNo) + ": " + why;
      return -1;
    }
  }
  return 0;
}

DxSimSerialDevice::DxSimSerialDevice(DxSimSerialConfig config)
    : Config(config), Params(std::move(config.Params)) {}

void DxSimSerialDevice::HostBytes(const uint8_t *data, size_t count, std::string &echo,
                                  std::vector<std::string> &answers) {
  // Echo repeats every byte, line ends included. CR and LF each end a line, so CR LF yields one
  // answer because the empty line between them is skipped. Line and LineTooLong persist across
  // calls, so a request split over several reads is answered once it completes.
  if (Config.Echo) echo.append(reinterpret_cast<const char *>(data), count);
  for (size_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n' || c == '\r') {
      if (LineTooLong)
        answers.push_back(">>: ERROR 3: bad request\r");
      else if (!Trim(Line).empty())
        answers.push_back(Answer(Line));
      Line.clear();
      LineTooLong = false;
      continue;
    }
    // Bytes past MaxLine are dropped, and the line is answered as a bad request when it ends.
    if (Line.size() >= MaxLine)
      LineTooLong = true;
    else
      Line.push_back(c);
  }
}

std::string DxSimSerialDevice::Answer(const std::string &line) {
  std::istringstream in(line);
  std::string cmd, address, value, extra;
  in >> cmd >> address;
  const bool set = cmd == "sp";
  if (set) in >> value;
  in >> extra;
  uint16_t index = 0;
  uint8_t sub = 0;
  int32_t v = 0;
  std::lock_guard<std::mutex> lock(Mutex);
  ++Requests;
  if ((!set && cmd != "gp") || !extra.empty() || !ParseAddress(address, index, sub) ||
      (set && !ParseInt32(value, v)))
    return ">>: ERROR 3: bad request\r";
  for (auto &p : Params) {
    if (p.Index != index || p.SubIndex != sub) continue;
    if (!set) return ">>:" + std::to_string(p.Value) + "\r";
    if (p.ReadOnly) return ">>: ERROR 2: read only\r";
    p.Value = v;
    return ">>: OK\r";
  }
  return ">>: ERROR 1: unknown parameter\r";
}

bool DxSimSerialDevice::Value(uint16_t index, uint8_t subIndex, int32_t &value) const {
  std::lock_guard<std::mutex> lock(Mutex);
  for (const auto &p : Params)
    if (p.Index == index && p.SubIndex == subIndex) {
      value = p.Value;
      return true;
    }
  return false;
}

uint32_t DxSimSerialDevice::RequestCount() const {
  std::lock_guard<std::mutex> lock(Mutex);
  return Requests;
}

DxSimSerialPty::DxSimSerialPty(DxSimSerialConfig config, std::string linkPath, std::shared_ptr<DxClock> clock)
    : Dev(std::move(config)), Link(std::move(linkPath)),
      TimeSource(clock ? std::move(clock) : DxRealClock()) {}

DxSimSerialPty::~DxSimSerialPty() {
  Unplug();
}

int DxSimSerialPty::Plug() {
  if (IsPlugged()) return 0;
  // The master is non-blocking for the bridge's reads and writes; the kept slave descriptor lets
  // the terminal be set raw before the host opens it.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ErrorText = std::string("cannot create a pseudo terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return -1;
  }
  const char *slaveName = ptsname(master);
  SlavePath = slaveName ? slaveName : "";
  SlaveKeep = open(SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (SlaveKeep >= 0) {
    termios t;
    if (tcgetattr(SlaveKeep, &t) == 0) {
      cfmakeraw(&t); // bytes pass unchanged in both directions until the host sets its own mode
      tcsetattr(SlaveKeep, TCSANOW, &t);
    }
  }
  if (!Link.empty()) {
    // The link is made under a temporary name and renamed onto Link, replacing what was there in
    // one step; on failure the descriptors opened here are closed and ErrorText says why.
    const std::string tmp = Link + ".new";
    unlink(tmp.c_str());
    if (SlavePath.empty() || symlink(SlavePath.c_str(), tmp.c_str()) != 0 ||
        rename(tmp.c_str(), Link.c_str()) != 0) {
      ErrorText = "cannot link " + Link + " to " + SlavePath + ": " + std::strerror(errno);
      close(master);
      if (SlaveKeep >= 0) close(SlaveKeep);
      SlaveKeep = -1;
      return -1;
    }
  }
  StopFd = eventfd(0, EFD_CLOEXEC);
  MasterFd.store(master);
  Bridge = std::thread([this, master, stop = StopFd] { Run(master, stop); });
  return 0;
}

void DxSimSerialPty::Unplug() {
  const int master = MasterFd.load();
  if (master < 0) return;
  if (!Link.empty()) unlink(Link.c_str());
  uint64_t one = 1;
  // The stop event wakes the bridge, and the join comes before the master is closed, so the thread
  // never uses a closed descriptor.
  if (write(StopFd, &one, sizeof one) < 0) {
    // the bridge also ends when the master fails
  }
  Bridge.join();
  {
    std::lock_guard<std::mutex> lock(WriteMutex);
    // Set to -1 under WriteMutex: a ToHost already writing finishes first, and later ones write
    // nothing.
    MasterFd.store(-1);
    close(master);
  }
  if (SlaveKeep >= 0) close(SlaveKeep);
  SlaveKeep = -1;
  close(StopFd);
  StopFd = -1;
}

void DxSimSerialPty::SendRaw(const std::string &bytes) {
  ToHost(bytes);
}

void DxSimSerialPty::Run(int master, int stopFd) {
  struct Pending {
    DxClock::TimePoint Due;
    std::string Bytes;
  };
  // Answers leave in order: with no delay an answer goes straight out only while nothing waits, so
  // it never overtakes earlier delayed ones; with a delay of 50 ms all answers from one read are
  // due 50 ms after it. Answers still waiting when stop is signalled are dropped.
  std::deque<Pending> pending; // answers waiting for their delay, in order
  uint8_t buf[4096];
  for (;;) {
    pollfd p[2] = {{master, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // Poll wakes on host bytes, on the stop event, or when the oldest waiting answer falls due.
    const int rc =
        TimeSource->PollFds(p, 2, pending.empty() ? DxClock::TimePoint::max() : pending.front().Due);
    if (rc < 0 && errno != EINTR) return;
    if (rc > 0 && p[1].revents) return;
    while (!pending.empty() && pending.front().Due <= TimeSource->Now()) {
      ToHost(pending.front().Bytes);
      pending.pop_front();
    }
    if (rc <= 0) continue;
    if (p[0].revents & POLLIN) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        std::string echo;
        std::vector<std::string> answers;
        Dev.HostBytes(buf, static_cast<size_t>(n), echo, answers);
        if (!echo.empty()) ToHost(echo);
        const auto due = TimeSource->Now() + std::chrono::milliseconds(Dev.DelayMs());
        for (auto &a : answers) {
          if (Dev.DelayMs() == 0 && pending.empty())
            ToHost(a);
          else
            pending.push_back({due, std::move(a)});
        }
        continue;
      }
      // A read of 0 or another error falls through to the hang-up and error checks below.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    // Nobody has the slave open (the program closed the port): wait for the next open.
    if (p[0].revents & POLLHUP) TimeSource->Pause(std::chrono::milliseconds(10));
    if (p[0].revents & (POLLERR | POLLNVAL)) return;
  }
}

void DxSimSerialPty::ToHost(const std::string &bytes) {
  // Holding WriteMutex for the whole loop keeps bytes from the bridge and SendRaw from
  // interleaving.
  std::lock_guard<std::mutex> lock(WriteMutex);
  const int master = MasterFd.load();
  size_t done = 0;
  int stalls = 0;
  while (master >= 0 && done < bytes.size()) {
    const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      stalls = 0;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && ++stalls < 100) {
      // The host is not reading: wait a little, then drop the rest as a line without flow
      // control would.
      pollfd p = {master, POLLOUT, 0};
      poll(&p, 1, 10);
    } else {
      return;
    }
  }
}
