/*
 * Wraps one port backend, either a caller-supplied one or a ppdev backend made here, and serves
 * the rest of the library with port I/O, an optional kernel plug-in and interrupt waiting. Open
 * only checks the backend's callbacks; RegisterCard claims the port, and only after that do
 * transfers reach the hardware. Every transfer runs under PortLock, which the plug-in can also
 * take through the callbacks it gets at open. IntEnable resets the counters, IntWait turns backend
 * interrupts into wake-ups, and IntDisable sets IntStop and cancels the wait so that IntWait
 * returns 0.
 */
#include "tervo32/Wd_driver.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <set>
#include <string>

namespace tervo32 {

// With once set, each exact text is printed only the first time; the mutex guards both the set and
// the output.
void DebugLine(const char *text, bool once) {
  static std::mutex mutex;
  static std::set<std::string> shown;
  std::lock_guard<std::mutex> lock(mutex);
  if (once && !shown.insert(text).second) return;
  std::fprintf(stderr, "tervo32: %s\n", text);
}

DxWinDriver::DxWinDriver() {
  SetBackend(nullptr);
}

DxWinDriver::~DxWinDriver() {
  PluginClose();
  if (!Custom) DestroyPpdevBackend(&Backend);
}

// Only a backend made here (Custom false) is destroyed; a caller's backend is copied and never
// destroyed by this class.
void DxWinDriver::SetBackend(const Tervo32PortBackend *backend) {
  if (!Custom && Backend.self) DestroyPpdevBackend(&Backend);
  if (backend) {
    Backend = *backend;
    Custom = true;
  } else {
    Backend = MakePpdevBackend();
    Custom = false;
  }
}

int DxWinDriver::Open() {
  // Claiming happens later in RegisterCard; release, wait_interrupt and cancel_wait are optional
  // and are checked where they are used.
  if (!Backend.claim || !Backend.read_port || !Backend.write_port) return -39;
  Opened = true;
  return 0;
}

void DxWinDriver::Close() {
  UnregisterCard();
  PluginClose();
  Opened = false;
}

int DxWinDriver::RegisterCard(unsigned base, unsigned ecp, int irq) {
  if (!Opened) return -39;
  if (Registered) UnregisterCard();
  int rc = Backend.claim(Backend.self, base, ecp, irq);
  // -41 passes through unchanged, and every other claim failure becomes -39.
  if (rc != 0) return rc == -41 ? -41 : -39;
  Registered = true;
  return 0;
}

void DxWinDriver::UnregisterCard() {
  if (!Registered) return;
  if (Backend.release) Backend.release(Backend.self);
  Registered = false;
}

uint8_t DxWinDriver::Transfer(unsigned port, int cmd, uint8_t value) {
  WdTransfer t{port, cmd, value};
  TransferList(&t, 1);
  return t.Value;
}

void DxWinDriver::TransferList(WdTransfer *list, size_t count) {
  // Before registration nothing is done, so Transfer then returns the value it was passed,
  // unchanged.
  if (!list || !Registered) return;
  std::lock_guard<std::mutex> lock(PortLock);
  for (size_t i = 0; i < count; ++i) {
    if (list[i].Cmd == WdReadByte)
      list[i].Value = Backend.read_port(Backend.self, list[i].Port);
    else
      Backend.write_port(Backend.self, list[i].Port, list[i].Value);
  }
}

// KpIn and KpOut take no lock themselves; the plug-in gets KpLockFn and KpUnlockFn beside them so
// that it can hold PortLock.
uint8_t DxWinDriver::KpIn(void *self, unsigned port) {
  auto *wd = static_cast<DxWinDriver *>(self);
  return wd->Backend.read_port(wd->Backend.self, port);
}

void DxWinDriver::KpOut(void *self, unsigned port, uint8_t value) {
  auto *wd = static_cast<DxWinDriver *>(self);
  wd->Backend.write_port(wd->Backend.self, port, value);
}

void DxWinDriver::KpLockFn(void *self) {
  static_cast<DxWinDriver *>(self)->PortLock.lock();
}
void DxWinDriver::KpUnlockFn(void *self) {
  static_cast<DxWinDriver *>(self)->PortLock.unlock();
}

namespace {

// The file a driver name loads: "TERVODRV6" -> "libtervodrv6.so".
std::string PluginFileName(const char *name) {
  std::string file = "lib";
  for (const char *p = name; *p; ++p)
    file += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return file + ".so";
}

// The folder holding this library, so that the plug-in beside it wins over the library path.
std::string OwnFolder() {
  Dl_info info{};
  // Asks the loader which file holds this function, which gives this library's own path.
  if (dladdr(reinterpret_cast<void *>(&PluginFileName), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

int DxWinDriver::PluginOpen(const char *name) {
  if (!name || !*name) return -47;
  PluginClose();
  std::string file = PluginFileName(name);
  std::string folder = OwnFolder();
  void *lib = nullptr;
  // RTLD_NOW makes a missing symbol fail here, at load, and not later at the first call.
  if (!folder.empty()) lib = dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::string why = "cannot load the kernel plug-in " + file + ": ";
    const char *err = dlerror();
    DebugLine((why + (err ? err : "not found")).c_str());
    return -47;
  }
  auto init = reinterpret_cast<KP_FUNC_INIT>(dlsym(lib, "KP_Init"));
  TKpInit kpInit{};
  kpInit.FrameworkVersion = KP_FRAMEWORK_VERSION;
  TKpOpenCalls calls{};
  TKpPortIo io{this, &KpIn, &KpOut, &KpLockFn, &KpUnlockFn};
  void *context = nullptr;
  // Every check must pass. On refusal, a context the plug-in's Open already produced is closed
  // before the library is unloaded.
  if (!init || !init(&kpInit) || std::strncmp(kpInit.DriverName, name, sizeof kpInit.DriverName) != 0 ||
      !kpInit.Open || !kpInit.Open(&calls, &io, &context) || !calls.Call || !calls.IntAtIrql ||
      !calls.IntAtDpc) {
    DebugLine(("the kernel plug-in " + file + " refused to open").c_str());
    if (context && calls.Close) calls.Close(context);
    dlclose(lib);
    return -47;
  }
  KpLib = lib;
  KpCalls = calls;
  KpContext = context;
  return 0;
}

void DxWinDriver::PluginCall(uint32_t message, void *data, int32_t *result) {
  // With no plug-in context the call is skipped and the result stays -1.
  TKpCall call{message, data, -1};
  if (KpContext) KpCalls.Call(KpContext, &call);
  if (result) *result = call.Result;
}

void DxWinDriver::PluginClose() {
  if (!KpLib) return;
  if (KpCalls.Close) KpCalls.Close(KpContext);
  dlclose(KpLib);
  KpLib = nullptr;
  KpContext = nullptr;
  KpIntContext = nullptr;
  KpCalls = {};
}

int DxWinDriver::IntEnable(bool withPlugin) {
  if (!Registered || !Backend.wait_interrupt) return -43;
  void *intContext = nullptr;
  if (withPlugin) {
    // If the plug-in refuses, the counters and flags below are left as they were.
    if (!KpContext || !KpCalls.IntEnable || !KpCalls.IntEnable(KpContext, nullptr, &intContext)) return -43;
  }
  std::lock_guard<std::mutex> lock(IntMutex);
  KpIntContext = intContext;
  IntWithPlugin = withPlugin;
  IntEnabled = true;
  IntStop = false;
  IntPending = 0;
  IntTotal = 0;
  IntLost = 0;
  return 0;
}

int DxWinDriver::IntWait() {
  for (;;) {
    bool withPlugin;
    {
      std::lock_guard<std::mutex> lock(IntMutex);
      if (IntStop || !IntEnabled) return 0;
      if (IntPending > 0) {
        --IntPending;
        return 1;
      }
      withPlugin = IntWithPlugin;
    }
    // Short slices so a disable is seen even when a backend cannot cancel a wait.
    int n = Backend.wait_interrupt(Backend.self, 100);
    if (n <= 0) continue;
    uint32_t wakeUps = 1;
    if (withPlugin) {
      std::lock_guard<std::mutex> portLock(PortLock);
      int dpc = 0;
      KpCalls.IntAtIrql(KpIntContext, &dpc);
      // With the plug-in, a wake-up happens only when IntAtIrql requests the deferred step, and
      // IntAtDpc gives the count.
      wakeUps = dpc ? KpCalls.IntAtDpc(KpIntContext, 1) : 0;
    }
    std::lock_guard<std::mutex> lock(IntMutex);
    IntTotal += static_cast<uint32_t>(n);
    // Without the plug-in, n backend interrupts become one wake-up: with n = 3, two are counted as
    // lost.
    if (!withPlugin) IntLost += static_cast<uint32_t>(n - 1);
    IntPending += wakeUps;
  }
}

void DxWinDriver::IntCount(uint32_t *count, uint32_t *lost) {
  std::lock_guard<std::mutex> lock(IntMutex);
  if (count) *count = IntTotal;
  if (lost) *lost = IntLost;
}

void DxWinDriver::IntDisable() {
  {
    std::lock_guard<std::mutex> lock(IntMutex);
    if (!IntEnabled) return;
    IntStop = true;
    IntEnabled = false;
  }
  // The cancel wakes a waiting IntWait, which then sees IntStop and returns 0.
  if (Backend.cancel_wait) Backend.cancel_wait(Backend.self);
  if (KpCalls.IntDisable && KpIntContext) KpCalls.IntDisable(KpIntContext);
}

} // namespace tervo32
