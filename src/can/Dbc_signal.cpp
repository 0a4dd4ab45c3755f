/*
 * Implements bit-level signal layouts: locating a signal's bits, reading and writing its raw
 * value, reading that value as a number, and turning a scaled value back into raw bits. Motorola
 * positions go through Linear, which renumbers bits so a big-endian signal is a run of consecutive
 * positions. SignalLastByte, SignalBitPositions and ExtractSignalRaw all rely on it.
 * ExtractSignalRaw uses one 64-bit shift within the first eight bytes and otherwise walks
 * SignalBitPositions, the walk InsertSignalRaw always uses. DecodeSignal chains extraction,
 * SignalRawNumber and scaling; SignalValueToRaw reverses the scaling with range checks.
 */
#include "can/Dbc_signal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Motorola bits in "linear" order: bit 7 of byte 0 is 0, bit 0 of byte 0 is 7, bit 7 of byte 1 is 8.
// A big-endian signal occupies consecutive linear positions from its most significant bit.
int Linear(int bit) {
  // Example: bit 15 (byte 1, bit 7) maps to 8, bit 0 maps to 7; applying it twice returns the
  // input.
  return (bit / 8) * 8 + 7 - bit % 8;
}

uint64_t Mask(int len) {
  // Shifting a 64-bit value by 64 is undefined in C++, so the full mask is returned directly.
  return len >= 64 ? ~uint64_t{0} : (uint64_t{1} << len) - 1;
}

bool LayoutShapeOk(const DxSignalLayout &s) {
  // Checks shape only, not the value type; CheckSignalLayout adds those rules.
  return s.Length >= 1 && s.Length <= SignalMaxBits && s.StartBit >= 0 &&
         s.StartBit < SignalMaxFrameBytes * 8 && (s.Order == BitOrderIntel || s.Order == BitOrderMotorola);
}

std::string OutOfRange(double raw, int bits) {
  char text[96];
  std::snprintf(text, sizeof text, "the raw value %.17g does not fit %d bits", raw, bits);
  return text;
}

} // namespace

int SignalLastByte(const DxSignalLayout &s) {
  if (!LayoutShapeOk(s)) return -1;
  // Intel start 12, length 8 covers bits 12..19, so byte 2; Motorola start 7, length 16 is linear
  // 0..15, so byte 1.
  if (s.Order == BitOrderIntel) return (s.StartBit + s.Length - 1) / 8;
  return (Linear(s.StartBit) + s.Length - 1) / 8;
}

std::string CheckSignalLayout(const DxSignalLayout &s, int frameBytes) {
  if (s.Length < 1 || s.Length > SignalMaxBits)
    return "the length " + std::to_string(s.Length) + " is outside 1..64 bits";
  if (s.StartBit < 0 || s.StartBit >= SignalMaxFrameBytes * 8)
    return "the start bit " + std::to_string(s.StartBit) + " is outside the frame";
  if (s.Order != BitOrderIntel && s.Order != BitOrderMotorola) return "the byte order is unknown";
  if (s.ValueType < BitValueUnsigned || s.ValueType > BitValueDouble) return "the value type is unknown";
  if (s.ValueType == BitValueFloat && s.Length != 32) return "a float signal has 32 bits";
  if (s.ValueType == BitValueDouble && s.Length != 64) return "a double signal has 64 bits";
  const int last = SignalLastByte(s);
  if (last >= frameBytes)
    return "the signal reaches byte " + std::to_string(last) + " of a frame of " +
           std::to_string(frameBytes) + " bytes";
  return {};
}

std::vector<int> SignalBitPositions(const DxSignalLayout &s) {
  std::vector<int> out;
  if (!LayoutShapeOk(s)) return out;
  out.reserve(static_cast<size_t>(s.Length));
  if (s.Order == BitOrderIntel) {
    // An Intel signal's most significant bit is StartBit+Length-1, so positions run downwards.
    for (int i = s.Length - 1; i >= 0; --i)
      out.push_back(s.StartBit + i);
  } else {
    const int msb = Linear(s.StartBit);
    // Example: start 7, length 12 covers linear 0..11, giving bits 7..0 of byte 0, then 15..12 of
    // byte 1.
    for (int i = 0; i < s.Length; ++i)
      out.push_back(Linear(msb + i)); // Linear is its own inverse
  }
  return out;
}

uint64_t ExtractSignalRaw(const uint8_t *data, size_t len, const DxSignalLayout &s) {
  if (!LayoutShapeOk(s)) return 0;
  // A zeroed copy lets a short frame read its missing bytes as 0 without reading past len.
  uint8_t b[8] = {};
  std::memcpy(b, data, len < 8 ? len : 8);
  if (s.Order == BitOrderIntel) {
    if (s.StartBit + s.Length <= 64) {
      uint64_t le = 0;
      // Byte 7 goes in first so byte 0 ends lowest, making bit b of the frame bit b of le.
      for (int i = 7; i >= 0; --i)
        le = (le << 8) | b[i];
      return (le >> s.StartBit) & Mask(s.Length);
    }
  } else {
    // In the big-endian word, linear position p is bit 63-p. Example: start 7, length 16 has lsb
    // 15, so the shift is 48.
    const int lsb = Linear(s.StartBit) + s.Length - 1;
    if (lsb <= 63) {
      uint64_t be = 0;
      for (int i = 0; i < 8; ++i)
        be = (be << 8) | b[i];
      return (be >> (63 - lsb)) & Mask(s.Length);
    }
  }
  // Beyond the first eight bytes (long frames): bit by bit.
  uint64_t raw = 0;
  for (int pos : SignalBitPositions(s)) {
    const size_t byte = static_cast<size_t>(pos / 8);
    const uint64_t bit = byte < len ? (data[byte] >> (pos % 8)) & 1u : 0u;
    raw = (raw << 1) | bit;
  }
  return raw;
}

