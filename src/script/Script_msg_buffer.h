#pragma once
// DScriptMsgBuffer: the scripts' buffer of received frames (qz_can's EnableMsgBuf, GetMsg, IsMsg,
// GetMsgCount, SetMsgBufSize, DisableMsgBuf), a receive listener of the CAN monitor engine. The
// script context owns it and the application core registers it with the engine; it keeps frames
// only from Enable to Disable (the script host disables it after every run), and passes them by
// otherwise. A full buffer refuses newer frames (a script waits for what came first) and counts
// them.
//
// Threads and locks: receive threads call FrameReceived; the script thread Enable, Disable, Take,
// Count and SetCapacity; the script host Disable. `QueueLock` guards Queue (the pointer) and
// DroppedBefore: creating, deleting and pushing exclude each other, each for at most one record
// copy, so the receive threads never wait long; the queue has its own lock for its contents.
// NextCapacity and Enabled are atomics (Enabled only spares the receive threads the lock while no
// buffer exists; the lock decides).

#include "can/Can_rx_listener.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class DScriptMsgBuffer : public DCanRxListener {
public:
  static constexpr int32_t DefaultCapacity = 10240;

  void FrameReceived(const DCanRxFrame &frame) override;
  // Frames refused because the buffer was full, over every buffer so far.
  uint64_t Dropped() const override;

  // Creates the buffer with the capacity SetCapacity gave (DefaultCapacity at first); a buffer
  // that exists stays as it is.
  void Enable();
  // Deletes the buffer and its frames.
  void Disable();
  bool IsEnabled() const { return Enabled.load(); }
  // The capacity of the next Enable; below 1 the buffer keeps no frame. Stays for later runs.
  void SetCapacity(int32_t capacity) { NextCapacity.store(capacity); }
  // The oldest frame; false when the buffer is empty or does not exist.
  bool Take(DCanRxFrame &frame);
  int32_t Count() const;

private:
  mutable std::mutex QueueLock;
  std::unique_ptr<DCanRxQueue> Queue; // guarded by QueueLock
  uint64_t DroppedBefore = 0;         // guarded by QueueLock: by the buffers already deleted
  std::atomic<int32_t> NextCapacity{DefaultCapacity};
  std::atomic<bool> Enabled{false};
};
