// The slcan codec: frames and commands encoded exactly, the adapter's stream decoded however it is
// split, and bad input (garbage, overlong lines, missing CRs, BEL mid-line) counted and resynced.

#include "comm/Dx_slcan_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Dlc is the size of data; the callers pass at most 8 bytes.
ICanRxObj_t Frame(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = id;
  f.Flags = flags;
  f.Dlc = static_cast<uint8_t>(data.size());
  if (!data.empty()) std::memcpy(f.Data, data.data(), data.size());
  return f;
}

// EncodeFrame writes into buf and returns the number of characters written.
std::string Encoded(const ICanRxObj_t &f) {
  char buf[SlcanFrameBufSize];
  return std::string(buf, slcan::EncodeFrame(f, buf));
}

// Items as short texts, so a table can state them: "F:0x181/2:1122", "ok", "err", "ack", "ACK",
// "st:08", "V:1013", "N:A123", with "@1234" for a time stamp.
std::string Describe(const DxSlcanItem &it) {
  char text[96];
  switch (it.Kind) {
  case SlcanKind::Frame: {
    ICanRxObj_t f = it.Frame;
    std::string data;
    // Remote frames print their DLC but no data, because none is encoded.
    for (int i = 0; i < f.Dlc && !(f.Flags & CanFlagRemote); ++i) {
      char b[4];
      std::snprintf(b, sizeof b, "%02X", f.Data[i]);
      data += b;
    }
    // Id is printed with its flag bit. 0x1ABCDEF0 with the extended flag shows as 0x3ABCDEF0, and
    // 0x12345 shows as 0x20012345, so the flag is 0x20000000.
    std::snprintf(text, sizeof text, "%s:0x%X/%u:%s", f.Flags & CanFlagRemote ? "R" : "F",
                  static_cast<unsigned>(f.Id), f.Dlc, data.c_str());
    std::string s = text;
    if (it.HasTimeStamp) s += "@" + std::to_string(it.TimeStampMs);
    return s;
  }
  case SlcanKind::Ok:
    return "ok";
  case SlcanKind::Error:
    return "err";
  case SlcanKind::TxAck:
    return it.Extended ? "ACK" : "ack";
  case SlcanKind::Status:
    std::snprintf(text, sizeof text, "st:%02X", it.Value);
    return text;
  case SlcanKind::Version:
    return std::string("V:") + it.Text;
  case SlcanKind::Serial:
    return std::string("N:") + it.Text;
  }
  return "?";
}

// Feeds the bytes in pieces of chunk bytes, the last one possibly shorter. The decoder keeps a
// partial line between Feed calls, so items are the same for any split.
std::vector<std::string> Decode(DxSlcanDecoder &d, const std::string &bytes, size_t chunk) {
  std::vector<std::string> out;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    const size_t n = std::min(chunk, bytes.size() - at);
    d.Feed(reinterpret_cast<const uint8_t *>(bytes.data() + at), n,
           [&](const DxSlcanItem &it) { out.push_back(Describe(it)); });
  }
  return out;
}

TEST(SlcanEncode, FramesOfEveryKind) {
  // A standard frame is t, 3 hex id digits, the DLC digit, the data and CR. An extended frame uses
  // T and 8 id digits; remote frames use r or R and carry no data.
  EXPECT_EQ(Encoded(Frame(0x181, {0x11, 0x22})), "t18121122\r");
  EXPECT_EQ(Encoded(Frame(0x7FF, {})), "t7FF0\r");
  EXPECT_EQ(Encoded(Frame(0x1ABCDEF0 | CanIdExtendedFlag, {1, 2, 3, 4, 5, 6, 7, 8})),
            "T1ABCDEF080102030405060708\r");
  EXPECT_EQ(Encoded(Frame(0x601, {0, 0, 0}, CanFlagRemote)), "r6013\r");
  EXPECT_EQ(Encoded(Frame(0x12345 | CanIdExtendedFlag, {}, CanFlagRemote)), "R000123450\r");
  ICanRxObj_t big = Frame(0x100, {1, 2, 3, 4, 5, 6, 7, 8});
  // A Dlc above 8 is encoded as 8 with eight data bytes.
  big.Dlc = 15;
  EXPECT_EQ(Encoded(big), "t10080102030405060708\r");
  char buf[SlcanFrameBufSize];
  // The stamp is kept below 60000: 60001 is written as 0001.
  EXPECT_EQ(std::string(buf, slcan::EncodeFrameStamped(Frame(0x181, {0xAA}), true, 60001, buf)),
            "t1811AA0001\r");
}