void InsertSignalRaw(uint8_t *data, size_t len, const DxSignalLayout &s, uint64_t raw) {
  const std::vector<int> positions = SignalBitPositions(s);
  // Counts down so the first position (the most significant) takes bit Length-1 of raw.
  int shift = static_cast<int>(positions.size());
  for (int pos : positions) {
    --shift;
    const size_t byte = static_cast<size_t>(pos / 8);
    if (byte >= len) continue;
    const uint8_t m = static_cast<uint8_t>(1u << (pos % 8));
    if ((raw >> shift) & 1u)
      data[byte] = static_cast<uint8_t>(data[byte] | m);
    else
      data[byte] = static_cast<uint8_t>(data[byte] & ~m);
  }
}

int64_t SignalRawInteger(uint64_t raw, const DxSignalLayout &s) {
  // Example: length 4, raw 0b1010 has its sign bit set and becomes -6; a 64-bit value is already
  // full width.
  if (s.ValueType == BitValueSigned && s.Length < 64 && s.Length >= 1 && ((raw >> (s.Length - 1)) & 1u))
    raw |= ~Mask(s.Length);
  return static_cast<int64_t>(raw);
}

double SignalRawNumber(uint64_t raw, const DxSignalLayout &s) {
  switch (s.ValueType) {
  case BitValueSigned:
    return static_cast<double>(SignalRawInteger(raw, s));
  case BitValueFloat: {
    float f;
    // A float signal uses the low 32 bits; memcpy reads the IEEE bits without an aliasing cast.
    const uint32_t u = static_cast<uint32_t>(raw);
    std::memcpy(&f, &u, 4);
    return f;
  }
  case BitValueDouble: {
    double d;
    std::memcpy(&d, &raw, 8);
    return d;
  }
  default:
    return static_cast<double>(raw);
  }
}

double DecodeSignal(const uint8_t *data, size_t len, const DxSignalLayout &s, double factor, double offset) {
  return SignalRawNumber(ExtractSignalRaw(data, len, s), s) * factor + offset;
}

bool SignalValueToRaw(double value, const DxSignalLayout &s, double factor, double offset, uint64_t &raw,
                      std::string *error) {
  const auto fail = [error](const std::string &text) {
    if (error) *error = text;
    return false;
  };
  if (!std::isfinite(value)) return fail("the value is not a finite number");
  if (factor == 0 || !std::isfinite(factor)) return fail("the factor is 0");
  const double r = (value - offset) / factor;
  if (s.ValueType == BitValueFloat) {
    // Written as !(<=) so that an infinite or NaN quotient is also refused.
    if (!(std::fabs(r) <= 3.4028234663852886e38)) return fail("the value does not fit a float");
    const float f = static_cast<float>(r);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    raw = u;
    return true;
  }
  if (s.ValueType == BitValueDouble) {
    // A double signal takes the quotient unrounded and unchecked.
    std::memcpy(&raw, &r, 8);
    return true;
  }
  // Under the default rounding mode, halfway cases go to even: 2.5 becomes 2.
  const double rounded = std::nearbyint(r);
  const int n = s.Length;
  // Bounds as doubles: 2^n is exact, so the half-open comparisons are too.
  const double span = std::ldexp(1.0, n);
  if (s.ValueType == BitValueSigned) {
    const double half = span / 2;
    // Example: with 8 bits, half is 128, so -128..127 pass; the mask keeps the two's complement
    // bits, and -1 becomes 0xFF.
    if (!(rounded >= -half && rounded < half)) return fail(OutOfRange(rounded, n));
    raw = static_cast<uint64_t>(static_cast<int64_t>(rounded)) & Mask(n);
    return true;
  }
  if (!(rounded >= 0 && rounded < span)) return fail(OutOfRange(rounded, n));
  // Values at or above 2^63 (64-bit unsigned only) are converted minus 2^63, and the top bit is
  // then added back.
  raw = rounded >= 9223372036854775808.0
            ? static_cast<uint64_t>(rounded - 9223372036854775808.0) + (uint64_t{1} << 63)
            : static_cast<uint64_t>(rounded);
  return true;
}

const std::string *FindValueText(const std::vector<DxValueText> &table, int64_t raw) {
  // Linear search; with repeated raw keys the first entry wins.
  for (const DxValueText &v : table)
    if (v.Raw == raw) return &v.Text;
  return nullptr;
}
