/*
 * Presents each matching USB-serial converter found in sysfs, plus each configured extra path, as
 * a device of the D2xx driver interface and opens it as a raw tty. TtyDriver::Enumerate builds the
 * list of candidate entries, and OpenBySerialNumber picks one, sets it to raw mode and hands the
 * descriptor to a TtyDevice. Each TtyDevice starts a reader thread that polls the descriptor and
 * an eventfd, appends received bytes to `Queue` and sets the registered event. Read,
 * GetQueueStatus and Purge drain that queue under `QueueMutex`, and the atomic `Dead` flag carries
 * a hang-up from the reader to every other call.
 */
#include "comm/D2xx_tty.h"

#include "base/App_debug.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Returns the first line of a sysfs attribute with trailing CR, LF and spaces removed, so a
// comparison such as "0403" matches the file's "0403\n"; a file that cannot be opened yields an
// empty string.
std::string ReadSysText(const std::string &path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
    s.pop_back();
  return s;
}

// The slow-reply warning is printed once per device path, not at every reconnect.
std::mutex WarnedMutex;
// Returns true only the first time it sees a given path, because std::set::insert reports whether
// the element was new; later reconnects to the same node stay silent.
bool FirstWarning(const std::string &path) {
  static std::set<std::string> warned; // guarded by WarnedMutex
  std::lock_guard<std::mutex> lock(WarnedMutex);
  return warned.insert(path).second;
}

struct TtyEntry {
  std::string Path;   // device node
  std::string Serial; // as listed (at most 15 chars)
  std::string Description;
  std::string LatencyFile; // sysfs latency_timer, empty for extra paths
  // Bus number in the upper 16 bits and device number in the lower 16 bits; it stays 0 for extra
  // paths.
  uint32_t LocId = 0;
};

class TtyDevice : public D2xxDevice {
public:
  // The eventfd is created before the thread starts because the reader polls it from its first
  // loop; if eventfd fails, StopFd is -1 and poll ignores that entry, so the reader falls back to
  // its 1000 ms timeout.
  TtyDevice(int fd, TtyEntry entry) : Fd(fd), Entry(std::move(entry)) {
    StopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Reader = std::thread([this] { Run(); });
  }
  // Raising StopFlag before the eventfd write ensures the reader, once woken or timed out, leaves
  // its loop; the join has to finish before Fd is closed so the thread never polls or reads a
  // closed descriptor.
  ~TtyDevice() override {
    StopFlag.store(true);
    uint64_t one = 1;
    if (StopFd >= 0 && write(StopFd, &one, sizeof one) < 0) {
      // the reader also polls with a timeout and sees the flag
    }
    if (Reader.joinable()) Reader.join();
    if (StopFd >= 0) close(StopFd);
    close(Fd);
  }

