/*
 * Renders monitor status lines: the format is translated in the DCanMonitor context before the
 * arguments fill it; printing marks error lines from format and text, and uses the debug log when
 * Append refuses the line.
 */
#include "can/Can_monitor_status.h"

#include "base/App_tr.h"

std::string CanMonitorTextV(const char *format, va_list args) {
  return DxStatusLog::FormatV(AppTrFormat("DCanMonitor", format).c_str(), args);
}

std::string CanMonitorText(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = CanMonitorTextV(format, args);
  va_end(args);
  return text;
}

void CanMonitorPrintV(DxStatusLog &log, const char *format, va_list args) {
  const std::string line = CanMonitorTextV(format, args);
  const bool error = DxStatusLog::IsErrorLine(format, line);
  if (!log.Append(line, error)) DebugPrint("%s\n", line.c_str());
}

void CanMonitorPrint(DxStatusLog &log, const char *format, ...) {
  va_list args;
  va_start(args, format);
  CanMonitorPrintV(log, format, args);
  va_end(args);
}
