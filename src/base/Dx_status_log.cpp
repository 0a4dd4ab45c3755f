/*
 * Keeps the status lines and error state and tells listeners about each change. Append and
 * SetError update the state under Mutex, then tell every listener while NotifyMutex is still held,
 * so notifications arrive in the order of the changes. Print formats with FormatV and sets the
 * error flag with IsErrorLine before it hands the line to Append. Clear and the readers take only
 * Mutex.
 */
#include "base/Dx_status_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool StartsWithError(const char *text) {
  return std::strncmp(text, "ERROR", 5) == 0 || std::strncmp(text, "FEHLER", 6) == 0;
}

} // namespace

// A limit of 0 is raised to 1, so Append always keeps the newest line.
DxStatusLog::DxStatusLog(size_t maxLines) : Max(std::max<size_t>(maxLines, 1)) {}

bool DxStatusLog::Append(std::string line, bool error) {
  // NotifyMutex is taken before Mutex and held through Notify. Mutex is released before Notify, so
  // listeners may call Lines or IsError.
  std::lock_guard<std::mutex> notify(NotifyMutex);
  DxStatusChange change;
  change.HasLine = true;
  change.Error = error;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    if (LineList.size() >= Max) LineList.pop_front();
    // The line is copied into the list because it is moved into the change afterwards.
    LineList.push_back(line);
    ErrorState = error;
  }
  change.Line = std::move(line);
  return Notify(change);
}

bool DxStatusLog::Print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = FormatV(format, args);
  va_end(args);
  const bool error = IsErrorLine(format, line);
  return Append(std::move(line), error);
}

std::string DxStatusLog::FormatV(const char *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // This first pass, on a copy, only measures; args can be walked only once, so it stays for the
  // real pass. A format error or an empty result (n <= 0) gives an empty line.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line;
  if (n > 0) {
    // One extra byte holds vsnprintf's terminating zero, which is then cut off.
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<size_t>(n));
  }
  return line;
}

bool DxStatusLog::IsErrorLine(const char *format, const std::string &line) {
  // The line is checked only for the bare "%s" format, so an argument that begins with "ERROR"
  // under any other format leaves the state unset.
  return StartsWithError(format) || (std::strcmp(format, "%s") == 0 && StartsWithError(line.c_str()));
}

void DxStatusLog::SetError(bool error) {
  std::lock_guard<std::mutex> notify(NotifyMutex);
  {
    std::lock_guard<std::mutex> lock(Mutex);
    ErrorState = error;
  }
  DxStatusChange change;
  change.Error = error;
  Notify(change);
}

void DxStatusLog::Clear() {
  std::lock_guard<std::mutex> lock(Mutex);
  LineList.clear();
}

std::vector<std::string> DxStatusLog::Lines() const {
  std::lock_guard<std::mutex> lock(Mutex);
  return {LineList.begin(), LineList.end()};
}

bool DxStatusLog::IsError() const {
  std::lock_guard<std::mutex> lock(Mutex);
  return ErrorState;
}

int DxStatusLog::AddListener(Listener listener) {
  std::lock_guard<std::mutex> notify(NotifyMutex);
  const int id = NextId++;
  Listeners.emplace_back(id, std::move(listener));
  return id;
}

void DxStatusLog::RemoveListener(int id) {
  std::lock_guard<std::mutex> notify(NotifyMutex);
  std::erase_if(Listeners, [id](const auto &entry) { return entry.first == id; });
}

bool DxStatusLog::Notify(const DxStatusChange &change) {
  for (const auto &entry : Listeners)
    entry.second(change);
  return !Listeners.empty();
}
