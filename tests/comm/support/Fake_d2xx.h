#pragma once
// FakeD2xx: the one made-up D2xx driver of the tests, benchmarks and the fuzzer, for what the
// simulated adapters cannot do (replies a correct adapter never sends, byte streams faster than a
// bus, arbitrary bytes, pauses of real firmware). It lists `devices` adapters with the serial
// numbers FAKE0, FAKE1, ...; each open device is a queue of bytes to the host. Whatever the host
// writes is recorded, and for every block except the link wake-up, Respond(device, bytes) returns
// the bytes the device sends back. OnWakeup(device) runs when the host writes the wake-up bytes.
// Header-only, so that benchmarks and the fuzzer use it without linking the tests' support.
//
// Threads and locks: `Mutex` guards everything below it; Respond and OnWakeup are copied under it
// and called outside it, on the host's writing thread.

#include "comm/D2xx.h"
#include "comm/Dx_com_qzp5.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakeD2xx : public D2xxDriver {
public:
  using RespondFn = std::function<std::vector<uint8_t>(int device, const std::vector<uint8_t> &written)>;

  explicit FakeD2xx(int devices = 1, DxUsbTiming timing = DxUsbTimingNoPauses())
      : Timing(timing), Devices(static_cast<size_t>(devices)) {}

  // A correct reply to every parameter request (value 0 on reads): enough to connect and
  // disconnect.
  static std::vector<uint8_t> EchoParams(int, const std::vector<uint8_t> &in) {
    uint8_t out[Qzp5FrameBufSize];
    if (in.size() >= 16 && in[0] == Qzp5Start && in[8] <= Qzp5CmdParamRead)
      return Bytes(out, Qzp5BuildParamReply(out, Qzp5ControlNoAck, in[8], Qzp5Get16(&in[9]), in[11], 0));
    return {};
  }
  static std::vector<uint8_t> Bytes(const uint8_t *data, size_t count) { return {data, data + count}; }

  void SetRespond(RespondFn fn) {
    std::lock_guard<std::mutex> lock(Mutex);
    Respond = std::move(fn);
  }
  void SetOnWakeup(std::function<void(int device)> fn) {
    std::lock_guard<std::mutex> lock(Mutex);
    OnWakeup = std::move(fn);
  }
  void SetFailOpen(bool fail) {
    std::lock_guard<std::mutex> lock(Mutex);
    FailOpen = fail;
  }

  // Bytes to the host as if the device sent them.
  void Inject(const std::vector<uint8_t> &bytes, int device = 0) {
    Inject(bytes.data(), bytes.size(), device);
  }
  void Inject(const uint8_t *data, size_t count, int device = 0) {
    std::lock_guard<std::mutex> lock(Mutex);
    Dev &d = Devices.at(static_cast<size_t>(device));
    d.ToHost.insert(d.ToHost.end(), data, data + count);
    if (d.RxEvent) d.RxEvent->Set();
  }
  // Everything the host wrote to the device.
  std::vector<uint8_t> Written(int device = 0) {
    std::lock_guard<std::mutex> lock(Mutex);
    return Devices.at(static_cast<size_t>(device)).Written;
  }
  // Waits until the host has written a byte sequence ending with `tail`.
  bool WaitWrittenTail(const std::vector<uint8_t> &tail, int ms = 3000, int device = 0) {
    std::unique_lock<std::mutex> lock(Mutex);
    const Dev &d = Devices.at(static_cast<size_t>(device));
    return Cond.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      return d.Written.size() >= tail.size() &&
             std::equal(tail.begin(), tail.end(), d.Written.end() - tail.size());
    });
  }
  // Waits until the host has read everything injected.
  bool WaitDrained(int ms = 5000, int device = 0) {
    std::unique_lock<std::mutex> lock(Mutex);
    const Dev &d = Devices.at(static_cast<size_t>(device));
    return Cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return d.ToHost.empty(); });
  }

  int CreateDeviceInfoList(uint32_t &count) override {
    count = static_cast<uint32_t>(Devices.size());
    return D2xxOk;
  }
  int GetDeviceInfoList(D2xxNode_t *list, uint32_t &count) override {
    count = std::min<uint32_t>(count, static_cast<uint32_t>(Devices.size()));
    for (uint32_t i = 0; i < count; ++i)
      list[i] = D2xxAdapterNode(i + 1, Serial(static_cast<int>(i)), "fake");
    return D2xxOk;
  }
  int GetDriverValue(uint32_t &value) override {
    value = 1;
    return D2xxOk;
  }
  int OpenBySerialNumber(const std::string &serial, std::unique_ptr<D2xxDevice> &device) override {
    std::lock_guard<std::mutex> lock(Mutex);
    if (FailOpen) return D2xxDeviceNotFound;
    for (size_t i = 0; i < Devices.size(); ++i)
      if (serial.empty() || serial == Serial(static_cast<int>(i))) {
        device = std::make_unique<Handle>(*this, static_cast<int>(i));
        return D2xxOk;
      }
    return D2xxDeviceNotFound;
  }
  DxUsbTiming ConnectTiming() const override { return Timing; }

  static std::string Serial(int device) { return "FAKE" + std::to_string(device); }

