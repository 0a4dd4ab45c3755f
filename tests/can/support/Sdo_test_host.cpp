/*
 * Implements the SDO test fixtures. ScriptedSdoDevice's bus callback OnFrame records each frame on
 * the request id and answers with the next scripted step. The answer goes out at once on the bus
 * thread, or later from a thread that waits on the bus clock; the destructor joins those threads
 * before detaching. B and AbortCodeIn build and read 8-byte frames.
 */
#include "can/support/Sdo_test_host.h"

#include "base/Event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

ScriptedSdoDevice::ScriptedSdoDevice(DxVirtualBus &bus, int baudCode, uint32_t requestId, uint32_t answerId)
    : RequestId(requestId), AnswerId(answerId),
      BusPort(bus, baudCode, [this](const ICanRxObj_t &m) { OnFrame(m); }) {
  BusPort.Attach();
}

ScriptedSdoDevice::~ScriptedSdoDevice() {
  // Late threads are joined before Detach, because each still sends its answer through BusPort.
  std::vector<std::thread> late;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    late.swap(Late);
  }
  for (auto &t : late)
    t.join();
  BusPort.Detach();
}

void ScriptedSdoDevice::Then(std::optional<SdoBytes> answer, int delayMs) {
  std::lock_guard<std::mutex> lock(Mutex);
  Script.push_back({answer, delayMs});
}

std::vector<SdoBytes> ScriptedSdoDevice::Requests() {
  // Waiting for the bus to go idle lets frames already sent reach OnFrame before Seen is copied.
  BusPort.Bus().WaitIdle();
  std::lock_guard<std::mutex> lock(Mutex);
  return Seen;
}

void ScriptedSdoDevice::OnFrame(const ICanRxObj_t &msg) {
  if (msg.Id != RequestId) return;
  std::lock_guard<std::mutex> lock(Mutex);
  SdoBytes b{};
  std::memcpy(b.data(), msg.Data, 8);
  Seen.push_back(b);
  SeenCond.notify_all();
  // A request beyond the script is recorded but gets no answer, the same as a std::nullopt step.
  if (Script.empty()) return;
  const Step step = Script.front();
  Script.pop_front();
  if (!step.Answer) return;
  if (step.DelayMs == 0) {
    Send(*step.Answer);
    return;
  }
  // The delay counts from the request, however late the thread gets going.
  const std::shared_ptr<DxClock> clock = BusPort.Bus().Clock();
  const DxClock::TimePoint due = clock->Now() + std::chrono::milliseconds(step.DelayMs);
  Late.emplace_back([this, step, clock, due] {
    std::mutex mutex;
    std::condition_variable never; // nobody notifies: only the clock ends the wait
    std::unique_lock<std::mutex> lock(mutex);
    while (clock->Now() < due)
      clock->WaitUntil(lock, never, due);
    lock.unlock();
    Send(*step.Answer);
  });
}

void ScriptedSdoDevice::Send(const SdoBytes &answer) {
  ICanRxObj_t a{};
  a.Marker = CanMarkerDefault;
  a.Id = AnswerId;
  a.Dlc = 8;
  std::memcpy(a.Data, answer.data(), 8);
  BusPort.Send(a);
}

bool ScriptedSdoDevice::WaitForRequests(size_t count) {
  std::unique_lock<std::mutex> lock(Mutex);
  return SeenCond.wait_for(lock, std::chrono::seconds(5), [&] { return Seen.size() >= count; });
}

SdoBytes B(std::initializer_list<uint8_t> bytes) {
  SdoBytes r{};
  std::copy(bytes.begin(), bytes.end(), r.begin());
  return r;
}

uint32_t AbortCodeIn(const SdoBytes &b) {
  // Bytes 4..7 of 0x00,0x00,0x02,0x06 give 0x06020000. The top byte is widened to uint32_t before
  // the 24-bit shift, so values of 0x80 and above stay unsigned.
  return b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
}

UploadAtDestruction DestroyDuringUpload(std::unique_ptr<DCanMonitor> &monitor, uint32_t answerId,
                                        uint32_t requestId) {
  vexo::Event started;
  std::atomic<bool> finished{false};
  std::atomic<int> result{1};
  DCanMonitor *engine = monitor.get();
  std::thread script([&] {
    uint8_t buf[4];
    int count;
    // The transfer holds the SDO lock from its start; taking it first makes sure the destruction
    // below begins while the transfer runs.
    std::lock_guard<std::recursive_mutex> lock(engine->SdoLock());
    started.Set();
    result = SdoUpload(*engine, buf, 4, &count, 300, 0, 0x1000, answerId, requestId);
    finished = true;
  });
  // started is set only once the thread holds the SDO lock, so the destruction begins while the
  // upload holds it. finished is read the moment reset() returns.
  started.Wait();
  monitor.reset();
  const bool finishedFirst = finished.load();
  script.join();
  return {finishedFirst, result.load()};
}
