/*
 * Drives a SocketCAN interface as a CAN interface: Open copies the settings, reads the interface's
 * sysfs and netlink details, gets a bound raw socket from the opener and starts a reader thread.
 * The reader waits on the socket and an eventfd, takes frames in batches with recvmmsg and passes
 * each to OnFrame. OnFrame turns error frames into counters and an error state, fills the answer a
 * pending CanTxRx waits for and calls the receive handler. Close signals the eventfd, joins the
 * reader and closes both descriptors. A lost interface is opened again by the next transmit.
 */
#include "comm/Dmo_can_socket.h"

#include "base/App_tr.h"

#include "base/Stop_source.h"
#include "comm/Can_linux_codes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/netlink.h>
#include <linux/can/raw.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Compared with the number in an interface's sysfs "type" file to tell CAN interfaces from the
// others.
constexpr int ArphrdCan = 280;

// Returns an empty string when the file is missing or empty, which callers take as "not present".
std::string ReadLine(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

class DxKernelCanOpener : public DxCanSocketOpener {
public:
  int Open(const std::string &ifName, const DxCanSocketOptions &options) override {
    // Names of IFNAMSIZ or more bytes are refused, so the memcpy below always leaves the zeroed
    // terminator of ifr_name in place.
    if (ifName.empty() || ifName.size() >= IFNAMSIZ) return -ENODEV;
    // Non-blocking, so the reader's recvmmsg and Transmit's send return EAGAIN instead of
    // blocking.
    const int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, CAN_RAW);
    if (fd < 0) return -errno;
    const can_err_mask_t errMask = CAN_ERR_MASK;
    const int own = options.ReceiveOwn ? 1 : 0;
    const int on = 1;
    setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errMask, sizeof errMask);
    setsockopt(fd, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &own, sizeof own);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, ifName.c_str(), ifName.size());
    // Each failure after the socket exists closes it before returning -errno, so a negative result
    // never leaks a descriptor.
    if (ioctl(fd, SIOCGIFINDEX, &ifr) < 0) {
      const int e = errno;
      close(fd);
      return -e;
    }
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = ifr.ifr_ifindex;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
      const int e = errno;
      close(fd);
      return -e;
    }
    return fd;
  }
};

// The bit rate of a CAN network interface from its netlink link attributes; -1 when not to be had.
int NetlinkBitrateKbit(const std::string &ifName) {
  // Sends one RTM_GETLINK request for the interface index and reads a single reply. It walks
  // IFLA_LINKINFO, then IFLA_INFO_DATA, then IFLA_CAN_BITTIMING, and keeps the bit rate in kbit/s.
  // An unknown interface, a failed socket, a timeout or a missing attribute all leave -1.
  const unsigned index = if_nametoindex(ifName.c_str());
  if (index == 0) return -1;
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  struct {
    nlmsghdr Header;
    ifinfomsg Info;
  } request{};
  request.Header.nlmsg_len = sizeof request;
  request.Header.nlmsg_type = RTM_GETLINK;
  request.Header.nlmsg_flags = NLM_F_REQUEST;
  request.Info.ifi_family = AF_UNSPEC;
  request.Info.ifi_index = static_cast<int>(index);
  int kbit = -1;
  // Bounds the recv below to 200 ms, so a kernel that does not answer cannot stall Open.
  timeval tv{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (send(fd, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request)) {
    alignas(nlmsghdr) char buf[16384];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    auto *h = reinterpret_cast<nlmsghdr *>(buf);
    if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == RTM_NEWLINK) {
      auto *info = static_cast<ifinfomsg *>(NLMSG_DATA(h));
      int len = static_cast<int>(IFLA_PAYLOAD(h));
      for (rtattr *a = IFLA_RTA(info); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (a->rta_type != IFLA_LINKINFO) continue;
        int l2 = static_cast<int>(RTA_PAYLOAD(a));
        for (rtattr *b = static_cast<rtattr *>(RTA_DATA(a)); RTA_OK(b, l2); b = RTA_NEXT(b, l2)) {
          if (b->rta_type != IFLA_INFO_DATA) continue;
          int l3 = static_cast<int>(RTA_PAYLOAD(b));
          for (rtattr *c = static_cast<rtattr *>(RTA_DATA(b)); RTA_OK(c, l3); c = RTA_NEXT(c, l3)) {
            if (c->rta_type == IFLA_CAN_BITTIMING && RTA_PAYLOAD(c) >= sizeof(can_bittiming)) {
              can_bittiming bt;
              std::memcpy(&bt, RTA_DATA(c), sizeof bt);
              // Integer division by 1000: a bit rate of 500000 bit/s gives 500, and 125000 gives
              // 125.
              kbit = static_cast<int>(bt.bitrate / 1000);
            }
          }
        }
      }
    }
  }
  close(fd);
  return kbit;
}

