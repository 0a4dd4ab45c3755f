/*
 * Frames arrive on receive threads through ReceiveHandlerFn, whose context is one of the
 * SourceTags. Each frame is stamped against this path's clock origin and handed to every listener
 * under a shared hold of ListenerLock. Unless the path is stopped or the frame carries the error
 * flag, it is matched against the object list and queued in RxRing with the key and index of its
 * object. Timer1Timer, on the owner thread, reports new drops and drains only what was queued when
 * it began. It writes each frame into its object's received fields, feeds both logs and closes
 * their batch. SetClock must run before frames flow, because Stamp reads the origin without a
 * lock.
 */
#include "can/Can_receive_path.h"

#include "base/App_tr.h"
#include "can/Can_monitor_status.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {
// Upper bound for the ring: a hand-edited setting must not make the allocation fail.
constexpr int64_t RingMaxEntries = 1 << 22;
// Frames taken from the ring under one hold of its lock.
constexpr uint32_t TakeBatch = 256;
} // namespace

DCanReceivePath::DCanReceivePath(DCanObjectList &list, DxStatusLog &status, int64_t ringCapacity)
    : List(list), StatusLog(status),
      RxRing(std::clamp<int64_t>(ringCapacity, 1, RingMaxEntries), DxRingOverflow::DropOldest) {
  // Each tag points back at this path with its own index, so SourceContext can hand an interface a
  // pointer that stays valid while the path lives, since the path cannot be copied.
  for (int i = 0; i < CanSourceCount; ++i)
    Sources[i] = {this, static_cast<uint8_t>(i)};
  SetClock(DxRealClock());
}

void DCanReceivePath::SetClock(std::shared_ptr<DxClock> clock) {
  HostClock = clock ? std::move(clock) : DxRealClock();
  // The steady origin and the wall origin are read together, so HostTimeNs is the wall time at
  // SetClock plus the time elapsed on HostClock; later changes of the system clock do not move it.
  OriginSteady = HostClock->Now();
  OriginWallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
}

DCanRxFrame DCanReceivePath::Stamp(const ICanRxObj_t &record, uint8_t source) const {
  DCanRxFrame frame;
  std::memcpy(&frame.Rec, &record, sizeof(ICanRxObj_t));
  const int64_t sinceNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(HostClock->Now() - OriginSteady).count();
  frame.DeviceStamp = record.TimeStamp;
  // Nanoseconds become 10 us units cut to 32 bits. For example, 2.5 s gives 250,000; the value
  // wraps after 2^32 units, about 11.9 hours.
  frame.Rec.TimeStamp = static_cast<uint32_t>(static_cast<uint64_t>(sinceNs / 10000));
  frame.HostTimeNs = OriginWallNs + sinceNs;
  frame.Source = source;
  return frame;
}

void DCanReceivePath::SetRxLogs(DCanRxLog *objectLog, DCanRxLog *variableLog) {
  ObjLog = objectLog;
  VarLog = variableLog;
  if (ObjLog != nullptr) ObjLog->SetObjectList(&List.LogFields());
  if (VarLog != nullptr) VarLog->SetObjectList(&List.LogFields());
}

void DCanReceivePath::AddListener(DCanRxListener *listener) {
  if (listener == nullptr) return;
  std::unique_lock<std::shared_mutex> lock(ListenerLock);
  // A pointer already registered is not added again.
  if (std::find(Listeners.begin(), Listeners.end(), listener) == Listeners.end())
    Listeners.push_back(listener);
}

void DCanReceivePath::RemoveListener(DCanRxListener *listener) {
  std::unique_lock<std::shared_mutex> lock(ListenerLock);
  // Removing a pointer that was never added changes nothing; the exclusive hold waits for any
  // receive thread still inside the listener loop.
  Listeners.erase(std::remove(Listeners.begin(), Listeners.end(), listener), Listeners.end());
}

void DCanReceivePath::ReceiveHandlerFn(void *context, const ICanRxObj_t *record) {
  const auto *tag = static_cast<const SourceTag *>(context);
  tag->Path->ReceiveHandler(record, tag->Source);
}

void DCanReceivePath::ReceiveHandler(const ICanRxObj_t *record, uint8_t source) {
  // A null record reaches no listener.
  if (record == nullptr) return;
  const DCanRxFrame frame = Stamp(*record, source);
  {
    std::shared_lock<std::shared_mutex> lock(ListenerLock);
    for (DCanRxListener *listener : Listeners)
      listener->FrameReceived(frame);
  }
  // Listeners have already seen the frame, error frames and frames after Stop included; only the
  // queue is skipped here.
  if (!Alive.load() || (frame.Rec.Flags & CanFlagError)) return;
  RxEntry entry;
  std::memcpy(&entry.Record, &frame.Rec, sizeof(ICanRxObj_t));
  // A frame no object matches is discarded without counting as dropped.
  if (!List.Match(frame.Rec, entry.ObjKey, entry.ObjIndex)) return;
  RxRing.Push(entry);
  // exchange returns the previous value, so only the first thread past half capacity calls
  // Backlog; with 65,536 entries that is at 32,768.
  if (Backlog && RxRing.Count() >= RxRing.Capacity() / 2 && !BacklogSignalled.exchange(true)) Backlog();
}

void DCanReceivePath::Timer1Timer() {
  // Cleared first, so frames that arrive during this tick can signal again.
  BacklogSignalled.store(false);
  const uint64_t dropped = RxRing.Dropped();
  // Dropped is cumulative, so a message appears only when the total has grown since the last one
  // shown.
  if (dropped != RxDroppedShown) {
    RxDroppedShown = dropped;
    CanMonitorPrint(StatusLog,
                    VEXO_TR_NOOP("DCanMonitor", "ERROR: CAN receive buffer full, %llu frames dropped"),
                    static_cast<unsigned long long>(dropped));
  }

  // What is queued now; later frames wait for the next tick.
  uint32_t pending = RxRing.Count();
  if (pending == 0) return;
  DCanObjList &objects = List.LogFields();
  RxEntry batch[TakeBatch];
  while (pending > 0) {
    // Capping at pending keeps frames that arrived after the tick began in the ring; each call
    // holds the ring's lock once for up to 256 entries.
    const uint32_t taken = RxRing.TakeMany(batch, std::min<uint32_t>(pending, TakeBatch));
    // Ends the loop if the ring holds fewer entries than were counted.
    if (taken == 0) break;
    pending -= taken;
    for (uint32_t n = 0; n < taken; ++n) {
      const RxEntry &entry = batch[n];
      const int index = List.IndexOfKey(entry.ObjKey, entry.ObjIndex);
      if (index < 0) continue; // its object left the list meanwhile
      // The received-frame fields are the owner's alone (Match never reads them): no lock.
      DCanObj &obj = objects[static_cast<size_t>(index)];
      obj.LastFrame = entry.Record;
      obj.RxValid = true;
      obj.RxCount++;
      ++Applied;
      if (ObjLog != nullptr) ObjLog->LogObject(obj);
      if (VarLog != nullptr) VarLog->LogObject(obj);
    }
  }
  // Reached whenever something was pending, even if every entry was skipped.
  if (ObjLog != nullptr) ObjLog->EndBatch();
  if (VarLog != nullptr) VarLog->EndBatch();
}
