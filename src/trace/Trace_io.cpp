/*
 * Implements the buffered trace reader and writer and the text and calendar helpers declared in
 * the header. DxTraceInput keeps the unread bytes of its own vector between Begin and End, and
 * FileOffset holds the file position of End. Offset() and Seek therefore let a codec note any line
 * and return to it, while NextLine, ReadBytes and SkipBytes all draw from that window and call
 * Fill when it runs dry. DxTraceOutput gathers bytes in its own vector and writes them when full,
 * on Room or on Flush, keeping the first failure in ErrorText so later writes are skipped and
 * Close reports it.
 */
#include "trace/Trace_io.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace vexo::trace {

namespace {
// The input window is 1 MiB. It is also the longest line NextLine returns whole, and half of it is
// the size above which ReadBytes bypasses the window.
constexpr size_t InputBufferSize = 1 << 20;
// The output buffer is 256 KiB. It is written out when Append fills it or Room cannot give the
// space asked for.
constexpr size_t OutputBufferSize = 1 << 18;
} // namespace

// Closes any earlier file first, so an object can be reopened. `size` is the length found by
// seeking to the end, or 0 when that seek fails.
int DxTraceInput::Open(const std::string &path, std::string &error, uint64_t &size) {
  Close();
  File = std::fopen(path.c_str(), "rb");
  if (!File) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  // stdio buffering is turned off because Buf already holds the data; a second buffer would only
  // copy it twice.
  std::setvbuf(File, nullptr, _IONBF, 0);
  size = 0;
  if (std::fseek(File, 0, SEEK_END) == 0) {
    long end = std::ftell(File);
    size = end > 0 ? static_cast<uint64_t>(end) : 0;
    std::fseek(File, 0, SEEK_SET);
  }
  Buf.resize(InputBufferSize);
  Begin = End = 0;
  FileOffset = 0;
  Eof = ReadError = DiscardToEol = false;
  LineNumber = LineStart = 0;
  return 0;
}

void DxTraceInput::Close() {
  if (File) std::fclose(File);
  File = nullptr;
}

// Compacts first: with Begin 100 and End 300, the 200 unread bytes move to the front, leaving
// Buf.size() - 200 free. When unread bytes already fill the window, it returns false without
// reading, and NextLine takes that as an overlong line.
bool DxTraceInput::Fill() {
  if (!File || Eof) return false;
  if (Begin > 0) {
    std::memmove(Buf.data(), Buf.data() + Begin, End - Begin);
    End -= Begin;
    Begin = 0;
  }
  if (End == Buf.size()) return false;
  size_t n = std::fread(Buf.data() + End, 1, Buf.size() - End, File);
  if (n == 0) {
    Eof = true;
    // Eof is set on a read error too; Failed() tells the two apart.
    if (std::ferror(File)) ReadError = true;
    return false;
  }
  End += n;
  // FileOffset follows End, so Offset() = FileOffset - (End - Begin) stays the file position of
  // Buf[Begin].
  FileOffset += n;
  return true;
}

// Returned lines are views into Buf, valid only until the next call that reads. After each Fill
// the newline search restarts from Begin.
bool DxTraceInput::NextLine(std::string_view &line) {
  for (;;) {
    const char *start = Buf.data() + Begin;
    const char *nl = static_cast<const char *>(std::memchr(start, '\n', End - Begin));
    if (!nl) {
      if (Fill()) continue;
      if (End == Buf.size() && Begin == 0) {
        // A line longer than the buffer: hand back its start, drop the rest up to its end.
        if (DiscardToEol) {
          // Still inside an overlong line: the whole window is dropped and more is read.
          Begin = End;
          continue;
        }
        LineStart = Offset();
        ++LineNumber;
        line = std::string_view(Buf.data(), End);
        Overlong = true;
        DiscardToEol = true;
        Begin = End;
        return true;
      }
      // At end of file with nothing unread there is no line left; otherwise the remaining bytes
      // form a final line without a newline.
      if (Begin == End) return false;
      start = Buf.data() + Begin; // Fill may have moved it
      nl = Buf.data() + End;      // the last line has no end of line
    }
    size_t len = static_cast<size_t>(nl - start);
    // This newline ends an overlong line already returned, so its tail is skipped without counting
    // a new line.
    if (DiscardToEol) {
      DiscardToEol = false;
      Begin = std::min(End, Begin + len + 1);
      continue;
    }
    LineStart = Offset();
    ++LineNumber;
    Overlong = false;
    line = std::string_view(start, len);
    // A CR before the LF is dropped, so CR LF files give the same lines.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The min keeps Begin at End when the line ended at the end of the file rather than at a
    // newline.
    Begin = std::min(End, Begin + len + 1);
    return true;
  }
}

