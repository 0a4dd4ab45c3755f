/*
 * Reads a CANopen EDS or DCF text into a model of device info, commissioning data, object lists
 * and objects with their entries, writes that model back as text, and converts entry values
 * between text and the bytes an SDO transfer carries. LoadText first scans the raw lines for the
 * positions of sections and keys and for repeats, then takes the values from the ini reader. It
 * logs every problem to ErrorList and carries on, so a file with faults still yields what could be
 * read. Text and SaveFile go the other way through EdsTextWriter, shaping the output so that
 * LoadText reads back the same model. EdsEncodeValue, EdsFormatValue and EdsValueText share the
 * parsing helpers, including $NODEID resolution, so values from the file and values typed by a
 * user follow the same rules.
 */
#include "can/Can_eds.h"

#include "base/File_util.h"
#include "base/Ini_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>

namespace {

// Cuts blanks, as std::isspace sees them, from both ends. The unsigned char casts keep bytes above
// 0x7F from reaching isspace as negative values.
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
    ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
    --b;
  return std::string(s.substr(a, b - a));
}

// Folds case byte by byte. Section and key names are compared in upper case throughout, so
// "[1018sub1]" and "[1018SUB1]" count as the same section.
std::string Upper(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Formats an object index for messages, masked to 16 bits: 0x1018 gives "0x1018" and 5 gives
// "0x0005".
std::string Hex4(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%04X", v & 0xFFFFu);
  return b;
}

// Digits only (no sign): "0x" hexadecimal, a leading 0 octal, else decimal.
bool ParseUnsigned(std::string_view t, uint64_t &v) {
  if (t.empty()) return false;
  int base = 10;
  // A bare "0x" stays decimal and then fails on the 'x'. A lone "0" also stays decimal and reads
  // as zero.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  } else if (t.size() > 1 && t[0] == '0') {
    base = 8;
    t.remove_prefix(1);
  }
  std::string s(t);
  // Only digit characters get through, so a sign, a blank or a second prefix fails here, although
  // strtoull would accept them. Digits beyond the base pass this test but stop strtoull early:
  // "019" is octal, stops at '9', and because end is not at the terminator the result is false.
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  // errno is cleared first, so an ERANGE from a value above 2^64-1 is not mistaken for a stale
  // error.
  errno = 0;
  char *end = nullptr;
  v = std::strtoull(s.c_str(), &end, base);
  return errno == 0 && end && *end == '\0';
}

// Sections that describe one object or subobject: "1018", "1018sub1", "1003Name", "1003Value".
enum class SectionKind { Other, Object, Sub, Names, Values };
SectionKind KindOf(const std::string &upperName, uint16_t &index, uint8_t &sub) {
  // Expects the name already in upper case and reads its first four characters as a hex index.
  // "1018SUB1" gives Sub with index 0x1018 and sub 1. "1018SUB" (no digits), "1018SUB100" (three
  // digits) and "10X8" all give Other.
  if (upperName.size() < 4) return SectionKind::Other;
  for (int i = 0; i < 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(upperName[static_cast<size_t>(i)])))
      return SectionKind::Other;
  index = static_cast<uint16_t>(std::strtoul(upperName.substr(0, 4).c_str(), nullptr, 16));
  const std::string rest = upperName.substr(4);
  if (rest.empty()) return SectionKind::Object;
  if (rest == "NAME") return SectionKind::Names;
  if (rest == "VALUE") return SectionKind::Values;
  if (rest.size() > 3 && rest.compare(0, 3, "SUB") == 0) {
    uint64_t v = 0;
    const std::string digits = rest.substr(3);
    if (digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c));
        }))
      return SectionKind::Other;
    // At most two hex digits, so the subindex always fits a uint8_t: "SUBFF" is 255 and "SUB01" is
    // 1.
    v = std::strtoul(digits.c_str(), nullptr, 16);
    sub = static_cast<uint8_t>(v);
    return SectionKind::Sub;
  }
  return SectionKind::Other;
}

// By EdsObjectList.
const char *const ListSections[] = {"MandatoryObjects", "OptionalObjects", "ManufacturerObjects"};

} // namespace

// Used when no list section names an object. 0x1000, 0x1001 and 0x1018 go to the mandatory list,
// 0x2000..0x5FFF to the manufacturer list, and every other index to the optional list.
EdsObjectList EdsDefaultList(uint16_t index) {
  if (index == 0x1000 || index == 0x1001 || index == 0x1018) return EdsListMandatory;
  if (index >= 0x2000 && index <= 0x5FFF) return EdsListManufacturer;
  return EdsListOptional;
}

// Returns nullptr for a type code not in the switch. The loader depends on this to leave out
// entries of unknown types.
const char *EdsDataTypeName(uint16_t type) {
  switch (type) {
  case EdsBoolean:
    return "BOOLEAN";
  case EdsInteger8:
    return "INTEGER8";
  case EdsInteger16:
    return "INTEGER16";
  case EdsInteger32:
    return "INTEGER32";
  case EdsUnsigned8:
    return "UNSIGNED8";
  case EdsUnsigned16:
    return "UNSIGNED16";
  case EdsUnsigned32:
    return "UNSIGNED32";
  case EdsReal32:
    return "REAL32";
  case EdsVisibleString:
    return "VISIBLE_STRING";
  case EdsOctetString:
    return "OCTET_STRING";
  case EdsUnicodeString:
    return "UNICODE_STRING";
  case EdsDomain:
    return "DOMAIN";
  case EdsReal64:
    return "REAL64";
  case EdsInteger64:
    return "INTEGER64";
  case EdsUnsigned64:
    return "UNSIGNED64";
  default:
    return nullptr;
  }
}

// Byte size of the fixed-size types. Strings, domains and unknown codes give 0, which is what
// EdsIsNumeric tests and what sends their values to string or hex handling elsewhere.
int EdsDataTypeSize(uint16_t type) {
  switch (type) {
  case EdsBoolean:
  case EdsInteger8:
  case EdsUnsigned8:
    return 1;
  case EdsInteger16:
  case EdsUnsigned16:
    return 2;
  case EdsInteger32:
  case EdsUnsigned32:
  case EdsReal32:
    return 4;
  case EdsReal64:
  case EdsInteger64:
  case EdsUnsigned64:
    return 8;
  default:
    return 0;
  }
}

bool EdsIsSigned(uint16_t type) {
  return type == EdsInteger8 || type == EdsInteger16 || type == EdsInteger32 || type == EdsInteger64;
}
bool EdsIsFloat(uint16_t type) {
  return type == EdsReal32 || type == EdsReal64;
}
// BOOLEAN counts as numeric because it has a size of 1.
bool EdsIsNumeric(uint16_t type) {
  return EdsDataTypeSize(type) > 0;
}