  int GetDeviceInfo(uint32_t &type, uint32_t &id, std::string &serial, std::string &description) override {
    type = 0;
    id = D2xxAdapterDeviceId;
    serial = Entry.Serial;
    description = Entry.Description;
    return D2xxOk;
  }
  int SetChars(uint8_t, uint8_t, uint8_t, uint8_t) override { return D2xxOk; }
  // Always reports success, even if the sysfs write fails, so that opening continues on a device
  // whose timer cannot be changed; the failure is only logged, once per path.
  int SetLatencyTimer(uint8_t ms) override {
    if (Entry.LatencyFile.empty()) return D2xxOk; // a pty or plain serial device has no converter timer
    int fd = open(Entry.LatencyFile.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = false;
    if (fd >= 0) {
      std::string v = std::to_string(ms);
      ok = write(fd, v.data(), v.size()) == static_cast<ssize_t>(v.size());
      close(fd);
    }
    if (!ok && FirstWarning(Entry.Path))
      DebugPrint("CAN-USB %s: cannot set the latency timer to %u ms (%s); replies will be slow "
                 "(the default of 16 ms allows about 60 request/answer exchanges per second)\n",
                 Entry.Path.c_str(), ms, Entry.LatencyFile.c_str());
    return D2xxOk;
  }
  // Setting the event at once when bytes are already queued keeps a caller from waiting forever
  // for data that arrived before it registered.
  int SetEventNotification(uint32_t mask, vexo::Event *event) override {
    std::lock_guard<std::mutex> lock(QueueMutex);
    RxEvent = (mask & D2xxEventRxChar) ? event : nullptr;
    if (RxEvent && !Queue.empty()) RxEvent->Set();
    return D2xxOk;
  }
  // Loops until all bytes are taken, because a non-blocking write may accept only part of the
  // buffer.
  int Write(const uint8_t *data, uint32_t count, uint32_t &written) override {
    written = 0;
    if (Dead.load()) return D2xxIoError;
    while (written < count) {
      ssize_t n = ::write(Fd, data + written, count - written);
      if (n > 0) {
        written += static_cast<uint32_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{Fd, POLLOUT, 0};
        // A poll timeout returns an error without setting Dead, so a later Write may still
        // succeed.
        if (poll(&p, 1, 250) <= 0) // a frame is at most 258 bytes: a device that takes none is stuck
          return D2xxIoError;
        continue;
      }
      // Any other failure, and also a write that accepts 0 bytes, marks the device dead for good.
      Dead.store(true);
      return D2xxIoError;
    }
    return D2xxOk;
  }
  int Purge(uint32_t mask) override {
    if (mask & D2xxPurgeRx) {
      tcflush(Fd, TCIFLUSH);
      std::lock_guard<std::mutex> lock(QueueMutex);
      Queue.clear();
    }
    if (mask & D2xxPurgeTx) tcflush(Fd, TCOFLUSH);
    return D2xxOk;
  }
  int GetQueueStatus(uint32_t &count) override {
    std::lock_guard<std::mutex> lock(QueueMutex);
    count = static_cast<uint32_t>(Queue.size());
    // Reports an error only once the device is dead and the queue is empty, so bytes that arrived
    // before a hang-up can still be read.
    return Dead.load() && Queue.empty() ? D2xxIoError : D2xxOk;
  }
  // Never blocks: it copies min(count, queued) bytes, for example 10 of 4 queued gives read = 4,
  // and 0 when the queue is empty.
  int Read(uint8_t *buffer, uint32_t count, uint32_t &read) override {
    std::lock_guard<std::mutex> lock(QueueMutex);
    read = static_cast<uint32_t>(std::min<size_t>(count, Queue.size()));
    std::copy(Queue.begin(), Queue.begin() + read, buffer);
    Queue.erase(Queue.begin(), Queue.begin() + read);
    return D2xxOk;
  }
  int GetStatus() override {
    struct stat st;
    // A dead descriptor or a vanished device node both count as device not found, which lets a
    // caller detect an unplugged adapter.
    if (Dead.load() || stat(Entry.Path.c_str(), &st) != 0) return D2xxDeviceNotFound;
    return D2xxOk;
  }

private:
  void Run() {
    uint8_t buf[4096];
    while (!StopFlag.load()) {
      pollfd p[2] = {{Fd, POLLIN, 0}, {StopFd, POLLIN, 0}};
      int rc = poll(p, 2, 1000);
      if (rc < 0 && errno != EINTR) break;
      // A timeout or EINTR loops back to check StopFlag; a wake-up through the stop eventfd is
      // also caught here before any read.
      if (rc <= 0 || StopFlag.load()) continue;
      if (p[0].revents & POLLIN) {
        ssize_t n = ::read(Fd, buf, sizeof buf);
        if (n > 0) {
          std::lock_guard<std::mutex> lock(QueueMutex);
          Queue.insert(Queue.end(), buf, buf + n);
          if (RxEvent) RxEvent->Set();
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      }
      // Reached after a read that returned 0 or failed with something other than EAGAIN or EINTR
      // (POLLIN is still set then), or after a hang-up without data; all of these end the reader
      // and mark the device dead.
      if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL | POLLIN)) {
        // Hang-up or I/O error: the device went away. Wake the reader so it notices.
        Dead.store(true);
        std::lock_guard<std::mutex> lock(QueueMutex);
        if (RxEvent) RxEvent->Set();
        break;
      }
    }
  }

  const int Fd;
  int StopFd = -1;
  const TtyEntry Entry;
  std::mutex QueueMutex;
  std::deque<uint8_t> Queue;      // guarded by QueueMutex
  vexo::Event *RxEvent = nullptr; // guarded by QueueMutex
  std::atomic<bool> StopFlag{false};
  std::atomic<bool> Dead{false};
  std::thread Reader;
};

// Keeps the list from the last CreateDeviceInfoList for GetDeviceInfoList, while
// OpenBySerialNumber enumerates again, so opening does not depend on a list built earlier.
class TtyDriver : public D2xxDriver {
public:
  TtyDriver(std::vector<std::string> extra, std::string sysfs, std::string dev)
      : Extra(std::move(extra)), SysRoot(std::move(sysfs)), DevRoot(std::move(dev)) {}

