/*
 * Builds SDO upload request frames and collects received frames for tests: Fn appends each frame
 * under the mutex and notifies, so WaitFor can block until a count is reached and Take drains the
 * list.
 */
#include "Usb_fixture.h"

#include <algorithm>
#include <cstring>

ICanRxObj_t SdoUploadRequest(uint32_t requestId, uint16_t index) {
  ICanRxObj_t m{};
  m.Id = requestId;
  m.Dlc = 8;
  m.Data[0] = 0x40;
  // The index goes little-endian, so 0x2001 gives Data[1]=0x01 and Data[2]=0x20; Data[3], the
  // subindex, stays 0 from the value-initialization.
  m.Data[1] = uint8_t(index);
  m.Data[2] = uint8_t(index >> 8);
  return m;
}

void RxCollector::Fn(void *ctx, const ICanRxObj_t *m) {
  auto *self = static_cast<RxCollector *>(ctx);
  std::lock_guard<std::mutex> lock(self->Mutex);
  self->Frames.push_back(*m);
  self->Cond.notify_all();
}

bool RxCollector::WaitFor(size_t count, int ms) {
  std::unique_lock<std::mutex> lock(Mutex);
  return Cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Frames.size() >= count; });
}

std::vector<ICanRxObj_t> RxCollector::Take() {
  std::lock_guard<std::mutex> lock(Mutex);
  auto out = Frames;
  Frames.clear();
  return out;
}
