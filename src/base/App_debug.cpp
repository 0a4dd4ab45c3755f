/*
 * Formats printf-style text and passes each finished piece to Emit, which holds one mutex while it
 * writes to the sink or to standard error, and then to the log file if one is open.
 * DebugPrintLevel checks the atomic level before it formats anything.
 */
#include "base/App_debug.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

std::atomic<int> DebugLevel{0};

// LogLock guards LogFile and Sink and serialises the writes themselves.
std::mutex LogLock;
FILE *LogFile = nullptr;
vexo::DebugSink Sink = nullptr;

void Emit(const char *text, size_t len) {
  std::lock_guard<std::mutex> lock(LogLock);
  if (Sink) {
    Sink(text, len);
  } else {
    fwrite(text, 1, len, stderr);
    fflush(stderr);
  }
  if (LogFile) {
    fwrite(text, 1, len, LogFile);
    fflush(LogFile);
  }
}

} // namespace

void SetDebugLevel(int level) {
  DebugLevel.store(level);
}

int GetDebugLevel() {
  return DebugLevel.load();
}

int vexo::DebugPrintV(const char *format, va_list args) {
  if (!format) return 0;
  char small[512];
  va_list copy;
  va_copy(copy, args);
  // Formatting goes first into a 512-byte stack buffer using a copy of args, because args is
  // needed again when the text is longer. For example, n = 600 allocates a 601-byte vector and
  // formats a second time.
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return n;
  if (static_cast<size_t>(n) < sizeof small) {
    Emit(small, static_cast<size_t>(n));
    return n;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  vsnprintf(big.data(), big.size(), format, args);
  Emit(big.data(), static_cast<size_t>(n));
  return n;
}

int DebugPrint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vexo::DebugPrintV(format, args);
  va_end(args);
  return n;
}

int DebugPrintLevel(const char *format, ...) {
  // The level is checked before formatting, so a disabled line costs no formatting and no lock.
  if (DebugLevel.load() <= 0) return 0;
  va_list args;
  va_start(args, format);
  int n = vexo::DebugPrintV(format, args);
  va_end(args);
  return n;
}

int vexo::SetDebugLogFile(const std::string &path) {
  std::lock_guard<std::mutex> lock(LogLock);
  if (LogFile) {
    fclose(LogFile);
    LogFile = nullptr;
  }
  if (path.empty()) return 0;
  LogFile = fopen(path.c_str(), "a");
  return LogFile ? 0 : -1;
}

void vexo::SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(LogLock);
  Sink = sink;
}
