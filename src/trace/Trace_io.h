#pragma once
// The trace codecs' shared plumbing: buffered file input by lines or bytes, buffered output with a
// sticky error, hand-written hex and decimal conversion and the calendar arithmetic of the
// formats' start times. No iostreams, no allocation per line.
//
// Threads and locks: each object belongs to the codec that owns it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::trace {

class DxTraceInput {
public:
  ~DxTraceInput() { Close(); }
  // 0 ok, -1 (error set).
  int Open(const std::string &path, std::string &error, uint64_t &size);
  void Close();
  // The next line without its end of line (a final line without one counts too); false at the
  // end. LineNumber and LineStart then describe the line returned. A line longer than the buffer
  // comes back cut (Overlong set).
  bool NextLine(std::string_view &line);
  // Exactly `n` bytes or false at the end of the file (then `got` says how many there were).
  bool ReadBytes(void *dst, size_t n, size_t &got);
  // Skips `n` bytes; false when the file ends first.
  bool SkipBytes(uint64_t n);
  bool Seek(uint64_t offset, uint64_t lineNumber);
  uint64_t Offset() const { return FileOffset - (End - Begin); } // of the next unread byte
  bool Failed() const { return ReadError; }

  uint64_t LineNumber = 0;
  uint64_t LineStart = 0;
  bool Overlong = false;

private:
  bool Fill(); // moves what is left to the front and reads more; false when nothing came
  FILE *File = nullptr;
  std::vector<char> Buf;
  size_t Begin = 0, End = 0;
  uint64_t FileOffset = 0; // of Buf[End]
  bool Eof = false;
  bool ReadError = false;
  bool DiscardToEol = false;
};

class DxTraceOutput {
public:
  ~DxTraceOutput();
  int Open(const std::string &path, std::string &error);
  // Appends to the buffer, writing it out when full. The buffer has at least `Reserve` bytes
  // free after Room(): codecs format straight into it.
  char *Room(size_t need) {
    if (Cap - Used < need) FlushBuffer();
    return Buf.data() + Used;
  }
  void Commit(size_t n) { Used += n; }
  void Append(const void *p, size_t n);
  void Append(std::string_view s) { Append(s.data(), s.size()); }
  int Flush(); // the buffer to the file (not fsync); 0 ok, -1 failed
  // Overwrites `n` bytes at `offset` of the file (after a Flush), then returns to its end.
  int Patch(uint64_t offset, const void *p, size_t n);
  int Close(); // flushes and closes; 0 ok, -1 a write or the close failed
  bool IsOpen() const { return File != nullptr; }
  bool Failed() const { return !ErrorText.empty(); }
  uint64_t Bytes() const { return Written + Used; }
  const std::string &Error() const { return ErrorText; }

private:
  void FlushBuffer();
  FILE *File = nullptr;
  std::vector<char> Buf;
  size_t Used = 0, Cap = 0;
  uint64_t Written = 0;
  std::string ErrorText;
  std::string Path;
};

inline constexpr char HexUpper[] = "0123456789ABCDEF";

// Writes `value` as exactly `digits` upper-case hex digits.
inline char *PutHex(char *p, uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    p[i] = HexUpper[value & 0xF];
    value >>= 4;
  }
  return p + digits;
}
inline char *PutByte(char *p, uint8_t b) {
  p[0] = HexUpper[b >> 4];
  p[1] = HexUpper[b & 0xF];
  return p + 2;
}
// Decimal, at least `width` digits with leading zeros (width 0: as many as needed).
char *PutDec(char *p, uint64_t value, int width = 0);
// Right-aligned in `width` columns, padded with spaces.
char *PutDecPadded(char *p, uint64_t value, int width);

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// The whole of `s` as hex (1..8 digits); false otherwise.
bool ParseHex(std::string_view s, uint32_t &value);
// The whole of `s` as decimal (1..9 digits); false otherwise.
bool ParseDec(std::string_view s, uint32_t &value);
// A fixed-point number "12.345678" (optional '-', fraction optional, digits past the ninth
// ignored) times `scale`: nanoseconds from seconds with scale 1e9, from milliseconds with 1e6.
// False when `s` is not such a number or out of range.
bool ParseFixed(std::string_view s, int64_t scale, int64_t &ns);

// Splits on blanks (spaces, tabs, '\r'); at most `max` tokens, the last one taking the rest when
// `restInLast`. Returns the count.
size_t SplitBlank(std::string_view line, std::string_view *tokens, size_t max, bool restInLast = false);
std::string_view TrimBlank(std::string_view s);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t days, int64_t &y, unsigned &m, unsigned &d);

// Broken-down local time of the zone the program runs in (as the formats' peers write it).
struct DxLocalTime {
  int Year = 1970, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  int WeekDay = 4; // 0 Sunday
};
DxLocalTime LocalFromNs(int64_t ns);
// The instant of a local time, ns since the epoch (ms resolution).
int64_t NsFromLocal(const DxLocalTime &t);
} // namespace vexo::trace