std::string DEdsError::Text() const {
  std::string out = Line > 0 ? "line " + std::to_string(Line) + ": " : std::string();
  if (!Section.empty()) out += "[" + Section + "] ";
  if (!Key.empty()) out += Key + ": ";
  return out + Why;
}

std::string EdsResolveNodeId(const std::string &text, int nodeId) {
  // Only the first $NODEID is replaced, found case-insensitively, and what remains must be a
  // single unsigned addend on either side. With node 5, "$NODEID+0x180" leaves "+0x180", then
  // "0x180", and gives "389". Text without $NODEID comes back unchanged.
  const std::string up = Upper(text);
  const size_t at = up.find("$NODEID");
  if (at == std::string::npos) return text;
  // The remainder is cut from the original text, not the upper-case copy; 7 is the length of
  // "$NODEID".
  std::string rest = Trim(text.substr(0, at) + text.substr(at + 7));
  // What is left around the node id is an addend ("+0x180", "0x180+") or nothing.
  if (!rest.empty() && rest.front() == '+') rest = Trim(rest.substr(1));
  if (!rest.empty() && rest.back() == '+') rest = Trim(rest.substr(0, rest.size() - 1));
  uint64_t addend = 0;
  // An addend that does not parse returns the text as given, so the caller's own parse then fails
  // on the $NODEID.
  if (!rest.empty() && !ParseUnsigned(rest, addend)) return text;
  return std::to_string(static_cast<uint64_t>(nodeId) + addend);
}

bool EdsParseInteger(const std::string &text, int nodeId, int64_t &value) {
  // Accepts one leading sign before the digits that ParseUnsigned takes. A negative value may go
  // down to -2^63: "-0x10" gives v 16, and 0 - v wraps to the bit pattern of -16.
  std::string t = Trim(EdsResolveNodeId(Trim(text), nodeId));
  bool neg = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    t = t.substr(1);
  }
  uint64_t v = 0;
  if (!ParseUnsigned(t, v)) return false;
  if (neg) {
    // INT64_MAX + 1 is the magnitude of INT64_MIN, the only negative value with no positive
    // counterpart.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return false;
    value = static_cast<int64_t>(0 - v);
  } else {
    value = static_cast<int64_t>(v); // UNSIGNED64 above INT64_MAX keeps its bits
  }
  return true;
}

namespace {

bool ParseFloat(const std::string &text, double &v) {
  // Integers are tried first, so hex and octal forms read as numbers. Other text goes to strtod,
  // which must use all of it and give a finite value, so "inf" and "nan" are refused.
  const std::string t = Trim(text);
  if (t.empty()) return false;
  int64_t i = 0;
  if (EdsParseInteger(t, 0, i)) {
    v = static_cast<double>(i);
    return true;
  }
  char *end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end && *end == '\0' && std::isfinite(v);
}

// Whether text is a value of the type (for numeric types; strings and domains take anything).
bool ValueParses(uint16_t type, const std::string &text, int nodeId) {
  // The node id matters only for integer types. The loader passes 1, so values written as $NODEID
  // expressions count as valid.
  if (!EdsIsNumeric(type)) return true;
  if (EdsIsFloat(type)) {
    double d = 0;
    return ParseFloat(text, d);
  }
  int64_t v = 0;
  return EdsParseInteger(text, nodeId, v);
}

void TypeRange(uint16_t type, long double &lo, long double &hi) {
  // Range of an integer or BOOLEAN type, held as long double so that the 64-bit bounds fit. For
  // example, INTEGER16 gives -32768..32767, UNSIGNED8 gives 0..255 and BOOLEAN gives 0..1.
  const int bits = EdsDataTypeSize(type) * 8;
  if (type == EdsBoolean) {
    lo = 0;
    hi = 1;
  } else if (EdsIsSigned(type)) {
    lo = -std::ldexp(1.0L, bits - 1);
    hi = std::ldexp(1.0L, bits - 1) - 1;
  } else {
    lo = 0;
    hi = std::ldexp(1.0L, bits) - 1;
  }
}

} // namespace

std::string EdsEncodeValue(const DEdsEntry &entry, const std::string &text, int nodeId,
                           std::vector<uint8_t> &bytes) {
  // On success the result is empty and bytes hold the value, little-endian and sized by the type;
  // otherwise the result is the reason for refusal. Strings are copied as given, with no
  // terminator. Octet strings and domains take hex bytes separated by blanks. Numbers are parsed,
  // then checked first against the type's range and then against the entry's LowLimit and
  // HighLimit.
  bytes.clear();
  const uint16_t type = entry.DataType;
  if (type == EdsVisibleString || type == EdsUnicodeString) {
    bytes.assign(text.begin(), text.end());
    return "";
  }
  if (type == EdsOctetString || type == EdsDomain) {
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
      uint64_t v = 0;
      // Each token is one or two hex digits read with a "0x" prefix, so "01 2 0A" gives 01 02 0A,
      // while "100" or "0x01" is refused. A refusal can leave the bytes read before it in place.
      if (tok.size() > 2 || !ParseUnsigned("0x" + tok, v)) return "expected hex bytes such as 01 02 0A";
      bytes.push_back(static_cast<uint8_t>(v));
    }
    return "";
  }
  const int size = EdsDataTypeSize(type);
  if (size == 0) return "the data type is not supported";
  long double value = 0;
  uint64_t raw = 0;
  if (EdsIsFloat(type)) {
    double d = 0;
    // $NODEID is resolved here because ParseFloat takes no node id.
    if (!ParseFloat(EdsResolveNodeId(text, nodeId), d)) return "expected a number";
    value = d;
    // REAL32 narrows the double, so 1e39 becomes infinite as a float and is refused. The float's
    // bit pattern then goes out as 4 bytes, and REAL64 sends the double's 8.
    if (type == EdsReal32) {
      const float f = static_cast<float>(d);
      if (!std::isfinite(f)) return "out of the range of REAL32";
      uint32_t b = 0;
      std::memcpy(&b, &f, 4);
      raw = b;
    } else {
      std::memcpy(&raw, &d, 8);
    }
  } else {
    int64_t v = 0;
    if (!EdsParseInteger(text, nodeId, v)) return "expected an integer";
    // EdsParseInteger gives an UNSIGNED64 above INT64_MAX as a negative number, so without a
    // leading minus in the text it is taken back as unsigned. "18446744073709551615" thus passes
    // for UNSIGNED64, while "-1" for UNSIGNED8 stays -1 and is out of range.
    const bool bigUnsigned = !EdsIsSigned(type) && v < 0 && Trim(text).rfind('-', 0) != 0;
    value = bigUnsigned ? static_cast<long double>(static_cast<uint64_t>(v)) : static_cast<long double>(v);
    long double lo = 0, hi = 0;
    TypeRange(type, lo, hi);
    if (value < lo || value > hi) return std::string("out of the range of ") + EdsDataTypeName(type);
    // The range check has passed, so the low bytes of the cast are the value: -2 as INTEGER16
    // becomes 0xFFFF...FFFE and goes out as FE FF.
    raw = static_cast<uint64_t>(v);
  }
  auto limit = [&](const std::string &limitText, bool low) -> std::string {
    // A limit that is empty or does not parse limits nothing. Limits are compared with the parsed
    // value, so with node 5 a HighLimit of "$NODEID+0x10" bounds at 21.
    if (limitText.empty()) return "";
    long double l = 0;
    if (EdsIsFloat(type)) {
      double d = 0;
      if (!ParseFloat(EdsResolveNodeId(limitText, nodeId), d)) return "";
      l = d;
    } else {
      int64_t v = 0;
      if (!EdsParseInteger(limitText, nodeId, v)) return "";
      // As for the value, a negative result on an unsigned type is read as the bit pattern of a
      // large unsigned limit.
      l = !EdsIsSigned(type) && v < 0 ? static_cast<long double>(static_cast<uint64_t>(v))
                                      : static_cast<long double>(v);
    }
    if (low ? value < l : value > l)
      return (low ? "below the low limit " : "above the high limit ") + limitText;
    return "";
  };
  if (std::string why = limit(entry.LowLimit, true); !why.empty()) return why;
  if (std::string why = limit(entry.HighLimit, false); !why.empty()) return why;
  // Least significant byte first, as CANopen sends it: 0x1234 as UNSIGNED16 gives 34 12.
  for (int i = 0; i < size; ++i)
    bytes.push_back(static_cast<uint8_t>(raw >> (8 * i)));
  return "";
}