  int CreateDeviceInfoList(uint32_t &count) override {
    std::lock_guard<std::mutex> lock(ListMutex);
    List = Enumerate();
    count = static_cast<uint32_t>(List.size());
    return D2xxOk;
  }
  // Copies at most `count` nodes and writes back how many were copied; before any
  // CreateDeviceInfoList the list is empty and count becomes 0.
  int GetDeviceInfoList(D2xxNode_t *list, uint32_t &count) override {
    std::lock_guard<std::mutex> lock(ListMutex);
    uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(List.size()));
    for (uint32_t i = 0; i < n; ++i)
      list[i] = D2xxAdapterNode(List[i].LocId, List[i].Serial, List[i].Description);
    count = n;
    return D2xxOk;
  }
  int GetDriverValue(uint32_t &value) override {
    value = 0x00010000;
    return D2xxOk;
  }
  int OpenBySerialNumber(const std::string &serial, std::unique_ptr<D2xxDevice> &device) override {
    std::vector<TtyEntry> all = Enumerate();
    auto it = std::find_if(all.begin(), all.end(), [&](const TtyEntry &e) {
      // An empty serial picks the first entry; a match by path also lets the caller open an extra
      // path whose listed serial is "tty:<n>".
      return serial.empty() || e.Serial == serial || e.Path == serial;
    });
    if (it == all.end()) return D2xxDeviceNotFound;
    int fd = open(it->Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return D2xxDeviceNotOpened;
    termios t;
    if (tcgetattr(fd, &t) == 0) {
      cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      cfsetspeed(&t, B3000000);
      // The termios state is applied only when tcgetattr succeeds; if the descriptor is not a tty,
      // it is still handed to the device unchanged.
      if (tcsetattr(fd, TCSANOW, &t) != 0) {
        cfsetspeed(&t, B115200); // a device that refuses the fast rate still works for a pty
        tcsetattr(fd, TCSANOW, &t);
      }
    }
    device = std::make_unique<TtyDevice>(fd, *it);
    return D2xxOk;
  }

private:
  // USB converters come first in name order, followed by the extra paths in their configured
  // order, which fixes the order of the list and which entry an empty serial selects.
  std::vector<TtyEntry> Enumerate() const {
    std::vector<TtyEntry> out;
    const std::string base = SysRoot + "/bus/usb-serial/devices";
    if (DIR *d = opendir(base.c_str())) {
      std::vector<std::string> names;
      while (dirent *e = readdir(d))
        if (std::strncmp(e->d_name, "ttyUSB", 6) == 0) names.push_back(e->d_name);
      closedir(d);
      std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        // Shorter names sort first, so ttyUSB2 comes before ttyUSB10, where a plain string
        // comparison would give the reverse.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
      });
      for (const auto &name : names) {
        // <tty>/.. is the USB interface, <tty>/../.. the USB device with the identity files.
        const std::string usb = base + "/" + name + "/../..";
        if (ReadSysText(usb + "/idVendor") != "0403" || ReadSysText(usb + "/idProduct") != "ecd9") continue;
        TtyEntry e;
        e.Path = DevRoot + "/" + name;
        e.Serial = ReadSysText(usb + "/serial").substr(0, 15);
        e.Description = ReadSysText(usb + "/product").substr(0, 63);
        e.LatencyFile = base + "/" + name + "/latency_timer";
        uint32_t bus = static_cast<uint32_t>(std::atoi(ReadSysText(usb + "/busnum").c_str()));
        uint32_t dev = static_cast<uint32_t>(std::atoi(ReadSysText(usb + "/devnum").c_str()));
        // For example, bus 1 and device 5 give 0x00010005 (65541).
        e.LocId = bus << 16 | dev;
        out.push_back(e);
      }
    }
    for (size_t i = 0; i < Extra.size(); ++i) {
      TtyEntry e;
      e.Path = Extra[i];
      // "/dev/pts/3" (10 characters) is listed as itself; a longer path at index 0 becomes
      // "tty:0".
      e.Serial = Extra[i].size() <= 15 ? Extra[i] : "tty:" + std::to_string(i);
      e.Description = "CAN-USB (tty)";
      out.push_back(e);
    }
    return out;
  }

  const std::vector<std::string> Extra;
  const std::string SysRoot;
  const std::string DevRoot;
  std::mutex ListMutex;
  std::vector<TtyEntry> List; // guarded by ListMutex
};

} // namespace

std::shared_ptr<D2xxDriver> D2xxCreateTtyDriver(std::vector<std::string> extraPaths, std::string sysfsRoot,
                                                std::string devRoot) {
  return std::make_shared<TtyDriver>(std::move(extraPaths), std::move(sysfsRoot), std::move(devRoot));
}
