/*
 * Helpers for configured CAN objects and their variables: matching received ids to objects,
 * decoding a variable's bytes or bit signal from the object's last frame into a scaled, filtered
 * value, formatting that value, encoding a value to send into the variable's buffer, and rendering
 * SDO answers and list columns. Decoding reads obj.LastFrame, writes RawValue and Value on the
 * variable and reports whether the filter passes; formatting then reads Value, Format and
 * Precision. CANopen objects take their COB-ids from a table of base ids per PDO type. Local
 * helpers give saturating double-to-integer conversion and printf into std::string.
 */
#include "can/Can_obj.h"

#include "base/App_util.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Double to integer without undefined behaviour: NaN gives 0, values beyond the range saturate.
int64_t SatToInt64(double v) {
  // Both bounds are 2^63 as doubles; every value strictly between them fits in int64_t, so the
  // cast below is defined.
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Rounds half away from zero: 2.5 gives 3, -2.5 gives -3, then saturates.
int64_t Rounded(double v) {
  return SatToInt64(v >= 0 ? v + 0.5 : v - 0.5);
}
int64_t Truncated(double v) {
  return SatToInt64(v);
}

std::string Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 128-byte stack buffer first and only formats again into the string when the
// result is longer, which is why args is copied before the first vsnprintf consumes it. The +1
// leaves room for the terminator, trimmed afterwards; an encoding error gives an empty string.
std::string Printf(const char *fmt, ...) {
  char small[128];
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  std::string out;
  if (n < 0) {
    out.clear();
  } else if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n) + 1);
    vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

// Hex of an integer as the program's 32-bit longs print it: negative values in 32-bit two's
// complement; values beyond 32 bits (only from float types) in full.
std::string HexText(int64_t r, int width) {
  unsigned long long u;
  // Only negatives in the 32-bit range are narrowed, so -1 prints FFFFFFFFh; width is the minimum
  // digit count, zero-padded.
  if (r < 0 && r >= std::numeric_limits<int32_t>::min())
    u = static_cast<uint32_t>(static_cast<int32_t>(r));
  else
    u = static_cast<unsigned long long>(r);
  return Printf("%0*llXh", width, u);
}

int ClampPrecision(int p) {
  return p < 0 ? 0 : (p > 20 ? 20 : p);
}

bool IsSignedInt(int t) {
  return t == CanTypeInt8 || t == CanTypeInt16 || t == CanTypeInt32;
}
bool IsUnsignedInt(int t) {
  return t == CanTypeUint8 || t == CanTypeUint16 || t == CanTypeUint32;
}

// std::to_chars without a format gives the shortest text that reads back to the same value, so
// 0.1f gives "0.1".
template <typename T> std::string ShortestText(T v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

} // namespace

void ResetObject(DCanObj &obj) {
  obj = DCanObj();
}

void ResetVariable(DCanVar &var) {
  var = DCanVar();
}

// Takes every field from src but keeps dst's own variable list; copying onto itself returns early
// because moving dst.Variables out first would empty src's list too.
void CopyObject(DCanObj &dst, const DCanObj &src) {
  if (&dst == &src) return;
  std::vector<DCanVar> keep = std::move(dst.Variables);
  dst = src; // copies the source's variables too; they are replaced by the destination's own below
  dst.Variables = std::move(keep);
}

void CopyVariable(DCanVar &dst, const DCanVar &src) {
  dst = src;
}

const char *DataTypeName(int type) {
  static const char *const Names[] = {"bool",   "int8",   "int16", "int32",  "uint8",
                                      "uint16", "uint32", "float", "dfloat", "string"};
  if (type < 0 || type >= CanTypeCount) return "-";
  return Names[type];
}

// A string's size is its current text length, or 0 without a variable; unknown types give 0.
int DataTypeSize(int type, const DCanVar *var) {
  static const int Sizes[] = {1, 1, 2, 4, 1, 2, 4, 4, 8};
  if (type == CanTypeString) return var ? static_cast<int>(var->ValueStr.size()) : 0;
  if (type < 0 || type >= CanTypeCount) return 0;
  return Sizes[type];
}

const char *FormatName(int format) {
  static const char *const Names[] = {"float", "exponent", "integer", "hex"};
  if (format < 0 || format > 3) return "-";
  return Names[format];
}

