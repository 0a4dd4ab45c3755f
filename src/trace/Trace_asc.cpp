// Vector ASC: a text log with a date header and time stamps relative to the measurement start.

#include "trace/Trace_formats.h"

#include <cstring>

using namespace vexo::trace;

namespace {

// Compares only ASCII letters without case. Any other byte, UTF-8 included, must match exactly,
// and strings of different length never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A prefix longer than s never matches. MonthOf uses this so that a longer spelling that begins
// with one of the listed abbreviations is still found.
bool StartsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

// Indexed from zero. MonthOf therefore adds one, and Header maps a 1-based month back with (Month
// + 11) % 12, so month 1 gives index 0.
constexpr const char *MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by DxLocalTime::WeekDay with the first entry at 0. Header reduces the week day modulo 7
// before indexing.
constexpr const char *DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Returns 1..12 from the first three letters, or 0 when the token names no month. ParseAscDate
// relies on the 0 to tell a leading week day from the month.
int MonthOf(std::string_view s) {
  for (int i = 0; i < 12; ++i)
    if (EqualNoCase(s.substr(0, 3), MonthNames[i])) return i + 1;
  // German abbreviations other tools write in a German locale.
  static constexpr std::pair<const char *, int> german[] = {
      {"M\xC3\xA4r", 3}, {"Mrz", 3}, {"Mai", 5}, {"Okt", 10}, {"Dez", 12}};
  // These are matched as prefixes, so a token that merely begins with one of them also counts as
  // that month.
  for (const auto &[name, month] : german)
    if (StartsNoCase(s, name)) return month;
  return 0;
}

// "[Tue] Nov 14 10:13:19.123 [pm] 2023" in local time; false when it is not such a date.
bool ParseAscDate(std::string_view text, int64_t &ns) {
  std::string_view tok[8];
  size_t n = SplitBlank(text, tok, 8);
  size_t i = 0;
  // The week day is optional: a first token that is no month is skipped as the week day. After it,
  // at least month, day and clock must remain.
  if (n > 0 && MonthOf(tok[0]) == 0) ++i; // the week day
  if (i + 3 > n) return false;
  DxLocalTime t;
  t.Month = MonthOf(tok[i++]);
  uint32_t day = 0;
  if (t.Month == 0 || !ParseDec(tok[i++], day)) return false;
  t.Day = static_cast<int>(day);
  std::string_view clock = tok[i++];
  uint32_t parts[3] = {};
  // Splits "10:13:19.123" into hour, minute and second. The third part ends at the dot; with no
  // dot the whole rest is the second and no milliseconds follow.
  for (int k = 0; k < 3; ++k) {
    size_t colon = k < 2 ? clock.find(':') : clock.find('.');
    std::string_view part = clock.substr(0, colon);
    if (!ParseDec(part, parts[k])) return false;
    clock = colon == std::string_view::npos ? std::string_view() : clock.substr(colon + 1);
  }
  uint32_t ms = 0;
  // Only the first three fraction digits count, and fewer are scaled as a decimal fraction: ".5"
  // gives 500 ms and ".05" gives 50 ms.
  if (!clock.empty()) {
    std::string_view msText = clock.substr(0, 3);
    if (!ParseDec(msText, ms)) return false;
    for (size_t k = msText.size(); k < 3; ++k)
      ms *= 10;
  }
  t.Hour = static_cast<int>(parts[0]);
  t.Minute = static_cast<int>(parts[1]);
  t.Second = static_cast<int>(parts[2]);
  t.Millisecond = static_cast<int>(ms);
  // 12-hour clock: 12 am becomes hour 0, 12 pm stays 12, and other pm hours add 12, so 10 pm gives
  // 22. Without am or pm the hour is read as 24-hour.
  if (i < n && (EqualNoCase(tok[i], "am") || EqualNoCase(tok[i], "pm"))) {
    bool pm = EqualNoCase(tok[i], "pm");
    if (t.Hour == 12) t.Hour = 0;
    if (pm) t.Hour += 12;
    ++i;
  }
  uint32_t year = 0;
  // The year must follow the clock (or am/pm) and lie in 1970..9999. Otherwise the whole date is
  // rejected and the caller keeps its previous start time.
  if (i >= n || !ParseDec(tok[i], year) || year < 1970 || year > 9999) return false;
  t.Year = static_cast<int>(year);
  ns = NsFromLocal(t);
  return true;
}

// Identifiers, lengths and data bytes follow the file's "base" line: decimal when it said "dec",
// hexadecimal otherwise.
bool ParseNumber(std::string_view s, bool decimal, uint32_t &v) {
  return decimal ? ParseDec(s, v) : ParseHex(s, v);
}

} // namespace

int DTraceAscReader::Open(const std::string &path) {
  return In.Open(path, ErrorText, Size);
}