TEST(SlcanEncode, BitrateCommands) {
  EXPECT_EQ(slcan::BitrateCommand(10), "S0");
  EXPECT_EQ(slcan::BitrateCommand(125), "S4");
  EXPECT_EQ(slcan::BitrateCommand(1000), "S8");
  // 83.3 kBit/s (entered as 83): 8 MHz / (6 * 16), tseg1 13 + tseg2 2 (sample point 87.5 %).
  EXPECT_EQ(slcan::BitrateCommand(83), "s451C");
  // A rate of 0 or 5000 gives no command; StandardRateCode returns -1 for 33, which is not one of
  // the standard rates.
  EXPECT_EQ(slcan::BitrateCommand(0), "");
  EXPECT_EQ(slcan::BitrateCommand(5000), "");
  EXPECT_EQ(slcan::StandardRateCode(800), 7);
  EXPECT_EQ(slcan::StandardRateCode(33), -1);
}

TEST(SlcanEncode, StampDeltaAcrossTheWrap) {
  EXPECT_EQ(slcan::StampDeltaMs(100, 250), 150u);
  // The delta counts modulo 60000: 10 ms to reach 60000, then 10 more, gives 20.
  EXPECT_EQ(slcan::StampDeltaMs(59990, 10), 20u);
  EXPECT_EQ(slcan::StampDeltaMs(5, 5), 0u);
  // Frames close together: the device's delta alone; far apart: the wraps the host saw are added.
  EXPECT_EQ(slcan::UnwrapStampMs(59990, 10, 25), 20u);
  EXPECT_EQ(slcan::UnwrapStampMs(100, 200, 0), 100u);
  // 100 to 200 is a device delta of 100; the host's 60105 ms span one wrap, so 60000 is added,
  // giving 60100.
  EXPECT_EQ(slcan::UnwrapStampMs(100, 200, 60105), 60100u);
  // The device delta is 2000; the host's 182000 ms span three wraps (180000), giving 182000.
  EXPECT_EQ(slcan::UnwrapStampMs(59000, 1000, 182000), 182000u);
}

TEST(SlcanDecode, StreamSplitAnywhere) {
  // A lone CR decodes as ok, z as ack, Z as ACK, BEL as err and F08 as status 08. The final CR
  // gives one more ok, with the LF after it ignored.
  const std::string stream = "t18121122\rT1ABCDEF080102030405060708\rr6013\rR000123450\r"
                             "t7FF0EA5F\r\rz\rZ\r\aF08\rV1013\rNA123\r\r\n";
  const std::vector<std::string> want = {"F:0x181/2:1122",
                                         "F:0x3ABCDEF0/8:0102030405060708",
                                         "R:0x601/3:",
                                         "R:0x20012345/0:",
                                         "F:0x7FF/0:@59999",
                                         "ok",
                                         "ack",
                                         "ACK",
                                         "err",
                                         "st:08",
                                         "V:1013",
                                         "N:A123",
                                         "ok"};
  for (size_t chunk : {1, 2, 3, 7, 13, 1000}) {
    DxSlcanDecoder d;
    EXPECT_EQ(Decode(d, stream, chunk), want) << "chunk " << chunk;
    EXPECT_EQ(d.GarbageLines(), 0u);
    EXPECT_EQ(d.OverlongLines(), 0u);
  }
}

