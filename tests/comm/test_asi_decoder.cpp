// The serial parameter protocol's text side: request lines, answer detection and answer reading,
// as tables of bytes in and results out.

#include "comm/Dx_asi_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Subindex 0 leaves out the dot suffix, and the index is always printed as four uppercase hex
// digits, so 0x1A becomes 0x001A.
TEST(AsiRequest, LinesAreFormattedExactly) {
  EXPECT_EQ(AsiFormatSetRequest(0x2001, 0, -5), "sp 0x2001 -5\n");
  EXPECT_EQ(AsiFormatSetRequest(0x2001, 3, -5), "sp 0x2001.3 -5\n");
  EXPECT_EQ(AsiFormatSetRequest(0x00AB, 255, INT32_MIN), "sp 0x00AB.255 -2147483648\n");
  EXPECT_EQ(AsiFormatGetRequest(0xFFFF, 0), "gp 0xFFFF\n");
  EXPECT_EQ(AsiFormatGetRequest(0x1A, 7), "gp 0x001A.7\n");
}

TEST(AsiAnswer, CodeAndValue) {
  struct Row {
    std::string Text;
    int Code;
    int GetResult;
    int32_t Value;
  };
  // Each row checks both readers: error answers need the leading blank and map to -100000 plus
  // their number (ERROR 12 gives -99988), while a get value may span the signed or unsigned 32-bit
  // range, so 4294967295 reads as -1 and 4294967296 fails.
  const Row rows[] = {
      {" ERROR 12: bad thing", -99988, AsiErrBadAnswer, 0},
      {" ERROR 1:", -99999, AsiErrBadAnswer, 0},
      {" ERROR :", -100000, AsiErrBadAnswer, 0},  // no number: 0
      {" ERROR 100000:", -1, AsiErrBadAnswer, 0}, // never success
      {" ERROR 99999999999:", INT32_MAX, AsiErrBadAnswer, 0},
      {"ERROR 5:", 0, AsiErrBadAnswer, 0}, // without the leading blank it is no error
      {"1234", 0, 0, 1234},
      {" -42 units", 0, 0, -42},
      {"4294967295", 0, 0, -1}, // an unsigned 32-bit answer
      {"4294967296", 0, AsiErrBadAnswer, 0},
      {"-2147483649", 0, AsiErrBadAnswer, 0},
      {" OK", 0, AsiErrBadAnswer, 0},
      {"", 0, AsiErrBadAnswer, 0},
      {std::string("12\0"
                   "34",
                   5),
       0, 0, 12}, // a NUL ends the number
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Text);
    EXPECT_EQ(AsiAnswerCode(r.Text), r.Code);
    // v starts at 77, so rows expecting 0 also prove that a failed or erroring parse writes 0
    // rather than leaving the value untouched.
    int32_t v = 77;
    EXPECT_EQ(AsiParseGetValue(r.Text, v), r.GetResult);
    EXPECT_EQ(v, r.Value);
  }
}

// Feeds the chunks in order to a decoder armed at the start; the answers found, re-arming after
// each when Rearm is set.
std::vector<std::string> Decode(const std::vector<std::string> &chunks, bool rearm = false) {
  DxAsiDecoder d;
  d.Arm();
  std::vector<std::string> out;
  for (const auto &c : chunks) {
    std::string answer;
    // Feed returns true at most once per arming, with the text between the start marker and the
    // next carriage return.
    if (d.Feed(reinterpret_cast<const uint8_t *>(c.data()), c.size(), answer)) {
      out.push_back(answer);
      if (rearm) d.Arm();
    }
  }
  return out;
}

TEST(AsiDecoder, FindsTheAnswerInTheStream) {
  using V = std::vector<std::string>;
  struct Row {
    const char *Name;
    V Chunks;
    V Answers;
  };
  // Per these rows, an answer begins after the first complete ">>:" in the stream; once begun,
  // only a carriage return ends it, so line feeds, NUL bytes and further markers stay in the text,
  // and input ending without one yields nothing.
  const Row rows[] = {
      {"plain", {">>:1234\r"}, {"1234"}},
      {"garbage before", {"gp 0x2001\r\nnoise>> >:>>>:7\r"}, {"7"}},
      {"split everywhere", {">", ">", ":", "1", "2", "\r"}, {"12"}},
      {"split start", {"xx>>", ":-5\r\n"}, {"-5"}},
      {"no carriage return", {">>:12\n", "34"}, {}},
      {"line feed is text", {">>:12\n34\r"}, {"12\n34"}},
      {"empty answer", {">>:\r"}, {""}},
      {"start inside answer is text", {">>:a>>:b\r"}, {"a>>:b"}},
      {"NUL kept",
       {std::string(">>:1\0"
                    "2\r",
                    7)},
       {std::string("1\0"
                    "2",
                    3)}},
      {"one per arming", {">>:1\r>>:2\r"}, {"1"}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Decode(r.Chunks), r.Answers);
  }
  // Re-arming after the first answer does not recover ">>:2\r" from the same chunk; the rest of
  // that chunk is dropped, so the next answer found is 3.
  EXPECT_EQ(Decode({">>:1\r>>:2\r", ">>:3\r"}, true), (V{"1", "3"}))
      << "bytes after an answer are not looked at";
}

TEST(AsiDecoder, DisarmedOrRearmedForgetsWhatCameBefore) {
  DxAsiDecoder d;
  std::string answer;
  auto feed = [&](const std::string &s) {
    return d.Feed(reinterpret_cast<const uint8_t *>(s.data()), s.size(), answer);
  };
  EXPECT_FALSE(feed(">>:late\r")) << "not armed: ignored";
  d.Arm();
  EXPECT_FALSE(feed(">>:half"));
  // Arming again discards the half-read answer, so "-of-late\r" completes nothing and only the
  // next marker starts an answer.
  d.Arm(); // the next request
  EXPECT_FALSE(feed("-of-late\r"));
  EXPECT_TRUE(feed(">>:fresh\r"));
  EXPECT_EQ(answer, "fresh");
  // Delivering an answer disarms the decoder until Arm is called again.
  EXPECT_FALSE(d.IsArmed());
}

TEST(AsiDecoder, OverlongAnswerIsDroppedAndTheNextOneFound) {
  DxAsiDecoder d;
  d.Arm();
  std::string burst = ">>:" + std::string(5000, 'x');
  std::string answer;
  EXPECT_FALSE(d.Feed(reinterpret_cast<const uint8_t *>(burst.data()), burst.size(), answer));
  // The 5000-byte answer is counted as overlong and not returned; the leading carriage return of
  // the next chunk then lets the following ">>:99" be found.
  EXPECT_GE(d.OverlongCount(), 1u);
  const std::string good = "\r>>:99\r";
  EXPECT_TRUE(d.Feed(reinterpret_cast<const uint8_t *>(good.data()), good.size(), answer));
  EXPECT_EQ(answer, "99");
}

} // namespace