bool DTraceAscReader::Tell(DxTracePos &pos) {
  pos.Offset = In.Offset();
  pos.Line = In.LineNumber;
  pos.Inner = 0;
  return !RelativeTimes; // delta time stamps need every line before
}

bool DTraceAscReader::Seek(const DxTracePos &pos) {
  return In.Seek(pos.Offset, pos.Line);
}

DTraceAscReader::LineKind DTraceAscReader::ParseLine(std::string_view line, DxTraceFrame &f,
                                                     const char *&why) {
  std::string_view tok[16];
  size_t n = SplitBlank(line, tok, 16);
  int64_t offset = 0;
  // The first field is an offset in seconds with a fraction, scaled to nanoseconds. A line that
  // starts like a number without a valid offset is reported as bad, not passed over.
  if (!ParseFixed(tok[0], 1000000000, offset)) {
    why = "bad time stamp";
    return Bad;
  }
  if (n < 3) return NotFrame; // "0.000000 Start of measurement" and the like
  // CAN FD lines are returned as bad rather than as non-frames, so that their loss shows in the
  // skip report.
  if (EqualNoCase(tok[1], "CANFD")) {
    why = "CAN FD frame (not supported)";
    return Bad;
  }
  uint32_t channel = 0;
  if (!ParseDec(tok[1], channel)) return NotFrame; // events without a channel
  size_t i = 2;
  // Length, data and id are cleared before parsing. An error frame or a remote frame therefore
  // carries nothing left from an earlier line.
  f.Flags = 0;
  f.Dlc = 0;
  std::memset(f.Data, 0, sizeof f.Data);
  f.Id = 0;
  if (StartsNoCase(tok[2], "ErrorFrame")) {
    f.Flags = TraceError;
  } else {
    std::string_view idText = tok[2];
    std::string_view dir;
    std::string_view type;
    // Two layouts are accepted: "time channel id Rx|Tx d|r length data", and one without a
    // direction where the type follows the id. The latter counts only when the id field parses as
    // a number; otherwise the line is some other event.
    if (n > 3 && (EqualNoCase(tok[3], "Rx") || EqualNoCase(tok[3], "Tx"))) {
      dir = tok[3];
      i = 4;
    } else if (n > 3 && (tok[3] == "d" || tok[3] == "r")) {
      // Lines without a direction: only when the third field is an identifier.
      uint32_t probe = 0;
      std::string_view bare = idText;
      if (!bare.empty() && (bare.back() == 'x' || bare.back() == 'X')) bare.remove_suffix(1);
      if (!ParseNumber(bare, Decimal, probe)) return NotFrame;
      i = 3;
    } else {
      return NotFrame; // statistics, chip states, other buses' events
    }
    if (i >= n) {
      why = "wrong number of fields";
      return Bad;
    }
    type = tok[i++];
    // A trailing x marks a 29-bit identifier and is removed before parsing. In hex base, "1ABx"
    // gives extended id 0x1AB.
    if (!idText.empty() && (idText.back() == 'x' || idText.back() == 'X')) {
      f.Flags |= TraceExtended;
      idText.remove_suffix(1);
    }
    uint32_t id = 0;
    if (!ParseNumber(idText, Decimal, id)) {
      why = Decimal ? "bad decimal id" : "bad hex in id";
      return Bad;
    }
    if (id > ((f.Flags & TraceExtended) ? 0x1FFFFFFFu : 0x7FFu)) {
      why = "id out of range";
      return Bad;
    }
    f.Id = id;
    if (EqualNoCase(dir, "Tx")) f.Flags |= TraceTx;
    bool remote = EqualNoCase(type, "r");
    if (!remote && !EqualNoCase(type, "d")) {
      why = "frame type is neither d nor r";
      return Bad;
    }
    // A data frame needs a length field. A remote frame may omit it, or have an unparsable token
    // there, in which case its length is 0 and the token is left unconsumed.
    uint32_t dlc = 0;
    if (i < n) {
      if (!ParseNumber(tok[i], Decimal, dlc)) {
        if (!remote) {
          why = "bad length";
          return Bad;
        }
        dlc = 0;
      } else {
        ++i;
      }
    } else if (!remote) {
      why = "wrong number of fields";
      return Bad;
    }
    if (dlc > 8) {
      why = "length above 8";
      return Bad;
    }
    f.Dlc = static_cast<uint8_t>(dlc);
    if (remote) {
      f.Flags |= TraceRemote;
    } else {
      // Tokens after the last data byte are ignored.
      if (i + dlc > n) {
        why = "fewer data bytes than the length";
        return Bad;
      }
      for (uint32_t k = 0; k < dlc; ++k) {
        uint32_t b = 0;
        // A byte field has at most three characters and must fit in a byte, so "FF" in hex base
        // and "255" in decimal base both pass.
        if (tok[i + k].size() > 3 || !ParseNumber(tok[i + k], Decimal, b) || b > 255) {
          why = "bad hex in data";
          return Bad;
        }
        f.Data[k] = static_cast<uint8_t>(b);
      }
    }
  }
  // A channel above 0xFFFF does not fit the 16-bit field and is stored as 0.
  f.Channel = static_cast<uint16_t>(channel > 0xFFFF ? 0 : channel);
  // Relative stamps are deltas between frames, summed in LastOffsetNs. Only frame lines add to the
  // sum, so deltas of 0.1 s and 0.2 s give offsets of 0.1 s and 0.3 s.
  if (RelativeTimes) {
    LastOffsetNs += offset;
    offset = LastOffsetNs;
  }
  f.TimeNs = StartNs + offset;
  return Frame;
}

