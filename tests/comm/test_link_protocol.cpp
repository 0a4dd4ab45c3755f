// The link receiver fed byte by byte: a table of "bytes in, events out", then the frame builders
// checked against the byte layout and read back through the receiver.

#include "comm/Dx_com_qzp5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records every hook call as a short text, in order.
struct Recorder {
  // Events holds hook calls as text and is drained by each Feed; Frames keeps a full buffer copy
  // of every dispatched frame across Feed calls.
  std::vector<std::string> Events;
  std::vector<std::vector<uint8_t>> Frames;
  DxComQzp5 Link;

  Recorder() {
    // Each hook is a captureless lambda, so it converts to the hook's function type; the Recorder
    // is passed as the context and cast back.
    Link.OnSendByte.Set(
        [](void *c, uint8_t b) { return static_cast<Recorder *>(c)->Add("byte " + Hex(b)), 0; }, this);
    Link.OnWrite.Set(
        [](void *c, const uint8_t *p, uint32_t n) {
          std::string s = "write";
          for (uint32_t i = 0; i < n; ++i)
            s += " " + Hex(p[i]);
          return static_cast<Recorder *>(c)->Add(s), 0;
        },
        this);
    Link.OnStartTimer.Set(
        [](void *c, uint16_t ms) { static_cast<Recorder *>(c)->Add("start " + std::to_string(ms)); }, this);
    Link.OnStopTimer.Set([](void *c) { static_cast<Recorder *>(c)->Add("stop"); }, this);
    Link.OnRequestFrame.Set(
        [](void *c, const uint8_t *f) { static_cast<Recorder *>(c)->Frame("request", f); }, this);
    Link.OnReplyFrame.Set([](void *c, const uint8_t *f) { static_cast<Recorder *>(c)->Frame("reply", f); },
                          this);
    Link.OnNotifyFrame.Set([](void *c, const uint8_t *f) { static_cast<Recorder *>(c)->Frame("notify", f); },
                           this);
  }
  static std::string Hex(uint8_t b) {
    char s[4];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
  }
  void Add(const std::string &s) { Events.push_back(s); }
  // f[2] is the frame's length byte; the whole Qzp5FrameBufSize buffer is copied whatever that
  // length is.
  void Frame(const char *kind, const uint8_t *f) {
    Add(std::string(kind) + " len " + std::to_string(f[2]));
    Frames.emplace_back(f, f + Qzp5FrameBufSize);
  }
  // The bytes are fed one at a time, then the events are joined with ", " and cleared. Each call
  // therefore returns only what it caused, and Feed({}) reports events from direct calls such as
  // RxTimeout.
  std::string Feed(const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes)
      Link.FeedByte(b);
    std::string all;
    for (auto &e : Events)
      all += (all.empty() ? "" : ", ") + e;
    Events.clear();
    return all;
  }
};

} // namespace

TEST(LinkReceiver, BytesInEventsOut) {
  const std::vector<uint8_t> body = {0, 0, 0, 3, 0, 0x01, 0x2A};
  // The layout is 0x05, the control byte, length 7, then 7 body bytes. f[6] is body byte 3, the
  // type; the default type 3 is dispatched as notify.
  auto frame = [&](uint8_t control, uint8_t type = 3) {
    std::vector<uint8_t> f = {0x05, control, 0x07};
    f.insert(f.end(), body.begin(), body.end());
    f[6] = type;
    return f;
  };
  auto with = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.begin(), b.begin(), b.end());
    return a;
  };
  // Each row runs on a fresh Recorder, so no state carries over. Rejected frames are answered with
  // the write 15 D0 FD.
  struct Row {
    const char *What;
    std::vector<uint8_t> In;
    const char *Out;
  } rows[] = {
      {"leading garbage, ack and nak bytes ignored; no ack wanted",
       with(frame(0xC1), {0x00, 0x06, 0x15, 0xD0, 0xFD}), "start 500, stop, notify len 7"},
      {"ack wanted", frame(0x81), "start 500, stop, byte 06, notify len 7"},
      {"bad version", frame(0x41), "start 500, stop, write 15 D0 FD"},
      {"bit 7 clear", frame(0xC2), "start 500, stop, write 15 D0 FD"},
      {"type 4 acknowledged, not dispatched", frame(0x81, 4), "start 500, stop, byte 06"},
      {"request", frame(0xC1, 1), "start 500, stop, request len 7"},
      {"reply", frame(0xC1, 2), "start 500, stop, reply len 7"},
      {"cut off frame waits", {0x05, 0xC1, 0x07, 0, 0}, "start 500"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.What);
    Recorder r;
    EXPECT_EQ(row.Out, r.Feed(row.In));
  }
}

// A cut-off frame leaves the receiver busy. RxTimeout answers with 15 BB FD and stops the timer,
// and a second timeout while idle does nothing.
TEST(LinkReceiver, TimeoutNaksAndRecovers) {
  Recorder r;
  r.Feed({0x05, 0xC1, 0x07, 0, 0});
  EXPECT_FALSE(r.Link.IsIdle());
  r.Link.RxTimeout();
  EXPECT_EQ("write 15 BB FD, stop", r.Feed({}));
  EXPECT_TRUE(r.Link.IsIdle());
  r.Link.RxTimeout(); // idle: nothing
  EXPECT_EQ("", r.Feed({}));
  // Late bytes of the dropped frame are read from Idle; a following frame arrives whole.
  EXPECT_EQ("start 500, stop, notify len 7", r.Feed({0, 3, 0, 0x05, 0xC1, 0x07, 0, 0, 0, 3, 0, 1, 0x2A}));
}

