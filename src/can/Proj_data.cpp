#include "can/Proj_data.h"

#include "base/File_util.h"
#include "base/Ini_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace {

using vexo::DxIniFile;

int32_t FloatFormToInt(const DxIniFile &ini, const std::string &sec, const char *key, int32_t def) {
  double d = ini.ReadFloat(sec, key, static_cast<double>(def));
  if (std::isnan(d)) return def;
  d = std::trunc(d);
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

// One row per key of an object or variable section: the same table reads and writes, so the two
// directions cannot drift apart. Arrays of eight become the keys <Key>0 .. <Key>7.
template <class R> struct DFileField {
  const char *Key;
  std::variant<std::string R::*, int32_t R::*, uint32_t R::*, uint16_t R::*, bool R::*, double R::*,
               uint8_t (R::*)[8], std::array<std::string, 8> R::*>
      Member;
  // Written in float form and read back through it (the variables' Flags and Active).
  bool FloatForm = false;
};

using O = DCanObj;
const DFileField<O> ObjectFields[] = {
    {"Name", &O::Name},
    {"CobId", &O::CobId},
    {"CobIdMax", &O::CobIdMax},
    {"CobIdMask", &O::CobIdMask},
    {"CobIdExtd", &O::CobIdExtd},
    {"CobType", &O::CobType},
    {"Dlen", &O::Dlen},
    {"Dir", &O::Dir},
    {"Flags", &O::Flags},
    {"Active", &O::Active},
    {"Range", &O::Range},
    {"RangeExclusive", &O::RangeExclusive},
    {"RangeMask", &O::RangeMask},
    {"Buf", &O::Buf},
    {"NodeId", &O::NodeId},
    {"NodeIdMax", &O::NodeIdMax},
    {"SdoNr", &O::SdoNr},
    {"PdoNr", &O::PdoNr},
    {"PdoType", &O::PdoType},
    {"CobIdStr", &O::CobIdStr},
    {"CobIdMaxStr", &O::CobIdMaxStr},
    {"CobIdMaskStr", &O::CobIdMaskStr},
    {"NodeIdStr", &O::NodeIdStr},
    {"NodeIdMaxStr", &O::NodeIdMaxStr},
    {"SdoNrStr", &O::SdoNrStr},
    {"BufStr", &O::BufStr},
};

using V = DCanVar;
const DFileField<V> VariableFields[] = {
    {"Name", &V::Name},
    {"MapStr", &V::MapStr},
    {"MapLsb", &V::MapLsb},
    {"MapMsb", &V::MapMsb},
    {"Type", &V::Type},
    {"FiltrMin", &V::FiltrMin},
    {"FiltrMax", &V::FiltrMax},
    {"FiltrActive", &V::FiltrActive},
    {"FiltrExclusive", &V::FiltrExclusive},
    {"LinA", &V::LinA},
    {"LinB", &V::LinB},
    {"Flags", &V::Flags, true},
    {"Active", &V::Active, true},
    {"Buf", &V::Buf},
    {"RxBuf", &V::RxBuf},
    {"FiltrMinStr", &V::FiltrMinStr},
    {"FiltrMaxStr", &V::FiltrMaxStr},
    {"LinAStr", &V::LinAStr},
    {"LinBStr", &V::LinBStr},
    {"Format", &V::Format},
    {"Precision", &V::Precision},
    {"UnitStr", &V::UnitStr},
    {"CobType", &V::CobType},
    {"Index", &V::Index},
    {"SubIndex", &V::SubIndex},
    {"IndexStr", &V::IndexStr},
    {"SubIndexStr", &V::SubIndexStr},
    {"ValueStr", &V::ValueStr},
    {"RxValueStr", &V::RxValueStr},
};

std::string ElementKey(const char *key, int i) {
  return key + std::to_string(i);
}

// Texts keep their edge blanks through the file: the ini reader trims every value, so a text that
// begins or ends with a blank is written in double quotes, and so is one that is itself enclosed in
// them (its own quotes survive inside the pair). Every other text is written as it is, byte for
// byte as before, and a file of an earlier version reads as it did.
bool NeedsQuotes(const std::string &text) {
  if (text.empty()) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return blank(text.front()) || blank(text.back()) ||
         (text.size() >= 2 && text.front() == '"' && text.back() == '"');
}

std::string Unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

std::string ReadText(const DxIniFile &ini, const std::string &sec, const std::string &key,
                     const std::string &def) {
  std::string value;
  return ini.GetString(sec, key, value) ? Unquoted(std::move(value)) : def;
}

// A missing key keeps the record's value, except array elements, which read as 0 ("0x00" for texts).
template <class R, size_t N>
void ReadRecord(const DFileField<R> (&fields)[N], const DxIniFile &ini, const std::string &sec, R &rec) {
  for (const auto &f : fields) {
    std::visit(
        [&](auto member) {
          auto &value = rec.*member;
          using T = std::remove_reference_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>) {
            value = ReadText(ini, sec, f.Key, value);
          } else if constexpr (std::is_same_v<T, bool>) {
            value = ini.ReadBool(sec, f.Key, value);
          } else if constexpr (std::is_same_v<T, double>) {
            value = ini.ReadFloat(sec, f.Key, value);
          } else if constexpr (std::is_same_v<T, uint8_t[8]>) {
            for (int i = 0; i < 8; ++i)
              value[i] = static_cast<uint8_t>(ini.ReadInteger(sec, ElementKey(f.Key, i), 0));
          } else if constexpr (std::is_same_v<T, std::array<std::string, 8>>) {
            for (int i = 0; i < 8; ++i)
              value[i] = ReadText(ini, sec, ElementKey(f.Key, i), "0x00");
          } else if (f.FloatForm && std::is_same_v<T, uint32_t>) {
            // Unsigned flags are written as their unsigned number: read the full range back
            // instead of saturating at the signed maximum, which would lose bit 31.
            const double d = std::trunc(ini.ReadFloat(sec, f.Key, static_cast<double>(value)));
            if (d >= 0.0 && d <= 4294967295.0)
              value = static_cast<T>(d);
            else
              value = static_cast<T>(FloatFormToInt(ini, sec, f.Key, static_cast<int32_t>(value)));
          } else if (f.FloatForm) {
            value = static_cast<T>(FloatFormToInt(ini, sec, f.Key, static_cast<int32_t>(value)));
          } else {
            value = static_cast<T>(ini.ReadInteger(sec, f.Key, static_cast<int32_t>(value)));
          }
        },
        f.Member);
  }
}

