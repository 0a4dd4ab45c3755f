#pragma once
// The CAN-USB adapter link protocol: frame layout, frame builders shared by the host connection and
// the simulated adapter firmware, and DxComQzp5, the byte-at-a-time frame receiver.
//
// Frame: 0x05, control, length (bytes after it), reserved 0, requester tag, reserved 0, type, status,
// command, command data. Multi-byte fields little-endian. Outside frames: 0x06 acknowledge,
// 0x15 + 16-bit code negative acknowledge, eight 0x1B link wake-up.
//
// DxComQzp5 is not thread-safe by design: FeedByte, RxTimeout and ResetLink run on one thread (the
// owner's reader thread). The hooks run synchronously on that thread.

#include "can/Can_msg.h"

#include <cstddef>
#include <cstdint>

constexpr size_t Qzp5FrameBufSize = 258; // 3 header bytes + at most 255 body bytes

constexpr uint8_t Qzp5Start = 0x05;
constexpr uint8_t Qzp5Ack = 0x06;
constexpr uint8_t Qzp5Nak = 0x15;
constexpr uint8_t Qzp5Wake = 0x1B;
constexpr uint8_t Qzp5ControlNoAck = 0xC1; // every host frame: version 1, no acknowledge wanted
constexpr uint8_t Qzp5ControlAck = 0x81;   // version 1, acknowledge wanted

constexpr uint8_t Qzp5TypeRequest = 1;
constexpr uint8_t Qzp5TypeReply = 2;
constexpr uint8_t Qzp5TypeNotify = 3;

constexpr uint8_t Qzp5CmdParamWrite = 0x01;
constexpr uint8_t Qzp5CmdParamRead = 0x02;
constexpr uint8_t Qzp5CmdCanRx = 0x01; // notification
constexpr uint8_t Qzp5CmdCanTx = 0x11;
constexpr uint8_t Qzp5CmdCanTxRx = 0x12;

constexpr int Qzp5NakBadControl = -560; // sent as 0xFDD0
constexpr int Qzp5NakTimeout = -581;    // sent as 0xFDBB

// Field offsets in a frame.
constexpr size_t Qzp5OffLength = 2;
constexpr size_t Qzp5OffTag = 4;
constexpr size_t Qzp5OffType = 6;
constexpr size_t Qzp5OffStatus = 7;
constexpr size_t Qzp5OffCommand = 8;
constexpr size_t Qzp5OffIndex = 9;
constexpr size_t Qzp5OffSub = 11;
constexpr size_t Qzp5OffValue = 12;
constexpr size_t Qzp5OffRecord = 9;

// ---- builders: each fills a zeroed Qzp5FrameBufSize buffer and returns the bytes to send ----

// Host requests (control 0xC1, type 1).
size_t Qzp5BuildParamWrite(uint8_t *buf, uint16_t index, uint8_t sub, int32_t value);
size_t Qzp5BuildParamRead(uint8_t *buf, uint16_t index, uint8_t sub);
// msg.Dlc must already be 0..8 (callers clamp); the record is cut after its Dlc data bytes.
size_t Qzp5BuildCanTx(uint8_t *buf, const ICanRxObj_t &msg, uint8_t tag);
size_t Qzp5BuildCanTxRx(uint8_t *buf, const ICanRxObj_t &msg, uint32_t answerId, uint8_t answerFlags,
                        uint16_t waitMs, uint8_t tag);

// Adapter frames (type 2 replies and type 3 notifications), with the given control byte.
size_t Qzp5BuildParamReply(uint8_t *buf, uint8_t control, uint8_t cmd, uint16_t index, uint8_t sub,
                           int32_t value);
// A failed request: status bit 0, the code at offsets 12..13. Index and subindex are echoed for the
// parameter commands (pass 0 otherwise).
size_t Qzp5BuildErrorReply(uint8_t *buf, uint8_t control, uint8_t cmd, uint16_t index, uint8_t sub,
                           int16_t code);
size_t Qzp5BuildCanTxReply(uint8_t *buf, uint8_t control);
size_t Qzp5BuildCanTxRxReply(uint8_t *buf, uint8_t control, const ICanRxObj_t &answer);
size_t Qzp5BuildNotify(uint8_t *buf, uint8_t control, const ICanRxObj_t &msg);
// 3-byte negative acknowledge.
size_t Qzp5BuildNak(uint8_t *buf, int code);

// ---- readers (frame = start byte at offset 0, Qzp5FrameBufSize bytes readable) ----
inline uint16_t Qzp5Get16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Qzp5Get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int16_t Qzp5ErrorCode(const uint8_t *frame) {
  return static_cast<int16_t>(Qzp5Get16(frame + Qzp5OffValue));
}
// The 20-byte record at offset 9 (reply to 0x12, notification).
ICanRxObj_t Qzp5GetRecord(const uint8_t *frame);
// The 16-byte request form at offset 9 of a 0x11 or 0x12 request, as a record (TimeStamp 0). Data
// slots beyond the frame's length are left zero.
ICanRxObj_t Qzp5GetRequestRecord(const uint8_t *frame);

class DxComQzp5 {
public:
  using SendByteFn = int (*)(void *ctx, uint8_t b);
  using WriteFn = int (*)(void *ctx, const uint8_t *data, uint32_t count);
  using StartTimerFn = void (*)(void *ctx, uint16_t ms);
  using StopTimerFn = void (*)(void *ctx);
  using FrameFn = void (*)(void *ctx, const uint8_t *frame);

  template <class Fn> struct Hook {
    Fn Func = nullptr;
    void *Ctx = nullptr;
    void Set(Fn f, void *c) {
      Func = f;
      Ctx = c;
    }
  };

  enum class RxState { Idle, Control, Length, Body };

  DxComQzp5();

  void FeedByte(uint8_t b);
  void Feed(const uint8_t *data, size_t count) {
    for (size_t i = 0; i < count; ++i)
      FeedByte(data[i]);
  }
  void RxTimeout();
  bool IsIdle() const { return State == RxState::Idle; }
  void ResetLink();
  RxState GetState() const { return State; }

  uint16_t FrameTimeout = 500; // ms

  Hook<SendByteFn> OnSendByte;
  Hook<WriteFn> OnWrite;
  Hook<StartTimerFn> OnStartTimer;
  Hook<StopTimerFn> OnStopTimer;
  Hook<FrameFn> OnRequestFrame;
  Hook<FrameFn> OnReplyFrame;
  Hook<FrameFn> OnNotifyFrame;

private:
  void EndFrame();
  void SendNak(int code);

  uint8_t RxBuf[Qzp5FrameBufSize];
  size_t WritePos = 0;
  uint8_t BodyCount = 0;
  bool InFrame = false;
  RxState State = RxState::Idle;
};
