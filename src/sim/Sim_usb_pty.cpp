/*
 * Bridges a simulated adapter's firmware onto a pseudo terminal so that a host can reach it
 * through an ordinary serial path. Plug makes the pty, sets the slave raw, swaps the stable
 * symbolic link to the new slave, powers the firmware on and starts the bridge thread. The bridge
 * feeds bytes read from the master to the firmware, and the firmware's output comes back through
 * ToHost onto the master. Unplug reverses this in a fixed order: link gone, firmware unpowered,
 * bridge stopped and joined, then the descriptors closed.
 */
#include "sim/Sim_usb_pty.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

DxSimUsbPty::DxSimUsbPty(DxVirtualBus &bus, std::string linkPath, uint32_t fwVersion)
    : Link(std::move(linkPath)) {
  // The firmware's output callback captures `this`, so the firmware must not outlive this object;
  // the destructor resets it explicitly.
  Fw = std::make_unique<DxSimUsbFirmware>(
      bus, [this](const uint8_t *p, size_t n) { ToHost(p, n); }, fwVersion);
  // Stays unpowered until Plug, so the firmware neither answers nor writes while there is no
  // master.
  Fw->SetPowered(false);
}

DxSimUsbPty::~DxSimUsbPty() {
  // Unplug first so that the bridge thread, which calls into the firmware, has ended before the
  // firmware is destroyed.
  Unplug();
  Fw.reset();
}

int DxSimUsbPty::Plug() {
  // A second Plug while plugged keeps the current pty and reports success.
  if (IsPlugged()) return 0;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ErrorText = std::string("cannot create a pseudo terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return -1;
  }
  const char *slaveName = ptsname(master);
  // A null from ptsname leaves the name empty, which the link step below treats as a failure.
  std::string slave = slaveName ? slaveName : "";
  // Failing to open the slave here is not fatal; the adapter works, but raw mode is not set.
  SlaveKeep = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (SlaveKeep >= 0) {
    termios t;
    if (tcgetattr(SlaveKeep, &t) == 0) {
      cfmakeraw(&t); // no echo, no line editing: bytes pass unchanged in both directions
      tcsetattr(SlaveKeep, TCSANOW, &t);
    }
  }
  // Point the stable path at the new slave in one step.
  const std::string tmp = Link + ".new";
  // symlink refuses an existing path, so a leftover temporary link is removed first; rename then
  // replaces `Link` in one step.
  unlink(tmp.c_str());
  if (slave.empty() || symlink(slave.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), Link.c_str()) != 0) {
    ErrorText = "cannot link " + Link + " to " + slave + ": " + std::strerror(errno);
    close(master);
    if (SlaveKeep >= 0) close(SlaveKeep);
    SlaveKeep = -1;
    return -1;
  }
  // Anything the firmware sends before MasterFd is stored below is dropped by ToHost, which skips
  // writing while MasterFd is negative.
  Fw->PowerOn();
  StopFd = eventfd(0, EFD_CLOEXEC);
  MasterFd.store(master);
  // The descriptors are passed by value, so the thread does not read members that Unplug resets.
  Bridge = std::thread([this, master, stop = StopFd] { Run(master, stop); });
  return 0;
}

void DxSimUsbPty::Unplug() {
  int master = MasterFd.load();
  if (master < 0) return;
  unlink(Link.c_str());
  // Powering off first means no firmware call reaches ToHost while the master is being closed.
  Fw->SetPowered(false); // from here on the firmware writes nothing
  uint64_t one = 1;
  if (write(StopFd, &one, sizeof one) < 0) {
    // the bridge also ends when the master fails
  }
  // Joined before the descriptors close, so the bridge never polls or reads a closed descriptor.
  Bridge.join();
  MasterFd.store(-1);
  close(master);
  if (SlaveKeep >= 0) close(SlaveKeep);
  SlaveKeep = -1;
  close(StopFd);
  StopFd = -1;
}

void DxSimUsbPty::Run(int master, int stopFd) {
  uint8_t buf[4096];
  for (;;) {
    pollfd p[2] = {{master, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request ends the loop even when input is still waiting on the master.
    if (p[1].revents) return;
    if (p[0].revents & POLLIN) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        Fw->HostBytes(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    if (p[0].revents & (POLLERR | POLLNVAL)) return;
  }
}

// Writes the whole buffer, repeating on partial writes and EINTR, and gives up on any other error
// or a zero write; it does nothing while unplugged.
void DxSimUsbPty::ToHost(const uint8_t *data, size_t count) {
  int master = MasterFd.load();
  size_t done = 0;
  while (master >= 0 && done < count) {
    ssize_t n = write(master, data + done, count - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return;
  }
}
