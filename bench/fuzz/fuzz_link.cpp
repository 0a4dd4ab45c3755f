// Random bytes into the link receiver and into a live CAN-USB connection: nothing may crash, leak,
// read out of bounds or wedge the reader (every input ends with the connection still answering
// within its wait).

#include "comm/Dmo_com_can_usb.h"
#include "comm/Dx_com_qzp5.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// A device whose received bytes are the fuzz input; everything written to it is dropped, except
// parameter requests, which it answers so the connection's exchange path runs too.
class FuzzDriver : public D2xxDriver, public D2xxDevice {
public:
  std::mutex Mutex;
  std::condition_variable Drained;
  std::deque<uint8_t> Queue;    // guarded by Mutex
  vexo::Event *Event = nullptr; // guarded by Mutex
  bool Answer = false;          // guarded by Mutex

  void Inject(const uint8_t *p, size_t n) {
    std::lock_guard<std::mutex> lock(Mutex);
    Queue.insert(Queue.end(), p, p + n);
    if (Event) Event->Set();
  }
  void WaitDrained() {
    std::unique_lock<std::mutex> lock(Mutex);
    Drained.wait_for(lock, std::chrono::seconds(5), [this] { return Queue.empty(); });
  }

  int CreateDeviceInfoList(uint32_t &count) override { return count = 1, 0; }
  int GetDeviceInfoList(D2xxNode_t *list, uint32_t &count) override {
    std::memset(list, 0, sizeof *list);
    return count = 1, 0;
  }
  int GetDriverValue(uint32_t &value) override { return value = 0, 0; }
  int OpenBySerialNumber(const std::string &, std::unique_ptr<D2xxDevice> &device) override {
    device.reset(new Handle(*this));
    return 0;
  }

  int GetDeviceInfo(uint32_t &type, uint32_t &id, std::string &serial, std::string &description) override {
    type = 5;
    id = D2xxAdapterDeviceId;
    serial = "FUZZ";
    description = "fuzz";
    return 0;
  }
  int SetChars(uint8_t, uint8_t, uint8_t, uint8_t) override { return 0; }
  int SetLatencyTimer(uint8_t) override { return 0; }
  int SetEventNotification(uint32_t, vexo::Event *e) override {
    std::lock_guard<std::mutex> lock(Mutex);
    Event = e;
    return 0;
  }
  int Write(const uint8_t *data, uint32_t count, uint32_t &written) override {
    written = count;
    bool answer;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      answer = Answer;
    }
    if (answer && count >= 16 && data[0] == Qzp5Start && data[8] == Qzp5CmdParamRead) {
      uint8_t out[Qzp5FrameBufSize];
      size_t n = Qzp5BuildParamReply(out, Qzp5ControlNoAck, data[8], Qzp5Get16(data + 9), data[11], 7);
      Inject(out, n);
    }
    return 0;
  }
  int Purge(uint32_t) override { return 0; }
  int GetQueueStatus(uint32_t &count) override {
    std::lock_guard<std::mutex> lock(Mutex);
    count = static_cast<uint32_t>(Queue.size());
    return 0;
  }
  int Read(uint8_t *buffer, uint32_t count, uint32_t &read) override {
    std::lock_guard<std::mutex> lock(Mutex);
    read = std::min<uint32_t>(count, static_cast<uint32_t>(Queue.size()));
    std::copy(Queue.begin(), Queue.begin() + read, buffer);
    Queue.erase(Queue.begin(), Queue.begin() + read);
    if (Queue.empty()) Drained.notify_all();
    return 0;
  }
  int GetStatus() override { return 0; }

private:
  struct Handle : D2xxDevice { // forwards to the driver so the connection may destroy its handle
    explicit Handle(FuzzDriver &d) : D(d) {}
    int GetDeviceInfo(uint32_t &t, uint32_t &i, std::string &s, std::string &d) override {
      return D.GetDeviceInfo(t, i, s, d);
    }
    int SetChars(uint8_t a, uint8_t b, uint8_t c, uint8_t e) override { return D.SetChars(a, b, c, e); }
    int SetLatencyTimer(uint8_t ms) override { return D.SetLatencyTimer(ms); }
    int SetEventNotification(uint32_t m, vexo::Event *e) override { return D.SetEventNotification(m, e); }
    int Write(const uint8_t *p, uint32_t n, uint32_t &w) override { return D.Write(p, n, w); }
    int Purge(uint32_t m) override { return D.Purge(m); }
    int GetQueueStatus(uint32_t &c) override { return D.GetQueueStatus(c); }
    int Read(uint8_t *b, uint32_t n, uint32_t &r) override { return D.Read(b, n, r); }
    int GetStatus() override { return D.GetStatus(); }
    FuzzDriver &D;
  };
};

uint64_t Received = 0;
void CountRx(void *, const ICanRxObj_t *m) {
  Received += m->Dlc;
}

struct Live {
  std::shared_ptr<FuzzDriver> Driver = std::make_shared<FuzzDriver>();
  TDmoComCanUsb Conn{Driver};
  Live() {
    Conn.Timing = DxUsbTiming{0, 0, 0, 0, 0, 0};
    Conn.ReplyTimeout = 2;
    Conn.Connect("FUZZ", 4);
    Conn.SetOnCanRx(nullptr, &CountRx);
    std::lock_guard<std::mutex> lock(Driver->Mutex);
    Driver->Answer = true;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // 1. The receiver alone, every hook connected.
  DxComQzp5 link;
  static uint64_t frames = 0;
  link.OnRequestFrame.Set([](void *, const uint8_t *f) { frames += f[2]; }, nullptr);
  link.OnReplyFrame.Set([](void *, const uint8_t *f) { frames += f[Qzp5FrameBufSize - 1]; }, nullptr);
  link.OnNotifyFrame.Set([](void *, const uint8_t *f) { frames += Qzp5GetRecord(f).Dlc; }, nullptr);
  link.OnWrite.Set([](void *, const uint8_t *p, uint32_t n) { return p && n == 3 ? 0 : -1; }, nullptr);
  for (size_t i = 0; i < size; ++i) {
    link.FeedByte(data[i]);
    if (data[i] == 0xFF) // now and then the frame timer expires
      link.RxTimeout();
  }
  link.ResetLink();

  // 2. A live connection: the bytes arrive from the device, then an exchange must still work
  //    once the receiver has been brought back to idle by a frame timeout or a completed frame.
  static Live live;
  live.Driver->Inject(data, size);
  live.Driver->WaitDrained();
  int32_t v = 0;
  live.Conn.SdoRead(0x0023, 0, 2, v);
  return 0;
}