namespace {
// Bytes as "01 AB ..." (octet strings, domains, and values too short for their type).
std::string HexBytes(const std::vector<uint8_t> &bytes) {
  std::string out;
  // b holds two hex digits and the terminator. Bytes are joined by single blanks, so {0x01, 0xAB}
  // gives "01 AB" and no bytes give an empty string.
  char b[4];
  for (uint8_t c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    if (!out.empty()) out += ' ';
    out += b;
  }
  return out;
}

// The first `size` bytes (at most 8, and no more than there are) as a little-endian number.
uint64_t LittleEndian(const std::vector<uint8_t> &bytes, int size) {
  uint64_t raw = 0;
  // Stops at size, at the end of bytes or at 8 bytes, whichever comes first. Short input therefore
  // reads as if padded with zero bytes at the top: {0x34, 0x12} with size 4 gives 0x1234.
  for (size_t i = 0; i < static_cast<size_t>(size) && i < bytes.size() && i < 8; ++i)
    raw |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return raw;
}
} // namespace

std::string EdsFormatValue(const DEdsEntry &entry, const std::vector<uint8_t> &bytes) {
  // Display text for a value read from a device. Strings end at the first zero byte. Types without
  // a fixed size, and values with fewer bytes than their type, are shown as hex bytes. Bytes
  // beyond the type's size are ignored.
  const uint16_t type = entry.DataType;
  if (type == EdsVisibleString || type == EdsUnicodeString) {
    std::string s(bytes.begin(), bytes.end());
    const size_t zero = s.find('\0');
    return zero == std::string::npos ? s : s.substr(0, zero);
  }
  const int size = EdsDataTypeSize(type);
  if (size == 0 || static_cast<int>(bytes.size()) < size) return HexBytes(bytes);
  const uint64_t raw = LittleEndian(bytes, size);
  char b[64];
  if (type == EdsReal32) {
    float f = 0;
    const uint32_t r = static_cast<uint32_t>(raw);
    std::memcpy(&f, &r, 4);
    // %g keeps six significant digits, which suits display only; EdsValueText writes enough digits
    // to read the same value back.
    std::snprintf(b, sizeof b, "%g", static_cast<double>(f));
  } else if (type == EdsReal64) {
    double d = 0;
    std::memcpy(&d, &raw, 8);
    std::snprintf(b, sizeof b, "%g", d);
  } else if (EdsIsSigned(type)) {
    // Sign extension: the value's top bit is moved up to bit 63, and the arithmetic shift back
    // copies it down. INTEGER8 0xFF has a shift of 56 and gives -1.
    const int shift = 64 - size * 8;
    const int64_t v = static_cast<int64_t>(raw << shift) >> shift;
    std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
  } else if (type == EdsBoolean) {
    std::snprintf(b, sizeof b, "%d", raw ? 1 : 0);
  } else {
    // Unsigned types show decimal and hex, the hex padded to two digits per byte: UNSIGNED16
    // 0x1234 gives "4660 (0x1234)".
    std::snprintf(b, sizeof b, "%llu (0x%0*llX)", static_cast<unsigned long long>(raw), size * 2,
                  static_cast<unsigned long long>(raw));
  }
  return b;
}

void DCanEds::Error(int line, const std::string &section, const std::string &key, const std::string &why) {
  // Errors collect in ErrorList in the order they are found; none of them stops a load.
  ErrorList.push_back({line, section, key, why});
}

const DEdsObject *DCanEds::Object(uint16_t index) const {
  auto it = ObjectMap.find(index);
  return it == ObjectMap.end() ? nullptr : &it->second;
}

const DEdsEntry *DCanEds::Find(uint16_t index, uint8_t sub) const {
  // Searches the object's entries in order and returns the first with that subindex, or nullptr
  // when the object or the subindex is absent.
  const DEdsObject *o = Object(index);
  if (!o) return nullptr;
  for (const auto &e : o->Entries)
    if (e.SubIndex == sub) return &e;
  return nullptr;
}

int DCanEds::LoadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *this = DCanEds();
    Name = path;
    Error(0, "", "", "cannot open the file: " + std::string(std::strerror(errno)));
    return -1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return LoadText(ss.str(), path);
}

