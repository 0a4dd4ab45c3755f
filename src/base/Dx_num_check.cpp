/*
 * Reads the text of a DxNumCheck as a number of the kind its value type selects, then sets the
 * error state from the result. SetValueType, SetValueRange and SetValue each store their input and
 * rerun CheckValue. CheckValue dispatches to Check_Int or Check_Real and compares the value read
 * with Min and Max. Check_Real tries the integer reader first, so hex and binary spellings are
 * accepted for reals too. OverRange carries a real that is too large from Check_Real back to
 * CheckValue, which reports it as a range error rather than a syntax error.
 */
#include "base/Dx_num_check.h"

#include "base/App_tr.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// Only spaces and tabs are trimmed; other whitespace such as a newline stays and fails the later
// digit checks.
std::string TrimBlanks(const std::string &s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool AllOf(const std::string &s, int (*pred)(int)) {
  for (unsigned char c : s)
    if (!pred(c)) return false;
  // An empty string fails, so a bare prefix such as "0X" or "$" with no digits is rejected.
  return !s.empty();
}

int IsBinDigit(int c) {
  return c == '0' || c == '1';
}

// The platform's string-to-integer conversion: decimal, or hexadecimal after "0X", "X" or "$";
// signed 32 bits, hexadecimal using all 32 bits. No sign here: the caller has taken it.
bool StrToInt32(const std::string &s, int32_t &out) {
  std::string digits = s;
  int base = 10;
  // Only uppercase prefixes are matched; Check_Int upper-cases the text before calling.
  if (digits.size() >= 2 && digits[0] == '0' && digits[1] == 'X') {
    digits.erase(0, 2);
    base = 16;
  } else if (!digits.empty() && (digits[0] == 'X' || digits[0] == '$')) {
    digits.erase(0, 1);
    base = 16;
  }
  if (base == 16 ? !AllOf(digits, isxdigit) : !AllOf(digits, isdigit)) return false;
  // Reading into 64 bits lets values past the limit be caught. A number too large even for 64 bits
  // fails through res.ec.
  uint64_t v = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return false;
  if (v > (base == 16 ? 0xFFFFFFFFull : 0x7FFFFFFFull)) return false;
  // For example "$FFFFFFFF" gives v = 4294967295, which is stored as -1; Check_Int reads it back
  // as unsigned for unsigned kinds.
  out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

} // namespace

const char *NumErrorHint(int state) {
  switch (state) {
  case NumErrorSyntax:
    return VEXO_TR_NOOP("NumCheck", "Error: Bad syntax of number.");
  case NumErrorRange:
    return VEXO_TR_NOOP("NumCheck", "Error: Value out of range.");
  default:
    return "";
  }
}

int DxNumCheck::SetValueType(int code) {
  Type = code;
  switch (code) {
  case 16:
    // Bool is checked as a signed integer limited to 0..1.
    Kind = NumKindSigned, Min = 0, Max = 1;
    break;
  case 32:
    Kind = NumKindSigned, Min = -128, Max = 127;
    break;
  case 33:
    Kind = NumKindSigned, Min = -32768, Max = 32767;
    break;
  case 1:
  case 34:
    Kind = NumKindSigned, Min = -2147483648.0, Max = 2147483647.0;
    break;
  case 48:
    Kind = NumKindUnsigned, Min = 0, Max = 255;
    break;
  case 49:
    Kind = NumKindUnsigned, Min = 0, Max = 65535;
    break;
  case 2:
  case 50:
    Kind = NumKindUnsigned, Min = 0, Max = 4294967295.0;
    break;
  case 64:
    Kind = NumKindReal, Min = -3.4028234663852886e38, Max = 3.4028234663852886e38;
    break;
  case 3:
  case 65:
  case 66:
    Kind = NumKindReal, Min = -RealMax, Max = RealMax;
    break;
  case 35:
  case 51:
    break; // 64-bit integers: kind and range stay as they are
  default:
    Kind = NumKindNone;
    break;
  }
  return CheckValue();
}

int DxNumCheck::SetValueRange(double minimum, double maximum) {
  Min = minimum;
  Max = maximum;
  return CheckValue();
}

int DxNumCheck::SetValue(const std::string &text) {
  Txt = text;
  return CheckValue();
}

// For kind None the text is not read: the state becomes None and Val keeps its last value.
int DxNumCheck::CheckValue() {
  bool ok = true;
  OverRange = false;
  switch (Kind) {
  case NumKindSigned:
    ok = Check_Int(false);
    break;
  case NumKindUnsigned:
    ok = Check_Int(true);
    break;
  case NumKindReal:
    ok = Check_Real();
    break;
  default:
    State = NumErrorNone;
    return State;
  }
  // A reader failure counts as a syntax error unless Check_Real flagged a number beyond the double
  // range. A value read outside [Min, Max], ends included, is a range error.
  if (!ok)
    State = OverRange ? NumErrorRange : NumErrorSyntax;
  else if (Val < Min || Val > Max)
    State = NumErrorRange;
  else
    State = NumErrorNone;
  return State;
}

bool DxNumCheck::Check_Int(bool isUnsigned) {
  // Val is reset first, so every early false return leaves it 0.
  Val = 0;
  std::string s = TrimBlanks(Txt);
  for (char &c : s)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  bool negative = false;
  // The sign comes before the prefix, so "-0x10" reads as -16. A minus sign is a syntax error for
  // unsigned kinds.
  if (!s.empty() && s[0] == '+') {
    s.erase(0, 1);
  } else if (!s.empty() && s[0] == '-') {
    if (isUnsigned) return false;
    negative = true;
    s.erase(0, 1);
  }
  bool prefixed = false;
  bool binary = false;
  // "0B" and "B" mark binary and are removed. "0X" and "X" mark hex and stay in the text for
  // StrToInt32. Prefixes win over suffixes: a text that starts with B is read as binary even when
  // it ends in H.
  if (s.size() >= 2 && s[0] == '0' && s[1] == 'B') {
    s.erase(0, 2);
    binary = prefixed = true;
  } else if (s.size() >= 2 && s[0] == '0' && s[1] == 'X') {
    prefixed = true; // kept for the conversion
  } else if (!s.empty() && s[0] == 'B') {
    s.erase(0, 1);
    binary = prefixed = true;
  } else if (!s.empty() && s[0] == 'X') {
    prefixed = true;
  }
  // A sign or prefix with nothing after it is a syntax error.
  if (s.empty()) return false;
  if (!prefixed) {
    // Suffixes are looked at only without a prefix: "1010B" is binary, and "FFH" is rewritten to
    // "0XFF".
    if (s.back() == 'B') {
      s.pop_back();
      binary = true;
    } else if (s.back() == 'H') {
      s.pop_back();
      s = "0X" + s;
    }
  }

  int32_t v = 0;
  if (binary) {
    // Entries beyond 31 significant digits do not fit the signed 32-bit conversion: rejected
    // instead of saturating to a value the user did not type.
    if (!AllOf(s, IsBinDigit)) return false;
    // For example "101B": u goes 1, 2, 5.
    uint64_t u = 0;
    for (char c : s) {
      u = (u << 1) | static_cast<uint64_t>(c - '0');
      if (u > 0x7FFFFFFFull) return false;
    }
    v = static_cast<int32_t>(u);
  } else if (!StrToInt32(s, v)) {
    return false;
  }
  // For unsigned kinds the 32 bits are read as uint32, so hex "FFFFFFFFH" becomes 4294967295
  // rather than -1. The sign is applied last.
  double d = isUnsigned ? static_cast<double>(static_cast<uint32_t>(v)) : static_cast<double>(v);
  Val = negative ? -d : d;
  return true;
}

bool DxNumCheck::Check_Real() {
  if (Check_Int(false)) return true;
  Val = 0;
  std::string s = TrimBlanks(Txt);
  // Only '+' is removed here; a leading '-' is left for from_chars, which accepts it.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty() || !(isdigit(static_cast<unsigned char>(s.back())) || s.back() == '.'))
    return false; // also keeps "inf" and "nan" out
  double d = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  // The whole trimmed text must be consumed, so "1.5x" fails here.
  if (res.ptr != s.data() + s.size()) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // Well-formed but beyond the double range. A vanishing exponent reads as 0; a huge number is
    // reported as out of range rather than as bad syntax.
    size_t e = s.find_first_of("eE");
    if (e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-') {
      Val = 0;
      return true;
    }
    OverRange = true;
    return false;
  }
  if (res.ec != std::errc() || !std::isfinite(d)) return false;
  Val = d;
  return true;
}
