// The ppdev backend: real parallel ports through /dev/parportN.
//
// A port base maps to the parportN whose /proc/sys/dev/parport/parportN/base-addr starts with it.
// Data, status and control go through the ppdev ioctls, the input direction (control bit 5)
// through PPDATADIR, EPP address and data through ppdev's EPP mode, the interrupt wait through
// poll on the device and PPCLRIRQ. The extended control register is not reachable through ppdev:
// it reads 0xFF, so the library's ECR test fails and it works without the ECR.
//
// ppdev delivers interrupts only from a port the kernel drives with an interrupt line (parport_pc
// loaded with irq=N or irq=auto; by default it uses none). A claim that asks for an interrupt on a
// port whose /proc/sys/dev/parport/parportN/irq reads -1 is refused with -41, so that the caller
// learns at open, not by never receiving; a caller may open without an interrupt (-1) and poll.
#include "tervo32/Wd_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tervo32 {

namespace {

struct TPpdev {
  std::string ProcRoot; // the kernel's parport directory
  std::string DevRoot;  // where the parportN devices are
  int Fd = -1;
  int CancelFd = -1;
  unsigned Base = 0;
  int EppMode = -1; // the ppdev mode last set for EPP: IEEE1284_ADDR or IEEE1284_DATA
};

// The device number whose base address is base, -1 when none; *reason says why.
int FindParport(const TPpdev &pp, unsigned base, std::string *reason) {
  bool anyPort = false;
  for (int n = 0; n < 16; ++n) {
    std::ifstream in(pp.ProcRoot + "/parport" + std::to_string(n) + "/base-addr");
    if (!in) continue;
    anyPort = true;
    unsigned long first = 0;
    if (in >> first && first == base) return n;
  }
  *reason = anyPort ? "no parallel port at this base address"
                    : "no parallel port known to the kernel (is the parport_pc and ppdev module loaded?)";
  return -1;
}

int Claim(void *self, unsigned base, unsigned ecpBase, int irq) {
  auto *pp = static_cast<TPpdev *>(self);
  char text[256];
  std::string reason;
  int n = FindParport(*pp, base, &reason);
  if (n < 0) {
    if (reason.rfind("no parallel port known", 0) == 0) {
      DebugLine(reason.c_str(), true); // the same for every base: say it once
    } else {
      std::snprintf(text, sizeof text, "port 0x%X: %s", base, reason.c_str());
      DebugLine(text);
    }
    return -39;
  }
  if (irq != -1) {
    // The kernel's line for the port, -1 when it uses none. Without the file nothing is known, and
    // the claim goes on.
    const std::string irqFile = pp->ProcRoot + "/parport" + std::to_string(n) + "/irq";
    std::ifstream in(irqFile);
    int kernelIrq = 0;
    if (in >> kernelIrq && kernelIrq < 0) {
      std::snprintf(text, sizeof text,
                    "port 0x%X (parport%d) has no interrupt line (%s reads -1), so no frame would "
                    "ever be received: load parport_pc with irq=%d (or irq=auto), or open without "
                    "an interrupt and poll",
                    base, n, irqFile.c_str(), irq);
      DebugLine(text);
      return -41;
    }
    if (in && kernelIrq != irq) {
      std::snprintf(text, sizeof text, "port 0x%X (parport%d) interrupts on line %d, not %d as configured",
                    base, n, kernelIrq, irq);
      DebugLine(text, true);
    }
  }
  std::string dev = pp->DevRoot + "/parport" + std::to_string(n);
  int fd = ::open(dev.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::snprintf(text, sizeof text, "cannot open %s: %s%s", dev.c_str(), std::strerror(errno),
                  errno == EACCES   ? " (add the user to the group owning the device, usually lp)"
                  : errno == ENOENT ? " (load the ppdev module)"
                                    : "");
    DebugLine(text);
    return -39;
  }
  if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
    std::snprintf(text, sizeof text, "cannot claim %s: %s", dev.c_str(), std::strerror(errno));
    DebugLine(text);
    ::close(fd);
    return -41;
  }
  pp->Fd = fd;
  pp->Base = base;
  pp->EppMode = -1;
  if (pp->CancelFd < 0) pp->CancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return 0;
}