private:
  struct Dev {
    std::deque<uint8_t> ToHost;
    std::vector<uint8_t> Written;
    vexo::Event *RxEvent = nullptr;
  };

  class Handle : public D2xxDevice {
  public:
    Handle(FakeD2xx &driver, int device) : Drv(driver), Index(device) {}
    ~Handle() override {
      std::lock_guard<std::mutex> lock(Drv.Mutex);
      Self().RxEvent = nullptr;
    }
    int GetDeviceInfo(uint32_t &type, uint32_t &id, std::string &serial, std::string &description) override {
      type = 5;
      id = D2xxAdapterDeviceId;
      serial = Serial(Index);
      description = "fake";
      return D2xxOk;
    }
    int SetChars(uint8_t, uint8_t, uint8_t, uint8_t) override { return D2xxOk; }
    int SetLatencyTimer(uint8_t) override { return D2xxOk; }
    int SetEventNotification(uint32_t mask, vexo::Event *event) override {
      std::lock_guard<std::mutex> lock(Drv.Mutex);
      Self().RxEvent = (mask & D2xxEventRxChar) ? event : nullptr;
      return D2xxOk;
    }
    int Write(const uint8_t *data, uint32_t count, uint32_t &written) override {
      const std::vector<uint8_t> in(data, data + count);
      const bool wakeup = count == 8 && data[0] == Qzp5Wake;
      RespondFn respond;
      std::function<void(int)> onWakeup;
      {
        std::lock_guard<std::mutex> lock(Drv.Mutex);
        Self().Written.insert(Self().Written.end(), in.begin(), in.end());
        Drv.Cond.notify_all();
        respond = Drv.Respond;
        onWakeup = Drv.OnWakeup;
      }
      if (wakeup && onWakeup) onWakeup(Index);
      if (!wakeup && respond) {
        const std::vector<uint8_t> out = respond(Index, in);
        if (!out.empty()) Drv.Inject(out, Index);
      }
      written = count;
      return D2xxOk;
    }
    int Purge(uint32_t mask) override {
      std::lock_guard<std::mutex> lock(Drv.Mutex);
      if (mask & D2xxPurgeRx) Self().ToHost.clear();
      Drv.Cond.notify_all();
      return D2xxOk;
    }
    int GetQueueStatus(uint32_t &count) override {
      std::lock_guard<std::mutex> lock(Drv.Mutex);
      count = static_cast<uint32_t>(Self().ToHost.size());
      return D2xxOk;
    }
    int Read(uint8_t *buffer, uint32_t count, uint32_t &read) override {
      std::lock_guard<std::mutex> lock(Drv.Mutex);
      std::deque<uint8_t> &q = Self().ToHost;
      read = std::min<uint32_t>(count, static_cast<uint32_t>(q.size()));
      std::copy(q.begin(), q.begin() + read, buffer);
      q.erase(q.begin(), q.begin() + read);
      if (q.empty()) Drv.Cond.notify_all();
      return D2xxOk;
    }
    int GetStatus() override { return D2xxOk; }

  private:
    Dev &Self() { return Drv.Devices[static_cast<size_t>(Index)]; }
    FakeD2xx &Drv;
    const int Index;
  };

  const DxUsbTiming Timing;
  std::mutex Mutex;
  std::condition_variable Cond;      // written, read or purged
  std::vector<Dev> Devices;          // guarded by Mutex (the list itself is fixed)
  RespondFn Respond;                 // guarded by Mutex
  std::function<void(int)> OnWakeup; // guarded by Mutex
  bool FailOpen = false;             // guarded by Mutex
};