// An inactive, TX or SDO object never matches. Without Range the id must equal CobId; with a plain
// range it must lie in CobId..CobIdMax, or outside when exclusive; with a mask only the mask's set
// bits are compared, so CobId 0x180 with mask 0x780 accepts 0x180..0x1FF.
bool ObjectAcceptsFrame(const DCanObj &obj, uint32_t id) {
  if (obj.Active == 0 || obj.Dir == DirTx || obj.CobType == CobTypeSdo) return false;
  if (!obj.Range) return id == obj.CobId;
  if (!obj.RangeMask) {
    bool inside = obj.CobId <= id && id <= obj.CobIdMax;
    return obj.RangeExclusive ? (id < obj.CobId || id > obj.CobIdMax) : inside;
  }
  bool agrees = ((id ^ obj.CobId) & obj.CobIdMask) == 0;
  return obj.RangeExclusive ? !agrees : agrees;
}

// First match wins, so list order decides between overlapping objects; -1 when none accepts the
// id.
int MatchReceivedFrame(const DCanObjList &list, const ICanRxObj_t &frame) {
  const uint32_t id = frame.Id;
  for (size_t i = 0; i < list.size(); ++i)
    if (ObjectAcceptsFrame(list[i], id)) return static_cast<int>(i);
  return -1;
}

namespace {

// An inclusive filter keeps values in FiltrMin..FiltrMax, an exclusive one keeps values outside,
// an inactive one keeps all.
bool PassesFilter(const DCanVar &var) {
  if (!var.FiltrActive) return true;
  const double v = var.Value;
  if (var.FiltrExclusive) return !(v >= var.FiltrMin && v <= var.FiltrMax); // NaN passes the exclusive filter
  return var.FiltrMin <= v && v <= var.FiltrMax;
}

bool DecodeBitVariable(DCanVar &var, const DCanObj &obj) {
  const uint8_t *d = obj.LastFrame.Data;
  // A multiplexed signal decodes only when the object's first selector with a bit length currently
  // carries this variable's MuxValue; without a selector nothing is decoded.
  if (var.MuxRole == MuxSelected) {
    const DCanVar *selector = nullptr;
    for (const DCanVar &v : obj.Variables)
      if (v.MuxRole == MuxSelector && v.BitLength > 0) {
        selector = &v;
        break;
      }
    if (!selector) return false;
    const DxSignalLayout sl = VariableLayout(*selector);
    if (SignalRawInteger(ExtractSignalRaw(d, 8, sl), sl) != var.MuxValue) return false;
  }
  const DxSignalLayout l = VariableLayout(var);
  const uint64_t raw = ExtractSignalRaw(d, 8, l);
  var.RawValue = SignalRawInteger(raw, l);
  var.Value = SignalRawNumber(raw, l) * var.LinA + var.LinB;
  return PassesFilter(var);
}

} // namespace

DxSignalLayout VariableLayout(const DCanVar &var) {
  return {var.BitStart, var.BitLength, var.BitOrder, var.BitValueType};
}

std::string FormatBitMapStr(const DCanVar &var) {
  const char *sign = var.BitValueType == BitValueSigned   ? "-"
                     : var.BitValueType == BitValueFloat  ? "f"
                     : var.BitValueType == BitValueDouble ? "d"
                                                          : "+";
  return Printf("%d|%d@%d%s", var.BitStart, var.BitLength, var.BitOrder == BitOrderMotorola ? 0 : 1, sign);
}

std::string RxVariableText(const DCanVar &var, double value, int64_t raw) {
  // A value-table entry for the raw integer replaces the number entirely, unit included.
  if (const std::string *text = FindValueText(var.ValueTable, raw)) return *text;
  std::string out = FormatVariableValue(var, value);
  // A byte-mapped variable shows its value alone, as it always has (its unit is kept and saved
  // only); a signal at bit level, as a database defines it, shows its unit.
  if (var.BitLength > 0 && !var.UnitStr.empty()) out += " " + var.UnitStr;
  return out;
}