// Writes key=value lines; a line break inside a text would end the line and forge keys.
class Writer {
public:
  std::string Out;
  void Section(const std::string &name) { Out += "[" + name + "]\n"; }
  void EndSection() { Out += "\n"; }
  void Text(const std::string &key, const std::string &value) {
    Out += key;
    Out += '=';
    const bool quoted = NeedsQuotes(value);
    if (quoted) Out += '"';
    for (char c : value)
      Out += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
    if (quoted) Out += '"';
    Out += '\n';
  }
  void Int(const std::string &key, int64_t v) { Text(key, std::to_string(static_cast<int32_t>(v))); }
  void Bool(const std::string &key, bool v) { Text(key, v ? "1" : "0"); }
  void Float(const std::string &key, double v) { Text(key, vexo::FormatIniFloat(v)); }
};

template <class R, size_t N> void WriteRecord(const DFileField<R> (&fields)[N], Writer &w, const R &rec) {
  for (const auto &f : fields) {
    std::visit(
        [&](auto member) {
          const auto &value = rec.*member;
          using T = std::remove_cv_t<std::remove_reference_t<decltype(value)>>;
          if constexpr (std::is_same_v<T, std::string>) {
            w.Text(f.Key, value);
          } else if constexpr (std::is_same_v<T, bool>) {
            w.Bool(f.Key, value);
          } else if constexpr (std::is_same_v<T, double>) {
            w.Float(f.Key, value);
          } else if constexpr (std::is_same_v<T, uint8_t[8]>) {
            for (int i = 0; i < 8; ++i)
              w.Int(ElementKey(f.Key, i), value[i]);
          } else if constexpr (std::is_same_v<T, std::array<std::string, 8>>) {
            for (int i = 0; i < 8; ++i)
              w.Text(ElementKey(f.Key, i), value[i]);
          } else if (f.FloatForm) {
            w.Float(f.Key, static_cast<double>(value));
          } else {
            w.Int(f.Key, static_cast<int32_t>(value));
          }
        },
        f.Member);
  }
}

// Bit-level mapping, multiplexing and value table of a variable: keys of their own, written only for
// a variable that uses them, so that a file without them stays as it was.
bool HasBitFields(const DCanVar &v) {
  return v.BitLength != 0 || v.MuxRole != MuxNone || !v.ValueTable.empty();
}

void WriteBitFields(Writer &w, const DCanVar &v) {
  if (!HasBitFields(v)) return;
  w.Int("BitStart", v.BitStart);
  w.Int("BitLength", v.BitLength);
  w.Int("BitOrder", v.BitOrder);
  w.Int("BitValueType", v.BitValueType);
  w.Int("MuxRole", v.MuxRole);
  w.Text("MuxValue", std::to_string(v.MuxValue));
  for (size_t i = 0; i < v.ValueTable.size(); ++i)
    w.Text(ElementKey("ValueTable", static_cast<int>(i)),
           std::to_string(v.ValueTable[i].Raw) + " " + v.ValueTable[i].Text);
}

