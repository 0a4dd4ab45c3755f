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
//
// The clock of the script thread and the modules' waits (qz_tim's delays and clock, the host's
// waits, the stop's grace) is the real clock unless a test sets another one, while no run is in
// progress; ClockMutex guards it and the time it counts qz_tim.Clock from.

#include "base/Clock.h"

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
  // The exit status a script asked an unattended run to end with (qz_sys.SetExitStatus; the test
  // bench's pytest status); -1: none, the run's result decides. Cleared when a run starts.
  std::atomic<int> ExitStatus{-1};

  // GUI thread, before a run starts: copies AppPar (none when AppPar is null).
  void TakeSettingsSnapshot();
  // Any thread: the settings as the run in progress found them; null without AppPar.
  std::shared_ptr<const DAppPar> RunPar() const;

  // Any thread: the clock the script thread and the modules wait on.
  std::shared_ptr<DxClock> Clock() const;
  // The clock's time when it was set (the context's creation for the real clock): qz_tim.Clock
  // counts from it.
  DxClock::TimePoint ClockStart() const;
  // While no run is in progress: waits from now on use clock (null: the real clock), and
  // qz_tim.Clock starts again from 0.
  void SetClock(std::shared_ptr<DxClock> clock);

private:
  mutable std::mutex SnapshotMutex;
  std::shared_ptr<const DAppPar> Snapshot;
  mutable std::mutex ClockMutex;
  std::shared_ptr<DxClock> TimeSource = DxRealClock(); // guarded by ClockMutex
  DxClock::TimePoint Start = TimeSource->Now();        // guarded by ClockMutex
};