// Wall-clock nanoseconds, the clock the kernel's SO_TIMESTAMPNS stamps use, so Stamp10us can
// subtract the two.
int64_t RealtimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

std::shared_ptr<DxCanSocketOpener> DxKernelCanSockets() {
  return std::make_shared<DxKernelCanOpener>();
}

// Names with a slash, "." or ".." are rejected, so dir always names a single entry directly under
// sysRoot.
DxCanNetInfo ReadCanNetInfo(const std::string &sysRoot, const std::string &ifName) {
  DxCanNetInfo info;
  if (ifName.empty() || ifName.find('/') != std::string::npos || ifName == "." || ifName == "..") return info;
  const std::string dir = sysRoot + "/" + ifName;
  const std::string type = ReadLine(dir + "/type");
  if (type.empty()) return info;
  info.Present = true;
  // Present is set even when the type is not CAN, so the status can say "not a CAN interface" for
  // an existing interface.
  info.IsCan = std::atoi(type.c_str()) == ArphrdCan;
  info.State = ReadLine(dir + "/operstate");
  // Base 0 reads a "0x"-prefixed value as hex: "0x1003" has the IFF_UP bit set, so Up is true.
  const unsigned long flags = std::strtoul(ReadLine(dir + "/flags").c_str(), nullptr, 0);
  info.Up = (flags & IFF_UP) != 0;
  return info;
}

std::vector<std::string> ListCanNets(const std::string &sysRoot) {
  std::vector<std::string> names;
  DIR *d = opendir(sysRoot.c_str());
  if (!d) return names;
  // Entries that cannot be read come back with IsCan false and are skipped.
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (ReadCanNetInfo(sysRoot, name).IsCan) names.push_back(name);
  }
  closedir(d);
  // Sorted so the result does not depend on readdir's order.
  std::sort(names.begin(), names.end());
  return names;
}

// Maps an errno, given positive, to the interface's own result codes. Any errno not listed becomes
// the general device error.
int CanSocketErrnoCode(int err) {
  switch (err) {
  case 0:
    return 0;
  case EAFNOSUPPORT:
  case EPROTONOSUPPORT:
    return CanLinuxErrNoCanSupport;
  case ENODEV:
  case ENXIO:
    return CanLinuxErrNoDevice;
  case ENETDOWN:
    return CanLinuxErrNetDown;
  case ENOBUFS:
    return CanLinuxErrTxQueueFull;
  case EAGAIN:
    return CanLinuxErrTxTimeout;
  default:
    return CanLinuxErrDevice;
  }
}

// A null opener or clock falls back to the kernel sockets or the real clock. Epoch is taken here,
// so receive time stamps count from construction rather than from Open.
TDmoCanSocket::TDmoCanSocket(const DAppPar &par, std::shared_ptr<DxCanSocketOpener> opener,
                             std::shared_ptr<DxClock> clock)
    : Par(par), Opener(opener ? std::move(opener) : DxKernelCanSockets()),
      TimeSource(clock ? std::move(clock) : DxRealClock()), Epoch(TimeSource->Now()) {}

TDmoCanSocket::~TDmoCanSocket() {
  Close();
}

std::string TDmoCanSocket::Device() const {
  std::lock_guard<std::mutex> lock(StatusMutex);
  return DeviceText;
}

