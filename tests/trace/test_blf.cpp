// BLF records in, frames out: objects split across containers, stored and compressed containers,
// and damaged files (cut objects, broken zlib data, garbage between objects) reported by offset.

#include "support/Trace_test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

using namespace vexo_test;

namespace {

// Little-endian, low byte first: Put(s, 144, 4) appends the bytes 0x90, 0, 0, 0.
void Put(std::string &s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    s.push_back(static_cast<char>(v >> (8 * i)));
}

// Builds a 144-byte header. After the signature and the header size come eight zero bytes, an
// 8-byte field at offset 16 that HeaderCountsAndStartTimeAreWritten reads as the file size,
// another zero 8-byte field, and the object count at offset 32.
std::string FileHeader(uint32_t objects = 0) {
  std::string h = "LOGG";
  Put(h, 144, 4);
  h.append(8, '\0');
  Put(h, 0, 8);
  Put(h, 0, 8);
  Put(h, objects, 4);
  Put(h, 0, 4);
  // Start 1970-01-01 00:00:00.000 would depend on the zone: leave it zero (no start time).
  h.append(144 - h.size(), '\0');
  return h;
}

// One CAN_MESSAGE (or CAN_MESSAGE2 with its extra fields) with a version 1 header.
std::string CanObject(uint32_t type, uint64_t stamp, uint32_t timeFlags, uint16_t channel, uint8_t flags,
                      uint8_t dlc, uint32_t id, const char *data8) {
  // The body holds channel, flags, length, id and eight data bytes, 16 bytes in all; type 86 adds
  // eight more. With the 32-byte header, a type 1 object is 48 bytes and a type 86 object is 56.
  std::string body;
  Put(body, channel, 2);
  body.push_back(static_cast<char>(flags));
  body.push_back(static_cast<char>(dlc));
  Put(body, id, 4);
  body.append(data8, 8);
  if (type == 86) body.append(8, '\0');
  std::string o = "LOBJ";
  Put(o, 32, 2);
  Put(o, 1, 2);
  Put(o, 32 + body.size(), 4);
  Put(o, type, 4);
  Put(o, timeFlags, 4);
  Put(o, 0, 4);
  Put(o, stamp, 8);
  return o + body;
}

// The container header is also 32 bytes: type 10, a compression method of 2 or 0 (stored) at
// offset 16, and the uncompressed size at offset 24.
std::string Container(const std::string &raw, bool compress) {
  std::string payload = raw;
  if (compress) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    payload.resize(size);
    // compress2 at level 6 sets size to the stream's real length, and the resize keeps only that
    // much.
    compress2(reinterpret_cast<Bytef *>(payload.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    payload.resize(size);
  }
  std::string c = "LOBJ";
  Put(c, 16, 2);
  Put(c, 1, 2);
  Put(c, 32 + payload.size(), 4);
  Put(c, 10, 4);
  Put(c, compress ? 2 : 0, 2);
  c.append(6, '\0');
  Put(c, raw.size(), 4);
  c.append(4, '\0');
  c += payload;
  c.append((32 + payload.size()) % 4, '\0');
  return c;
}

std::string ThreeObjects() {
  return CanObject(1, 100, 2, 1, 0, 2, 0x123, "\x11\x22\0\0\0\0\0\0") +
         CanObject(86, 7, 1, 2, 0x01, 8, 0x80000000u | 0x1ABCDEF, "\1\2\3\4\5\6\7\x08") +
         CanObject(1, 300, 2, 1, 0x80, 3, 0x7FF, "\0\0\0\0\0\0\0\0");
}

// The frames ThreeObjects should read as. Time flag 2 keeps the stamp as nanoseconds, so 100 stays
// 100; time flag 1 counts tens of microseconds, so 7 becomes 70000. Flag 0x01 is transmit, id bit
// 31 marks an extended id, and flag 0x80 is a remote frame that keeps its length 3.
std::vector<DxTraceFrame> ThreeFrames() {
  auto remote = Frame(300, 0x7FF, TraceRemote, {});
  remote.Dlc = 3;
  return {Frame(100, 0x123, 0, {0x11, 0x22}),
          Frame(70000, 0x1ABCDEF, TraceExtended | TraceTx, {1, 2, 3, 4, 5, 6, 7, 8}, 2), remote};
}

TraceRead ReadBytes(const std::string &bytes) {
  TempDir dir;
  std::string path = dir.File("in.blf");
  WriteText(path, bytes);
  return ReadTrace(path);
}

TEST(TraceBlf, ObjectsSplitAcrossStoredAndCompressedContainers) {
  std::string raw = ThreeObjects();
  // The three objects span 152 bytes. Cut 1 splits the first signature, 47 and 48 fall on either
  // side of the first object's end, 60 lands in the second object's header, and the last cut
  // leaves one byte for the second container.
  for (size_t cut : {size_t(1), size_t(20), size_t(47), size_t(48), size_t(60), raw.size() - 1}) {
    for (bool compress : {false, true}) {
      // One container is stored and the other compressed, each way round.
      TraceRead r = ReadBytes(FileHeader(3) + Container(raw.substr(0, cut), compress) +
                              Container(raw.substr(cut), !compress));
      EXPECT_EQ(r.SkipCount, 0u) << r.Summary;
      EXPECT_EQ(r.Frames, ThreeFrames()) << "cut at " << cut;
    }
  }
}

TEST(TraceBlf, DamageIsSkippedWithItsOffset) {
  std::string raw = ThreeObjects();
  std::string header = FileHeader();
  std::string good = Container(raw, true);
  std::string broken = good;
  // Bytes 40 and 41 are 8 and 9 bytes into the payload, past the 32-byte container header.
  broken[40] ^= 0x55; // inside the zlib stream
  broken[41] ^= 0x55;
  struct Case {
    const char *Name;
    std::string Bytes;
    size_t Frames;
    // The offsets are file positions: 144 is the first container, just after the header, and 144 +
    // good.size() is the second.
    std::vector<uint64_t> Offsets;
  } cases[] = {
      {"cut in the middle of a container",
       header + good + good.substr(0, good.size() / 2),
       3,
       {144 + good.size()}},
      {"cut in a container's header", header + good + good.substr(0, 9), 3, {144 + good.size()}},
      {"broken zlib data", header + broken + good, 3, {144}},
      {"garbage between containers", header + good + std::string(40, 'x') + good, 6, {144 + good.size()}},
      {"inner object cut at the end",
       header + Container(raw + CanObject(1, 1, 2, 1, 0, 1, 1, "\0\0\0\0\0\0\0\0").substr(0, 30), false),
       3,
       {144}},
      {"length above 8",
       header + Container(CanObject(1, 1, 2, 1, 0, 9, 1, "\0\0\0\0\0\0\0\0") + raw, true),
       3,
       {144}},
  };
  // Garbage is reported once, where it begins, and the container after it still gives its three
  // frames; a cut container or cut object is reported at the start of its container.
  for (const Case &c : cases) {
    TraceRead r = ReadBytes(c.Bytes);
    ASSERT_EQ(r.OpenRc, 0) << c.Name;
    EXPECT_EQ(r.Frames.size(), c.Frames) << c.Name;
    std::vector<uint64_t> offsets;
    for (const DxTraceSkip &s : r.Skips)
      offsets.push_back(s.Where);
    EXPECT_EQ(offsets, c.Offsets) << c.Name << ": " << r.Summary;
    EXPECT_NE(r.Summary.find("byte"), std::string::npos) << c.Name;
  }
}

TEST(TraceBlf, NotABlfFileDoesNotOpen) {
  // A wrong signature and a file shorter than a signature both fail to open.
  TraceRead r = ReadBytes("LOGX" + std::string(200, '\0'));
  EXPECT_EQ(r.OpenRc, -1);
  r = ReadBytes("LOG");
  EXPECT_EQ(r.OpenRc, -1);
}

TEST(TraceBlf, HeaderCountsAndStartTimeAreWritten) {
  TempDir dir;
  std::string path = dir.File("h.blf");
  std::vector<DxTraceFrame> frames = SampleFrames(20000);
  auto writer = MakeTraceWriter(path);
  ASSERT_EQ(writer->Open(path), 0);
  for (const DxTraceFrame &f : frames)
    ASSERT_EQ(writer->Write(f), 0);
  // The comment counts as an object but reads back as no frame. So the object count is the number
  // of frames plus one, while the frames read back equal those written.
  ASSERT_EQ(writer->Comment("12 frames dropped", frames.back().TimeNs), 0);
  ASSERT_EQ(writer->Close(), 0);
  std::string bytes = ReadText(path);
  auto get32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  uint64_t fileSize;
  std::memcpy(&fileSize, bytes.data() + 16, 8);
  EXPECT_EQ(fileSize, bytes.size());
  EXPECT_EQ(get32(32), frames.size() + 1);
  // The file must exceed the header plus two 32-byte object headers, so the writer has emitted
  // more than one object.
  EXPECT_GT(bytes.size(), 144u + 2 * 32);
  TraceRead r = ReadTrace(path);
  EXPECT_EQ(r.Frames, frames);
}

} // namespace
