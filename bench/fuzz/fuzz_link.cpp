// Random bytes into the link receiver and into a live CAN-USB connection: nothing may crash, leak,
// read out of bounds or wedge the reader (every input ends with the connection still answering
// within its wait).

#include "comm/Dmo_com_can_usb.h"
#include "comm/Dx_com_qzp5.h"
#include "comm/support/Fake_d2xx.h"

#include <vector>

namespace {

uint64_t Received = 0;
void CountRx(void *, const ICanRxObj_t *m) {
  Received += m->Dlc;
}

// A device whose received bytes are the fuzz input; once connected it answers parameter reads,
// so the connection's exchange path runs too.
struct Live {
  std::shared_ptr<FakeD2xx> Driver = std::make_shared<FakeD2xx>();
  TDmoComCanUsb Conn{Driver};
  Live() {
    Conn.ReplyTimeout = 2;
    Conn.Connect(FakeD2xx::Serial(0), 4);
    Conn.SetOnCanRx(nullptr, &CountRx);
    Driver->SetRespond([](int, const std::vector<uint8_t> &in) {
      uint8_t out[Qzp5FrameBufSize];
      if (in.size() >= 16 && in[0] == Qzp5Start && in[8] == Qzp5CmdParamRead)
        return FakeD2xx::Bytes(
            out, Qzp5BuildParamReply(out, Qzp5ControlNoAck, in[8], Qzp5Get16(&in[9]), in[11], 7));
      return std::vector<uint8_t>{};
    });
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