bool DecodeRxVariable(DCanVar &var, const DCanObj &obj) {
  if (var.BitLength > 0) return DecodeBitVariable(var, obj);
  const uint8_t *d = obj.LastFrame.Data;
  const int type = var.Type;
  // Bytes are taken from MapLsb towards MapMsb, the MapLsb byte least significant: MapLsb 2,
  // MapMsb 3 reads an int16 as d[3]<<8 | d[2]; MapLsb 3, MapMsb 2 reads d[2]<<8 | d[3]. Indexes
  // outside 0..7 read as zero; strings get size 0.
  const int size = (type >= 0 && type <= CanTypeDfloat) ? DataTypeSize(type) : 0;
  uint8_t b[8] = {};
  const int64_t lsb = var.MapLsb;
  const int64_t msb = var.MapMsb;
  for (int i = 0; i < size; ++i) {
    int64_t idx = lsb <= msb ? lsb + i : lsb - i;
    b[i] = (idx >= 0 && idx <= 7) ? d[idx] : 0;
  }
  uint64_t u = 0;
  for (int i = size - 1; i >= 0; --i)
    u = (u << 8) | b[i];
  double raw = 0;
  switch (type) {
  case CanTypeBool:
  case CanTypeUint8:
  case CanTypeUint16:
  case CanTypeUint32:
    raw = static_cast<double>(u);
    break;
  // Signed types reinterpret the low bytes, so 0xFF as int8 gives -1.
  case CanTypeInt8:
    raw = static_cast<int8_t>(u);
    break;
  case CanTypeInt16:
    raw = static_cast<int16_t>(u);
    break;
  case CanTypeInt32:
    raw = static_cast<int32_t>(static_cast<uint32_t>(u));
    break;
  // The gathered bits are reinterpreted as an IEEE value, not converted.
  case CanTypeFloat: {
    float f;
    uint32_t u32 = static_cast<uint32_t>(u);
    std::memcpy(&f, &u32, 4);
    raw = f;
    break;
  }
  case CanTypeDfloat: {
    double df;
    std::memcpy(&df, &u, 8);
    raw = df;
    break;
  }
  default:
    raw = 0;
  }
  // A float's bit pattern gives no meaningful raw integer, so RawValue stays 0 for both float
  // types.
  var.RawValue = (type == CanTypeFloat || type == CanTypeDfloat) ? 0 : static_cast<int64_t>(raw);
  var.Value = raw * var.LinA + var.LinB;
  return PassesFilter(var);
}

std::string FormatVariableValue(const DCanVar &var) {
  return FormatVariableValue(var, var.Value);
}

// Precision, clamped to 0..20, is the decimal places for float and exponent and the minimum digit
// count for hex.
std::string FormatVariableValue(const DCanVar &var, double v) {
  const int p = ClampPrecision(var.Precision);
  const int t = var.Type;
  switch (var.Format) {
  case FormatExponent:
    return Printf("%.*e", p, v);
  case FormatInteger:
    if (t == CanTypeBool) return v != 0 ? "1" : "0";
    // Integer types show the rounded scaled value itself, also beyond 32 bits or below 0 for an
    // unsigned type with a negative factor, instead of a wrapped 32-bit number.
    if (IsSignedInt(t) || IsUnsignedInt(t)) return Printf("%lld", static_cast<long long>(Rounded(v)));
    // Float types truncate instead of rounding: 2.7 gives 2 here, while an int16 with the same
    // value gives 3.
    return Printf("%lld", static_cast<long long>(Truncated(v)));
  case FormatHex:
    if (t == CanTypeBool) return v != 0 ? "1h" : "0h";
    if (IsSignedInt(t) || IsUnsignedInt(t)) return HexText(Rounded(v), p);
    return HexText(Truncated(v), p);
  case FormatFloat:
  default: // a format outside the table (hand-edited file) shows like "float"
    return Printf("%.*f", p, v);
  }
}

// Clears Buf, then writes the value little-endian in the type's size. Integer types take the
// truncated value's low bytes, so -2 as int16 gives FE FF and 70000 as uint16 wraps to 70 11.
void EncodeTxValue(DCanVar &var, double value, const std::string &text) {
  std::memset(var.Buf, 0, sizeof var.Buf);
  const uint64_t t = static_cast<uint64_t>(Truncated(value));
  switch (var.Type) {
  case CanTypeBool:
    var.Buf[0] = value != 0 ? 1 : 0;
    break;
  case CanTypeInt8:
  case CanTypeUint8:
    var.Buf[0] = static_cast<uint8_t>(t);
    break;
  case CanTypeInt16:
  case CanTypeUint16:
    for (int i = 0; i < 2; ++i)
      var.Buf[i] = static_cast<uint8_t>(t >> (8 * i));
    break;
  case CanTypeInt32:
  case CanTypeUint32:
    for (int i = 0; i < 4; ++i)
      var.Buf[i] = static_cast<uint8_t>(t >> (8 * i));
    break;
  case CanTypeFloat: {
    float f;
    // Finite values beyond float range become infinity of the same sign instead of an out-of-range
    // conversion; NaN and infinities pass as they are.
    if (std::isnan(value) || std::isinf(value))
      f = static_cast<float>(value);
    else if (value > std::numeric_limits<float>::max())
      f = std::numeric_limits<float>::infinity();
    else if (value < -std::numeric_limits<float>::max())
      f = -std::numeric_limits<float>::infinity();
    else
      f = static_cast<float>(value);
    std::memcpy(var.Buf, &f, 4);
    break;
  }
  case CanTypeDfloat:
    std::memcpy(var.Buf, &value, 8);
    break;
  case CanTypeString:
    // The write sends the typed characters, not zeros.
    std::memcpy(var.Buf, text.data(), text.size() < 8 ? text.size() : 8);
    break;
  default:
    break;
  }
  // Value and ValueStr keep what was requested, whatever the encoding cut off.
  var.Value = value;
  var.ValueStr = text;
}

