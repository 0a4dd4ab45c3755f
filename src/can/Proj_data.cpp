#include "can/Proj_data.h"

#include "base/File_util.h"
#include "base/Ini_file.h"

#include <cmath>
#include <limits>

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

void ReadObject(const DxIniFile &ini, const std::string &sec, DCanObj &o) {
  o.Name = ini.ReadString(sec, "Name", o.Name);
  o.CobId = static_cast<uint32_t>(ini.ReadInteger(sec, "CobId", static_cast<int32_t>(o.CobId)));
  o.CobIdMax = static_cast<uint32_t>(ini.ReadInteger(sec, "CobIdMax", static_cast<int32_t>(o.CobIdMax)));
  o.CobIdMask = static_cast<uint32_t>(ini.ReadInteger(sec, "CobIdMask", static_cast<int32_t>(o.CobIdMask)));
  o.CobIdExtd = ini.ReadBool(sec, "CobIdExtd", o.CobIdExtd);
  o.CobType = ini.ReadInteger(sec, "CobType", o.CobType);
  o.Dlen = static_cast<uint16_t>(ini.ReadInteger(sec, "Dlen", o.Dlen));
  o.Dir = ini.ReadInteger(sec, "Dir", o.Dir);
  o.Flags = ini.ReadInteger(sec, "Flags", o.Flags);
  o.Active = ini.ReadInteger(sec, "Active", o.Active);
  o.Range = ini.ReadBool(sec, "Range", o.Range);
  o.RangeExclusive = ini.ReadBool(sec, "RangeExclusive", o.RangeExclusive);
  o.RangeMask = ini.ReadBool(sec, "RangeMask", o.RangeMask);
  for (int i = 0; i < 8; ++i)
    o.Buf[i] = static_cast<uint8_t>(ini.ReadInteger(sec, "Buf" + std::to_string(i), 0));
  o.NodeId = ini.ReadInteger(sec, "NodeId", o.NodeId);
  o.NodeIdMax = ini.ReadInteger(sec, "NodeIdMax", o.NodeIdMax);
  o.SdoNr = ini.ReadInteger(sec, "SdoNr", o.SdoNr);
  o.PdoNr = ini.ReadInteger(sec, "PdoNr", o.PdoNr);
  o.PdoType = ini.ReadInteger(sec, "PdoType", o.PdoType);
  o.CobIdStr = ini.ReadString(sec, "CobIdStr", o.CobIdStr);
  o.CobIdMaxStr = ini.ReadString(sec, "CobIdMaxStr", o.CobIdMaxStr);
  o.CobIdMaskStr = ini.ReadString(sec, "CobIdMaskStr", o.CobIdMaskStr);
  o.NodeIdStr = ini.ReadString(sec, "NodeIdStr", o.NodeIdStr);
  o.NodeIdMaxStr = ini.ReadString(sec, "NodeIdMaxStr", o.NodeIdMaxStr);
  o.SdoNrStr = ini.ReadString(sec, "SdoNrStr", o.SdoNrStr);
  for (int i = 0; i < 8; ++i)
    o.BufStr[i] = ini.ReadString(sec, "BufStr" + std::to_string(i), "0x00");
}

void ReadVariable(const DxIniFile &ini, const std::string &sec, DCanVar &v) {
  v.Name = ini.ReadString(sec, "Name", v.Name);
  v.MapStr = ini.ReadString(sec, "MapStr", v.MapStr);
  v.MapLsb = ini.ReadInteger(sec, "MapLsb", v.MapLsb);
  v.MapMsb = ini.ReadInteger(sec, "MapMsb", v.MapMsb);
  v.Type = ini.ReadInteger(sec, "Type", v.Type);
  v.FiltrMin = ini.ReadFloat(sec, "FiltrMin", v.FiltrMin);
  v.FiltrMax = ini.ReadFloat(sec, "FiltrMax", v.FiltrMax);
  v.FiltrActive = ini.ReadBool(sec, "FiltrActive", v.FiltrActive);
  v.FiltrExclusive = ini.ReadBool(sec, "FiltrExclusive", v.FiltrExclusive);
  v.LinA = ini.ReadFloat(sec, "LinA", v.LinA);
  v.LinB = ini.ReadFloat(sec, "LinB", v.LinB);
  v.Flags = static_cast<uint32_t>(FloatFormToInt(ini, sec, "Flags", static_cast<int32_t>(v.Flags)));
  v.Active = FloatFormToInt(ini, sec, "Active", v.Active);
  for (int i = 0; i < 8; ++i)
    v.Buf[i] = static_cast<uint8_t>(ini.ReadInteger(sec, "Buf" + std::to_string(i), 0));
  for (int i = 0; i < 8; ++i)
    v.RxBuf[i] = static_cast<uint8_t>(ini.ReadInteger(sec, "RxBuf" + std::to_string(i), 0));
  v.FiltrMinStr = ini.ReadString(sec, "FiltrMinStr", v.FiltrMinStr);
  v.FiltrMaxStr = ini.ReadString(sec, "FiltrMaxStr", v.FiltrMaxStr);
  v.LinAStr = ini.ReadString(sec, "LinAStr", v.LinAStr);
  v.LinBStr = ini.ReadString(sec, "LinBStr", v.LinBStr);
  v.Format = ini.ReadInteger(sec, "Format", v.Format);
  v.Precision = ini.ReadInteger(sec, "Precision", v.Precision);
  v.UnitStr = ini.ReadString(sec, "UnitStr", v.UnitStr);
  v.CobType = ini.ReadInteger(sec, "CobType", v.CobType);
  v.Index = static_cast<uint16_t>(ini.ReadInteger(sec, "Index", v.Index));
  v.SubIndex = static_cast<uint16_t>(ini.ReadInteger(sec, "SubIndex", v.SubIndex));
  v.IndexStr = ini.ReadString(sec, "IndexStr", v.IndexStr);
  v.SubIndexStr = ini.ReadString(sec, "SubIndexStr", v.SubIndexStr);
  v.ValueStr = ini.ReadString(sec, "ValueStr", v.ValueStr);
  v.RxValueStr = ini.ReadString(sec, "RxValueStr", v.RxValueStr);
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
    for (char c : value)
      Out += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
    Out += '\n';
  }
  void Int(const std::string &key, int64_t v) { Text(key, std::to_string(static_cast<int32_t>(v))); }
  void Bool(const std::string &key, bool v) { Text(key, v ? "1" : "0"); }
  void Float(const std::string &key, double v) { Text(key, vexo::FormatIniFloat(v)); }
};