bool DTraceAscReader::Next(DxTraceFrame &frame) {
  std::string_view line;
  while (In.NextLine(line)) {
    std::string_view t = TrimBlank(line);
    if (t.empty() || t.substr(0, 2) == "//") continue;
    // An overlong line is reported once and skipped as a whole.
    if (In.Overlong) {
      Skip(In.LineNumber, "line too long");
      continue;
    }
    char c = t[0];
    // Lines that start with a digit, minus sign or dot are timed records. Of these, only bad lines
    // reach Skip; lines that are not frames pass silently.
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
      const char *why = "";
      LineKind kind = ParseLine(t, frame, why);
      if (kind == Frame) return true;
      if (kind == Bad) Skip(In.LineNumber, why);
      continue;
    }
    std::string_view tok[4];
    size_t n = SplitBlank(t, tok, 3, true);
    // The date is tried first from the second field, then from all text after the four-letter
    // keyword, since a date contains blanks. An unparsable date leaves StartNs as it was.
    if (EqualNoCase(tok[0], "date") && n >= 2) {
      int64_t ns = 0;
      if (ParseAscDate(tok[1], ns) || (n == 3 && ParseAscDate(t.substr(4), ns))) StartNs = ns;
    } else if (EqualNoCase(tok[0], "base") && n >= 2) {
      // Any base other than "dec" means hexadecimal.
      Decimal = EqualNoCase(tok[1], "dec");
      RelativeTimes = n == 3 && t.find("relative") != std::string_view::npos;
    } else if (EqualNoCase(tok[0], "begin") && n >= 2 && EqualNoCase(tok[1], "triggerblock")) {
      int64_t ns = 0;
      if (n == 3 && ParseAscDate(tok[2], ns)) StartNs = ns;
      // Each trigger block restarts relative offsets at zero. Its own date, when it parses,
      // replaces the start time.
      LastOffsetNs = 0;
    }
    // Everything else (end of block, "internal events logged", unknown header lines) has no frame.
  }
  if (In.Failed()) ErrorText = "read error";
  return false;
}

int DTraceAscWriter::Open(const std::string &path) {
  // The header is written with the first frame or comment, so that its date can be that item's
  // time.
  Started = false;
  return Out.Open(path, ErrorText);
}

void DTraceAscWriter::Header(int64_t timeNs) {
  Started = true;
  // Rounds the start down to a whole millisecond, negative times included: 1,234,567,890 ns gives
  // 1,234,000,000, and -1 gives -1,000,000. The date line holds only milliseconds, so a reader
  // recovers exactly this start.
  StartNs = timeNs - ((timeNs % 1000000) + 1000000) % 1000000;
  DxLocalTime t = LocalFromNs(StartNs);
  char date[64];
  char *p = date;
  std::memcpy(p, DayNames[t.WeekDay % 7], 3);
  p += 3;
  *p++ = ' ';
  std::memcpy(p, MonthNames[(t.Month + 11) % 12], 3);
  p += 3;
  *p++ = ' ';
  p = PutDec(p, static_cast<uint64_t>(t.Day), 2);
  *p++ = ' ';
  // Hour 0 prints as 12 am and hour 13 as 01 pm. ParseAscDate maps both back to 0 and 13.
  int hour12 = t.Hour % 12 == 0 ? 12 : t.Hour % 12;
  p = PutDec(p, static_cast<uint64_t>(hour12), 2);
  *p++ = ':';
  p = PutDec(p, static_cast<uint64_t>(t.Minute), 2);
  *p++ = ':';
  p = PutDec(p, static_cast<uint64_t>(t.Second), 2);
  *p++ = '.';
  p = PutDec(p, static_cast<uint64_t>(t.Millisecond), 3);
  std::memcpy(p, t.Hour < 12 ? " am " : " pm ", 4);
  p += 4;
  p = PutDec(p, static_cast<uint64_t>(t.Year));
  std::string_view d(date, static_cast<size_t>(p - date));
  Out.Append("date ");
  Out.Append(d);
  // The header declares hex base and absolute time stamps, which is the form Write emits.
  Out.Append("\nbase hex  timestamps absolute\ninternal events logged\n// version 9.0.0\n"
             "Begin Triggerblock ");
  Out.Append(d);
  Out.Append("\n   0.000000 Start of measurement\n");
}