std::string TDmoCanSocket::StatusText() const {
  std::lock_guard<std::mutex> lock(StatusMutex);
  return Status;
}

void TDmoCanSocket::SetStatus(const std::string &text) {
  std::lock_guard<std::mutex> lock(StatusMutex);
  // Every status carries the device name as a prefix, so ErrorText can return it as it stands.
  Status = "SocketCAN " + DeviceText + ": " + text;
}

int TDmoCanSocket::Open(bool reopen) {
  std::lock_guard<std::mutex> lock(OpLock);
  // The settings are copied under OpLock on every Open. Transmit reads this copy, so later changes
  // to Par take effect only at the next Open.
  Settings = Par.CanLinux;
  if (!Settings.Enabled) {
    CloseLocked(); // switched off in the settings: nothing stays open
    return 0;
  }
  // A lost interface is reopened even without reopen, because Lost means the socket no longer
  // works.
  if (Opened.load() && !reopen && !Lost.load()) return 0;
  CloseLocked();
  return OpenLocked();
}

int TDmoCanSocket::OpenLocked() {
  const std::string device = Settings.Device;
  DxCanNetInfo info = ReadCanNetInfo(SysRoot, device);
  // The netlink query runs only against the real sysfs root, so tests that point SysRoot at a
  // folder never ask the kernel.
  if (info.Present && info.IsCan && SysRoot == "/sys/class/net")
    info.BitrateKbit = NetlinkBitrateKbit(device);
  {
    std::lock_guard<std::mutex> lock(StatusMutex);
    DeviceText = device;
    NetInfo = info;
  }
  // Cleared before the attempt. Transmit sets Lost again if this reopen fails, so the next call
  // retries.
  Lost.store(false);
  ErrorState.store(0);
  if (device.empty()) {
    SetStatus(AppTr("DCanLinux", "no interface configured"));
    return CanLinuxErrSetup;
  }
  // A negative result is -errno, turned back into a positive errno for the mapping and for
  // strerror.
  const int fd = Opener->Open(device, Options);
  if (fd < 0) {
    const int code = CanSocketErrnoCode(-fd);
    std::string why = CanLinuxErrorTextTr(code);
    if (code == CanLinuxErrDevice) why += std::string(" (") + std::strerror(-fd) + ")";
    // A down interface gets a hint to bring it up, replacing the generic text whether the open
    // failed on ENETDOWN or sysfs already showed the flag off.
    if (code == CanLinuxErrNetDown || (info.Present && !info.Up))
      why =
          AppFormat(AppTrFormat("DCanLinux",
                                "interface is down (bring it up: ip link set %s up type can bitrate <bit/s>)")
                        .c_str(),
                    device.c_str());
    SetStatus(why);
    return code;
  }
  // The kernel counts what a full receive queue dropped; each frame then carries the count, which
  // is how frames lost before they reached us are known.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
  Fd = fd;
  StopFd = eventfd(0, EFD_CLOEXEC);
  // fd and StopFd are passed by value, so the reader never reads the members, which are guarded by
  // OpLock.
  Reader = std::thread([this, fd, stop = StopFd] { ReaderRun(fd, stop); });
  Opened.store(true);
  std::string text = AppTr("DCanLinux", "open");
  if (info.Present) {
    if (!info.IsCan) text += AppTr("DCanLinux", ", not a CAN interface");
    if (!info.Up) text += AppTr("DCanLinux", ", interface is down");
    if (!info.State.empty())
      text += AppFormat(AppTrFormat("DCanLinux", ", state %s").c_str(), info.State.c_str());
  }
  if (info.BitrateKbit > 0) text += ", " + std::to_string(info.BitrateKbit) + " kBit/s";
  SetStatus(text);
  // An interface that is down still opens, but GetError reports it as down from the start.
  if (info.Present && !info.Up) ErrorState.store(CanLinuxErrNetDown);
  return 0;
}

void TDmoCanSocket::Close() {
  std::lock_guard<std::mutex> lock(OpLock);
  CloseLocked();
}