// Copies from the window and refills as needed. When the window is empty and 512 KiB or more is
// still wanted, the rest goes straight into dst. On a short read, `got` holds the bytes delivered.
bool DxTraceInput::ReadBytes(void *dst, size_t n, size_t &got) {
  got = 0;
  char *out = static_cast<char *>(dst);
  while (got < n) {
    if (Begin == End) {
      if (n - got >= Buf.size() / 2 && File && !Eof) {
        // Large reads go straight to the caller.
        size_t r = std::fread(out + got, 1, n - got, File);
        FileOffset += r;
        got += r;
        if (got < n) {
          Eof = true;
          ReadError = ReadError || std::ferror(File);
          return false;
        }
        return true;
      }
      if (!Fill()) return false;
    }
    size_t take = std::min(n - got, End - Begin);
    std::memcpy(out + got, Buf.data() + Begin, take);
    Begin += take;
    got += take;
  }
  return true;
}

// Within the window only Begin moves. Otherwise it seeks to Offset() + n, which empties the window
// and keeps LineNumber.
bool DxTraceInput::SkipBytes(uint64_t n) {
  uint64_t have = End - Begin;
  if (n <= have) {
    Begin += n;
    return true;
  }
  return Seek(Offset() + n, LineNumber) && !Eof;
}

// Empties the window so the next read starts at `offset`. The caller supplies the line number,
// because the lines before it are not counted; LineStart and Overlong keep their values.
bool DxTraceInput::Seek(uint64_t offset, uint64_t lineNumber) {
  if (!File) return false;
  if (std::fseek(File, static_cast<long>(offset), SEEK_SET) != 0) return false;
  Begin = End = 0;
  FileOffset = offset;
  Eof = false;
  DiscardToEol = false;
  LineNumber = lineNumber;
  return true;
}

// Closes without writing the buffer, so unflushed bytes are kept only if Close was called.
DxTraceOutput::~DxTraceOutput() {
  if (File) std::fclose(File);
}

// Path is kept for the error texts of later writes; a failed open leaves ErrorText set, so
// Failed() is true.
int DxTraceOutput::Open(const std::string &path, std::string &error) {
  Path = path;
  File = std::fopen(path.c_str(), "wb");
  if (!File) {
    ErrorText = path + ": " + std::strerror(errno);
    error = ErrorText;
    return -1;
  }
  std::setvbuf(File, nullptr, _IONBF, 0);
  Buf.resize(OutputBufferSize);
  Cap = Buf.size();
  Used = 0;
  Written = 0;
  ErrorText.clear();
  return 0;
}

// Once a write has failed, ErrorText stays set and later buffers are dropped rather than written.
// Written still grows by them, so Bytes() counts what was produced. EIO is used when fwrite left
// errno at 0.
void DxTraceOutput::FlushBuffer() {
  if (Used == 0) return;
  if (File && ErrorText.empty()) {
    size_t n = std::fwrite(Buf.data(), 1, Used, File);
    if (n != Used) ErrorText = Path + ": " + std::strerror(errno ? errno : EIO);
  }
  Written += Used;
  Used = 0;
}

// Copies in chunks of free space, flushing each time the buffer fills, so n may be far larger than
// the buffer.
void DxTraceOutput::Append(const void *p, size_t n) {
  const char *src = static_cast<const char *>(p);
  while (n > 0) {
    if (Used == Cap) FlushBuffer();
    size_t take = std::min(n, Cap - Used);
    std::memcpy(Buf.data() + Used, src, take);
    Used += take;
    src += take;
    n -= take;
  }
}

int DxTraceOutput::Flush() {
  FlushBuffer();
  return ErrorText.empty() ? 0 : -1;
}

// Flushes first so the bytes to patch are already in the file, then overwrites them and returns to
// the end for later Appends. It fails at once if an earlier write failed.
int DxTraceOutput::Patch(uint64_t offset, const void *p, size_t n) {
  if (Flush() != 0 || !File) return -1;
  if (std::fseek(File, static_cast<long>(offset), SEEK_SET) != 0 || std::fwrite(p, 1, n, File) != n ||
      std::fseek(File, 0, SEEK_END) != 0) {
    ErrorText = Path + ": " + std::strerror(errno ? errno : EIO);
    return -1;
  }
  return 0;
}

// A second Close only repeats the earlier result. A failing fclose is recorded only when no write
// error came first.
int DxTraceOutput::Close() {
  if (!File) return ErrorText.empty() ? 0 : -1;
  FlushBuffer();
  if (std::fclose(File) != 0 && ErrorText.empty()) ErrorText = Path + ": " + std::strerror(errno);
  File = nullptr;
  return ErrorText.empty() ? 0 : -1;
}

// Digits are produced lowest first, padded with zeros up to width, then copied reversed: value 42
// with width 4 fills tmp with "2400" and writes "0042". Zero still gives one digit, and no
// terminator is written.
char *PutDec(char *p, uint64_t value, int width) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n < width)
    tmp[n++] = '0';
  while (n)
    *p++ = tmp[--n];
  return p;
}

