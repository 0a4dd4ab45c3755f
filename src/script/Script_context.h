#pragma once
// What the script modules reach outside the interpreter: the settings, the CAN monitor engine,
// the CAN-USB interface manager and the script thread (for work that must run on the GUI thread).
//
// The program fills it at start-up (tests fill it directly) before the first run. A null entry
// means that part does not exist: qz_can then fails with code -1, qz_usb with -506.
// Entries are atomics so that one can be cleared (say, when the monitor is destroyed) while no
// script runs; whoever clears an entry must make sure no run is in progress.

#include <atomic>

class DAppPar;
class DCanMonitor;
class TDmoComAsi;
class TDmoInterfCanUsb;
class TDxThreadPython;

struct DScriptContext {
  std::atomic<const DAppPar *> AppPar{nullptr};
  std::atomic<DCanMonitor *> CanMonitor{nullptr};
  std::atomic<TDmoInterfCanUsb *> InterfCanUsb{nullptr};
  // The serial port data module; qz_com fails with code -1 without it.
  std::atomic<TDmoComAsi *> ComAsi{nullptr};
  // Set by the script thread object itself when it is created.
  std::atomic<TDxThreadPython *> ThreadPython{nullptr};
};
