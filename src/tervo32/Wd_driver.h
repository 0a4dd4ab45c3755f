#pragma once
// The WinDriver layer inside libtervo32: the kernel driver services the library relies on (open,
// version, card registration, port transfers, interrupts, kernel plug-in), on Linux over a port
// backend (ppdev, or one the program installs) and the plug-in loaded from libtervodrv6.so.
//
// Threads and locks: PortLock is the "highest interrupt level". It serialises every port access of
// Transfer/TransferList, the plug-in's interrupt service (KP_IntAtIrql/KP_IntAtDpc) and the
// plug-in's register calls (it takes PortLock through the lock primitive). IntMutex guards the
// interrupt state (pending wake-ups, counts, stop flag). Backend.wait_interrupt runs without either
// lock, only on the thread in IntWait. Open/Close/RegisterCard/Plugin* run on the caller's thread
// while no interrupt wait is in progress (the library stops its interrupt thread first).

#include "tervo32/tervo32_port.h"
#include "tervodrv6/Kp_tervodrv6.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tervo32 {

enum { WdReadByte = 0, WdWriteByte = 1 };

// One port transfer: read or write one byte; Value receives the byte read.
struct WdTransfer {
  unsigned Port = 0;
  int Cmd = WdReadByte;
  uint8_t Value = 0;
};

constexpr uint32_t WdVersion = 1100;

class DxWinDriver {
public:
  DxWinDriver();
  ~DxWinDriver();
  DxWinDriver(const DxWinDriver &) = delete;
  DxWinDriver &operator=(const DxWinDriver &) = delete;

  // nullptr: ppdev. The struct is copied.
  void SetBackend(const Tervo32PortBackend *backend);
  bool HasCustomBackend() const { return Custom; }
  // The backend drives an emulated port and card (no settling times).
  bool EmulatedPort() const { return Backend.emulated != 0; }

  int Open();
  void Close();
  uint32_t Version() const { return WdVersion; }

  // Claims the port (and ECP range when ecp != 0, the line when irq != -1): 0, -39 or -41.
  int RegisterCard(unsigned base, unsigned ecp, int irq);
  void UnregisterCard();
  bool CardRegistered() const { return Registered; }

  uint8_t Transfer(unsigned port, int cmd, uint8_t value);
  void TransferList(WdTransfer *list, size_t count);

  // Loads and opens the plug-in: 0 or -47.
  int PluginOpen(const char *name);
  void PluginCall(uint32_t message, void *data, int32_t *result);
  void PluginClose();
  bool PluginOpened() const { return KpContext != nullptr; }

  // Interrupts. IntWait returns 1 per wake-up owed to the caller, 0 once disabled.
  int IntEnable(bool withPlugin);
  int IntWait();
  void IntCount(uint32_t *count, uint32_t *lost);
  void IntDisable();

private:
  static uint8_t KpIn(void *self, unsigned port);
  static void KpOut(void *self, unsigned port, uint8_t value);
  static void KpLockFn(void *self);
  static void KpUnlockFn(void *self);

  Tervo32PortBackend Backend{};
  void *PpdevState = nullptr;
  bool Custom = false;
  bool Opened = false;
  bool Registered = false;

  std::mutex PortLock;

  void *KpLib = nullptr;
  TKpOpenCalls KpCalls{};
  void *KpContext = nullptr;
  void *KpIntContext = nullptr;

  std::mutex IntMutex;
  bool IntEnabled = false;
  bool IntStop = false;
  bool IntWithPlugin = false;
  uint32_t IntPending = 0;
  uint32_t IntTotal = 0;
  uint32_t IntLost = 0;
};

// Creates the ppdev backend (state in *self); DestroyPpdevBackend frees it. procRoot and devRoot
// replace /proc/sys/dev/parport and /dev (nullptr: those).
Tervo32PortBackend MakePpdevBackend(const char *procRoot = nullptr, const char *devRoot = nullptr);
void DestroyPpdevBackend(Tervo32PortBackend *backend);

// Debug output of the library (standard error), once per distinct text when once is set.
void DebugLine(const char *text, bool once = false);

} // namespace tervo32
