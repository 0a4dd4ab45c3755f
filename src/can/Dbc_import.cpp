/*
 * Converts between DBC databases and the monitor's CAN object lists, in both directions.
 * DbcToObjects turns each picked message into a receive object: it copies the database's skip
 * counters and warnings into the summary, maps each signal through SignalToVariable, and drops
 * signals that reach past byte 7 with a note. ObjectsToDbc goes the other way. It keeps only
 * receive objects with one identifier and rejects a frame identifier already used. It gives
 * messages and signals unique DBC names, and takes a variable's bit-level layout as is or derives
 * one from its byte mapping. It ends with Index so the lookups match the messages.
 */
#include "can/Dbc_import.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace {

// Decimals that show the signal's resolution: enough for factor and offset, at most 6.
int DecimalsFor(double factor, double offset) {
  // Tries 0 to 6 decimals; a value counts as whole at 10^p when it lies within 1e-9·10^p of an
  // integer. Example: factor 0.25 and offset 0 fail at p=0 (0.25) and p=1 (2.5) and pass at p=2
  // (25), giving 2; a factor of 1/3 never passes and gets 6.
  for (int p = 0; p <= 6; ++p) {
    const double scale = std::pow(10.0, p);
    const auto whole = [scale](double v) {
      return std::fabs(v * scale - std::nearbyint(v * scale)) < 1e-9 * scale;
    };
    if (whole(factor) && whole(offset)) return p;
  }
  return 6;
}

std::string NumberText(double v) {
  char buf[64];
  // Fifteen significant digits, so 0.1 is written as "0.1" rather than its longer binary
  // expansion.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

int VarTypeFor(const DxSignalLayout &l) {
  switch (l.ValueType) {
  case BitValueSigned:
    return CanTypeInt32;
  case BitValueFloat:
    return CanTypeFloat;
  case BitValueDouble:
    return CanTypeDfloat;
  default:
    // A one-bit unsigned signal becomes a bool, any other unsigned one a 32-bit unsigned variable.
    return l.Length == 1 ? CanTypeBool : CanTypeUint32;
  }
}

std::string UniqueName(const std::string &wanted, std::set<std::string> &used) {
  std::string name = MakeDbcName(wanted);
  // The first use keeps the sanitised name, later ones try _2, _3, ... until a free one: two
  // "Speed" become "Speed" and "Speed_2".
  if (used.insert(name).second) return name;
  for (int n = 2;; ++n) {
    const std::string candidate = name + "_" + std::to_string(n);
    if (used.insert(candidate).second) return candidate;
  }
}

// The layout of a byte-mapped variable: its bytes as one Intel (Lsb <= Msb) or Motorola signal.
bool ByteLayout(const DCanVar &v, DxSignalLayout &l) {
  const int size = DataTypeSize(v.Type);
  if (v.Type == CanTypeString || size <= 0) return false;
  const int lsb = v.MapLsb;
  // A one-byte type ignores MapMsb and lies in its single byte.
  const int msb = size == 1 ? lsb : v.MapMsb;
  // Both byte indices must lie in the 8-byte frame and span exactly the type's size. Example:
  // int16 with lsb 2, msb 3 gives Intel start bit 16; with lsb 3, msb 2 it gives Motorola start
  // bit 23, the top bit of byte 2.
  if (lsb < 0 || msb < 0 || lsb > 7 || msb > 7 || std::abs(msb - lsb) != size - 1) return false;
  l.Length = size * 8;
  if (lsb <= msb) {
    l.Order = BitOrderIntel;
    l.StartBit = lsb * 8;
  } else {
    l.Order = BitOrderMotorola;
    l.StartBit = msb * 8 + 7;
  }
  switch (v.Type) {
  case CanTypeInt8:
  case CanTypeInt16:
  case CanTypeInt32:
    l.ValueType = BitValueSigned;
    break;
  case CanTypeFloat:
    l.ValueType = BitValueFloat;
    break;
  case CanTypeDfloat:
    l.ValueType = BitValueDouble;
    break;
  default:
    l.ValueType = BitValueUnsigned;
  }
  return true;
}

} // namespace

DCanVar SignalToVariable(const DDbcSignal &s) {
  DCanVar v;
  v.Name = s.Name;
  v.BitStart = s.Layout.StartBit;
  v.BitLength = s.Layout.Length;
  v.BitOrder = s.Layout.Order;
  v.BitValueType = s.Layout.ValueType;
  v.Type = VarTypeFor(s.Layout);
  // The byte mapping spans the bytes the signal touches (shown nowhere, kept consistent).
  v.MapLsb = 0;
  v.MapMsb = SignalLastByte(s.Layout);
  v.MapStr = FormatBitMapStr(v);
  v.LinA = s.Factor;
  v.LinB = s.Offset;
  v.LinAStr = NumberText(s.Factor);
  v.LinBStr = NumberText(s.Offset);
  v.FiltrMin = s.Min;
  v.FiltrMax = s.Max;
  v.FiltrMinStr = NumberText(s.Min);
  v.FiltrMaxStr = NumberText(s.Max);
  v.FiltrActive = false;
  v.UnitStr = s.Unit;
  v.MuxRole = s.MuxRole;
  v.MuxValue = s.MuxValue;
  v.ValueTable = s.Values;
  v.Precision = DecimalsFor(s.Factor, s.Offset);
  // Float types, or a scaling with decimals, are shown as floating point; the rest as integers.
  v.Format =
      v.Type == CanTypeFloat || v.Type == CanTypeDfloat || v.Precision > 0 ? FormatFloat : FormatInteger;
  return v;
}

