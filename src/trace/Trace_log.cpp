// The candump log format (can-utils' candump -l and log2asc/canplayer).

#include "trace/Trace_formats.h"

using namespace vexo::trace;

namespace {
// The error-frame bit of a 32-bit id. ParseLine reads it from the id and Write sets it for
// TraceError frames.
constexpr uint32_t CanErrFlag = 0x20000000;
constexpr uint32_t CanIdMask = 0x1FFFFFFF;
} // namespace

int DTraceLogReader::Open(const std::string &path) {
  return In.Open(path, ErrorText, Size);
}

bool DTraceLogReader::Tell(DxTracePos &pos) {
  pos.Offset = In.Offset();
  pos.Line = In.LineNumber;
  pos.Inner = 0;
  return true;
}

bool DTraceLogReader::Seek(const DxTracePos &pos) {
  return In.Seek(pos.Offset, pos.Line);
}

// Channel n goes to index n - 1. Gaps stay empty, and channel 0 ("any") is left out.
std::vector<std::string> DTraceLogReader::ChannelNames() const {
  std::vector<std::string> names;
  for (const auto &[name, ch] : Channels) {
    if (ch == 0) continue;
    if (names.size() < ch) names.resize(ch);
    names[ch - 1] = name;
  }
  return names;
}

// Memoised per name. "canN" and "vcanN" with N below 1000 map to N + 1, so "can2" and "vcan2"
// share channel 3; "any" maps to 0, and any other name takes the next NextOther while it is below
// 0xFFFF, else 0.
uint16_t DTraceLogReader::ChannelOf(std::string_view name) {
  auto it = Channels.find(name);
  if (it != Channels.end()) return it->second;
  uint16_t ch = 0;
  std::string_view digits;
  if (name.substr(0, 3) == "can")
    digits = name.substr(3);
  else if (name.substr(0, 4) == "vcan")
    digits = name.substr(4);
  uint32_t n = 0;
  if (name == "any")
    ch = 0;
  else if (!digits.empty() && ParseDec(digits, n) && n < 1000)
    ch = static_cast<uint16_t>(n + 1);
  else if (NextOther < 0xFFFF)
    ch = NextOther++;
  Channels.emplace(std::string(name), ch);
  return ch;
}