void TDmoCanSocket::CloseLocked() {
  if (Reader.joinable()) {
    uint64_t one = 1;
    // Writing to the eventfd wakes the reader's poll on its second descriptor. The join comes
    // before the closes, so the reader never polls a closed descriptor.
    if (write(StopFd, &one, sizeof one) < 0) {
      // the reader also ends on the socket's failure
    }
    Reader.join();
  }
  if (Fd >= 0) close(Fd);
  if (StopFd >= 0) close(StopFd);
  Fd = StopFd = -1;
  Opened.store(false);
  std::lock_guard<std::mutex> lock(AnswerMutex);
  // Ends any armed answer match, so frames from a later socket cannot complete a stale request.
  Answer.Active = false;
}

void TDmoCanSocket::SetRxHandler(CanRxHandler handler, void *context) {
  std::lock_guard<std::mutex> lock(HandlerMutex);
  Handler = handler;
  HandlerContext = context;
}

int TDmoCanSocket::SetBaudCode(int code) {
  if (!Opened.load()) return CanResultNotOpen;
  // Codes 0 through 8 are accepted but never applied, because the bit rate is set on the interface
  // itself; the result is always CanLinuxErrBitrate.
  if (code < 0 || code > 8) return -1;
  SetStatus(AppTr("DCanLinux", "the bit rate belongs to the network interface (ip link), not changed"));
  return CanLinuxErrBitrate;
}

int TDmoCanSocket::ClearError() {
  ErrorState.store(0);
  return 0;
}

// Called with OpLock held by CanTx or CanTxRx; that lock is also what makes the close and reopen
// here safe to run.
int TDmoCanSocket::Transmit(const ICanRxObj_t &frame) {
  if (Settings.ListenOnly) return CanLinuxErrListenOnly;
  if (Lost.load()) {
    // The interface was removed: try it again (it may be back).
    CloseLocked();
    const int rc = OpenLocked();
    if (rc != 0) {
      Lost.store(true);
      return rc;
    }
  }
  can_frame f{};
  const uint32_t id = frame.Id;
  // An extended ID keeps 29 bits and gets CAN_EFF_FLAG; any other ID keeps 11 bits. For example
  // 0x123 goes out as 0x123.
  if (id & CanIdExtendedFlag)
    f.can_id = (id & CAN_EFF_MASK) | CAN_EFF_FLAG;
  else
    f.can_id = id & CAN_SFF_MASK;
  if (frame.Flags & CanFlagRemote) f.can_id |= CAN_RTR_FLAG;
  // A length above 8 is clamped: a Dlc of 12 is sent as 8. All 8 data bytes are copied whatever
  // the length.
  f.can_dlc = frame.Dlc > 8 ? 8 : frame.Dlc;
  std::memcpy(f.data, frame.Data, 8);
  // A zero or negative TimeoutTX gives a wait of 200 ms.
  const int waitMs = Settings.TimeoutTX > 0 ? Settings.TimeoutTX : 200;
  const auto deadline = TimeSource->Now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const ssize_t n = send(Fd, &f, sizeof f, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof f)) return 0;
    // A short send counts as EIO, which ends in the device error below.
    const int e = n < 0 ? errno : EIO;
    if (e == EINTR) continue;
    if (e != EAGAIN && e != ENOBUFS) {
      const int code = CanSocketErrnoCode(e);
      // ENODEV marks the interface lost, so the next transmit tries to reopen it.
      if (code == CanLinuxErrNoDevice) Lost.store(true);
      SetStatus(AppTr("DCanLinux", "transmit failed: ") + CanLinuxErrorTextTr(code));
      return code;
    }
    if (TimeSource->Now() >= deadline || vexo::StopRequested()) {
      // On timeout or a stop request, the last errno decides whether the caller sees a full queue
      // or a timeout.
      const int code = e == ENOBUFS ? CanLinuxErrTxQueueFull : CanLinuxErrTxTimeout;
      SetStatus(AppTr("DCanLinux", "transmit failed: ") + CanLinuxErrorTextTr(code));
      return code;
    }
    // A CAN socket's full queue (ENOBUFS) is not signalled by poll: look again after a short pause.
    if (e == ENOBUFS) {
      TimeSource->Pause(std::chrono::milliseconds(1), deadline);
    } else {
      pollfd p{Fd, POLLOUT, 0};
      TimeSource->PollFds(&p, 1, deadline);
    }
  }
}

