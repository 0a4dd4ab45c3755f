/*
 * Formats the "sp" and "gp" request lines and reads the device's answers. DxAsiDecoder is armed
 * before a request and takes received bytes through Feed until a ">>:" start and a carriage return
 * frame one answer. It then disarms itself and hands the text over, and AsiAnswerCode or
 * AsiParseGetValue interprets it. Both readers share ReadDecimal, a saturating decimal scan, so
 * oversized numbers land outside 32 bits instead of wrapping back into range.
 */
#include "comm/Dx_asi_decoder.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace {

constexpr char StartText[] = ">>:";
constexpr int StartLength = 3;
constexpr uint8_t EndChar = 0x0D;

// Leading blanks, an optional sign, decimal digits as far as they go (the "%ld" reading), with
// the magnitude saturating at a bound far outside 32 bits. False when no digit follows.
bool ReadDecimal(const char *p, int64_t &out) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  // 2^40 is far above any 32-bit value, and v * 10 + 9 from below it still fits int64, so a long
  // run of digits can neither overflow nor wrap back into range.
  constexpr int64_t Cap = int64_t(1) << 40;
  int64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
    if (v < Cap) v = v * 10 + (*p - '0');
  out = negative ? -v : v;
  return true;
}

} // namespace

std::string AsiFormatSetRequest(uint16_t index, uint8_t subIndex, int32_t value) {
  char buf[64];
  if (subIndex == 0)
    std::snprintf(buf, sizeof buf, "sp 0x%04X %" PRId32 "\n", index, value);
  else
    std::snprintf(buf, sizeof buf, "sp 0x%04X.%u %" PRId32 "\n", index, static_cast<unsigned>(subIndex),
                  value);
  return buf;
}

std::string AsiFormatGetRequest(uint16_t index, uint8_t subIndex) {
  char buf[48];
  if (subIndex == 0)
    std::snprintf(buf, sizeof buf, "gp 0x%04X\n", index);
  else
    std::snprintf(buf, sizeof buf, "gp 0x%04X.%u\n", index, static_cast<unsigned>(subIndex));
  return buf;
}

int AsiAnswerCode(const std::string &text) {
  static constexpr char ErrorText[] = " ERROR";
  // Only a text that starts exactly with " ERROR" counts as an error; anything else, an empty text
  // included, gives success 0.
  if (text.compare(0, sizeof ErrorText - 1, ErrorText) != 0) return 0;
  int64_t n = 0;
  if (!ReadDecimal(text.c_str() + sizeof ErrorText - 1, n)) n = 0;
  // Example: " ERROR 99990:" reads n = 99990 and gives -10; " ERROR" with no digits reads 0 and
  // gives -100000.
  const int64_t code = n - AsiDeviceErrorBase;
  // " ERROR 100000:" would come out as 0, success: an error answer never does.
  if (code == 0) return -1;
  if (code < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (code > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int>(code);
}

int AsiParseGetValue(const std::string &text, int32_t &value) {
  value = 0;
  int64_t v = 0;
  if (!ReadDecimal(text.c_str(), v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<uint32_t>::max())
    return AsiErrBadAnswer;
  // Example: "3000000000" passes the range check and comes out as -1294967296 through the unsigned
  // cast.
  value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return 0;
}

void DxAsiDecoder::Arm() {
  Armed = true;
  StartMatched = 0;
  InAnswer = false;
  Text.clear();
}

void DxAsiDecoder::Disarm() {
  Armed = false;
  InAnswer = false;
  StartMatched = 0;
  Text.clear();
}

bool DxAsiDecoder::Feed(const uint8_t *data, size_t count, std::string &answer) {
  // Nothing is looked at while disarmed, so bytes fed before Arm or after a completed answer are
  // thrown away.
  for (size_t i = 0; i < count && Armed; ++i) {
    const uint8_t c = data[i];
    if (InAnswer) {
      if (c == EndChar) {
        // Swapping hands the text over without a copy; Disarm then clears whatever the caller's
        // string held before.
        answer.swap(Text);
        Disarm();
        return true;
      }
      if (Text.size() >= MaxAnswer) { // no end in sight: give this one up, look for the next start
        ++Overlong;
        InAnswer = false;
        Text.clear();
        // The byte that hit the limit is not stored, but it may itself be the first '>' of the
        // next start.
        StartMatched = c == static_cast<uint8_t>(StartText[0]) ? 1 : 0;
        continue;
      }
      Text.push_back(static_cast<char>(c));
      continue;
    }
    if (c == static_cast<uint8_t>(StartText[StartMatched])) {
      if (++StartMatched == StartLength) {
        InAnswer = true;
        StartMatched = 0;
      }
    } else {
      // ">>>:" still starts an answer: a ">" after ">>" keeps the two matched.
      StartMatched = c == static_cast<uint8_t>(StartText[0]) ? (StartMatched == 2 ? 2 : 1) : 0;
    }
  }
  return false;
}