int DCanEds::LoadText(std::string_view text, const std::string &name) {
  *this = DCanEds();
  Name = name;

  // The ini reader merges repeated sections and keeps the last of repeated keys; a pass over the
  // lines finds those repetitions and the line of every section and key for the messages.
  std::map<std::string, int> sectionLine;             // upper-case name
  std::map<std::string, std::string> sectionSpelling; // upper-case -> as written
  std::map<std::pair<std::string, std::string>, int> keyLine;
  {
    std::string current;
    int lineNo = 0;
    size_t pos = 0;
    // The <= makes sure a last line without a newline is read. A text that ends in a newline
    // yields one extra empty line, which the empty check skips.
    while (pos <= text.size()) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string_view::npos) nl = text.size();
      const std::string line = Trim(text.substr(pos, nl - pos));
      pos = nl + 1;
      ++lineNo;
      // Blank and comment lines still advance the line count, so later messages point at the right
      // line.
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line[0] == '[') {
        const size_t close = line.find(']');
        // Without a closing ']', the rest of the line is taken as the section name.
        const std::string sec =
            Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        current = Upper(sec);
        // Only the first occurrence records the line and the spelling that later messages use.
        if (sectionLine.count(current))
          Error(lineNo, sec, "",
                "section given twice (first in line " + std::to_string(sectionLine[current]) +
                    "); its keys are merged");
        else {
          sectionLine[current] = lineNo;
          sectionSpelling[current] = sec;
        }
        continue;
      }
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = Trim(line.substr(0, eq));
      // Keys that come before any section fall under the empty section name.
      auto k = std::make_pair(current, Upper(key));
      if (keyLine.count(k))
        Error(lineNo, sectionSpelling[current], key,
              "given twice (first in line " + std::to_string(keyLine[k]) + "); the later value counts");
      else
        keyLine[k] = lineNo;
    }
  }
  // Line of the key if one was given and found, else the line of its section, else 0. Names are
  // matched in upper case, as the pre-pass stored them.
  auto lineOf = [&](const std::string &sec, const std::string &key = std::string()) {
    if (!key.empty()) {
      auto it = keyLine.find({Upper(sec), Upper(key)});
      if (it != keyLine.end()) return it->second;
    }
    auto it = sectionLine.find(Upper(sec));
    return it == sectionLine.end() ? 0 : it->second;
  };

  vexo::DxIniFile ini;
  // The ini reader does the actual parsing; the line pass above serves only the messages.
  ini.LoadText(text);
  auto get = [&](const std::string &sec, const std::string &key, std::string &value) {
    // Returns false when the reader has no such key; a value that is found comes back with its
    // ends trimmed.
    if (!ini.GetString(sec, key, value)) return false;
    value = Trim(value);
    // Inline comments are not part of the format, but some tools write them.
    return true;
  };

  // Keys of a section other than those named, as the model keeps them.
  auto others = [&](const std::string &sec, std::initializer_list<const char *> known) {
    // Known names are compared case-insensitively, so "vendorname" is not kept as an extra key.
    // Kept keys are written back after the model's own keys.
    DEdsSection out;
    out.Name = sec;
    for (const std::string &key : ini.Keys(sec)) {
      const std::string up = Upper(key);
      if (std::any_of(known.begin(), known.end(), [&](const char *k) { return up == Upper(k); })) continue;
      std::string v;
      get(sec, key, v);
      out.Keys.emplace_back(key, v);
    }
    return out;
  };

  if (!ini.HasSection("DeviceInfo")) {
    Error(0, "DeviceInfo", "", "section missing");
  } else {
    OtherDeviceInfo = others("DeviceInfo", {"VendorName", "VendorNumber", "ProductName", "ProductNumber"});
    get("DeviceInfo", "VendorName", VendorName);
    get("DeviceInfo", "ProductName", ProductName);
    std::string v;
    int64_t n = 0;
    // An empty value is allowed and leaves the reset value. Numbers may be hex or octal, and the
    // cast keeps only their low 32 bits.
    if (get("DeviceInfo", "VendorNumber", v) && !v.empty()) {
      if (EdsParseInteger(v, 0, n))
        VendorNumber = static_cast<uint32_t>(n);
      else
        Error(lineOf("DeviceInfo", "VendorNumber"), "DeviceInfo", "VendorNumber", "not a number: " + v);
    }
    if (get("DeviceInfo", "ProductNumber", v) && !v.empty()) {
      if (EdsParseInteger(v, 0, n))
        ProductNumber = static_cast<uint32_t>(n);
      else
        Error(lineOf("DeviceInfo", "ProductNumber"), "DeviceInfo", "ProductNumber", "not a number: " + v);
    }
  }
  if (ini.HasSection("DeviceComissioning")) {
    OtherComissioning = others("DeviceComissioning", {"NodeID", "NodeName", "Baudrate"});
    std::string v;
    int64_t n = 0;
    get("DeviceComissioning", "NodeName", DcfNodeName);
    if (get("DeviceComissioning", "Baudrate", v) && !v.empty()) {
      // Baudrate is in kbit/s and must lie in 0..1000000; otherwise DcfBaudrate keeps its reset
      // value.
      if (EdsParseInteger(v, 0, n) && n >= 0 && n <= 1000000)
        DcfBaudrate = static_cast<int>(n);
      else
        Error(lineOf("DeviceComissioning", "Baudrate"), "DeviceComissioning", "Baudrate",
              "not a bit rate in kbit/s: " + v);
    }
    if (get("DeviceComissioning", "NodeID", v)) {
      // NodeID must lie in 1..127, the CANopen node id range.
      if (EdsParseInteger(v, 0, n) && n >= 1 && n <= 127)
        DcfNodeId = static_cast<int>(n);
      else
        Error(lineOf("DeviceComissioning", "NodeID"), "DeviceComissioning", "NodeID",
              "not a node id 1..127: " + v);
    }
  }

  // The indexes the lists name, and every object section there is.
  std::set<uint16_t> indexes;
  std::map<uint16_t, uint8_t> listOf; // the first list that names an object
  // Uses EdsObjectList's values from EdsListMandatory to EdsListManufacturer directly as indexes
  // into ListSections.
  for (int listId = EdsListMandatory; listId <= EdsListManufacturer; ++listId) {
    const char *list = ListSections[listId];
    if (!ini.HasSection(list)) {
      // Only a missing mandatory list is an error; the other two lists may be absent.
      if (std::strcmp(list, "MandatoryObjects") == 0) Error(0, list, "", "section missing");
      continue;
    }
    std::string v;
    // count stays -1 when SupportedObjects is missing or bad, which turns off the count check
    // after the loop.
    int64_t count = -1;
    if (!get(list, "SupportedObjects", v) || !EdsParseInteger(v, 0, count) || count < 0)
      Error(lineOf(list, "SupportedObjects"), list, "SupportedObjects", "missing or not a number");
    int64_t listed = 0;
    for (const std::string &key : ini.Keys(list)) {
      if (Upper(key) == "SUPPORTEDOBJECTS") continue;
      int64_t n = 0, index = 0;
      // Keys are list positions such as "1" and "2". They are checked only for being numbers, not
      // for their order or for gaps.
      if (!EdsParseInteger(key, 0, n)) {
        Error(lineOf(list, key), list, key, "unknown key (expected SupportedObjects or a number)");
        continue;
      }
      // Counted before its value is checked, so a bad value still counts toward the announced
      // total.
      ++listed;
      if (!get(list, key, v) || !EdsParseInteger(v, 0, index) || index < 0 || index > 0xFFFF) {
        Error(lineOf(list, key), list, key, "not an object index: " + v);
        continue;
      }
      char sec[8];
      std::snprintf(sec, sizeof sec, "%04X", static_cast<unsigned>(index));
      // A listed object whose section is missing is reported and not loaded.
      if (!ini.HasSection(sec))
        Error(lineOf(list, key), list, key,
              "object " + Hex4(static_cast<unsigned>(index)) + " is listed, but its section [" + sec +
                  "] is missing");
      else {
        indexes.insert(static_cast<uint16_t>(index));
        // emplace keeps the first list when two lists name the same index.
        listOf.emplace(static_cast<uint16_t>(index), static_cast<uint8_t>(listId));
      }
    }
    if (count >= 0 && count != listed)
      Error(lineOf(list, "SupportedObjects"), list, "SupportedObjects",
            std::to_string(count) + " objects announced, " + std::to_string(listed) + " listed");
  }
  std::map<uint16_t, std::vector<std::pair<uint8_t, std::string>>> subSections;
  // Second pass, over every section. Object sections that no list names are added as well,
  // subobject sections are grouped by index, Name and Value tables are left for the compact
  // arrays, and any other section is kept so it can be written back.
  for (const std::string &sec : ini.Sections()) {
    uint16_t index = 0;
    uint8_t sub = 0;
    switch (KindOf(Upper(sec), index, sub)) {
    case SectionKind::Object:
      if (!indexes.count(index)) indexes.insert(index); // an object no list names still loads
      break;
    case SectionKind::Sub:
      subSections[index].emplace_back(sub, sec);
      break;
    case SectionKind::Names:
    case SectionKind::Values:
      break;
    case SectionKind::Other: {
      const std::string up = Upper(sec);
      if (up != "DEVICEINFO" && up != "DEVICECOMISSIONING" && up != "MANDATORYOBJECTS" &&
          up != "OPTIONALOBJECTS" && up != "MANUFACTUREROBJECTS")
        OtherSections.push_back(others(sec, {}));
      break;
    }
    }
  }
  // Subobject sections whose object section is missing are reported, one message per section, and
  // never read.
  for (const auto &[index, subs] : subSections) {
    char sec[8];
    std::snprintf(sec, sizeof sec, "%04X", index);
    if (!ini.HasSection(sec))
      for (const auto &s : subs)
        Error(lineOf(s.second), s.second, "",
              "subobject of " + Hex4(index) + ", whose section [" + sec + "] is missing");
  }

  // One entry from a section's keys (an object's own for a VAR or a compact array, a subobject's).
  auto readEntry = [&](const std::string &sec, uint16_t index, uint8_t sub, DEdsEntry &e, bool nameRequired) {
    // Returns false and logs why when the entry must be left out, which happens for a missing or
    // bad DataType. Other faults are logged and patched: a missing or unknown AccessType becomes
    // "ro", and a limit that does not parse is cleared. Default and parameter values that do not
    // parse are still kept as written.
    e.Index = index;
    e.SubIndex = sub;
    e.Line = lineOf(sec);
    std::string v;
    if (!get(sec, "ParameterName", e.Name) && nameRequired) Error(e.Line, sec, "ParameterName", "missing");
    if (!get(sec, "DataType", v)) {
      Error(e.Line, sec, "DataType", "missing; the entry is left out");
      return false;
    }
    int64_t type = 0;
    if (!EdsParseInteger(v, 0, type)) {
      Error(lineOf(sec, "DataType"), sec, "DataType", "not a number: " + v + "; the entry is left out");
      return false;
    }
    if (type < 0 || type > 0xFFFF || !EdsDataTypeName(static_cast<uint16_t>(type))) {
      Error(lineOf(sec, "DataType"), sec, "DataType", "unknown data type " + v + "; the entry is left out");
      return false;
    }
    e.DataType = static_cast<uint16_t>(type);
    if (!get(sec, "AccessType", v)) {
      Error(e.Line, sec, "AccessType", "missing; read-only assumed");
      v = "ro";
    }
    e.Access = Lower(v);
    // Access is stored in lower case, so "RW" and "rw" are the same value.
    if (e.Access != "ro" && e.Access != "wo" && e.Access != "rw" && e.Access != "rwr" && e.Access != "rww" &&
        e.Access != "const") {
      Error(lineOf(sec, "AccessType"), sec, "AccessType", "unknown access type " + v + "; read-only assumed");
      e.Access = "ro";
    }
    // Values are checked with node id 1 so that $NODEID expressions pass. Strings and domains pass
    // whatever they hold.
    if (get(sec, "DefaultValue", e.DefaultValue) && !e.DefaultValue.empty() &&
        !ValueParses(e.DataType, e.DefaultValue, 1))
      Error(lineOf(sec, "DefaultValue"), sec, "DefaultValue",
            "not a value of " + std::string(EdsDataTypeName(e.DataType)) + ": " + e.DefaultValue);
    if (get(sec, "ParameterValue", e.ParameterValue) && !e.ParameterValue.empty() &&
        !ValueParses(e.DataType, e.ParameterValue, 1))
      Error(lineOf(sec, "ParameterValue"), sec, "ParameterValue",
            "not a value of " + std::string(EdsDataTypeName(e.DataType)) + ": " + e.ParameterValue);
    for (auto [key, target] :
         {std::make_pair("LowLimit", &e.LowLimit), std::make_pair("HighLimit", &e.HighLimit)}) {
      if (!get(sec, key, *target) || target->empty()) continue;
      // A limit on a type that is not numeric is dropped as well.
      if (!EdsIsNumeric(e.DataType) || !ValueParses(e.DataType, *target, 1)) {
        Error(lineOf(sec, key), sec, key, "limit does not parse: " + *target + "; no limit used");
        target->clear();
      }
    }
    // Only the exact text "1" turns PDO mapping on.
    if (get(sec, "PDOMapping", v)) e.PdoMapping = v == "1";
    return true;
  };

  // Objects are built in ascending index order, the order of the std::set.
  for (uint16_t index : indexes) {
    char secBuf[8];
    std::snprintf(secBuf, sizeof secBuf, "%04X", index);
    const std::string sec = secBuf;
    DEdsObject o;
    o.Index = index;
    o.Line = lineOf(sec);
    auto listed = listOf.find(index);
    // The list that named the object, or else the default list for its index.
    o.List = listed != listOf.end() ? listed->second : static_cast<uint8_t>(EdsDefaultList(index));
    if (!get(sec, "ParameterName", o.Name)) Error(o.Line, sec, "ParameterName", "missing");
    std::string v;
    // A missing or empty ObjectType means VAR.
    int64_t objType = EdsObjVar;
    if (get(sec, "ObjectType", v) && !v.empty() &&
        (!EdsParseInteger(v, 0, objType) || (objType != EdsObjVar && objType != EdsObjArray &&
                                             objType != EdsObjRecord && objType != EdsObjDomain))) {
      Error(lineOf(sec, "ObjectType"), sec, "ObjectType",
            "unknown object type " + v + "; the object is left out");
      // An unknown ObjectType leaves out the whole object, including its subobjects.
      continue;
    }
    o.ObjectType = static_cast<uint8_t>(objType);
    if (o.ObjectType == EdsObjVar || o.ObjectType == EdsObjDomain) {
      DEdsEntry e;
      // A domain without a DataType gets a single DOMAIN entry named after the object. Its access
      // defaults to "rw", not the "ro" that readEntry would assume.
      if (o.ObjectType == EdsObjDomain && !ini.HasKey(sec, "DataType")) {
        e.Index = index;
        e.Name = o.Name;
        e.DataType = EdsDomain;
        e.Line = o.Line;
        get(sec, "AccessType", e.Access);
        e.Access = e.Access.empty() ? "rw" : Lower(e.Access);
        o.Entries.push_back(e);
      } else if (readEntry(sec, index, 0, e, false)) {
        if (e.Name.empty()) e.Name = o.Name;
        o.Entries.push_back(e);
      }
    } else {
      int64_t compact = 0;
      // A CompactSubObj that is unreadable or above 254 is logged and treated as 0, which sends
      // the object down the subsection path.
      if (get(sec, "CompactSubObj", v) && !v.empty() &&
          (!EdsParseInteger(v, 0, compact) || compact < 0 || compact > 254)) {
        Error(lineOf(sec, "CompactSubObj"), sec, "CompactSubObj", "not a number 0..254: " + v);
        compact = 0;
      }
      // A compact array is expanded into the entries a plain array would have. With
      // CompactSubObj=3, subindex 0 holds "Number of entries" with default "3", and subindexes
      // 1..3 copy the shape read from the object's own section. If that shape is left out, the
      // object gets no entries.
      if (compact > 0) {
        DEdsEntry count;
        count.Index = index;
        count.Name = "Number of entries";
        count.DataType = EdsUnsigned8;
        count.Access = "ro";
        count.DefaultValue = std::to_string(compact);
        count.Line = o.Line;
        DEdsEntry shape;
        if (readEntry(sec, index, 1, shape, false)) {
          for (const std::string &table : {sec + "Name", sec + "Value"}) {
            std::string nr;
            int64_t n = 0;
            // NrOfEntries is checked only for being present and a number, not against the number
            // of keys in the table.
            if (ini.HasSection(table) && (!get(table, "NrOfEntries", nr) || !EdsParseInteger(nr, 0, n)))
              Error(lineOf(table, "NrOfEntries"), table, "NrOfEntries", "missing or not a number");
          }
          o.Entries.push_back(count);
          o.Compact = true;
          for (int64_t i = 1; i <= compact; ++i) {
            DEdsEntry e = shape;
            e.SubIndex = static_cast<uint8_t>(i);
            const std::string key = std::to_string(i);
            std::string name;
            // Names come from [<index>Name] under the decimal subindex. An absent or empty name
            // gives the object's name and the subindex, such as "Outputs 2".
            e.Name = get(sec + "Name", key, name) && !name.empty() ? name : o.Name + " " + key;
            std::string value;
            if (get(sec + "Value", key, value)) {
              if (!ValueParses(e.DataType, value, 1))
                Error(lineOf(sec + "Value", key), sec + "Value", key,
                      "not a value of " + std::string(EdsDataTypeName(e.DataType)) + ": " + value);
              // A value from [<index>Value] is kept even when it does not parse, after the
              // message.
              e.ParameterValue = value;
            }
            o.Entries.push_back(e);
          }
        }
      } else {
        int64_t subNumber = -1;
        if (!get(sec, "SubNumber", v) || !EdsParseInteger(v, 0, subNumber) || subNumber < 0)
          Error(lineOf(sec, "SubNumber"), sec, "SubNumber", "missing or not a number");
        auto it = subSections.find(index);
        std::vector<std::pair<uint8_t, std::string>> subs;
        if (it != subSections.end()) subs = it->second;
        // Sorting puts sections with the same subindex next to each other, such as "1018sub1" and
        // "1018sub01", so a repeat is found by comparing with the last entry added.
        std::sort(subs.begin(), subs.end());
        for (const auto &[sub, subSec] : subs) {
          if (!o.Entries.empty() && o.Entries.back().SubIndex == sub) {
            Error(lineOf(subSec), subSec, "",
                  "subindex " + std::to_string(sub) + " given twice; the first counts");
            continue;
          }
          DEdsEntry e;
          if (readEntry(subSec, index, sub, e, true)) o.Entries.push_back(e);
        }
        // The announced count is compared with the number of subsections found, counting repeats
        // and left-out entries.
        if (subNumber >= 0 && static_cast<int64_t>(subs.size()) != subNumber)
          Error(lineOf(sec, "SubNumber"), sec, "SubNumber",
                std::to_string(subNumber) + " subobjects announced, " + std::to_string(subs.size()) +
                    " found");
      }
    }
    ObjectMap[index] = std::move(o);
  }
  return 0;
}

