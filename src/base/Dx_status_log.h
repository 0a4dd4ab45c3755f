#pragma once
// DxStatusLog: the status lines of a window (the control center, the CAN monitor, the terminal): a
// bounded list of lines, the error state that colours the status panel, and listeners told about
// every change.
//
// Threads and locks:
// - Any thread may change or read the log.
// - `Mutex` guards the lines and the error state; it is never held while a listener runs, so a
//   listener may read the log (Lines, IsError).
// - `NotifyMutex` guards the listeners and is held for a whole change including its notification:
//   listeners see changes one at a time, in the order of the lines, and once RemoveListener has
//   returned the listener is neither running nor called again.
// - Listeners run on the thread that made the change. A listener that shows the change in a window
//   hands it to the window's thread without waiting (a queued call). A listener must not change the
//   log or its listeners, and must not wait for a thread that may change the log.

#include "base/App_debug.h"

#include <cstdarg>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct DxStatusChange {
  bool HasLine = false; // false: only the error state was set
  std::string Line;
  bool Error = false; // the error state after the change
};

class DxStatusLog {
public:
  using Listener = std::function<void(const DxStatusChange &change)>;

  explicit DxStatusLog(size_t maxLines = 1001);
  DxStatusLog(const DxStatusLog &) = delete;
  DxStatusLog &operator=(const DxStatusLog &) = delete;

  // Appends a line (the oldest goes when the list is full) and sets the error state. Returns
  // whether a listener was told.
  bool Append(std::string line, bool error);
  // Formats and appends. The error state is set when the format begins with "ERROR" or "FEHLER",
  // or, for the bare format "%s", when the line does.
  bool Print(const char *format, ...) VEXO_PRINTF_FORMAT(2, 3);
  // The pieces of Print, for callers that do more with a line.
  static std::string FormatV(const char *format, va_list args);
  static bool IsErrorLine(const char *format, const std::string &line);
  // Sets the error state without a line.
  void SetError(bool error);
  void Clear(); // empties the lines; the error state stays, listeners are not told

  std::vector<std::string> Lines() const;
  bool IsError() const;
  size_t MaxLines() const { return Max; }

  // Returns an id for RemoveListener.
  int AddListener(Listener listener);
  void RemoveListener(int id);

private:
  bool Notify(const DxStatusChange &change); // NotifyMutex held

  const size_t Max;
  mutable std::mutex NotifyMutex;
  std::vector<std::pair<int, Listener>> Listeners; // guarded by NotifyMutex
  int NextId = 1;                                  // guarded by NotifyMutex
  mutable std::mutex Mutex;
  std::deque<std::string> LineList; // guarded by Mutex
  bool ErrorState = false;          // guarded by Mutex
};
