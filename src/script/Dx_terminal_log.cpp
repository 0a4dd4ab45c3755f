/*
 * Keeps everything a terminal received as raw bytes in an anonymous temporary file and turns them
 * back into UTF-8 lines on demand. Append writes each chunk at the current file position and adds
 * its length to Bytes, and Clear truncates the file, or tries again to create it. Render flushes,
 * rewinds and reads back exactly Bytes bytes in 64 KiB pieces through DxOutputText's terminal
 * rules, then seeks to the end so later Appends land after the kept data. Failed marks a write,
 * truncate or seek failure, and Render refuses until Clear resets it.
 */
#include "script/Dx_terminal_log.h"

#include "script/Dx_output_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

void AppendUtf8(std::string &out, const std::u32string &line) {
  for (const char32_t c : line) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  out.push_back('\n');
}

} // namespace

DxTerminalLog::DxTerminalLog() : File(std::tmpfile()) {}

DxTerminalLog::~DxTerminalLog() {
  if (File) std::fclose(File);
}

void DxTerminalLog::Append(const char *text, size_t length) {
  if (!text || !File || Failed) return;
  // strnlen stops at the first NUL within length: "ab\0cd" with length 5 keeps 2 bytes, and a
  // chunk that starts with NUL writes nothing.
  const size_t n = strnlen(text, length);
  if (n == 0) return;
  if (std::fwrite(text, 1, n, File) != n) {
    Failed = true;
    return;
  }
  Bytes += n;
}

void DxTerminalLog::Clear() {
  Bytes = 0;
  if (!File) {
    File = std::tmpfile();
    Failed = false;
    return;
  }
  std::fflush(File);
  // Flushing first keeps buffered bytes from being written out after the truncate; the seek puts
  // the next Append at offset 0.
  Failed = ftruncate(fileno(File), 0) != 0 || std::fseek(File, 0, SEEK_SET) != 0;
}

bool DxTerminalLog::Render(std::string &text, std::string *reason) const {
  text.clear();
  if (!Ok()) {
    if (reason) *reason = "the terminal's log file could not be written";
    return false;
  }
  if (std::fflush(File) != 0 || std::fseek(File, 0, SEEK_SET) != 0) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  DxOutputText rules(DxOutputKind::Terminal);
  std::u32string current;
  std::vector<char> chunk(64 * 1024);
  std::u32string piece;
  size_t left = Bytes;
  bool ok = true;
  while (left > 0) {
    const size_t got = std::fread(chunk.data(), 1, std::min(left, chunk.size()), File);
    if (got == 0) {
      ok = false;
      break;
    }
    left -= got;
    piece.assign(got, U'\0');
    // Each byte becomes the char32_t of the same value, so byte 0xE9 is U+00E9, which AppendUtf8
    // later writes as 0xC3 0xA9.
    for (size_t i = 0; i < got; ++i)
      piece[i] = static_cast<unsigned char>(chunk[i]);
    DxOutputEdit edit = rules.Put(current, piece);
    if (edit.Lines.empty()) continue;
    // Every line but the last is final: later text changes only the last one.
    for (size_t i = 0; i + 1 < edit.Lines.size(); ++i)
      AppendUtf8(text, edit.Lines[i]);
    current = std::move(edit.Lines.back());
  }
  AppendUtf8(text, current);
  std::fseek(File, 0, SEEK_END);
  if (!ok && reason) *reason = "the terminal's log file could not be read";
  return ok;
}