bool DCanEds::SetParameterValue(uint16_t index, uint8_t sub, const std::string &value) {
  // Changes only an entry that exists and returns false when the object or subindex is unknown.
  // The value is not checked against the type.
  auto it = ObjectMap.find(index);
  if (it == ObjectMap.end()) return false;
  for (DEdsEntry &e : it->second.Entries)
    if (e.SubIndex == sub) {
      e.ParameterValue = value;
      return true;
    }
  return false;
}

bool EdsValueText(const DEdsEntry &entry, const std::vector<uint8_t> &bytes, std::string &text) {
  // Produces text for a DCF ParameterValue that LoadText reads back as the same value, or returns
  // false when no such text exists. Strings end at the first zero byte and are refused if they
  // hold control characters or blanks at either end. Floats use 9 and 17 significant digits,
  // enough for a float or a double to come back unchanged.
  const uint16_t type = entry.DataType;
  if (type == EdsVisibleString || type == EdsUnicodeString) {
    std::string s(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t(0)));
    for (char c : s)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) ||
                       std::isspace(static_cast<unsigned char>(s.back()))))
      return false; // the reader would trim them
    text = s;
    return true;
  }
  const int size = EdsDataTypeSize(type);
  // Of the types without a size, only octet strings and domains have a text form: hex bytes in the
  // format EdsEncodeValue reads.
  if (size == 0) {
    if (type != EdsOctetString && type != EdsDomain) return false;
    text = HexBytes(bytes);
    return true;
  }
  // With fewer bytes than the type needs, there is no value to write.
  if (bytes.size() < static_cast<size_t>(size)) return false;
  const uint64_t raw = LittleEndian(bytes, size);
  char b[64];
  if (type == EdsReal32) {
    float f = 0;
    const uint32_t r = static_cast<uint32_t>(raw);
    std::memcpy(&f, &r, 4);
    // Infinities and NaN would not parse back, because ParseFloat refuses them.
    if (!std::isfinite(f)) return false;
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
  } else if (type == EdsReal64) {
    double d = 0;
    std::memcpy(&d, &raw, 8);
    if (!std::isfinite(d)) return false;
    std::snprintf(b, sizeof b, "%.17g", d);
  } else if (type == EdsBoolean) {
    std::snprintf(b, sizeof b, "%d", raw ? 1 : 0);
  } else if (EdsIsSigned(type)) {
    const int shift = 64 - size * 8;
    std::snprintf(b, sizeof b, "%lld", static_cast<long long>(static_cast<int64_t>(raw << shift) >> shift));
  } else {
    // Unsigned values are written as zero-padded hex: UNSIGNED16 0x1234 gives "0x1234".
    std::snprintf(b, sizeof b, "0x%0*llX", size * 2, static_cast<unsigned long long>(raw));
  }
  text = b;
  return true;
}