// Reads up to 8 little-endian bytes of an SDO answer by the variable's type; a ValueStr starting
// with 0x or 0X selects hex for integer types. The text goes to RxValueStr, and RxBuf receives the
// bytes the type uses.
std::string FormatSdoRxValue(DCanVar &var, const uint8_t *data, size_t len) {
  uint8_t r[8] = {};
  if (data) std::memcpy(r, data, len < 8 ? len : 8);
  const std::string &vs = var.ValueStr;
  const bool hex = vs.size() >= 2 && vs[0] == '0' && (vs[1] == 'x' || vs[1] == 'X');
  const uint32_t u16 = static_cast<uint32_t>(r[0] | (r[1] << 8));
  const uint32_t u32 = static_cast<uint32_t>(r[0]) | (static_cast<uint32_t>(r[1]) << 8) |
                       (static_cast<uint32_t>(r[2]) << 16) | (static_cast<uint32_t>(r[3]) << 24);
  std::string text;
  int n = DataTypeSize(var.Type);
  switch (var.Type) {
  case CanTypeBool:
    text = hex ? Printf("0x%01X", r[0]) : Printf("%d", r[0]);
    break;
  case CanTypeInt8: {
    int32_t s = static_cast<int8_t>(r[0]);
    text = hex ? Printf("0x%02X", static_cast<unsigned>(s)) : Printf("%d", s);
    break;
  }
  case CanTypeInt16: {
    int32_t s = static_cast<int16_t>(u16);
    text = hex ? Printf("0x%04X", static_cast<unsigned>(s)) : Printf("%d", s);
    break;
  }
  case CanTypeInt32:
    text = hex ? Printf("0x%08X", u32) : Printf("%d", static_cast<int32_t>(u32));
    break;
  case CanTypeUint8:
    text = hex ? Printf("0x%02X", r[0]) : Printf("%u", r[0]);
    break;
  case CanTypeUint16:
    text = hex ? Printf("0x%04X", u16) : Printf("%u", u16);
    break;
  case CanTypeUint32:
    text = hex ? Printf("0x%08X", u32) : Printf("%u", u32);
    break;
  case CanTypeFloat: {
    float f;
    std::memcpy(&f, r, 4);
    text = ShortestText(f);
    break;
  }
  case CanTypeDfloat: {
    double d;
    std::memcpy(&d, r, 8);
    text = ShortestText(d);
    break;
  }
  case CanTypeString: {
    // A segmented upload may deliver more than 8 characters; the text keeps them all.
    size_t end = 0;
    while (data && end < len && data[end] != 0)
      ++end;
    text.assign(reinterpret_cast<const char *>(data ? data : r), end);
    n = static_cast<int>(end < 8 ? end : 8);
    break;
  }
  default:
    // Unknown types give a zero text and leave RxBuf cleared.
    text = hex ? "0x00" : "0";
    n = 0;
    break;
  }
  std::memset(var.RxBuf, 0, sizeof var.RxBuf);
  std::memcpy(var.RxBuf, var.Type == CanTypeString && data ? data : r, static_cast<size_t>(n));
  var.RxValueStr = text;
  return text;
}

// For a one-byte type only MapLsb counts; otherwise the larger of MapLsb and MapMsb, whichever
// direction the mapping runs.
int RxMappingLastByte(const DCanVar &var) {
  if (var.BitLength > 0) return SignalLastByte(VariableLayout(var));
  const int size = DataTypeSize(var.Type);
  const int lsb = var.MapLsb;
  const int msb = size <= 1 ? lsb : var.MapMsb;
  return std::max(lsb, msb);
}

