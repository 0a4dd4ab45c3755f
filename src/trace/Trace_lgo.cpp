// The CAN monitor's saved log of received objects: one row per line, tab-separated "name, Cob-ID
// as "291 (123h)", time stamp in microseconds with grouped digits ("1.234,567", negative before
// the time origin), counter, data bytes in hex", each cell followed by a tab, lines ending in CR LF.

#include "trace/Trace_formats.h"

using namespace vexo::trace;

namespace {

// The receive record's flag for a 29-bit identifier, as the log prints it inside the Cob-ID.
constexpr uint32_t RecordExtendedFlag = 0x20000000;
constexpr uint32_t IdMask = 0x1FFFFFFF;

// Splits on tabs; at most `max` cells. Returns the count.
size_t SplitTabs(std::string_view line, std::string_view *cells, size_t max) {
  size_t n = 0;
  while (n < max) {
    size_t tab = line.find('\t');
    cells[n++] = line.substr(0, tab);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return n;
}

// "1.234,567" or "-12,345" (grouped) or plain digits: microseconds.
bool ParseGroupedMicros(std::string_view s, int64_t &micros) {
  s = TrimBlank(s);
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty() || s.size() > 24) return false;
  int64_t v = 0;
  int digits = 0;
  for (char c : s) {
    if (c == '.' || c == ',') continue;
    if (c < '0' || c > '9' || ++digits > 17) return false;
    v = v * 10 + (c - '0');
  }
  if (digits == 0) return false;
  micros = negative ? -v : v;
  return true;
}

} // namespace

int DTraceLgoReader::Open(const std::string &path) {
  return In.Open(path, ErrorText, Size);
}

bool DTraceLgoReader::Tell(DxTracePos &pos) {
  pos.Offset = In.Offset();
  pos.Line = In.LineNumber;
  pos.Inner = 0;
  return true;
}

bool DTraceLgoReader::Seek(const DxTracePos &pos) {
  return In.Seek(pos.Offset, pos.Line);
}

bool DTraceLgoReader::ParseLine(std::string_view line, DxTraceFrame &f, const char *&why) {
  std::string_view cells[7];
  size_t n = SplitTabs(line, cells, 7);
  // Five cells and the empty rest after the last tab; a row saved without it still reads.
  if (n < 5 || (n > 5 && !TrimBlank(cells[5]).empty()) || n > 6) {
    why = "wrong number of cells";
    return false;
  }
  // The hex in parentheses is the identifier; the decimal before it must agree where it parses
  // (ParseDec stops at nine digits, an extended id with the record's flag may have ten).
  std::string_view idCell = TrimBlank(cells[1]);
  size_t paren = idCell.find(" (");
  uint32_t hexId = 0, decId = 0;
  auto digitsOnly = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (paren == std::string_view::npos || !digitsOnly(idCell.substr(0, paren)) || idCell.size() < paren + 5 ||
      idCell.substr(idCell.size() - 2) != "h)" ||
      !ParseHex(idCell.substr(paren + 2, idCell.size() - paren - 4), hexId) ||
      (ParseDec(idCell.substr(0, paren), decId) && decId != hexId)) {
    why = "bad Cob-ID";
    return false;
  }
  f.Flags = 0;
  if ((hexId & RecordExtendedFlag) || (hexId & IdMask) > 0x7FF) f.Flags |= TraceExtended;
  if (hexId & ~(IdMask | RecordExtendedFlag)) {
    why = "bad Cob-ID";
    return false;
  }
  f.Id = hexId & IdMask;
  int64_t micros = 0;
  if (!ParseGroupedMicros(cells[2], micros)) {
    why = "bad time stamp";
    return false;
  }
  f.TimeNs = micros * 1000;
  std::string_view data[9];
  size_t bytes = SplitBlank(cells[4], data, 9);
  if (bytes > 8) {
    why = "more than 8 data bytes";
    return false;
  }
  f.Dlc = static_cast<uint8_t>(bytes);
  for (size_t i = 0; i < 8; ++i)
    f.Data[i] = 0;
  for (size_t i = 0; i < bytes; ++i) {
    uint32_t b = 0;
    if (data[i].size() != 2 || !ParseHex(data[i], b)) {
      why = "bad hex in data";
      return false;
    }
    f.Data[i] = static_cast<uint8_t>(b);
  }
  f.Channel = 0; // the log does not say which interface received the frame
  return true;
}

bool DTraceLgoReader::Next(DxTraceFrame &frame) {
  std::string_view line;
  while (In.NextLine(line)) {
    if (TrimBlank(line).empty()) continue;
    const char *why = "";
    if (In.Overlong)
      Skip(In.LineNumber, "line too long");
    else if (ParseLine(line, frame, why))
      return true;
    else
      Skip(In.LineNumber, why);
  }
  if (In.Failed()) ErrorText = "read error";
  return false;
}