bool ParseInt64(std::string_view text, int64_t &out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '+'))
    text.remove_prefix(1);
  const char *end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, out);
  return r.ec == std::errc() && r.ptr == end;
}

void ReadBitFields(const DxIniFile &ini, const std::string &sec, DCanVar &v) {
  const auto clamp = [](int32_t x, int32_t lo, int32_t hi) { return x < lo ? lo : (x > hi ? hi : x); };
  v.BitStart = clamp(ini.ReadInteger(sec, "BitStart", v.BitStart), 0, SignalMaxFrameBytes * 8 - 1);
  // A length outside 1..64 (hand-edited) falls back to the byte mapping.
  const int32_t len = ini.ReadInteger(sec, "BitLength", v.BitLength);
  v.BitLength = len >= 1 && len <= SignalMaxBits ? len : 0;
  v.BitOrder =
      ini.ReadInteger(sec, "BitOrder", v.BitOrder) == BitOrderMotorola ? BitOrderMotorola : BitOrderIntel;
  v.BitValueType =
      clamp(ini.ReadInteger(sec, "BitValueType", v.BitValueType), BitValueUnsigned, BitValueDouble);
  v.MuxRole = clamp(ini.ReadInteger(sec, "MuxRole", v.MuxRole), MuxNone, MuxSelected);
  std::string text;
  int64_t n = 0;
  if (ini.GetString(sec, "MuxValue", text) && ParseInt64(text, n)) v.MuxValue = n;
  for (int i = 0;; ++i) {
    std::string entry;
    if (!ini.GetString(sec, ElementKey("ValueTable", i), entry)) break;
    entry = Unquoted(std::move(entry));
    const size_t blank = entry.find(' ');
    if (!ParseInt64(std::string_view(entry).substr(0, blank), n)) continue; // a broken entry is left out
    v.ValueTable.push_back({n, blank == std::string::npos ? std::string() : entry.substr(blank + 1)});
  }
}

} // namespace

DProjData::DProjData(std::string fileName) : Path(std::move(fileName)) {}

void DProjData::ObjectsFromText(std::string_view text, DCanObjList &list) {
  DxIniFile ini;
  ini.LoadText(text);
  for (size_t n = 0;; ++n) {
    const std::string sec = "Obj" + std::to_string(n);
    if (!ini.HasSection(sec)) break; // numbering is dense: a gap ends the list
    DCanObj obj;
    ReadRecord(ObjectFields, ini, sec, obj);
    for (size_t m = 0;; ++m) {
      const std::string vsec = sec + "_Var" + std::to_string(m);
      if (!ini.HasSection(vsec)) break;
      DCanVar var;
      ReadRecord(VariableFields, ini, vsec, var);
      ReadBitFields(ini, vsec, var);
      obj.Variables.push_back(std::move(var));
    }
    list.push_back(std::move(obj));
  }
}

int DProjData::LoadObjects(DCanObjList *list) {
  if (!list) return 0;
  std::string text;
  int rc = vexo::ReadFileText(Path, text, &LastErrorText);
  if (rc == vexo::FileMissing) {
    LastErrorText = "file \"" + Path + "\" does not exist";
    return vexo::FileError;
  }
  if (rc != vexo::FileOk) return vexo::FileError;
  ObjectsFromText(text, *list);
  if (Plots != nullptr) PlotsFromText(text, *Plots);
  return 0;
}

std::string DProjData::ObjectsToText(const DCanObjList &list) {
  Writer w;
  w.Section("CAN Monitor Data");
  w.Text("Version", "2.00");
  w.EndSection();
  for (size_t n = 0; n < list.size(); ++n) {
    const std::string sec = "Obj" + std::to_string(n);
    w.Section(sec);
    WriteRecord(ObjectFields, w, list[n]);
    w.EndSection();
    for (size_t m = 0; m < list[n].Variables.size(); ++m) {
      w.Section(sec + "_Var" + std::to_string(m));
      WriteRecord(VariableFields, w, list[n].Variables[m]);
      WriteBitFields(w, list[n].Variables[m]);
      w.EndSection();
    }
  }
  return w.Out;
}

int DProjData::SaveObjects(const DCanObjList *list) {
  if (!list) return 0;
  const std::string text = ObjectsToText(*list) + (Plots != nullptr ? PlotsToText(*Plots) : std::string());
  if (vexo::WriteFileAtomic(Path, text, &LastErrorText) != vexo::FileOk) return vexo::FileError;
  LastErrorText.clear();
  return 0;
}
