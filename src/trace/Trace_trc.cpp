// PEAK TRC: a text log with a start time in days since 1899-12-30 and millisecond offsets.

#include "trace/Trace_formats.h"

#include <chrono>
#include <cstring>

using namespace vexo::trace;

namespace {

// Days from 1899-12-30 to 1970-01-01, the offset between a TRC day number and a Unix day number.
constexpr int64_t DaysFrom1899To1970 = 25569;

// ";$STARTTIME=45244.671354166667" (local time) as ns since the epoch, to the microsecond.
bool ParseStartTime(std::string_view s, int64_t &ns) {
  // With no dot, dot is npos and substr(0, npos) takes the whole text as the day count.
  size_t dot = s.find('.');
  uint32_t days = 0;
  // Day numbers before 1970 are refused, so the day offset passed to CivilFromDays is never
  // negative.
  if (!ParseDec(s.substr(0, dot), days) || days < DaysFrom1899To1970) return false;
  // Twelve digits of a day resolve 86.4 ns: enough for a start time written to the millisecond.
  int64_t frac = 0;
  int digits = 0;
  if (dot != std::string_view::npos) {
    std::string_view f = s.substr(dot + 1);
    // Every fraction digit is checked, but only the first twelve are kept; later ones are
    // validated and dropped.
    for (size_t i = 0; i < f.size(); ++i) {
      if (f[i] < '0' || f[i] > '9') return false;
      if (digits < 12) {
        frac = frac * 10 + (f[i] - '0');
        ++digits;
      }
    }
  }
  // frac is below 10^12, so times 86400 it stays under about 8.64e16 and cannot overflow int64.
  int64_t scaled = frac * 86400; // seconds times 10^digits
  int64_t dayNs = 0;
  // Fewer than nine digits scale up to nanoseconds; more than nine divide down with rounding to
  // nearest. Example: ".671354166667" gives 58,005,000,000,028,800 (seconds times 10^12), divided
  // by 1000 to 58,005,000,000,029 ns.
  if (digits <= 9) {
    for (int i = digits; i < 9; ++i)
      scaled *= 10;
    dayNs = scaled;
  } else {
    int64_t div = 1;
    for (int i = 9; i < digits; ++i)
      div *= 10;
    dayNs = (scaled + div / 2) / div;
  }
  // Rounds to the whole microsecond: the example's 58,005,000,000,029 ns becomes
  // 58,005,000,000,000, that is 16:06:45.000.
  dayNs = (dayNs + 500) / 1000 * 1000;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(static_cast<int64_t>(days) - DaysFrom1899To1970, y, m, d);
  DxLocalTime t;
  t.Year = static_cast<int>(y);
  t.Month = static_cast<int>(m);
  t.Day = static_cast<int>(d);
  int64_t ms = dayNs / 1000000;
  t.Hour = static_cast<int>(ms / 3600000);
  t.Minute = static_cast<int>(ms / 60000 % 60);
  t.Second = static_cast<int>(ms / 1000 % 60);
  t.Millisecond = static_cast<int>(ms % 1000);
  ns = NsFromLocal(t) + dayNs % 1000000;
  return true;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

} // namespace

// The column order defaults to the 1.0 layout and the start time to zero. Both are reset on each
// Open, so a reused reader does not keep the previous file's header values.
int DTraceTrcReader::Open(const std::string &path) {
  Columns = "NOILD"; // version 1.0 until the header says otherwise
  StartNs = 0;
  return In.Open(path, ErrorText, Size);
}

// Each data line holds at most one frame, so a position is just the byte offset and line number
// and Inner is always 0.
bool DTraceTrcReader::Tell(DxTracePos &pos) {
  pos.Offset = In.Offset();
  pos.Line = In.LineNumber;
  pos.Inner = 0;
  return true;
}

bool DTraceTrcReader::Seek(const DxTracePos &pos) {
  return In.Seek(pos.Offset, pos.Line);
}

void DTraceTrcReader::HeaderLine(std::string_view line) {
  if (line.substr(0, 2) != ";$") return;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = line.substr(2, eq - 2);
  std::string_view value = TrimBlank(line.substr(eq + 1));
  // Known versions select a built-in column order. An unknown version keeps the current one, and a
  // later COLUMNS line overrides any of them.
  if (key == "FILEVERSION") {
    if (value == "1.1")
      Columns = "NOdILD";
    else if (value == "2.0")
      Columns = "NOTIdLD";
    else if (value.substr(0, 1) == "2")
      Columns = "NOTBIdRLD";
  } else if (key == "STARTTIME") {
    int64_t ns = 0;
    // A start time that fails to parse leaves StartNs as it was, initially 0.
    if (ParseStartTime(value, ns)) StartNs = ns;
  } else if (key == "COLUMNS") {
    std::string cols;
    for (char c : value)
      if (c != ',' && c != ' ') cols += c;
    // The list is taken only if its first 'D' is its last character. Data must be the final column
    // because the byte count varies.
    if (!cols.empty() && cols.find('D') == cols.size() - 1) Columns = cols;
  }
}

DTraceTrcReader::LineKind DTraceTrcReader::ParseLine(std::string_view line, DxTraceFrame &f,
                                                     const char *&why) {
  // At most 32 tokens are kept, enough for the fixed columns plus eight data bytes.
  std::string_view tok[32];
  size_t n = SplitBlank(line, tok, 32);
  size_t i = 0;
  f = DxTraceFrame();
  int64_t offset = 0;
  uint32_t dlc = 0;
  bool haveDlc = false;
  std::string_view idText;
  // Fixed columns are consumed in header order up to 'D'; the data bytes start at tok[i]
  // afterwards.
  for (char col : Columns) {
    if (col == 'D') break;
    if (i >= n) {
      why = "wrong number of fields";
      return Bad;
    }
    std::string_view t = tok[i++];
    switch (col) {
    case 'N':
      break;
    case 'O':
      if (!ParseFixed(t, 1000000, offset)) {
        why = "bad time offset";
        return Bad;
      }
      break;
    case 'T':
      if (t == "RR")
        f.Flags |= TraceRemote;
      else if (t == "ER")
        f.Flags |= TraceError;
      else if (t == "FD" || t == "FB" || t == "FE" || t == "BI") {
        why = "CAN FD frame (not supported)";
        return Bad;
      } else if (t != "DT")
        return NotFrame; // status, error counters, events
      break;
    case 'B': {
      uint32_t bus = 0;
      if (t != "-" && !ParseDec(t, bus)) {
        why = "bad bus number";
        return Bad;
      }
      // A bus number above 0xFFFF maps to channel 0; "-" also leaves it 0.
      f.Channel = static_cast<uint16_t>(bus > 0xFFFF ? 0 : bus);
      break;
    }
    case 'I':
      idText = t;
      break;
    case 'd':
      if (t == "Tx")
        f.Flags |= TraceTx;
      else if (t != "Rx")
        return NotFrame; // 1.1's warning and error lines
      break;
    case 'L':
    case 'l':
      if (!ParseDec(t, dlc)) {
        why = "bad length";
        return Bad;
      }
      haveDlc = true;
      break;
    default:
      break; // reserved and unknown columns
    }
  }
  // An error frame may carry "-" instead of an id.
  if (idText == "-" && (f.Flags & TraceError)) {
    f.Id = 0;
  } else {
    if (!ParseHex(idText, f.Id)) {
      why = "bad hex in id";
      return Bad;
    }
    // More than four hex digits marks an extended id; the writer emits standard ids as four digits
    // and extended ones as eight.
    if (idText.size() > 4) f.Flags |= TraceExtended;
    // Error frames never count as extended, and the range check below does not apply to them.
    if (f.Flags & TraceError) f.Flags &= static_cast<uint8_t>(~TraceExtended);
    if (f.Id > ((f.Flags & TraceExtended) ? 0x1FFFFFFFu : 0x7FFu) && !(f.Flags & TraceError)) {
      why = "id out of range";
      return Bad;
    }
  }
  if (!haveDlc) {
    why = "no length";
    return Bad;
  }
  if (dlc > 8) {
    why = "length above 8";
    return Bad;
  }
  f.Dlc = static_cast<uint8_t>(dlc);
  // For formats without a type column, an "RTR" token right after the length marks a remote frame.
  if (i < n && tok[i] == "RTR") f.Flags |= TraceRemote;
  if (!(f.Flags & TraceRemote)) {
    // Remote frames carry no data bytes; other frames need exactly two hex digits per byte for dlc
    // tokens, and extra tokens are ignored.
    if (i + dlc > n) {
      why = "fewer data bytes than the length";
      return Bad;
    }
    for (uint32_t k = 0; k < dlc; ++k) {
      std::string_view b = tok[i + k];
      int hi = b.size() == 2 ? HexValue(b[0]) : -1, lo = b.size() == 2 ? HexValue(b[1]) : -1;
      if (hi < 0 || lo < 0) {
        why = "bad hex in data";
        return Bad;
      }
      f.Data[k] = static_cast<uint8_t>(hi << 4 | lo);
    }
  }
  // Frame time is the header's start time plus the offset in milliseconds parsed at nanosecond
  // scale.
  f.TimeNs = StartNs + offset;
  return Frame;
}

bool DTraceTrcReader::Next(DxTraceFrame &frame) {
  std::string_view line;
  while (In.NextLine(line)) {
    std::string_view t = TrimBlank(line);
    if (t.empty()) continue;
    // Header lines are interpreted as they appear, so a setting affects only the data lines after
    // it.
    if (t[0] == ';') {
      HeaderLine(t);
      continue;
    }
    if (In.Overlong) {
      Skip(In.LineNumber, "line too long");
      continue;
    }
    const char *why = "";
    LineKind kind = ParseLine(t, frame, why);
    if (kind == Frame) return true;
    // Bad lines are reported through Skip with their line number, and reading continues; NotFrame
    // lines are dropped silently.
    if (kind == Bad) Skip(In.LineNumber, why);
  }
  // A false return after a read failure leaves "read error" in ErrorText; a plain end of file
  // leaves it unchanged.
  if (In.Failed()) ErrorText = "read error";
  return false;
}

// The header is deferred until the first frame, comment or Close, so the start time can come from
// the first frame.
int DTraceTrcWriter::Open(const std::string &path) {
  Started = false;
  Number = 0;
  return Out.Open(path, ErrorText);
}

void DTraceTrcWriter::Header(int64_t timeNs) {
  Started = true;
  // Floors timeNs to the millisecond, also for negative values, where a plain % would round toward
  // zero.
  StartNs = timeNs - ((timeNs % 1000000) + 1000000) % 1000000;
  DxLocalTime t = LocalFromNs(StartNs);
  int64_t days = DaysFromCivil(t.Year, static_cast<unsigned>(t.Month), static_cast<unsigned>(t.Day)) +
                 DaysFrom1899To1970;
  int64_t msOfDay = ((t.Hour * 60LL + t.Minute) * 60 + t.Second) * 1000 + t.Millisecond;
  // Fraction of the day in 10^-12 units: msOfDay × 10^12 / 86,400,000 = msOfDay × 10^7 / 864, with
  // +432 rounding half up. Example: 58,005,000 ms gives 671354166667, which ParseStartTime reads
  // back as 16:06:45.000.
  int64_t frac = (msOfDay * 10000000LL + 432) / 864; // twelve digits of the day
  char buf[1024];
  char *p = buf;
  auto put = [&p](const char *s) {
    size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    p += n;
  };
  // Version 2.1 with an explicit COLUMNS line, whose order matches the fields Write emits.
  put(";$FILEVERSION=2.1\n;$STARTTIME=");
  p = PutDec(p, static_cast<uint64_t>(days));
  *p++ = '.';
  p = PutDec(p, static_cast<uint64_t>(frac), 12);
  put("\n;$COLUMNS=N,O,T,B,I,d,R,L,D\n;\n;   Start time: ");
  p = PutDec(p, static_cast<uint64_t>(t.Day), 2);
  *p++ = '.';
  p = PutDec(p, static_cast<uint64_t>(t.Month), 2);
  *p++ = '.';
  p = PutDec(p, static_cast<uint64_t>(t.Year));
  *p++ = ' ';
  p = PutDec(p, static_cast<uint64_t>(t.Hour), 2);
  *p++ = ':';
  p = PutDec(p, static_cast<uint64_t>(t.Minute), 2);
  *p++ = ':';
  p = PutDec(p, static_cast<uint64_t>(t.Second), 2);
  *p++ = '.';
  p = PutDec(p, static_cast<uint64_t>(t.Millisecond), 3);
  put(".0\n;   Generated by Vexo\n"
      ";-------------------------------------------------------------------------------\n"
      ";   Message   Time    Type    ID     Rx/Tx\n"
      ";   Number    Offset  |  Bus  [hex]  |  Reserved\n"
      ";   |         [ms]    |  |    |      |  |  Data Length Code\n"
      ";   |         |       |  |    |      |  |  |    Data [hex] ...\n"
      ";   |         |       |  |    |      |  |  |    |\n"
      ";---+-- ------+------ +- +- --+----- +- +- +--- +- -- -- -- -- -- -- --\n");
  Out.Append(buf, static_cast<size_t>(p - buf));
}

int DTraceTrcWriter::Write(const DxTraceFrame &f) {
  if (Out.Failed()) {
    ErrorText = Out.Error();
    return -1;
  }
  if (!Started) Header(f.TimeNs);
  // A line needs at most about 72 characters (8 data bytes), so 128 bytes are always enough;
  // Commit keeps only what was written.
  char *start = Out.Room(128);
  // Message numbers start at 1 and count up across the file.
  char *p = PutDecPadded(start, ++Number, 7);
  *p++ = ' ';
  int64_t off = f.TimeNs - StartNs;
  // Frames earlier than the start time are written with offset 0.
  if (off < 0) off = 0;
  char tmp[32];
  // Offset in milliseconds with three decimals (microseconds), right-aligned to 13 characters.
  // Example: 1,234,567,890 ns → "1234.567".
  char *e = PutDec(tmp, static_cast<uint64_t>(off / 1000000));
  *e++ = '.';
  e = PutDec(e, static_cast<uint64_t>(off % 1000000 / 1000), 3);
  size_t len = static_cast<size_t>(e - tmp);
  for (size_t k = len; k < 13; ++k)
    *p++ = ' ';
  std::memcpy(p, tmp, len);
  p += len;
  const char *type = (f.Flags & TraceError) ? " ER " : (f.Flags & TraceRemote) ? " RR " : " DT ";
  std::memcpy(p, type, 4);
  p += 4;
  // Channel 0 is written as bus 1.
  p = PutDecPadded(p, f.Channel == 0 ? 1u : f.Channel, 2);
  *p++ = ' ';
  if ((f.Flags & TraceError) && f.Id == 0) {
    std::memcpy(p, "       -", 8);
    p += 8;
  } else if (f.Flags & (TraceExtended | TraceError)) {
    p = PutHex(p, f.Id & 0x1FFFFFFF, 8);
  } else {
    std::memcpy(p, "    ", 4);
    p = PutHex(p + 4, f.Id & 0x7FF, 4);
  }
  // The reserved column is always written as "-".
  std::memcpy(p, (f.Flags & TraceTx) ? " Tx -  " : " Rx -  ", 7);
  p += 7;
  uint8_t dlc = f.Dlc > 8 ? 8 : f.Dlc;
  *p++ = static_cast<char>('0' + dlc);
  std::memcpy(p, "   ", 3);
  p += 3;
  // Remote frames write their length but no data bytes.
  if (!(f.Flags & TraceRemote)) {
    for (uint8_t k = 0; k < dlc; ++k) {
      *p++ = ' ';
      p = PutByte(p, f.Data[k]);
    }
  }
  *p++ = '\n';
  Out.Commit(static_cast<size_t>(p - start));
  return 0;
}

int DTraceTrcWriter::Comment(const std::string &text, int64_t timeNs) {
  if (!Started) Header(timeNs);
  Out.Append(";   ");
  for (char c : text)
    Out.Append((c == '\n' || c == '\r') ? " " : std::string_view(&c, 1));
  Out.Append("\n");
  if (Out.Failed()) {
    ErrorText = Out.Error();
    return -1;
  }
  return 0;
}

int DTraceTrcWriter::Close() {
  // Close without an open file returns -1 only when an error was already recorded, such as a
  // failed Open.
  if (!Out.IsOpen()) return ErrorText.empty() ? 0 : -1;
  // A file with no frames still gets a header, stamped with the current time.
  if (!Started) Header(NowNs());
  int rc = Out.Close();
  if (rc != 0) ErrorText = Out.Error();
  return rc;
}
