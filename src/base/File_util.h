#pragma once
// Whole-file reading and atomic replacement, shared by the settings, the monitor data file and the
// logs. Failures are integer codes with a readable reason; nothing throws.

#include <string>

namespace vexo {

enum FileResult : int {
  FileOk = 0,
  FileMissing = 1, // read: nothing at the path (not an error for settings)
  FileError = -1,  // cannot be read / written (permissions, a directory in its place, I/O error)
};

// Reads the whole file into `text`. Returns FileOk, FileMissing or FileError; `reason` (optional)
// receives the system's explanation on an error.
int ReadFileText(const std::string &path, std::string &text, std::string *reason = nullptr);

// Replaces the file at `path` with `text` so that afterwards either the complete new content or the
// old file exists: writes a temporary file beside it, flushes it to disk and renames it over the old
// one. A symbolic link is followed (its target is replaced). The old file's permissions are kept.
int WriteFileAtomic(const std::string &path, const std::string &text, std::string *reason = nullptr);

} // namespace vexo