// Formats once to learn the digit count, then pads: 42 in width 5 writes three spaces and "42".
char *PutDecPadded(char *p, uint64_t value, int width) {
  char tmp[24];
  char *e = PutDec(tmp, value);
  int n = static_cast<int>(e - tmp);
  for (int i = n; i < width; ++i)
    *p++ = ' ';
  std::memcpy(p, tmp, n);
  return p + n;
}

// At most 8 digits, so the shifts always fit 32 bits: "1aF" gives 0x1AF.
bool ParseHex(std::string_view s, uint32_t &value) {
  if (s.empty() || s.size() > 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    int h = HexValue(c);
    if (h < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  value = v;
  return true;
}

// Nine digits cap the value at 999999999, inside uint32_t, so no overflow test is needed.
bool ParseDec(std::string_view s, uint32_t &value) {
  if (s.empty() || s.size() > 9) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  value = v;
  return true;
}

// Each fraction digit adds its weight of scale: with scale 1e9, "1.5" gives 1 x 1e9 + 5 x 1e8 =
// 1500000000. A lone sign, a lone ".", more than 12 integer digits or any trailing character
// fails.
bool ParseFixed(std::string_view s, int64_t scale, int64_t &ns) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  size_t i = 0;
  int64_t whole = 0;
  size_t intDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (++intDigits > 12) return false;
    whole = whole * 10 + (s[i] - '0');
    ++i;
  }
  int64_t frac = 0;
  int64_t fracScale = scale;
  size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // fracScale reaches 1 after as many digits as scale has zeros (nine for 1e9); later digits
      // are counted but add nothing.
      if (fracScale >= 10) {
        fracScale /= 10;
        frac += (s[i] - '0') * fracScale;
      }
      ++fracDigits;
      ++i;
    }
  }
  if (i != s.size() || intDigits + fracDigits == 0) return false;
  int64_t v = whole * scale + frac;
  ns = negative ? -v : v;
  return true;
}

namespace {
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
} // namespace

// Runs of blanks separate tokens, and leading or trailing blanks give none. With restInLast and
// max 3, "a b c d " gives "a", "b" and "c d".
size_t SplitBlank(std::string_view line, std::string_view *tokens, size_t max, bool restInLast) {
  size_t n = 0, i = 0, size = line.size();
  while (n < max) {
    while (i < size && IsBlank(line[i]))
      ++i;
    if (i == size) break;
    if (restInLast && n + 1 == max) {
      tokens[n++] = TrimBlank(line.substr(i));
      break;
    }
    size_t start = i;
    while (i < size && !IsBlank(line[i]))
      ++i;
    tokens[n++] = line.substr(start, i - start);
  }
  return n;
}

std::string_view TrimBlank(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

// Counts years from 1 March so the leap day comes last, in 400-year eras of 146097 days. 719468
// moves day 0 to 1970-01-01: that date gives era 4, doe 135080 and 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. It splits the shifted day count into era and day of era, then year
// and day of year counted from March; months 1 and 2 belong to the following year.
void CivilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Floors to whole seconds so rest is never negative: -1 ns gives sec -1 and rest 999999999, which
// is 999 ms. If localtime_r fails, the DxLocalTime defaults come back.
DxLocalTime LocalFromNs(int64_t ns) {
  int64_t sec = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
  int64_t rest = ns - sec * 1000000000;
  time_t t = static_cast<time_t>(sec);
  std::tm tm{};
  DxLocalTime out;
  if (!localtime_r(&t, &tm)) return out;
  out.Year = tm.tm_year + 1900;
  out.Month = tm.tm_mon + 1;
  out.Day = tm.tm_mday;
  out.Hour = tm.tm_hour;
  out.Minute = tm.tm_min;
  out.Second = tm.tm_sec;
  out.Millisecond = static_cast<int>(rest / 1000000);
  out.WeekDay = tm.tm_wday;
  return out;
}

// tm_isdst -1 lets mktime decide whether daylight saving applies. A result of -1 from mktime
// becomes second 0 plus the milliseconds.
int64_t NsFromLocal(const DxLocalTime &t) {
  std::tm tm{};
  tm.tm_year = t.Year - 1900;
  tm.tm_mon = t.Month - 1;
  tm.tm_mday = t.Day;
  tm.tm_hour = t.Hour;
  tm.tm_min = t.Minute;
  tm.tm_sec = t.Second;
  tm.tm_isdst = -1;
  time_t sec = mktime(&tm);
  if (sec == static_cast<time_t>(-1)) sec = 0;
  return static_cast<int64_t>(sec) * 1000000000 + static_cast<int64_t>(t.Millisecond) * 1000000;
}

} // namespace vexo::trace
