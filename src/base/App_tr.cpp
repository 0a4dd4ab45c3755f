/*
 * Holds the process-wide translation hook and the helpers built on it. AppTr passes a text through
 * the hook; AppTrFormat keeps a translation only when FormatConversions finds the same conversion
 * letters in it as in the original; AppFormat prints the result into a std::string.
 */
#include "base/App_tr.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<vexo::TranslateHook> Hook{nullptr};

} // namespace

void vexo::SetTranslateHook(TranslateHook hook) {
  Hook.store(hook);
}

std::string AppTr(const char *context, const char *text) {
  const vexo::TranslateHook hook = Hook.load();
  if (!hook || !text) return text ? std::string(text) : std::string();
  return hook(context, text);
}

std::string vexo::FormatConversions(const char *format) {
  std::string kinds;
  for (const char *p = format; p != nullptr && *p != '\0'; ++p) {
    if (*p != '%') continue;
    if (*++p == '%') continue;
    // Flags, width and precision do not change what is read; '*' reads an int, length letters
    // change the argument's type.
    for (; *p != '\0' && std::strchr("-+ #0123456789.*hlLqjzt", *p) != nullptr; ++p)
      if (std::strchr("0123456789.-+ #", *p) == nullptr) kinds += *p;
    if (*p == '\0') break;
    // The conversion letter itself. '*' and length letters were kept above, so "%-*ld" gives
    // "*ld".
    kinds += *p;
  }
  return kinds;
}

std::string AppTrFormat(const char *context, const char *format) {
  std::string translated = AppTr(context, format);
  // "%d files" translated as "%s Dateien" compares "d" with "s" and returns the original.
  if (format == nullptr || vexo::FormatConversions(translated.c_str()) != vexo::FormatConversions(format))
    return format ? std::string(format) : std::string();
  return translated;
}

std::string AppFormat(const char *format, ...) {
  if (format == nullptr) return {};
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A null buffer only measures the output. This pass runs on a copy because using a va_list
  // consumes it.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // One extra byte for the terminator that vsnprintf writes; the next resize drops it again.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}