// Length byte 0 stands for 256 body bytes, of which 255 are kept.
TEST(LinkReceiver, LengthZeroTakes256BodyBytesKeeps255) {
  Recorder r;
  std::vector<uint8_t> f = {0x05, 0xC1, 0x00};
  for (int i = 0; i < 256; ++i)
    f.push_back(i == 3 ? 3 : static_cast<uint8_t>(i));
  EXPECT_EQ("start 500, stop, notify len 0", r.Feed(f));
  ASSERT_EQ(1u, r.Frames.size());
  // The 3 header bytes come first, so body index 254 sits at 3 + 254 = 257.
  EXPECT_EQ(254, r.Frames[0][257]); // body byte 254 is the last one stored
  // FrameTimeout sets the timer started by a frame's first byte; ResetLink stops that timer and
  // returns the receiver to Idle.
  r.Link.FrameTimeout = 50;
  EXPECT_EQ("start 50", r.Feed({0x05}));
  r.Link.ResetLink();
  EXPECT_EQ("stop", r.Feed({}));
  EXPECT_TRUE(r.Link.IsIdle());
}

TEST(LinkFrames, BuildersMatchTheLayout) {
  uint8_t b[Qzp5FrameBufSize];
  // The 16 bytes carry length 13, that is 16 minus the 3 header bytes. The value -2 is stored
  // little-endian as FE FF FF FF.
  ASSERT_EQ(16u, Qzp5BuildParamWrite(b, 0x0035, 0, -2));
  EXPECT_EQ((std::vector<uint8_t>{5, 0xC1, 13, 0, 0, 0, 1, 0, 1, 0x35, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}),
            std::vector<uint8_t>(b, b + 16));

  ICanRxObj_t m{};
  m.Id = 0x605;
  m.Dlc = 3;
  m.Data[0] = 0x40;
  m.Data[3] = 0x99; // beyond Dlc: cut off / zeroed
  // The 20 bytes carry length 17. Id 0x605 appears little-endian as 05 06. Only the Dlc of 3 data
  // bytes follow (40 00 00), so Data[3] is not sent.
  ASSERT_EQ(20u, Qzp5BuildCanTx(b, m, 1));
  EXPECT_EQ((std::vector<uint8_t>{5,    0xC1, 17,   0, 1, 0, 1, 0,    0x11, 0xFF,
                                  0xFF, 0x05, 0x06, 0, 0, 0, 3, 0x40, 0,    0}),
            std::vector<uint8_t>(b, b + 20));

  // In the request-and-answer form every data slot is written. Data[0] sits at b[17], so Data[3]
  // at b[20] reads 0 although it held 0x99.
  ASSERT_EQ(34u, Qzp5BuildCanTxRx(b, m, 0x585, 0, 300, 0));
  EXPECT_EQ(31, b[2]);
  EXPECT_EQ(0x12, b[8]);
  EXPECT_EQ(0, b[20]); // data slot 3 zeroed in the full-slot form
  EXPECT_EQ(0xFFFF, Qzp5Get16(b + 25));
  EXPECT_EQ(0x585u, Qzp5Get32(b + 27));
  EXPECT_EQ(300, Qzp5Get16(b + 32));
  ICanRxObj_t back = Qzp5GetRequestRecord(b);
  EXPECT_EQ(0x605u, uint32_t(back.Id));
  EXPECT_EQ(0x40, back.Data[0]);

  // Adapter frames travel through the receiver and come back field for field.
  Recorder r;
  // An extended id, a marker, a time stamp and the last data byte make every field count in the
  // byte-exact memcmp after the round trip.
  ICanRxObj_t rx{};
  rx.Marker = 0x1234;
  rx.Id = 0x181 | CanIdExtendedFlag;
  rx.Dlc = 8;
  rx.TimeStamp = 0xA0B0C0D0;
  rx.Data[7] = 0x77;
  size_t n = Qzp5BuildNotify(b, Qzp5ControlNoAck, rx);
  r.Feed(std::vector<uint8_t>(b, b + n));
  // An error reply goes through the same receiver; the status byte, code and index are read back
  // from the stored buffer.
  n = Qzp5BuildErrorReply(b, Qzp5ControlNoAck, Qzp5CmdParamRead, 0x23, 1, -500);
  r.Feed(std::vector<uint8_t>(b, b + n));
  ASSERT_EQ(2u, r.Frames.size());
  ICanRxObj_t got = Qzp5GetRecord(r.Frames[0].data());
  EXPECT_EQ(0, std::memcmp(&rx, &got, sizeof rx));
  EXPECT_EQ(1, r.Frames[1][Qzp5OffStatus]);
  EXPECT_EQ(-500, Qzp5ErrorCode(r.Frames[1].data()));
  EXPECT_EQ(0x23, Qzp5Get16(r.Frames[1].data() + Qzp5OffIndex));
}
