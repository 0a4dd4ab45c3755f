#pragma once
// The monitor's status lines: formats marked for translation (context "DCanMonitor"), rendered in
// the chosen language, appended to the monitor's status log. Any thread (the log is thread-safe).

#include "base/App_debug.h"
#include "base/Dx_status_log.h"

#include <cstdarg>
#include <string>

// The line in the chosen language.
std::string CanMonitorTextV(const char *format, va_list args);
std::string CanMonitorText(const char *format, ...) VEXO_PRINTF_FORMAT(1, 2);

// Appends the line; the English format decides whether it is an error line. With nobody listening
// to the log the line goes to the debug log, so that a run without a window still leaves a trace.
void CanMonitorPrintV(DxStatusLog &log, const char *format, va_list args);
void CanMonitorPrint(DxStatusLog &log, const char *format, ...) VEXO_PRINTF_FORMAT(2, 3);