// Reads "(seconds.fraction) interface id#data" with an optional T/R direction. Five
// blank-separated fields fail the count.
bool DTraceLogReader::ParseLine(std::string_view line, DxTraceFrame &f, const char *&why) {
  std::string_view tok[5];
  size_t n = SplitBlank(line, tok, 5);
  if (n < 3 || n > 4) {
    why = "wrong number of fields";
    return false;
  }
  std::string_view ts = tok[0];
  if (ts.size() < 3 || ts.front() != '(' || ts.back() != ')' ||
      !ParseFixed(ts.substr(1, ts.size() - 2), 1000000000, f.TimeNs)) {
    why = "bad time stamp";
    return false;
  }
  f.Flags = 0;
  if (n == 4) {
    if (tok[3] == "T" || tok[3] == "t")
      f.Flags |= TraceTx;
    else if (tok[3] != "R" && tok[3] != "r") {
      why = "bad direction";
      return false;
    }
  }
  f.Channel = ChannelOf(tok[1]);
  std::string_view frame = tok[2];
  size_t hash = frame.find('#');
  if (hash == std::string_view::npos || hash == 0) {
    why = "no id#data";
    return false;
  }
  std::string_view idText = frame.substr(0, hash);
  std::string_view data = frame.substr(hash + 1);
  uint32_t id = 0;
  if (!ParseHex(idText, id)) {
    why = "bad hex in id";
    return false;
  }
  // The id's width decides its kind. More than three hex digits means a 32-bit id whose CanErrFlag
  // bit marks an error frame, otherwise an extended id; three or fewer digits must fit 11 bits.
  if (idText.size() > 3) {
    if (id & CanErrFlag)
      f.Flags |= TraceError;
    else
      f.Flags |= TraceExtended;
    id &= CanIdMask;
  } else if (id > 0x7FF) {
    why = "standard id above 7FF";
    return false;
  }
  f.Id = id;
  f.Dlc = 0;
  std::memset(f.Data, 0, sizeof f.Data);
  // A second '#' starts the CAN FD form, which is rejected.
  if (!data.empty() && data[0] == '#') {
    why = "CAN FD frame (not supported)";
    return false;
  }
  // "R" alone means length 0 and "R5" means Dlc 5; a remote frame carries no data bytes.
  if (!data.empty() && (data[0] == 'R' || data[0] == 'r')) {
    f.Flags |= TraceRemote;
    if (data.size() == 2 && data[1] >= '0' && data[1] <= '8')
      f.Dlc = static_cast<uint8_t>(data[1] - '0');
    else if (data.size() != 1) {
      why = "bad remote length";
      return false;
    }
    return true;
  }
  size_t i = 0;
  while (i < data.size()) {
    // Dots between bytes are skipped, so "11.22.33" reads like "112233".
    if (data[i] == '.') {
      ++i;
      continue;
    }
    if (i + 1 >= data.size()) {
      why = "odd number of hex digits";
      return false;
    }
    int hi = HexValue(data[i]), lo = HexValue(data[i + 1]);
    if (hi < 0 || lo < 0) {
      why = "bad hex in data";
      return false;
    }
    // Checked before storing, so a ninth byte fails instead of writing past Data.
    if (f.Dlc == 8) {
      why = "length above 8";
      return false;
    }
    f.Data[f.Dlc++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return true;
}

// Lines whose first non-blank is '#' or ';' are comments. Bad lines go to Skip and reading goes
// on, so false means end of file or a read error.
bool DTraceLogReader::Next(DxTraceFrame &frame) {
  std::string_view line;
  while (In.NextLine(line)) {
    std::string_view t = TrimBlank(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    const char *why = "";
    if (In.Overlong)
      Skip(In.LineNumber, "line too long");
    else if (ParseLine(t, frame, why))
      return true;
    else
      Skip(In.LineNumber, why);
  }
  if (In.Failed()) ErrorText = "read error";
  return false;
}

int DTraceLogWriter::Open(const std::string &path) {
  return Out.Open(path, ErrorText);
}

int DTraceLogWriter::Write(const DxTraceFrame &f) {
  if (Out.Failed()) {
    ErrorText = Out.Error();
    return -1;
  }
  // The longest line stays well under 96 bytes: at most 20 second digits, 6 fraction digits, a
  // 5-digit channel, 8 id digits, 16 data digits and a few separators.
  char *start = Out.Room(96);
  char *p = start;
  *p++ = '(';
  int64_t t = f.TimeNs;
  // Negative times are written as 0, so the unsigned formatting below holds.
  if (t < 0) t = 0;
  p = PutDec(p, static_cast<uint64_t>(t / 1000000000));
  *p++ = '.';
  // Microseconds in six digits: 1.5 s is written "1.500000".
  p = PutDec(p, static_cast<uint64_t>(t % 1000000000 / 1000), 6);
  *p++ = ')';
  *p++ = ' ';
  // Channel 0 is written as "any" and channel n as can(n-1), which ChannelOf reads back to n.
  if (f.Channel == 0) {
    std::memcpy(p, "any", 3);
    p += 3;
  } else {
    std::memcpy(p, "can", 3);
    p = PutDec(p + 3, f.Channel - 1u);
  }
  *p++ = ' ';
  if (f.Flags & TraceError)
    p = PutHex(p, CanErrFlag | (f.Id & CanIdMask), 8);
  else if (f.Flags & TraceExtended)
    p = PutHex(p, f.Id & CanIdMask, 8);
  else
    p = PutHex(p, f.Id & 0x7FF, 3);
  *p++ = '#';
  // A Dlc above 8 is cut to 8.
  uint8_t dlc = f.Dlc > 8 ? 8 : f.Dlc;
  if (f.Flags & TraceRemote) {
    *p++ = 'R';
    if (dlc) *p++ = static_cast<char>('0' + dlc);
  } else {
    for (uint8_t i = 0; i < dlc; ++i)
      p = PutByte(p, f.Data[i]);
  }
  if (f.Flags & TraceTx) {
    *p++ = ' ';
    *p++ = 'T';
  }
  *p++ = '\n';
  Out.Commit(static_cast<size_t>(p - start));
  return 0;
}

int DTraceLogWriter::Close() {
  int rc = Out.Close();
  // The output's text is copied so ErrorText explains a failed close.
  if (rc != 0) ErrorText = Out.Error();
  return rc;
}
