#pragma once
// Receive listeners: whatever wants every frame the monitor's interfaces receive (the scripts'
// message buffer; later a recorder, plots, the network view) implements DCanRxListener and is
// registered with the receive path (DCanReceivePath::AddListener).
//
// Contract for implementers: FrameReceived runs on a receive thread (any number of them at once,
// one per interface or bus), before the frame is matched against the object list. It must return
// promptly and never block on anything the owner thread or a script may hold for long: a listener
// copies the frame into a bounded queue of its own and counts what did not fit (Dropped). The
// receive path never calls a listener again once RemoveListener returned.
//
// DCanRxQueue is that bounded queue as a ready listener: a fixed-capacity FIFO that one consumer
// drains. Threads and locks: the queue's ring has its own lock (DxRing), held for one record copy.

#include "base/Dx_ring.h"
#include "can/Can_msg.h"

#include <cstdint>

class DCanRxListener {
public:
  virtual ~DCanRxListener() = default;
  // Receive threads. The frame carries its interface and the host receive time (Can_msg.h).
  virtual void FrameReceived(const DCanRxFrame &frame) = 0;
  // Frames this listener could not keep; any thread.
  virtual uint64_t Dropped() const = 0;
};

class DCanRxQueue : public DCanRxListener {
public:
  // DropNewest keeps the oldest frames without gaps (a reader that wants every frame in order);
  // DropOldest keeps the newest (a display). Capacity below 1 keeps nothing and counts every frame.
  DCanRxQueue(int64_t capacity, DxRingOverflow overflow) : Ring(capacity, overflow) {}

  void FrameReceived(const DCanRxFrame &frame) override { Ring.Push(frame); }
  uint64_t Dropped() const override { return Ring.Dropped(); }

  // The consumer: takes the oldest frame; false when none waits.
  bool Take(DCanRxFrame &frame) { return Ring.Take(frame); }
  uint32_t Count() const { return Ring.Count(); }
  uint32_t Capacity() const { return Ring.Capacity(); }

private:
  DxRing<DCanRxFrame> Ring;
};
