/*
 * Builds and receives the adapter link frames. Each builder starts with Begin, which zeroes a full
 * Qzp5FrameBufSize buffer and writes the fixed header. It fills the command data at fixed offsets
 * in little-endian order and ends with Finish, which stores the length byte; the readers pull the
 * same fields back out. DxComQzp5 assembles incoming frames one byte at a time and runs the
 * owner's timer from the start byte to the last body byte. It then checks the control byte,
 * acknowledges when asked and passes the complete frame to the hook for its type.
 */
#include "comm/Dx_com_qzp5.h"

#include <algorithm>
#include <cstring>

namespace {

void Put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Header of every frame; `end` is the offset just past the last command data byte.
size_t Finish(uint8_t *buf, size_t end) {
  // The length counts every byte after the three header bytes: a 16-byte parameter frame gets 13,
  // a 29-byte record frame 26.
  buf[Qzp5OffLength] = static_cast<uint8_t>(end - 3);
  return end;
}

void Begin(uint8_t *buf, uint8_t control, uint8_t type, uint8_t cmd, uint8_t tag) {
  // The whole buffer is cleared, so buf must hold Qzp5FrameBufSize bytes for every frame, and
  // reserved bytes and unused fields go out as 0.
  std::memset(buf, 0, Qzp5FrameBufSize);
  buf[0] = Qzp5Start;
  buf[1] = control;
  buf[Qzp5OffTag] = tag;
  buf[Qzp5OffType] = type;
  buf[Qzp5OffCommand] = cmd;
}

// The 16-byte request form: marker, id, flags, dlc, data 0..7.
void PutRequestRecord(uint8_t *p, const ICanRxObj_t &m) {
  // In the frame: marker at offsets 9..10, id at 11..14, flags at 15, dlc at 16 and data at
  // 17..24.
  Put16(p, CanMarkerDefault);
  Put32(p + 2, m.Id);
  p[6] = m.Flags;
  p[7] = m.Dlc;
  std::memcpy(p + 8, m.Data, 8);
}

} // namespace

size_t Qzp5BuildParamWrite(uint8_t *buf, uint16_t index, uint8_t sub, int32_t value) {
  Begin(buf, Qzp5ControlNoAck, Qzp5TypeRequest, Qzp5CmdParamWrite, 0);
  Put16(buf + Qzp5OffIndex, index);
  buf[Qzp5OffSub] = sub;
  // The signed value goes out as its 32-bit two's complement, so -5 is sent as FB FF FF FF.
  Put32(buf + Qzp5OffValue, static_cast<uint32_t>(value));
  return Finish(buf, 16);
}

size_t Qzp5BuildParamRead(uint8_t *buf, uint16_t index, uint8_t sub) {
  Begin(buf, Qzp5ControlNoAck, Qzp5TypeRequest, Qzp5CmdParamRead, 0);
  Put16(buf + Qzp5OffIndex, index);
  buf[Qzp5OffSub] = sub;
  return Finish(buf, 16);
}

size_t Qzp5BuildCanTx(uint8_t *buf, const ICanRxObj_t &msg, uint8_t tag) {
  Begin(buf, Qzp5ControlNoAck, Qzp5TypeRequest, Qzp5CmdCanTx, tag);
  ICanRxObj_t m = msg;
  // Clamping here as well keeps the data copy and the frame end inside the record even when Dlc is
  // larger than 8.
  m.Dlc = std::min<uint8_t>(m.Dlc, 8);
  PutRequestRecord(buf + Qzp5OffRecord, m);
  // Cut after the Dlc data bytes: the frame ends at offset 17 + Dlc (length 14 + Dlc).
  std::memset(buf + 17 + m.Dlc, 0, Qzp5FrameBufSize - 17 - m.Dlc);
  return Finish(buf, 17 + m.Dlc);
}