// Prints seconds and microseconds right-aligned in 11 columns: 1.5 s gives "1.500000" after three
// blanks. Times before the start print as 0, and sub-microsecond parts are dropped.
char *DTraceAscWriter::PutOffset(char *p, int64_t timeNs) {
  int64_t off = timeNs - StartNs;
  if (off < 0) off = 0;
  char tmp[32];
  char *e = PutDec(tmp, static_cast<uint64_t>(off / 1000000000));
  *e++ = '.';
  e = PutDec(e, static_cast<uint64_t>(off % 1000000000 / 1000), 6);
  size_t len = static_cast<size_t>(e - tmp);
  for (size_t k = len; k < 11; ++k)
    *p++ = ' ';
  std::memcpy(p, tmp, len);
  return p + len;
}

int DTraceAscWriter::Write(const DxTraceFrame &f) {
  if (Out.Failed()) {
    ErrorText = Out.Error();
    return -1;
  }
  if (!Started) Header(f.TimeNs);
  // 160 bytes cover the longest line this writes: time, channel, padded id, direction, type,
  // length and eight data bytes. Commit keeps only what was written.
  char *start = Out.Room(160);
  char *p = PutOffset(start, f.TimeNs);
  *p++ = ' ';
  // Channel 0 is written as channel 1.
  p = PutDec(p, f.Channel == 0 ? 1u : f.Channel);
  *p++ = ' ';
  *p++ = ' ';
  if (f.Flags & TraceError) {
    std::memcpy(p, "ErrorFrame", 10);
    p += 10;
  } else {
    char id[12];
    char *e = id;
    if (f.Flags & TraceExtended) {
      char tmp[9];
      // Prints the extended id in hex without leading zeros, keeping at least one digit, then
      // appends x: 0x123 gives "123x" and 0 gives "0x".
      PutHex(tmp, f.Id & 0x1FFFFFFF, 8);
      size_t skip = 0;
      while (skip < 7 && tmp[skip] == '0')
        ++skip;
      std::memcpy(e, tmp + skip, 8 - skip);
      e += 8 - skip;
      *e++ = 'x';
    } else {
      uint32_t v = f.Id & 0x7FF;
      // A standard id takes one to three hex digits: 0x5 gives "5" and 0x7FF gives "7FF".
      e = PutHex(e, v, v > 0xFF ? 3 : v > 0xF ? 2 : 1);
    }
    size_t idLen = static_cast<size_t>(e - id);
    std::memcpy(p, id, idLen);
    p += idLen;
    for (size_t k = idLen; k < 15; ++k)
      *p++ = ' ';
    *p++ = ' ';
    std::memcpy(p, (f.Flags & TraceTx) ? "Tx   " : "Rx   ", 5);
    p += 5;
    // The length is capped at 8. This keeps HexUpper's index to a single digit and the data loop
    // within Data.
    uint8_t dlc = f.Dlc > 8 ? 8 : f.Dlc;
    *p++ = (f.Flags & TraceRemote) ? 'r' : 'd';
    *p++ = ' ';
    *p++ = HexUpper[dlc];
    if (!(f.Flags & TraceRemote)) {
      for (uint8_t k = 0; k < dlc; ++k) {
        *p++ = ' ';
        p = PutByte(p, f.Data[k]);
      }
    }
  }
  *p++ = '\n';
  Out.Commit(static_cast<size_t>(p - start));
  return 0;
}

int DTraceAscWriter::Comment(const std::string &text, int64_t timeNs) {
  if (!Started) Header(timeNs);
  Out.Append("// ");
  for (char c : text)
    Out.Append((c == '\n' || c == '\r') ? " " : std::string_view(&c, 1));
  Out.Append("\n");
  if (Out.Failed()) {
    ErrorText = Out.Error();
    return -1;
  }
  return 0;
}

int DTraceAscWriter::Close() {
  // Closing a writer that is not open succeeds unless Open recorded an error.
  if (!Out.IsOpen()) return ErrorText.empty() ? 0 : -1;
  // A file with no items still gets its header, dated at time 0, so that the trigger block closed
  // below exists.
  if (!Started) Header(0);
  Out.Append("End TriggerBlock\n");
  int rc = Out.Close();
  if (rc != 0) ErrorText = Out.Error();
  return rc;
}