// Garbage and overlong lines are counted apart. After either, the decoder resyncs at the next CR
// or BEL, and a BEL also yields err.
TEST(SlcanDecode, BadInputIsCountedAndResynced) {
  struct Row {
    const char *Name;
    std::string Bytes;
    std::vector<std::string> Items;
    uint64_t Garbage;
    uint64_t Overlong;
  };
  // 100 characters with no end are counted as overlong rather than garbage.
  const std::string longLine(100, '7');
  // A stamp of 0xEA60 is 60000, one past the largest stamp decoded above.
  const std::vector<Row> rows = {
      {"garbage line", "hello\rt1000\r", {"F:0x100/0:"}, 1, 0},
      {"bad hex digit", "t10G0\rt1011AB\r", {"F:0x101/1:AB"}, 1, 0},
      {"length not matching DLC", "t100311\rt1000\r", {"F:0x100/0:"}, 1, 0},
      {"DLC above 8", "t1009\r", {}, 1, 0},
      {"standard id above 0x7FF", "t8000\r", {}, 1, 0},
      {"extended id above 29 bits", "T200000000\r", {}, 1, 0},
      {"time stamp out of range", "t1000EA60\r", {}, 1, 0},
      {"missing CR glues two frames", "t1001AAt1001BB\rt1000\r", {"F:0x100/0:"}, 1, 0},
      {"overlong line", longLine + "\rt1000\r", {"F:0x100/0:"}, 0, 1},
      {"overlong line ended by BEL", longLine + "\at1000\r", {"err", "F:0x100/0:"}, 0, 1},
      {"BEL inside a frame", "t10\at1000\r", {"err", "F:0x100/0:"}, 1, 0},
      {"short status", "F8\rF0G\r", {}, 2, 0},
      {"z with text", "z1\r", {}, 1, 0},
      {"binary bytes", std::string("\x00\xff\x80t\r", 5), {}, 1, 0},
  };
  for (const Row &r : rows) {
    for (size_t chunk : {1, 5, 1000}) {
      DxSlcanDecoder d;
      EXPECT_EQ(Decode(d, r.Bytes, chunk), r.Items) << r.Name << " chunk " << chunk;
      EXPECT_EQ(d.GarbageLines(), r.Garbage) << r.Name;
      EXPECT_EQ(d.OverlongLines(), r.Overlong) << r.Name;
    }
  }
}

TEST(SlcanDecode, EncodedFramesDecodeBack) {
  DxSlcanDecoder d;
  // 0x20000000 is the extended flag with id 0, and 0x3FFFFFFF is the flag with the largest 29-bit
  // id. One decoder serves every line, so each line must leave it clean for the next.
  for (uint32_t id : {0u, 0x7FFu, 0x20000000u, 0x3FFFFFFFu}) {
    for (uint8_t dlc = 0; dlc <= 8; ++dlc) {
      for (uint8_t flags : {uint8_t{0}, CanFlagRemote}) {
        ICanRxObj_t f = Frame(id, {}, flags);
        f.Dlc = dlc;
        for (int i = 0; i < dlc; ++i)
          f.Data[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
        const std::string line = Encoded(f);
        int seen = 0;
        d.Feed(reinterpret_cast<const uint8_t *>(line.data()), line.size(), [&](const DxSlcanItem &it) {
          ++seen;
          ASSERT_EQ(it.Kind, SlcanKind::Frame);
          ICanRxObj_t got = it.Frame;
          EXPECT_EQ(uint32_t{got.Id}, uint32_t{f.Id});
          EXPECT_EQ(got.Flags, f.Flags);
          EXPECT_EQ(got.Dlc, f.Dlc);
          // Data is compared only for data frames, because remote frames carry none.
          if (!flags) {
            EXPECT_EQ(std::memcmp(got.Data, f.Data, dlc), 0);
          }
        });
        // Each encoded line must decode to exactly one item.
        EXPECT_EQ(seen, 1) << line;
      }
    }
  }
}

} // namespace