size_t Qzp5BuildCanTxRx(uint8_t *buf, const ICanRxObj_t &msg, uint32_t answerId, uint8_t answerFlags,
                        uint16_t waitMs, uint8_t tag) {
  Begin(buf, Qzp5ControlNoAck, Qzp5TypeRequest, Qzp5CmdCanTxRx, tag);
  ICanRxObj_t m = msg;
  m.Dlc = std::min<uint8_t>(m.Dlc, 8);
  // Data beyond Dlc is sent as zeros, because this frame always carries all 8 slots ahead of the
  // answer fields.
  for (int i = m.Dlc; i < 8; ++i)
    m.Data[i] = 0;
  PutRequestRecord(buf + Qzp5OffRecord, m);
  // After the record come 0xFFFF at 25..26, the expected answer id at 27..30, its flags at 31 and
  // the wait in ms at 32..33, so the frame is 34 bytes with length 31.
  Put16(buf + 25, 0xFFFF);
  Put32(buf + 27, answerId);
  buf[31] = answerFlags;
  Put16(buf + 32, waitMs);
  return Finish(buf, 34);
}

size_t Qzp5BuildParamReply(uint8_t *buf, uint8_t control, uint8_t cmd, uint16_t index, uint8_t sub,
                           int32_t value) {
  Begin(buf, control, Qzp5TypeReply, cmd, 0);
  Put16(buf + Qzp5OffIndex, index);
  buf[Qzp5OffSub] = sub;
  Put32(buf + Qzp5OffValue, static_cast<uint32_t>(value));
  return Finish(buf, 16);
}

size_t Qzp5BuildErrorReply(uint8_t *buf, uint8_t control, uint8_t cmd, uint16_t index, uint8_t sub,
                           int16_t code) {
  Begin(buf, control, Qzp5TypeReply, cmd, 0);
  // Status bit 0 marks the failure; the code fills only the low two bytes of the value field, and
  // the upper two stay 0.
  buf[Qzp5OffStatus] = 1;
  Put16(buf + Qzp5OffIndex, index);
  buf[Qzp5OffSub] = sub;
  Put16(buf + Qzp5OffValue, static_cast<uint16_t>(code));
  return Finish(buf, 16);
}

size_t Qzp5BuildCanTxReply(uint8_t *buf, uint8_t control) {
  Begin(buf, control, Qzp5TypeReply, Qzp5CmdCanTx, 0);
  // The command data stays all zero, but the frame is still 16 bytes with length 13.
  return Finish(buf, 16);
}

size_t Qzp5BuildCanTxRxReply(uint8_t *buf, uint8_t control, const ICanRxObj_t &answer) {
  Begin(buf, control, Qzp5TypeReply, Qzp5CmdCanTxRx, 0);
  // The record is copied in its in-memory layout, the same way Qzp5GetRecord copies it back out.
  std::memcpy(buf + Qzp5OffRecord, &answer, sizeof(ICanRxObj_t));
  return Finish(buf, 29);
}

size_t Qzp5BuildNotify(uint8_t *buf, uint8_t control, const ICanRxObj_t &msg) {
  Begin(buf, control, Qzp5TypeNotify, Qzp5CmdCanRx, 0);
  std::memcpy(buf + Qzp5OffRecord, &msg, sizeof(ICanRxObj_t));
  return Finish(buf, 29);
}

size_t Qzp5BuildNak(uint8_t *buf, int code) {
  // Begin is not used here, because a negative acknowledge is three bytes outside any frame: -560
  // goes out as 15 D0 FD.
  buf[0] = Qzp5Nak;
  Put16(buf + 1, static_cast<uint16_t>(code));
  return 3;
}

ICanRxObj_t Qzp5GetRecord(const uint8_t *frame) {
  ICanRxObj_t m;
  std::memcpy(&m, frame + Qzp5OffRecord, sizeof(m));
  return m;
}

ICanRxObj_t Qzp5GetRequestRecord(const uint8_t *frame) {
  ICanRxObj_t m{};
  const uint8_t *p = frame + Qzp5OffRecord;
  m.Marker = Qzp5Get16(p);
  m.Id = Qzp5Get32(p + 2);
  m.Flags = p[6];
  m.Dlc = std::min<uint8_t>(p[7], 8);
  // Data bytes present in the frame: up to the frame's end (offset length + 3).
  size_t end = static_cast<size_t>(frame[Qzp5OffLength]) + 3;
  for (size_t i = 0; i < 8; ++i)
    m.Data[i] = (17 + i < end) ? p[8 + i] : 0;
  return m;
}