namespace {

// A name or value as one line holds it: control characters become blanks, and the blanks at the
// ends, which the reader trims, go.
std::string Clean(std::string_view s) {
  // Tabs and newlines inside a name become blanks so the key stays on one line: "\tMotor\nspeed "
  // gives "Motor speed".
  std::string out(s);
  for (char &c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return Trim(out);
}

// digits is a minimum width: HexNumber(7, 1) gives "0x7" and HexNumber(0x1018, 4) gives "0x1018".
std::string HexNumber(unsigned long long v, int digits) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%0*llX", digits, v);
  return b;
}

// Writes sections and keys once each: names that come out alike once cleaned (or a kept name
// that would read as one the model writes itself) would be merged by the reader, so only the
// first is written.
class EdsTextWriter {
public:
  bool Section(const std::string &name) {
    // Returns false and writes nothing when a section with the same cleaned, upper-case name
    // already exists. A new section starts a fresh set of keys, and each section after the first
    // is set off by a blank line.
    const std::string clean = Clean(name);
    if (!Sections.insert(Upper(clean)).second) return false;
    if (!Out.empty()) Out += '\n';
    Out += '[' + clean + "]\n";
    KeysHere.clear();
    return true;
  }
  // A section the model does not use: not under a name the reader takes for something else.
  void KeptSection(const DEdsSection &s) {
    // Kept sections whose names the reader would take for model sections, such as "1018" or
    // "DeviceInfo", are dropped, because reading them back would change the model.
    const std::string up = Upper(Clean(s.Name));
    uint16_t index = 0;
    uint8_t sub = 0;
    if (up.empty() || up == "DEVICEINFO" || up == "DEVICECOMISSIONING" || up == "MANDATORYOBJECTS" ||
        up == "OPTIONALOBJECTS" || up == "MANUFACTUREROBJECTS" ||
        KindOf(up, index, sub) != SectionKind::Other)
      return;
    if (Section(s.Name)) Keys(s);
  }
  void Key(const std::string &key, const std::string &value) {
    std::string clean = Clean(key);
    // The file's first key: a byte order mark before it would be taken for the file's own.
    while (Out.empty() && clean.rfind("\xEF\xBB\xBF", 0) == 0)
      clean = Trim(clean.substr(3));
    // An empty key is no key; one starting like a comment or a section would not read back as one.
    if (clean.empty() || clean[0] == ';' || clean[0] == '#' || clean[0] == '[') return;
    // A key repeated within a section, compared after cleaning and in upper case, is written only
    // once; the first wins.
    if (!KeysHere.insert(Upper(clean)).second) return;
    // The value is cleaned too, so a value can never spill onto a second line.
    Out += clean + '=' + Clean(value) + '\n';
  }
  void Keys(const DEdsSection &s) {
    for (const auto &[k, v] : s.Keys)
      Key(k, v);
  }
  std::string Out;

private:
  std::set<std::string> Sections; // upper case
  std::set<std::string> KeysHere; // of the current section, upper case
};

// The keys of one entry in its section (an object's own for a VAR or a compact array, a subobject's).
void EntryKeys(EdsTextWriter &w, const DEdsEntry &e, bool values) {
  // DataType, AccessType and PDOMapping are always written; default values and limits only when
  // set. ParameterValue is written only when values is true, which the caller sets for a DCF.
  w.Key("DataType", HexNumber(e.DataType, 4));
  w.Key("AccessType", e.Access);
  if (!e.DefaultValue.empty()) w.Key("DefaultValue", e.DefaultValue);
  if (!e.LowLimit.empty()) w.Key("LowLimit", e.LowLimit);
  if (!e.HighLimit.empty()) w.Key("HighLimit", e.HighLimit);
  w.Key("PDOMapping", e.PdoMapping ? "1" : "0");
  if (values && !e.ParameterValue.empty()) w.Key("ParameterValue", e.ParameterValue);
}

// Whether the entries are what the reader makes of a compact array: the count at subindex 0, then
// subindexes 1..n alike but for name and value.
bool FitsCompact(const DEdsObject &o) {
  // Allows at most 255 entries: the count plus up to 254, the CompactSubObj range the reader
  // accepts. The count entry must be exactly what the reader builds, with its default equal to n.
  if (!o.Compact || o.Entries.size() < 2 || o.Entries.size() > 255) return false;
  const size_t n = o.Entries.size() - 1;
  const DEdsEntry &count = o.Entries[0];
  if (count.SubIndex != 0 || count.Name != "Number of entries" || count.DataType != EdsUnsigned8 ||
      count.Access != "ro" || count.DefaultValue != std::to_string(n) || !count.ParameterValue.empty() ||
      !count.LowLimit.empty() || !count.HighLimit.empty() || count.PdoMapping)
    return false;
  const DEdsEntry &shape = o.Entries[1];
  // Every entry must sit at its own subindex 1..n and match subindex 1 in everything except the
  // name and ParameterValue. A name that cleans to nothing would read back as the default "<object
  // name> i", so it rules out the compact form.
  for (size_t i = 1; i <= n; ++i) {
    const DEdsEntry &e = o.Entries[i];
    if (e.SubIndex != i || e.DataType != shape.DataType || e.Access != shape.Access ||
        e.DefaultValue != shape.DefaultValue || e.LowLimit != shape.LowLimit ||
        e.HighLimit != shape.HighLimit || e.PdoMapping != shape.PdoMapping || Clean(e.Name).empty())
      return false;
  }
  return true;
}

void ObjectSections(EdsTextWriter &w, const DEdsObject &o, bool values) {
  // Writes an object in one of three shapes: VAR and DOMAIN objects in their own section, compact
  // arrays as one section plus optional Name and Value tables, and all other objects with one
  // section per subindex.
  char sec[8];
  std::snprintf(sec, sizeof sec, "%04X", o.Index);
  w.Section(sec);
  w.Key("ParameterName", o.Name);
  w.Key("ObjectType", HexNumber(o.ObjectType, 1));
  if (o.ObjectType == EdsObjVar || o.ObjectType == EdsObjDomain) {
    // Only the first entry is written; a VAR or DOMAIN built by LoadText has at most one.
    if (!o.Entries.empty()) EntryKeys(w, o.Entries[0], values);
    return;
  }
  if (FitsCompact(o)) {
    const size_t n = o.Entries.size() - 1;
    DEdsEntry shape = o.Entries[1];
    shape.ParameterValue.clear(); // per subindex in [<index>Value]
    EntryKeys(w, shape, false);
    w.Key("CompactSubObj", std::to_string(n));
    std::vector<std::pair<std::string, std::string>> names, vals;
    for (size_t i = 1; i <= n; ++i) {
      const DEdsEntry &e = o.Entries[i];
      // Names the reader would produce anyway are left out of [<index>Name], and a table with no
      // rows is not written at all.
      if (Clean(e.Name) != Clean(o.Name + " " + std::to_string(i)))
        names.emplace_back(std::to_string(i), e.Name);
      if (values && !e.ParameterValue.empty()) vals.emplace_back(std::to_string(i), e.ParameterValue);
    }
    for (const auto &[suffix, table] : {std::make_pair("Name", &names), std::make_pair("Value", &vals)}) {
      if (table->empty()) continue;
      w.Section(std::string(sec) + suffix);
      w.Key("NrOfEntries", std::to_string(table->size()));
      for (const auto &[k, v] : *table)
        w.Key(k, v);
    }
    return;
  }
  // SubNumber is the number of entries written, in hex: 3 entries give "0x3".
  w.Key("SubNumber", HexNumber(o.Entries.size(), 1));
  for (const DEdsEntry &e : o.Entries) {
    char subSec[16];
    // Subsection names use a hex subindex: "1018sub1" for 0x1018 subindex 1 and "1A00subA" for
    // subindex 10, which is how KindOf reads them back.
    std::snprintf(subSec, sizeof subSec, "%04Xsub%X", o.Index, e.SubIndex);
    w.Section(subSec);
    w.Key("ParameterName", e.Name);
    w.Key("ObjectType", "0x7");
    EntryKeys(w, e, values);
  }
}

} // namespace

