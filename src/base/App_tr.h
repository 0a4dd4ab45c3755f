#pragma once
// Translation of user-visible texts produced below the windows (status lines, error reasons that end
// up in message boxes). The core has no Qt: it calls AppTr, and the user interface installs the
// function that looks the text up in the catalogue of the chosen language. Without a hook (tests,
// tools) the English text comes back unchanged.
//
// Marking a text: AppTr("Context", "English text"), with both arguments string literals so that the
// catalogue extraction finds them. A printf-style format is translated first and formatted after.
//
// Threads: AppTr may be called from any thread; the hook is an atomic pointer, set once at start-up
// before any other thread runs, and must itself be thread-safe.

#include <string>

namespace vexo {

using TranslateHook = std::string (*)(const char *context, const char *text);

// nullptr removes the hook (texts stay English).
void SetTranslateHook(TranslateHook hook);

} // namespace vexo

#define VEXO_TR_NOOP(context, text) text

// The text in the chosen language, or `text` itself when there is no hook or no translation.
std::string AppTr(const char *context, const char *text);

// The same for a printf-style format. A translation whose conversions (%s, %d, ...) differ from the
// original's in number, order or kind would read the arguments wrongly: the original comes back.
std::string AppTrFormat(const char *context, const char *format);

// printf into a std::string of any length (for a format from AppTrFormat).
std::string AppFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));

namespace vexo {
// The conversions of a printf-style format in order ("%-5d %s" gives "ds"); "%%" is none.
std::string FormatConversions(const char *format);
} // namespace vexo