// One-byte numeric types show a single byte index; everything else, strings always, shows "MSB -
// LSB".
std::string FormatMapStr(const DCanVar &var) {
  if (DataTypeSize(var.Type, &var) == 1 && var.Type != CanTypeString) return Printf("%d", var.MapLsb);
  return Printf("%d - %d", var.MapMsb, var.MapLsb);
}

// SDO objects show their node id, CANopen objects "node -> COB-id (hex)", others the id in decimal
// and hex.
DCanObjListTexts ObjectListTexts(const DCanObj &o) {
  DCanObjListTexts t;
  t.Name = o.Name;
  const bool sdo = o.CobType == CobTypeSdo;
  const bool canopen = o.CobType == CobTypeCanOpen;
  const bool tx = !sdo && o.Dir == DirTx;
  const unsigned long id = o.CobId, idMax = o.CobIdMax, mask = o.CobIdMask;

  if (sdo)
    t.Id = Printf("%ld", static_cast<long>(o.NodeId));
  else if (canopen)
    t.Id = Printf("%u -> %lu (%lXh)", static_cast<unsigned>(o.NodeId), id, id);
  else
    t.Id = Printf("%lu (%lXh)", id, id);

  const char *excl = o.RangeExclusive ? "<> " : "";
  // "-" unless a receive range is set; a mask range shows "M" (or "M<>" when exclusive) and the
  // mask, a plain range the upper bound with "<> " marking exclusion.
  if (sdo || !o.Range || o.Dir == DirTx)
    t.MaxId = "-";
  else if (o.RangeMask)
    t.MaxId = Printf("%s %lu (%lXh)", o.RangeExclusive ? "M<>" : "M", mask, mask);
  else if (canopen)
    t.MaxId = Printf("%s%u -> %lu (%lXh)", excl, static_cast<unsigned>(o.NodeIdMax), idMax, idMax);
  else
    t.MaxId = Printf("%s%lu (%lXh)", excl, idMax, idMax);

  if (sdo)
    t.Type = "SDO";
  else if (canopen)
    t.Type = o.Dir == DirTx ? "TX PDO" : "RX PDO";
  else
    t.Type = o.Dir == DirTx ? "TX" : "RX";

  // Length and data appear only for transmit objects, at most 8 bytes as hex pairs.
  t.Len = tx ? std::to_string(o.Dlen) : "-";
  if (tx) {
    if (o.Dlen == 0) {
      t.Data = "-";
    } else {
      int n = o.Dlen < 8 ? o.Dlen : 8;
      for (int i = 0; i < n; ++i)
        t.Data += Printf("%02X ", o.Buf[i]);
    }
  }
  return t;
}

namespace {
struct PdoTypeEntry {
  const char *Name;
  uint32_t Base;
};
// Indexed by PDO type; SYNC shares base 0x080 with Emergency but is used as a fixed id, not per
// node.
const PdoTypeEntry PdoTypes[PdoTypeCount] = {
    {"digital IN", 0x180}, {"digital OUT", 0x200}, {"analog IN", 0x280},
    {"analog OUT", 0x300}, {"Emergency", 0x080},   {"Guard", 0x700},
    {"NMT0", 0x000},       {"SYNC", 0x080},        {"Time Stamp", 0x100},
};
} // namespace

const char *PdoTypeName(int pdoType) {
  return (pdoType >= 0 && pdoType < PdoTypeCount) ? PdoTypes[pdoType].Name : "-";
}

uint32_t PdoTypeBase(int pdoType) {
  return (pdoType >= 0 && pdoType < PdoTypeCount) ? PdoTypes[pdoType].Base : 0;
}

bool DeriveCanOpenCobIds(DCanObj &obj) {
  if (obj.PdoType < 0 || obj.PdoType >= PdoTypeCount) return false;
  const uint32_t base = PdoTypes[obj.PdoType].Base;
  // The first six types derive both range ends from NodeId and NodeIdMax with the type's base;
  // NMT0, SYNC and Time Stamp use the base itself as a fixed id.
  if (obj.PdoType <= 5) {
    obj.CobId = MakeCobId(obj.NodeId, base);
    obj.CobIdMax = MakeCobId(obj.NodeIdMax, base);
  } else {
    obj.CobId = base;
    obj.CobIdMax = base;
  }
  // The string copies are kept in step with the numeric ids.
  obj.CobIdStr = std::to_string(obj.CobId);
  obj.CobIdMaxStr = std::to_string(obj.CobIdMax);
  return true;
}
