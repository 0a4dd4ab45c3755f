#pragma once
// What the script modules reach outside the interpreter: the settings, the CAN monitor engine,
// the CAN-USB interface manager and the script thread (for work that must run on the GUI thread).
//
// The program fills it at start-up (tests fill it directly) before the first run. A null entry
// means that part does not exist: qz_can then fails with code -1, qz_usb with -506.
// Entries are atomics so that one can be cleared (say, when the monitor is destroyed) while no
// script runs; whoever clears an entry must make sure no run is in progress.
//
// Scripts read the settings from a snapshot taken when their run starts (RunPar), never from
// AppPar itself: the configuration dialog changes AppPar on the GUI thread while a script runs.
// SnapshotMutex guards the snapshot pointer; the snapshot itself never changes once taken.

#include "script/Script_msg_buffer.h"

#include <atomic>
#include <memory>
#include <mutex>

class DAppPar;
class DCanMonitor;
class TDmoComAsi;
class TDmoInterfCanUsb;
class TDxThreadPython;

struct DScriptContext {
  // The program's settings: GUI thread only (read by TakeSettingsSnapshot).
  std::atomic<const DAppPar *> AppPar{nullptr};
  std::atomic<DCanMonitor *> CanMonitor{nullptr};
  std::atomic<TDmoInterfCanUsb *> InterfCanUsb{nullptr};
  // The serial port data module; qz_com fails with code -1 without it.
  std::atomic<TDmoComAsi *> ComAsi{nullptr};
  // Set by the script thread object itself when it is created.
  std::atomic<TDxThreadPython *> ThreadPython{nullptr};
  // The scripts' buffer of received frames (qz_can), a receive listener of the CAN monitor: the
  // application core registers it with the monitor it publishes here and removes it again before
  // either goes. Thread-safe on its own.
  DScriptMsgBuffer MsgBuffer;

  // GUI thread, before a run starts: copies AppPar (none when AppPar is null).
  void TakeSettingsSnapshot();
  // Any thread: the settings as the run in progress found them; null without AppPar.
  std::shared_ptr<const DAppPar> RunPar() const;

private:
  mutable std::mutex SnapshotMutex;
  std::shared_ptr<const DAppPar> Snapshot;
};