DCanObjList DbcToObjects(const DDbcDatabase &db, const std::vector<bool> &picked,
                         DDbcImportSummary &summary) {
  summary.SkippedAttributes += db.SkippedAttributes;
  summary.SkippedComments += db.SkippedComments;
  summary.SkippedOther += db.SkippedOther;
  for (const DDbcIssue &w : db.Warnings)
    summary.Notes.push_back(IssueText(w));
  DCanObjList out;
  for (size_t i = 0; i < db.Messages.size(); ++i) {
    // An empty picked takes every message; an index past the end of a shorter picked counts as not
    // picked.
    if (!picked.empty() && (i >= picked.size() || !picked[i])) continue;
    const DDbcMessage &m = db.Messages[i];
    DCanObj o;
    o.Name = m.Name;
    // FrameId sets bit 29 for extended identifiers, and CobIdStr is that value in decimal.
    o.CobId = m.FrameId();
    o.CobIdExtd = m.Extended;
    o.CobIdStr = std::to_string(o.CobId);
    o.Dir = DirRx;
    o.CobType = CobTypePlain;
    o.Dlen = static_cast<uint16_t>(m.Length > 8 ? 8 : m.Length);
    if (m.Length > 8)
      summary.Notes.push_back("message " + m.Name + ": " + std::to_string(m.Length) +
                              " bytes; the monitor shows its first 8");
    for (const DDbcSignal &s : m.Signals) {
      // Frames carry 8 data bytes, so a signal whose last byte is past 7 could never be read.
      if (SignalLastByte(s.Layout) > 7) {
        summary.Notes.push_back("signal " + m.Name + "." + s.Name + ": lies beyond the 8th byte; left out");
        continue;
      }
      o.Variables.push_back(SignalToVariable(s));
      ++summary.Signals;
    }
    out.push_back(std::move(o));
    ++summary.Messages;
  }
  return out;
}

DDbcDatabase ObjectsToDbc(const DCanObjList &list, DDbcExportSummary &summary) {
  DDbcDatabase db;
  std::set<std::string> messageNames;
  std::set<uint32_t> ids;
  for (const DCanObj &o : list) {
    // Transmit objects, SDO objects and identifier ranges cannot be written as one message.
    if (o.Dir != DirRx || o.CobType == CobTypeSdo || o.Range) {
      summary.Notes.push_back("object " + o.Name + ": not a receive object with one identifier; left out");
      continue;
    }
    DDbcMessage m;
    // Extended when either the flag bit in CobId or CobIdExtd says so; the mask keeps the 29
    // identifier bits.
    m.Extended = (o.CobId & CanIdExtendedFlag) != 0 || o.CobIdExtd;
    m.Id = o.CobId & 0x1FFFFFFFu;
    // Example: 0x800 without the flag exceeds 0x7FF and is written as extended.
    if (!m.Extended && m.Id > 0x7FF) m.Extended = true; // an 11-bit identifier cannot hold it
    // Keyed on FrameId, so standard 0x100 and extended 0x100 are different messages.
    if (!ids.insert(m.FrameId()).second) {
      summary.Notes.push_back("object " + o.Name + ": its identifier is used by an earlier object; left out");
      continue;
    }
    m.Name = UniqueName(o.Name, messageNames);
    if (m.Name != o.Name) summary.Notes.push_back("object " + o.Name + ": written as " + m.Name);
    m.Length = o.Dlen > 8 ? 8 : o.Dlen;
    std::set<std::string> signalNames;
    for (const DCanVar &v : o.Variables) {
      DDbcSignal s;
      // A variable with a bit length is bit-level and keeps its layout; otherwise its byte mapping
      // is converted.
      if (v.BitLength > 0) {
        s.Layout = VariableLayout(v);
      } else if (!ByteLayout(v, s.Layout)) {
        summary.Notes.push_back("variable " + o.Name + "." + v.Name + ": " + DataTypeName(v.Type) +
                                " has no DBC form; left out");
        continue;
      }
      s.Name = UniqueName(v.Name, signalNames);
      if (s.Name != v.Name)
        summary.Notes.push_back("variable " + o.Name + "." + v.Name + ": written as " + s.Name);
      s.Factor = v.LinA;
      s.Offset = v.LinB;
      s.Min = v.FiltrMin;
      s.Max = v.FiltrMax;
      s.Unit = v.UnitStr;
      s.MuxRole = v.MuxRole;
      s.MuxValue = v.MuxValue;
      s.Values = v.ValueTable;
      // A frame must reach the signal's last byte; grow the length rather than lose the signal.
      const int last = SignalLastByte(s.Layout);
      if (last >= m.Length) m.Length = last + 1;
      m.Signals.push_back(std::move(s));
      ++summary.Signals;
    }
    db.Messages.push_back(std::move(m));
    ++summary.Messages;
  }
  // Rebuilds the identifier lookup over the finished message list.
  db.Index();
  return db;
}
