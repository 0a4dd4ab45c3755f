#include "Usb_fixture.h"

#include <algorithm>
#include <cstring>

ICanRxObj_t SdoUploadRequest(uint32_t requestId, uint16_t index) {
  ICanRxObj_t m{};
  m.Id = requestId;
  m.Dlc = 8;
  m.Data[0] = 0x40;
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

namespace {
class ScriptedDevice : public D2xxDevice {
public:
  explicit ScriptedDevice(ScriptedDriver &d) : D(d) {}
  int GetDeviceInfo(uint32_t &type, uint32_t &id, std::string &serial, std::string &description) override {
    type = 5;
    id = D2xxAdapterDeviceId;
    serial = "SCRIPTED";
    description = "scripted";
    return 0;
  }
  int SetChars(uint8_t, uint8_t, uint8_t, uint8_t) override { return 0; }
  int SetLatencyTimer(uint8_t) override { return 0; }
  int SetEventNotification(uint32_t, vexo::Event *e) override {
    std::lock_guard<std::mutex> lock(D.Mutex);
    D.RxEvent = e;
    return 0;
  }
  int Write(const uint8_t *data, uint32_t count, uint32_t &written) override {
    std::vector<uint8_t> in(data, data + count);
    std::vector<uint8_t> out;
    {
      std::lock_guard<std::mutex> lock(D.Mutex);
      D.Written.insert(D.Written.end(), in.begin(), in.end());
      D.Cond.notify_all();
    }
    if (D.Respond && !(count == 8 && data[0] == Qzp5Wake)) out = D.Respond(in);
    if (!out.empty()) D.Inject(out);
    written = count;
    return 0;
  }
  int Purge(uint32_t) override {
    std::lock_guard<std::mutex> lock(D.Mutex);
    D.ToHost.clear();
    return 0;
  }
  int GetQueueStatus(uint32_t &count) override {
    std::lock_guard<std::mutex> lock(D.Mutex);
    count = static_cast<uint32_t>(D.ToHost.size());
    return 0;
  }
  int Read(uint8_t *buffer, uint32_t count, uint32_t &read) override {
    std::lock_guard<std::mutex> lock(D.Mutex);
    read = std::min<uint32_t>(count, static_cast<uint32_t>(D.ToHost.size()));
    std::copy(D.ToHost.begin(), D.ToHost.begin() + read, buffer);
    D.ToHost.erase(D.ToHost.begin(), D.ToHost.begin() + read);
    return 0;
  }
  int GetStatus() override { return 0; }
  ~ScriptedDevice() override {
    std::lock_guard<std::mutex> lock(D.Mutex);
    D.RxEvent = nullptr;
  }

private:
  ScriptedDriver &D;
};
} // namespace

int ScriptedDriver::CreateDeviceInfoList(uint32_t &count) {
  count = 1;
  return 0;
}
int ScriptedDriver::GetDeviceInfoList(D2xxNode_t *list, uint32_t &count) {
  std::memset(list, 0, sizeof *list);
  list->Id = D2xxAdapterDeviceId;
  std::strcpy(list->SerialNumber, "SCRIPTED");
  count = 1;
  return 0;
}
int ScriptedDriver::GetDriverValue(uint32_t &value) {
  value = 1;
  return 0;
}
int ScriptedDriver::OpenBySerialNumber(const std::string &, std::unique_ptr<D2xxDevice> &device) {
  if (FailOpen) return D2xxDeviceNotFound;
  device = std::make_unique<ScriptedDevice>(*this);
  return 0;
}
void ScriptedDriver::Inject(const std::vector<uint8_t> &bytes) {
  std::lock_guard<std::mutex> lock(Mutex);
  ToHost.insert(ToHost.end(), bytes.begin(), bytes.end());
  if (RxEvent) RxEvent->Set();
}
bool ScriptedDriver::WaitWrittenTail(const std::vector<uint8_t> &tail, int ms) {
  std::unique_lock<std::mutex> lock(Mutex);
  return Cond.wait_for(lock, std::chrono::milliseconds(ms), [&] {
    return Written.size() >= tail.size() && std::equal(tail.begin(), tail.end(), Written.end() - tail.size());
  });
}
