#pragma once
// DxTerminalLog: everything a terminal received since its last Clear, kept as received bytes in an
// anonymous temporary file, so that a save writes all of it although the view keeps only its
// newest lines. Render applies the terminal's text rules (DxOutputText, Terminal kind) to the kept
// bytes, a piece at a time, so memory holds the rendered text only.
//
// Threads: one owner thread (the terminal window's); no locks.

#include <cstddef>
#include <cstdio>
#include <string>

class DxTerminalLog {
public:
  DxTerminalLog();
  ~DxTerminalLog();
  DxTerminalLog(const DxTerminalLog &) = delete;
  DxTerminalLog &operator=(const DxTerminalLog &) = delete;

  // False when no temporary file could be made or a write failed: the log is incomplete from then
  // on (until Clear), and Render says so.
  bool Ok() const { return File != nullptr && !Failed; }
  // A received chunk; it ends at its first NUL, as in the view.
  void Append(const char *text, size_t length);
  // Forgets everything (the view was cleared).
  void Clear();
  // The text as the view would show it without its line limit: one line per line, each ending in
  // a line feed, characters (bytes taken as Latin-1) in UTF-8. False with a reason when the kept
  // bytes cannot be read back or the log is incomplete.
  bool Render(std::string &text, std::string *reason = nullptr) const;
  // Bytes kept.
  size_t Size() const { return Bytes; }

private:
  std::FILE *File = nullptr;
  size_t Bytes = 0;
  bool Failed = false;
};