int TDmoCanSocket::CanTx(const ICanRxObj_t &frame) {
  std::lock_guard<std::mutex> lock(OpLock);
  // A lost interface passes this check, so Transmit can reopen it.
  if (!Opened.load() && !Lost.load()) return CanResultNotOpen;
  return Transmit(frame);
}

int TDmoCanSocket::CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) {
  std::lock_guard<std::mutex> lock(OpLock);
  if (!Opened.load() && !Lost.load()) return CanResultNotOpen;
  // A negative waitMs takes TimeoutRX, or 200 ms when that is not positive.
  if (waitMs < 0) waitMs = Settings.TimeoutRX > 0 ? Settings.TimeoutRX : 200;
  {
    std::lock_guard<std::mutex> a(AnswerMutex);
    // The answer is armed before the request is sent, so a reply that the reader sees before this
    // thread waits is still caught.
    Answer.Active = true;
    Answer.Done = false;
    Answer.Id = answer.Id;
    // The awaited answer is matched on its ID and on whether it is a remote frame. The caller
    // passes both in through answer.
    Answer.Remote = answer.Flags & CanFlagRemote;
  }
  int rc = Transmit(request);
  std::unique_lock<std::mutex> a(AnswerMutex);
  if (rc == 0) {
    const auto deadline = TimeSource->Now() + std::chrono::milliseconds(waitMs);
    while (!Answer.Done) {
      if (TimeSource->Now() >= deadline || vexo::StopRequested()) {
        rc = CanLinuxErrNoAnswer;
        break;
      }
      TimeSource->WaitUntil(a, AnswerCond, deadline);
    }
    // The answer is overwritten only when a match came. On a transmit failure, the transmit's code
    // is returned and answer stays untouched.
    if (Answer.Done) answer = Answer.Frame;
  }
  Answer.Active = false;
  return rc;
}

std::string TDmoCanSocket::ErrorText(int code) const {
  // For these codes the current status text already holds the detail, such as the errno text or
  // the hint to bring the interface up.
  if (code == CanLinuxErrNoCanSupport || code == CanLinuxErrNetDown || code == CanLinuxErrNoDevice ||
      code == CanLinuxErrDevice || code == CanLinuxErrSetup) {
    const std::string s = StatusText();
    if (!s.empty()) return s;
  }
  return "SocketCAN " + Device() + ": " + CanLinuxErrorText(code);
}

std::string TDmoCanSocket::ModeText() const {
  std::lock_guard<std::mutex> lock(StatusMutex);
  std::string text = "SocketCAN";
  if (!NetInfo.State.empty()) text += " " + NetInfo.State;
  if (NetInfo.BitrateKbit > 0) text += " " + std::to_string(NetInfo.BitrateKbit) + " kBit/s";
  return text;
}

std::string TDmoCanSocket::ConfigLine() const {
  return "Active-interface=Linux-CAN SocketCAN " + Device();
}

// Example: 5,000,000 µs after Epoch, a frame stamped 2,000 µs ago gives 4,998,000 µs, or 499,800
// ticks of 10 µs. The count wraps at 32 bits, after about 11.9 hours.
uint32_t TDmoCanSocket::Stamp10us(int64_t kernelNs) const {
  const auto now = TimeSource->Now();
  int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now - Epoch).count();
  // The kernel stamps on the real-time clock: how long ago the frame came, on this clock.
  if (kernelNs > 0) {
    const int64_t agoUs = (RealtimeNs() - kernelNs) / 1000;
    // An age that is not positive, or larger than the elapsed time, is ignored, so the result
    // never goes below zero.
    if (agoUs > 0 && agoUs < us) us -= agoUs;
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(us) / 10);
}

