/*
 * Turns adapter lines into DxSlcanItem values and CAN frames into slcan lines. The template Feed
 * collects characters up to a CR. ParseLine then picks the item by its first letter and hands
 * frame letters to ParseFrame, which checks digits, ranges and the exact line length before
 * filling the reused Item. The slcan functions encode frames, choose a bit-rate command and turn
 * the adapter's wrapping millisecond stamps into elapsed time.
 */
#include "comm/Dx_slcan_codec.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Value of a hex digit, -1 for another character.
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads count hex digits; false when one is not a digit.
inline bool ReadHex(const char *p, size_t count, uint32_t &value) {
  uint32_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    const int d = HexValue(p[i]);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  value = v;
  return true;
}

constexpr char HexDigits[] = "0123456789ABCDEF";

inline char *PutHex(char *out, uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i)
    *out++ = HexDigits[(value >> (4 * i)) & 0xF];
  return out;
}

constexpr int StandardRates[9] = {10, 20, 50, 100, 125, 250, 500, 800, 1000};

} // namespace

bool DxSlcanDecoder::ParseLine() {
  // Item is reused for every line, so these flags are reset here; the other fields keep older
  // values and mean something only for the Kind set now.
  Item.HasTimeStamp = false;
  Item.Extended = false;
  // An empty line, that is a bare CR, is the adapter's ok reply.
  if (Length == 0) {
    Item.Kind = SlcanKind::Ok;
    return true;
  }
  const char first = Line[0];
  uint32_t v = 0;
  switch (first) {
  case 't':
  case 'T':
  case 'r':
  case 'R':
    if (ParseFrame()) return true;
    break;
  case 'z':
  case 'Z':
    if (Length == 1) {
      Item.Kind = SlcanKind::TxAck;
      Item.Extended = first == 'Z';
      return true;
    }
    break;
  case 'F':
    // Exactly two hex digits are required: "F0C" gives Value 0x0C.
    if (Length == 3 && ReadHex(Line + 1, 2, v)) {
      Item.Kind = SlcanKind::Status;
      Item.Value = static_cast<uint8_t>(v);
      return true;
    }
    break;
  case 'V':
  case 'N':
    if (Length == 5) {
      Item.Kind = first == 'V' ? SlcanKind::Version : SlcanKind::Serial;
      std::memcpy(Item.Text, Line + 1, 4);
      Item.Text[4] = 0;
      return true;
    }
    break;
  default:
    break;
  }
  // Every line that is not understood ends up here, including a frame line that ParseFrame
  // refused.
  ++GarbageCount;
  return false;
}

