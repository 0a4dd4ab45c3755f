#include "script/Script_msg_buffer.h"

void DScriptMsgBuffer::FrameReceived(const DCanRxFrame &frame) {
  // Error frames are the interface's state, which scripts read otherwise; GetMsg keeps bus frames.
  if (!Enabled.load(std::memory_order_relaxed) || (frame.Rec.Flags & CanFlagError)) return;
  std::lock_guard<std::mutex> lock(QueueLock);
  if (Queue) Queue->FrameReceived(frame);
}

uint64_t DScriptMsgBuffer::Dropped() const {
  std::lock_guard<std::mutex> lock(QueueLock);
  return DroppedBefore + (Queue ? Queue->Dropped() : 0);
}

void DScriptMsgBuffer::Enable() {
  std::lock_guard<std::mutex> lock(QueueLock);
  if (!Queue) Queue = std::make_unique<DCanRxQueue>(NextCapacity.load(), DxRingOverflow::DropNewest);
  Enabled.store(true);
}

void DScriptMsgBuffer::Disable() {
  std::unique_ptr<DCanRxQueue> old;
  {
    std::lock_guard<std::mutex> lock(QueueLock);
    Enabled.store(false);
    if (old = std::move(Queue); old) DroppedBefore += old->Dropped();
  }
  // The frames are freed outside the lock: the receive threads do not wait for that.
}

bool DScriptMsgBuffer::Take(DCanRxFrame &frame) {
  std::lock_guard<std::mutex> lock(QueueLock);
  return Queue && Queue->Take(frame);
}

int32_t DScriptMsgBuffer::Count() const {
  std::lock_guard<std::mutex> lock(QueueLock);
  return Queue ? static_cast<int32_t>(Queue->Count()) : 0;
}