DxComQzp5::DxComQzp5() {
  std::memset(RxBuf, 0, sizeof(RxBuf));
}

void DxComQzp5::FeedByte(uint8_t b) {
  switch (State) {
  case RxState::Idle:
    if (b != Qzp5Start) return; // also swallows acknowledges and negative acknowledges of the peer
    RxBuf[0] = b;
    WritePos = 1;
    BodyCount = 0;
    InFrame = true;
    State = RxState::Control;
    // The timer runs from the start byte until EndFrame, RxTimeout or ResetLink stops it.
    if (OnStartTimer.Func) OnStartTimer.Func(OnStartTimer.Ctx, FrameTimeout);
    return;
  case RxState::Control:
    RxBuf[1] = b;
    WritePos = 2;
    State = RxState::Length;
    return;
  case RxState::Length:
    RxBuf[2] = b;
    WritePos = 3;
    State = RxState::Body;
    return;
  case RxState::Body:
    // Bytes beyond the buffer are still counted but not stored, so the frame still ends where its
    // length byte says.
    if (BodyCount < 255 && WritePos < Qzp5FrameBufSize) RxBuf[WritePos++] = b;
    ++BodyCount; // 8-bit: a length byte of 0 completes after 256 body bytes
    // The end is found by comparing the body byte count with the length byte, not by WritePos, so
    // a length of 1..255 ends the frame after exactly that many bytes.
    if (BodyCount == RxBuf[2]) EndFrame();
    return;
  }
}

void DxComQzp5::EndFrame() {
  InFrame = false;
  State = RxState::Idle;
  if (OnStopTimer.Func) OnStopTimer.Func(OnStopTimer.Ctx);
  const uint8_t control = RxBuf[1];
  // Only version 1 in the low six bits with bit 7 set is accepted, so 0xC1 and 0x81 pass; any
  // other control byte gets a -560 negative acknowledge and is not dispatched.
  if ((control & 0x3F) != 1 || (control & 0x80) == 0) {
    SendNak(Qzp5NakBadControl);
    return;
  }
  // Bit 6 clear asks for an acknowledge: 0x81 gets 0x06 back and 0xC1 gets nothing. The
  // acknowledge goes out before the hook runs.
  if ((control & 0x40) == 0 && OnSendByte.Func) OnSendByte.Func(OnSendByte.Ctx, Qzp5Ack);
  const Hook<FrameFn> *hook = nullptr;
  switch (RxBuf[Qzp5OffType]) {
  case Qzp5TypeRequest:
    hook = &OnRequestFrame;
    break;
  case Qzp5TypeReply:
    hook = &OnReplyFrame;
    break;
  case Qzp5TypeNotify:
    hook = &OnNotifyFrame;
    break;
  // A frame of unknown type is dropped silently, after any acknowledge has already been sent.
  default:
    return;
  }
  // The hook gets RxBuf itself, whose content the next frame overwrites, so a hook that keeps data
  // must copy it.
  if (hook->Func) hook->Func(hook->Ctx, RxBuf);
}

void DxComQzp5::SendNak(int code) {
  uint8_t nak[3];
  Qzp5BuildNak(nak, code);
  if (OnWrite.Func) OnWrite.Func(OnWrite.Ctx, nak, 3);
}

void DxComQzp5::RxTimeout() {
  // A timeout between frames is ignored; only a half-received frame is dropped, with a -581
  // negative acknowledge.
  if (!InFrame) return;
  SendNak(Qzp5NakTimeout);
  InFrame = false;
  State = RxState::Idle;
  if (OnStopTimer.Func) OnStopTimer.Func(OnStopTimer.Ctx);
}

void DxComQzp5::ResetLink() {
  InFrame = false;
  State = RxState::Idle;
  WritePos = 0;
  BodyCount = 0;
  if (OnStopTimer.Func) OnStopTimer.Func(OnStopTimer.Ctx);
  // Clearing RxBuf also makes sure no stale frame bytes remain for a short frame received next.
  std::memset(RxBuf, 0, sizeof(RxBuf));
}