void WriteObject(Writer &w, const DCanObj &o) {
  w.Text("Name", o.Name);
  w.Int("CobId", static_cast<int32_t>(o.CobId));
  w.Int("CobIdMax", static_cast<int32_t>(o.CobIdMax));
  w.Int("CobIdMask", static_cast<int32_t>(o.CobIdMask));
  w.Bool("CobIdExtd", o.CobIdExtd);
  w.Int("CobType", o.CobType);
  w.Int("Dlen", o.Dlen);
  w.Int("Dir", o.Dir);
  w.Int("Flags", o.Flags);
  w.Int("Active", o.Active);
  w.Bool("Range", o.Range);
  w.Bool("RangeExclusive", o.RangeExclusive);
  w.Bool("RangeMask", o.RangeMask);
  for (int i = 0; i < 8; ++i)
    w.Int("Buf" + std::to_string(i), o.Buf[i]);
  w.Int("NodeId", o.NodeId);
  w.Int("NodeIdMax", o.NodeIdMax);
  w.Int("SdoNr", o.SdoNr);
  w.Int("PdoNr", o.PdoNr);
  w.Int("PdoType", o.PdoType);
  w.Text("CobIdStr", o.CobIdStr);
  w.Text("CobIdMaxStr", o.CobIdMaxStr);
  w.Text("CobIdMaskStr", o.CobIdMaskStr);
  w.Text("NodeIdStr", o.NodeIdStr);
  w.Text("NodeIdMaxStr", o.NodeIdMaxStr);
  w.Text("SdoNrStr", o.SdoNrStr);
  for (int i = 0; i < 8; ++i)
    w.Text("BufStr" + std::to_string(i), o.BufStr[i]);
}

void WriteVariable(Writer &w, const DCanVar &v) {
  w.Text("Name", v.Name);
  w.Text("MapStr", v.MapStr);
  w.Int("MapLsb", v.MapLsb);
  w.Int("MapMsb", v.MapMsb);
  w.Int("Type", v.Type);
  w.Float("FiltrMin", v.FiltrMin);
  w.Float("FiltrMax", v.FiltrMax);
  w.Bool("FiltrActive", v.FiltrActive);
  w.Bool("FiltrExclusive", v.FiltrExclusive);
  w.Float("LinA", v.LinA);
  w.Float("LinB", v.LinB);
  w.Float("Flags", static_cast<double>(v.Flags));
  w.Float("Active", static_cast<double>(v.Active));
  for (int i = 0; i < 8; ++i)
    w.Int("Buf" + std::to_string(i), v.Buf[i]);
  for (int i = 0; i < 8; ++i)
    w.Int("RxBuf" + std::to_string(i), v.RxBuf[i]);
  w.Text("FiltrMinStr", v.FiltrMinStr);
  w.Text("FiltrMaxStr", v.FiltrMaxStr);
  w.Text("LinAStr", v.LinAStr);
  w.Text("LinBStr", v.LinBStr);
  w.Int("Format", v.Format);
  w.Int("Precision", v.Precision);
  w.Text("UnitStr", v.UnitStr);
  w.Int("CobType", v.CobType);
  w.Int("Index", v.Index);
  w.Int("SubIndex", v.SubIndex);
  w.Text("IndexStr", v.IndexStr);
  w.Text("SubIndexStr", v.SubIndexStr);
  w.Text("ValueStr", v.ValueStr);
  w.Text("RxValueStr", v.RxValueStr);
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
    ReadObject(ini, sec, obj);
    for (size_t m = 0;; ++m) {
      const std::string vsec = sec + "_Var" + std::to_string(m);
      if (!ini.HasSection(vsec)) break;
      DCanVar var;
      ReadVariable(ini, vsec, var);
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
    WriteObject(w, list[n]);
    w.EndSection();
    for (size_t m = 0; m < list[n].Variables.size(); ++m) {
      w.Section(sec + "_Var" + std::to_string(m));
      WriteVariable(w, list[n].Variables[m]);
      w.EndSection();
    }
  }
  return w.Out;
}

int DProjData::SaveObjects(const DCanObjList *list) {
  if (!list) return 0;
  if (vexo::WriteFileAtomic(Path, ObjectsToText(*list), &LastErrorText) != vexo::FileOk)
    return vexo::FileError;
  LastErrorText.clear();
  return 0;
}
