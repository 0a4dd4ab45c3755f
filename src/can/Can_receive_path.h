#pragma once
// DCanReceivePath: the monitor's receive path. Every received frame goes to the receive listeners
// (scripts' buffer, ...) and is matched against the object list; an accepted frame is queued with
// the identity of the object it matched. The tick (Timer1Timer) applies every frame queued by then
// to its object and feeds the two RX logs, which show the batch once at its end.
//
// A queued frame reaches its object wherever the list moved it meanwhile, or nobody once the object
// is gone (deleted, cleared, replaced by a load). A full queue drops its oldest frame and counts it;
// the next tick reports the count in the status log.
//
// Every frame is stamped on arrival with one host clock, whichever interface it came from: its
// record's TimeStamp becomes the time since this path began (10 us units), and the listeners get
// the absolute time beside it (DCanRxFrame), so logs, scripts and recordings can order and
// subtract times across interfaces.
//
// Nothing here depends on a window: whoever owns the engine calls Timer1Timer on its owner thread
// (the application core's timer, the window's, a test) and frames are applied and the logs fed.
//
// Threads and locks:
// - Receive threads (any number): ReceiveHandler. It holds ListenerLock shared while it calls the
//   listeners, the object list's lock while it matches, and the ring's lock while it queues; never
//   two of them at once.
// - Owner thread: Timer1Timer, SetRxLogs, AddListener, RemoveListener, Stop.
// - `ListenerLock` (shared_mutex) guards Listeners: the receive threads call the listeners under a
//   shared hold, AddListener and RemoveListener take it exclusively, so a removed listener is never
//   called after RemoveListener returned.
// - RxRing has its own lock (DxRing). The logs are called on the owner thread without any lock held.
// - Alive is an atomic: once cleared (Stop), frames are neither matched nor queued.
// - BacklogSignalled is an atomic: the first receive thread to find the queue half full calls the
//   backlog handler; the next tick clears it.

#include "base/Clock.h"
#include "base/Dx_ring.h"
#include "base/Dx_status_log.h"
#include "can/Can_monitor_view.h"
#include "can/Can_object_list.h"
#include "can/Can_rx_listener.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

class DCanReceivePath {
public:
  // ringCapacity: frames the queue holds between two ticks (clamped to 1 .. 4 Mi).
  DCanReceivePath(DCanObjectList &list, DxStatusLog &status, int64_t ringCapacity);
  DCanReceivePath(const DCanReceivePath &) = delete;
  DCanReceivePath &operator=(const DCanReceivePath &) = delete;

  // Owner thread, between ticks.
  void SetRxLogs(DCanRxLog *objectLog, DCanRxLog *variableLog);
  DCanRxLog *ObjectLog() const { return ObjLog; }
  DCanRxLog *VariableLog() const { return VarLog; }
  // A listener is called for every frame from then on until it is removed; adding it twice
  // registers it once. Owner thread; the listener must outlive its registration.
  void AddListener(DCanRxListener *listener);
  void RemoveListener(DCanRxListener *listener);
  // Called on a receive thread once the queue holds half its capacity since the last tick began,
  // so that the owner runs a tick early (by a queued call) and a busy bus does not overrun the
  // queue between two timer ticks. Once per tick at most; it must not block. Set on the owner
  // thread before frames flow (nullptr: none).
  void SetBacklogHandler(std::function<void()> handler) { Backlog = std::move(handler); }
  // Receive threads keep calling the listeners but queue nothing any more (the engine goes).
  void Stop() { Alive.store(false); }

  // The clock of the host receive times (default DxRealClock()). Owner thread, before frames flow;
  // the times count from the moment it is set.
  void SetClock(std::shared_ptr<DxClock> clock);

  // Receive threads: stamps the frame with the host receive time on this path's one clock (its
  // own stamp moves to DeviceStamp), then hands it on as below.
  void ReceiveHandler(const ICanRxObj_t *record, uint8_t source = CanSourceUnknown);
  // The form the interfaces take: context = SourceContext(source) of this path.
  static void ReceiveHandlerFn(void *context, const ICanRxObj_t *record);
  void *SourceContext(uint8_t source) { return &Sources[source < CanSourceCount ? source : 0]; }
  // The host receive time now, as ReceiveHandler stamps it (any thread).
  DCanRxFrame Stamp(const ICanRxObj_t &record, uint8_t source) const;

  // Applies every frame queued when it starts, in arrival order, then ends the logs' batch (only
  // when it applied any). Frames that arrive meanwhile wait for the next tick, so a tick ends
  // however busy the buses are.
  void Timer1Timer();

  uint32_t RxPending() const { return RxRing.Count(); }
  uint64_t RxDropped() const { return RxRing.Dropped(); } // frames dropped because the ring was full
  size_t RxCapacity() const { return RxRing.Capacity(); }
  uint64_t FramesApplied() const { return Applied; } // owner thread

private:
  struct SourceTag {
    DCanReceivePath *Path;
    uint8_t Source;
  };
  struct RxEntry {
    ICanRxObj_t Record;
    uint64_t ObjKey;  // identity of the object the frame matched
    int32_t ObjIndex; // where it was then: looked at first
  };

  DCanObjectList &List;
  DxStatusLog &StatusLog;
  DCanRxLog *ObjLog = nullptr; // owner thread
  DCanRxLog *VarLog = nullptr; // owner thread
  std::atomic<bool> Alive{true};
  SourceTag Sources[CanSourceCount];
  // The host clock: set before frames flow (SetClock), then only read.
  std::shared_ptr<DxClock> HostClock;
  DxClock::TimePoint OriginSteady;
  int64_t OriginWallNs = 0;

  mutable std::shared_mutex ListenerLock;
  std::vector<DCanRxListener *> Listeners; // guarded by ListenerLock

  DxRing<RxEntry> RxRing;                    // its own lock
  std::function<void()> Backlog;             // set before frames flow, then only read
  std::atomic<bool> BacklogSignalled{false}; // since the last tick began
  uint64_t RxDroppedShown = 0;               // owner thread
  uint64_t Applied = 0;                      // owner thread
};