std::string DCanEds::Text(EdsFileKind kind) const {
  // Builds the file text in this order: keys that come before any section, a FileInfo section,
  // DeviceInfo, DeviceComissioning (for a DCF only, and only when it has something to hold), the
  // other kept sections, and then each object list followed by the sections of its objects. An EDS
  // leaves out ParameterValue and the commissioning section.
  const bool dcf = kind == EdsFileKind::Dcf;
  EdsTextWriter w;
  // Keys before the first section (no section name) stay there.
  const auto isFileInfo = [](const DEdsSection &s) { return Upper(Clean(s.Name)) == "FILEINFO"; };
  for (const DEdsSection &s : OtherSections)
    if (s.Name.empty()) w.Keys(s);
  for (const DEdsSection &s : OtherSections)
    if (isFileInfo(s)) w.KeptSection(s);
  w.Section("DeviceInfo");
  w.Key("VendorName", VendorName);
  // Vendor and product numbers are written as 8-digit hex, whatever their spelling in the file
  // that was read.
  w.Key("VendorNumber", HexNumber(VendorNumber, 8));
  w.Key("ProductName", ProductName);
  w.Key("ProductNumber", HexNumber(ProductNumber, 8));
  w.Keys(OtherDeviceInfo);
  if (dcf &&
      (DcfNodeId != 0 || !DcfNodeName.empty() || DcfBaudrate != 0 || !OtherComissioning.Keys.empty())) {
    w.Section("DeviceComissioning");
    if (DcfNodeId != 0) w.Key("NodeID", std::to_string(DcfNodeId));
    if (!DcfNodeName.empty()) w.Key("NodeName", DcfNodeName);
    if (DcfBaudrate != 0) w.Key("Baudrate", std::to_string(DcfBaudrate));
    w.Keys(OtherComissioning);
  }
  for (const DEdsSection &s : OtherSections)
    if (!s.Name.empty() && !isFileInfo(s)) w.KeptSection(s);
  // Every list section is written, even an empty one, with SupportedObjects equal to the number of
  // keys that follow, so a reload raises no count errors and never misses the mandatory list.
  for (int list = EdsListMandatory; list <= EdsListManufacturer; ++list) {
    std::vector<const DEdsObject *> objects;
    for (const auto &[index, o] : ObjectMap)
      if (o.List == list) objects.push_back(&o);
    w.Section(ListSections[list]);
    w.Key("SupportedObjects", std::to_string(objects.size()));
    // Positions are numbered again from 1, in the order the objects come out of ObjectMap.
    for (size_t i = 0; i < objects.size(); ++i)
      w.Key(std::to_string(i + 1), HexNumber(objects[i]->Index, 4));
    for (const DEdsObject *o : objects)
      ObjectSections(w, *o, dcf);
  }
  return w.Out;
}

int DCanEds::SaveFile(const std::string &path, EdsFileKind kind, std::string *why) const {
  // Returns 0 when the atomic write reports FileOk and -1 otherwise; why is passed on to
  // WriteFileAtomic.
  return vexo::WriteFileAtomic(path, Text(kind), why) == vexo::FileOk ? 0 : -1;
}