void Release(void *self) {
  auto *pp = static_cast<TPpdev *>(self);
  if (pp->Fd < 0) return;
  ioctl(pp->Fd, PPRELEASE);
  ::close(pp->Fd);
  pp->Fd = -1;
}

void SetEpp(TPpdev *pp, int which) {
  if (pp->EppMode == which) return;
  int mode = IEEE1284_MODE_EPP | which;
  ioctl(pp->Fd, PPSETMODE, &mode);
  pp->EppMode = which;
}

uint8_t ReadPort(void *self, unsigned port) {
  auto *pp = static_cast<TPpdev *>(self);
  unsigned char v = 0xFF;
  if (pp->Fd < 0) return v;
  switch (port - pp->Base) {
  case 0:
    ioctl(pp->Fd, PPRDATA, &v);
    break;
  case 1:
    ioctl(pp->Fd, PPRSTATUS, &v);
    break;
  case 2:
    ioctl(pp->Fd, PPRCONTROL, &v);
    break;
  case 4:
    SetEpp(pp, IEEE1284_DATA);
    if (::read(pp->Fd, &v, 1) != 1) v = 0xFF;
    break;
  default:
    break;
  }
  return v;
}

void WritePort(void *self, unsigned port, uint8_t value) {
  auto *pp = static_cast<TPpdev *>(self);
  if (pp->Fd < 0) return;
  unsigned char v = value;
  switch (port - pp->Base) {
  case 0:
    ioctl(pp->Fd, PPWDATA, &v);
    break;
  case 1:
    break; // status is read-only on a real port; the write that clears an EPP time-out has no ppdev call
  case 2: {
    int dir = (value & 0x20) ? 1 : 0;
    ioctl(pp->Fd, PPDATADIR, &dir);
    v = value & 0x1F;
    ioctl(pp->Fd, PPWCONTROL, &v);
    break;
  }
  case 3:
    SetEpp(pp, IEEE1284_ADDR);
    if (::write(pp->Fd, &v, 1) != 1) DebugLine("EPP address write failed", true);
    break;
  case 4:
    SetEpp(pp, IEEE1284_DATA);
    if (::write(pp->Fd, &v, 1) != 1) DebugLine("EPP data write failed", true);
    break;
  default:
    break;
  }
}

int WaitInterrupt(void *self, int timeoutMs) {
  auto *pp = static_cast<TPpdev *>(self);
  if (pp->Fd < 0) return 0;
  pollfd fds[2] = {{pp->Fd, POLLIN, 0}, {pp->CancelFd, POLLIN, 0}};
  int rc = poll(fds, pp->CancelFd >= 0 ? 2 : 1, timeoutMs);
  if (rc <= 0) return 0;
  if (pp->CancelFd >= 0 && (fds[1].revents & POLLIN)) {
    uint64_t drained = 0;
    if (::read(pp->CancelFd, &drained, sizeof drained) < 0) drained = 0;
    return -1;
  }
  int count = 0;
  if (ioctl(pp->Fd, PPCLRIRQ, &count) != 0) return 0;
  return count > 0 ? count : 0;
}

void CancelWait(void *self) {
  auto *pp = static_cast<TPpdev *>(self);
  uint64_t one = 1;
  if (pp->CancelFd >= 0 && ::write(pp->CancelFd, &one, sizeof one) < 0) DebugLine("cancel failed", true);
}

} // namespace

Tervo32PortBackend MakePpdevBackend(const char *procRoot, const char *devRoot) {
  Tervo32PortBackend b{};
  auto *pp = new TPpdev;
  pp->ProcRoot = procRoot ? procRoot : "/proc/sys/dev/parport";
  pp->DevRoot = devRoot ? devRoot : "/dev";
  b.self = pp;
  b.claim = &Claim;
  b.release = &Release;
  b.read_port = &ReadPort;
  b.write_port = &WritePort;
  b.wait_interrupt = &WaitInterrupt;
  b.cancel_wait = &CancelWait;
  return b;
}

void DestroyPpdevBackend(Tervo32PortBackend *backend) {
  if (!backend || !backend->self) return;
  auto *pp = static_cast<TPpdev *>(backend->self);
  Release(pp);
  if (pp->CancelFd >= 0) ::close(pp->CancelFd);
  delete pp;
  backend->self = nullptr;
}

} // namespace tervo32