void TDmoCanSocket::OnErrorFrame(uint32_t canId, const uint8_t *data) {
  ErrorFrameCount.fetch_add(1, std::memory_order_relaxed);
  // Lost arbitration and bus or protocol errors are counted whatever else the frame carries.
  if (canId & CAN_ERR_LOSTARB) ArbLostCount.fetch_add(1, std::memory_order_relaxed);
  if (canId & (CAN_ERR_BUSERROR | CAN_ERR_PROT)) BusErrorCount.fetch_add(1, std::memory_order_relaxed);
  int state = 0;
  std::string text;
  // Bus-off takes precedence over the controller status byte.
  if (canId & CAN_ERR_BUSOFF) {
    state = CanLinuxErrBusOff;
    text = AppTr("DCanLinux", "bus-off");
  } else if (canId & CAN_ERR_CRTL) {
    const uint8_t c = data[1];
    if (c & (CAN_ERR_CRTL_RX_OVERFLOW | CAN_ERR_CRTL_TX_OVERFLOW)) {
      OverrunCount.fetch_add(1, std::memory_order_relaxed);
      state = CanLinuxErrOverrun;
      text = AppTr("DCanLinux", "controller overrun");
    }
    // In one frame, passive outranks warning, and either replaces the overrun's state and text.
    // The overrun is still counted.
    if (c & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE)) {
      state = CanLinuxErrPassive;
      text = AppTr("DCanLinux", "error passive");
    } else if (c & (CAN_ERR_CRTL_RX_WARNING | CAN_ERR_CRTL_TX_WARNING)) {
      state = CanLinuxErrWarning;
      text = AppTr("DCanLinux", "error warning");
    } else if (c & CAN_ERR_CRTL_ACTIVE) {
      // Returning to error active clears any error state and returns, so an overrun in the same
      // frame sets no state.
      ErrorState.store(0);
      SetStatus(AppTr("DCanLinux", "error active again"));
      return;
    }
  } else if (canId & CAN_ERR_RESTARTED) {
    ErrorState.store(0);
    SetStatus(AppTr("DCanLinux", "controller restarted"));
    return;
  }
  if (state != 0) {
    ErrorState.store(state);
    SetStatus(text);
  }
}

