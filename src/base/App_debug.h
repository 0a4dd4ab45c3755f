#pragma once
// Debug log: diagnostics of every component, written to standard error with their text unchanged
// (no prefix, no newline added). Thread-safe: each call writes its whole text in one piece, so lines
// from reader threads and the GUI thread never interleave inside a call. The level is an atomic.

#include <cstdarg>
#include <string>

#if defined(__GNUC__)
#define VEXO_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VEXO_PRINTF_FORMAT(fmt, args)
#endif

// Stores the level; every level above 0 enables every DebugPrintLevel line.
void SetDebugLevel(int level);
int GetDebugLevel();

// Formats printf-style and writes the text; returns the formatted length (negative on a bad format).
int DebugPrint(const char *format, ...) VEXO_PRINTF_FORMAT(1, 2);

// Same as DebugPrint when the level is above 0; otherwise does nothing and returns 0.
int DebugPrintLevel(const char *format, ...) VEXO_PRINTF_FORMAT(1, 2);

namespace vexo {

int DebugPrintV(const char *format, va_list args);

// Optionally also appends every text to a log file (empty path: stop). Returns 0, or -1 when the file
// cannot be opened (the log then goes to standard error only).
int SetDebugLogFile(const std::string &path);

// Where the text goes besides the log file; tests redirect it to capture output. nullptr restores
// standard error. The sink is called under the log's lock.
using DebugSink = void (*)(const char *text, size_t len);
void SetDebugSink(DebugSink sink);

} // namespace vexo
