#include "can/support/Sdo_test_host.h"

#include <cstring>

ScriptedSdoDevice::ScriptedSdoDevice(DxVirtualBus &bus, int baudCode, uint32_t requestId, uint32_t answerId)
    : RequestId(requestId), AnswerId(answerId), BusPort(bus, baudCode, [this](const ICanRxObj_t &m) { OnFrame(m); }) {
  BusPort.Attach();
}

void ScriptedSdoDevice::Then(std::optional<SdoBytes> answer) {
  std::lock_guard<std::mutex> lock(Mutex);
  Script.push_back(answer);
}

std::vector<SdoBytes> ScriptedSdoDevice::Requests() {
  BusPort.Bus().WaitIdle();
  std::lock_guard<std::mutex> lock(Mutex);
  return Seen;
}

void ScriptedSdoDevice::OnFrame(const ICanRxObj_t &msg) {
  if (msg.Id != RequestId)
    return;
  std::optional<SdoBytes> answer;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    SdoBytes b{};
    std::memcpy(b.data(), msg.Data, 8);
    Seen.push_back(b);
    if (Script.empty())
      return;
    answer = Script.front();
    Script.pop_front();
  }
  if (!answer)
    return;
  ICanRxObj_t a{};
  a.Marker = CanMarkerDefault;
  a.Id = AnswerId;
  a.Dlc = 8;
  std::memcpy(a.Data, answer->data(), 8);
  BusPort.Send(a);
}