void TDmoCanSocket::OnFrame(const uint8_t *bytes, size_t size, int64_t stampNs) {
  // Anything shorter than a classic can_frame is ignored. Longer data, such as a CAN FD frame, is
  // read as one, so only its first 8 data bytes are used.
  if (size < CAN_MTU) return; // not a whole frame: ignored
  can_frame f;
  std::memcpy(&f, bytes, sizeof f);
  if (f.can_id & CAN_ERR_FLAG) {
    OnErrorFrame(f.can_id, f.data);
    // The listeners (a recording) keep it as the error frame it is.
    ICanRxObj_t e{};
    e.Marker = CanMarkerDefault;
    // The error class bits stay in Id, without CAN_ERR_FLAG; CanFlagError marks the frame as an
    // error frame instead.
    e.Id = f.can_id & CAN_ERR_MASK;
    e.Flags = CanFlagError;
    e.Dlc = CAN_ERR_DLC;
    std::memcpy(e.Data, f.data, 8);
    e.TimeStamp = Stamp10us(stampNs);
    std::lock_guard<std::mutex> lock(HandlerMutex);
    if (Handler) Handler(HandlerContext, &e);
    return;
  }
  ICanRxObj_t r{};
  r.Marker = CanMarkerDefault;
  if (f.can_id & CAN_EFF_FLAG)
    r.Id = (f.can_id & CAN_EFF_MASK) | CanIdExtendedFlag;
  else
    r.Id = f.can_id & CAN_SFF_MASK;
  r.Flags = (f.can_id & CAN_RTR_FLAG) ? CanFlagRemote : 0;
  r.Dlc = f.can_dlc > 8 ? 8 : f.can_dlc;
  std::memcpy(r.Data, f.data, 8);
  r.TimeStamp = Stamp10us(stampNs);
  RxCount.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(AnswerMutex);
    const uint32_t id = r.Id;
    // Matched before the handler runs, so CanTxRx wakes even when the handler is slow. The Done
    // check keeps the first matching frame.
    if (Answer.Active && !Answer.Done && id == Answer.Id && (r.Flags & CanFlagRemote) == Answer.Remote) {
      Answer.Frame = r;
      Answer.Done = true;
      AnswerCond.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(HandlerMutex);
  // Called with HandlerMutex held, so SetRxHandler waits for a call in progress to finish.
  if (Handler) Handler(HandlerContext, &r);
}

void TDmoCanSocket::ReaderRun(int fd, int stopFd) {
  // CAN FD frames (72 bytes) may come on an FD interface; room for them keeps a batch intact.
  constexpr size_t FrameRoom = 72;
  constexpr size_t ControlRoom = CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(uint32_t)) + 64;
  // All buffers live on the reader's stack: Batch slots of frame data and control data, reused for
  // every call.
  uint8_t frames[Batch][FrameRoom];
  alignas(cmsghdr) uint8_t controls[Batch][ControlRoom];
  iovec iov[Batch];
  mmsghdr msgs[Batch];
  uint32_t dropsSeen = 0; // the socket's drop count so far; a new socket starts at 0
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // Waits with no timeout; only the eventfd, socket readiness or a poll failure ends the wait.
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The stop request is checked before any data, so Close never waits for pending frames to be
    // read.
    if (p[1].revents) return;
    if (!(p[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;
    // The headers are rebuilt before each call because recvmmsg overwrites msg_controllen,
    // msg_flags and msg_len.
    for (int i = 0; i < Batch; ++i) {
      iov[i] = {frames[i], FrameRoom};
      std::memset(&msgs[i], 0, sizeof msgs[i]);
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_hdr.msg_control = controls[i];
      msgs[i].msg_hdr.msg_controllen = ControlRoom;
    }
    const int n = recvmmsg(fd, msgs, Batch, MSG_DONTWAIT, nullptr);
    if (n < 0) {
      const int e = errno;
      if (e == EINTR || e == EAGAIN) continue;
      // A down interface keeps the reader alive and retries every 100 ms, so traffic resumes once
      // the interface is up again.
      if (e == ENETDOWN) {
        ErrorState.store(CanLinuxErrNetDown);
        SetStatus(AppTr("DCanLinux", "interface went down"));
        TimeSource->Pause(std::chrono::milliseconds(100));
        continue;
      }
      Lost.store(true);
      // ENODEV and ENXIO report as lost, and any other errno reports as its own code. Transmit
      // later reopens the interface.
      ErrorState.store(CanSocketErrnoCode(e) == CanLinuxErrNoDevice ? CanLinuxErrLost
                                                                    : CanSocketErrnoCode(e));
      SetStatus(AppFormat(AppTrFormat("DCanLinux", "lost (%s)").c_str(), std::strerror(e)));
      return;
    }
    int whole = 0;
    for (int i = 0; i < n; ++i) {
      int64_t stampNs = 0;
      for (cmsghdr *c = CMSG_FIRSTHDR(&msgs[i].msg_hdr); c; c = CMSG_NXTHDR(&msgs[i].msg_hdr, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
          timespec ts;
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          stampNs = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL &&
                   c->cmsg_len >= CMSG_LEN(sizeof(uint32_t))) {
          uint32_t drops;
          std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
          // A 32-bit count that may wrap: what it grew by since the last frame was lost.
          LostCount.fetch_add(static_cast<uint32_t>(drops - dropsSeen), std::memory_order_relaxed);
          dropsSeen = drops;
        }
      }
      // Zero-length messages are not counted here; OnFrame ignores them because of their size.
      if (msgs[i].msg_len > 0) ++whole;
      OnFrame(frames[i], msgs[i].msg_len, stampNs);
    }
    // A hang-up that delivers only empty messages ends the reader. The thread stays joinable until
    // CloseLocked joins it.
    if (whole == 0 && (p[0].revents & POLLHUP)) { // the far end of a socket pair went away
      Lost.store(true);
      ErrorState.store(CanLinuxErrLost);
      SetStatus(AppTr("DCanLinux", "lost (hang-up)"));
      return;
    }
  }
}
