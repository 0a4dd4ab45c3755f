/*
 * The context's lock-guarded accessors. The settings copy is made before SnapshotMutex is taken,
 * so only the pointer swap is locked. SetClock replaces the clock and its start time under one
 * lock, so Clock and ClockStart always describe the same clock; a null clock falls back to the
 * real one.
 */
#include "script/Script_context.h"

#include "base/App_par.h"

void DScriptContext::TakeSettingsSnapshot() {
  const DAppPar *par = AppPar.load();
  std::shared_ptr<const DAppPar> copy = par ? std::make_shared<const DAppPar>(*par) : nullptr;
  std::lock_guard<std::mutex> lock(SnapshotMutex);
  Snapshot = std::move(copy);
}

std::shared_ptr<const DAppPar> DScriptContext::RunPar() const {
  std::lock_guard<std::mutex> lock(SnapshotMutex);
  return Snapshot;
}

std::shared_ptr<DxClock> DScriptContext::Clock() const {
  std::lock_guard<std::mutex> lock(ClockMutex);
  return TimeSource;
}

DxClock::TimePoint DScriptContext::ClockStart() const {
  std::lock_guard<std::mutex> lock(ClockMutex);
  return Start;
}

void DScriptContext::SetClock(std::shared_ptr<DxClock> clock) {
  if (!clock) clock = DxRealClock();
  std::lock_guard<std::mutex> lock(ClockMutex);
  Start = clock->Now();
  TimeSource = std::move(clock);
}