bool DxSlcanDecoder::ParseFrame() {
  const char first = Line[0];
  const bool extended = first == 'T' || first == 'R';
  const bool remote = first == 'r' || first == 'R';
  const size_t idDigits = extended ? 8 : 3;
  // The letter, the identifier digits and the length digit must all be present before anything is
  // read.
  if (Length < 1 + idDigits + 1) return false;
  uint32_t id = 0;
  uint32_t dlc = 0;
  if (!ReadHex(Line + 1, idDigits, id) || !ReadHex(Line + 1 + idDigits, 1, dlc)) return false;
  if (dlc > 8) return false;
  // An identifier out of range, such as 800 on a standard line, makes the line garbage; it is not
  // masked.
  if (extended ? id > 0x1FFFFFFFu : id > 0x7FFu) return false;
  const size_t head = 2 + idDigits;
  const size_t dataDigits = remote ? 0 : 2 * dlc;
  const size_t rest = Length - head;
  // The line must hold exactly the data digits, optionally followed by a 4-digit stamp. Example:
  // "t1232AABB" has rest 4 = 2 * 2 and "t1232AABB1F40" has rest 8, while a remote "r1232" has rest
  // 0 whatever its length digit says.
  if (rest != dataDigits && rest != dataDigits + 4) return false;
  ICanRxObj_t &f = Item.Frame;
  std::memset(&f, 0, sizeof f);
  f.Marker = CanMarkerDefault;
  f.Id = id | (extended ? CanIdExtendedFlag : 0u);
  f.Flags = remote ? CanFlagRemote : 0;
  f.Dlc = static_cast<uint8_t>(dlc);
  const char *p = Line + head;
  for (size_t i = 0; i < dataDigits / 2; ++i, p += 2) {
    const int hi = HexValue(p[0]);
    const int lo = HexValue(p[1]);
    if (hi < 0 || lo < 0) return false;
    f.Data[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (rest == dataDigits + 4) {
    uint32_t stamp = 0;
    // A stamp of 60000 or more cannot be a device stamp, so such a line is garbage.
    if (!ReadHex(p, 4, stamp) || stamp >= SlcanTimeStampWrap) return false;
    Item.HasTimeStamp = true;
    Item.TimeStampMs = static_cast<uint16_t>(stamp);
  }
  Item.Extended = extended;
  Item.Kind = SlcanKind::Frame;
  return true;
}

namespace slcan {

size_t EncodeFrameStamped(const ICanRxObj_t &frame, bool withStamp, uint32_t stampMs, char *out) {
  const uint32_t id = frame.Id;
  // The extended flag is carried in the id itself and is masked off before the digits are written.
  const bool extended = (id & CanIdExtendedFlag) != 0;
  const bool remote = (frame.Flags & CanFlagRemote) != 0;
  const uint8_t dlc = frame.Dlc > 8 ? 8 : frame.Dlc;
  char *p = out;
  *p++ = remote ? (extended ? 'R' : 'r') : (extended ? 'T' : 't');
  p = extended ? PutHex(p, id & 0x1FFFFFFFu, 8) : PutHex(p, id & 0x7FFu, 3);
  *p++ = static_cast<char>('0' + dlc);
  if (!remote)
    for (uint8_t i = 0; i < dlc; ++i)
      p = PutHex(p, frame.Data[i], 2);
  if (withStamp) p = PutHex(p, stampMs % SlcanTimeStampWrap, 4);
  *p++ = SlcanCr;
  // No NUL is written; the longest line ("T", 8 id digits, 1 length digit, 16 data digits, 4 stamp
  // digits, CR) is 31 characters, which fits SlcanFrameBufSize.
  return static_cast<size_t>(p - out);
}

size_t EncodeFrame(const ICanRxObj_t &frame, char *out) {
  return EncodeFrameStamped(frame, false, 0, out);
}

int StandardRateCode(int kbit) {
  for (int i = 0; i < 9; ++i)
    if (StandardRates[i] == kbit) return i;
  return -1;
}

std::string BitrateCommand(int kbit) {
  const int code = StandardRateCode(kbit);
  if (code >= 0) return "S" + std::to_string(code);
  // Rates outside 1..1000 kBit/s give an empty command.
  if (kbit <= 0 || kbit > 1000) return {};
  // CAN clock 8 MHz: a bit is 1 + tseg1 + tseg2 quanta of brp / 8 MHz.
  const double want = kbit * 1000.0;
  // The first setting that fits wins: the smallest prescaler first, then the most quanta per bit.
  // Example: 83 kBit/s passes brp 4 with 24 quanta, but tseg1 20 is too large. It then takes brp 6
  // with 16 quanta, tseg2 2, tseg1 13 and sjw 2, giving "s451C" at 83333 bit/s.
  for (int brp = 1; brp <= 64; ++brp) {
    for (int quanta = 25; quanta >= 8; --quanta) {
      const double rate = 8e6 / (brp * quanta);
      if (std::fabs(rate - want) > want * 0.01) continue;
      // tseg2 is an eighth of the bit, which puts the sample point near 87.5 %, and is then
      // clamped to 2..8 quanta.
      int tseg2 = static_cast<int>(std::lround(quanta * 0.125));
      if (tseg2 < 2) tseg2 = 2;
      if (tseg2 > 8) tseg2 = 8;
      const int tseg1 = quanta - 1 - tseg2;
      if (tseg1 < 1 || tseg1 > 16) continue;
      const int sjw = tseg2 < 4 ? tseg2 : 4;
      const unsigned btr0 = static_cast<unsigned>((sjw - 1) << 6 | (brp - 1));
      const unsigned btr1 = static_cast<unsigned>((tseg2 - 1) << 4 | (tseg1 - 1));
      char text[8];
      std::snprintf(text, sizeof text, "s%02X%02X", btr0, btr1);
      return text;
    }
  }
  return {};
}

uint32_t StampDeltaMs(uint16_t previous, uint16_t current) {
  // Example: going from 59000 to 1000 is 2000 ms.
  return current >= previous ? current - previous : current + SlcanTimeStampWrap - previous;
}

uint64_t UnwrapStampMs(uint16_t previous, uint16_t current, uint64_t hostElapsedMs) {
  const uint64_t delta = StampDeltaMs(previous, current);
  uint64_t wraps = 0;
  // Whole wraps are added only when the host saw more than half a wrap beyond the delta, rounded
  // to the nearest count. Example: a delta of 1000 with 121500 ms on the host gives (121500 - 1000
  // + 30000) / 60000 = 2 wraps, so 121000.
  if (hostElapsedMs > delta + SlcanTimeStampWrap / 2)
    wraps = (hostElapsedMs - delta + SlcanTimeStampWrap / 2) / SlcanTimeStampWrap;
  return delta + wraps * SlcanTimeStampWrap;
}

} // namespace slcan
