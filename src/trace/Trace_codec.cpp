/*
 * Maps a path's extension to a trace format, and the format to a concrete reader or writer. It
 * also keeps the skip bookkeeping that every reader shares. The path overloads go through
 * TraceFormatOf, so an unknown extension gives nullptr from both factories, while Lgo gives a
 * reader but no writer. Readers call Skip for each bad record, and SkipSummary later turns the
 * kept entries into one line.
 */
#include "trace/Trace_codec.h"

#include "trace/Trace_formats.h"

#include <cctype>

DxTraceReader::~DxTraceReader() = default;
DxTraceWriter::~DxTraceWriter() = default;

void DxTraceReader::Skip(uint64_t where, std::string reason) {
  ++Skipped;
  // Skipped counts every call, but only the first MaxSkipsKept (100) places are stored, so a badly
  // broken file keeps the list bounded.
  if (SkipList.size() < MaxSkipsKept) SkipList.push_back({where, std::move(reason)});
}

std::string DxTraceReader::SkipSummary() const {
  if (Skipped == 0) return {};
  std::string s = std::to_string(Skipped) + (Skipped == 1 ? " record skipped: " : " records skipped: ");
  // BLF places are byte offsets and the text formats' places are line numbers, so the unit word
  // follows the reader's dynamic type.
  const char *unit = dynamic_cast<const DTraceBlfReader *>(this) ? "byte " : "line ";
  size_t shown = 0;
  for (const DxTraceSkip &k : SkipList) {
    // At most five places are printed even though up to 100 are kept; a sixth entry becomes the ";
    // ..." ending.
    if (shown == 5) {
      s += "; ...";
      break;
    }
    if (shown) s += "; ";
    s += unit + std::to_string(k.Where) + ": " + k.Reason;
    ++shown;
  }
  return s;
}

DxTraceFormat TraceFormatOf(const std::string &path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a directory, as in "a.d/trace", so such a path has no
  // extension; "x.LOG" is lowered to "log" below.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return DxTraceFormat::Unknown;
  std::string ext = path.substr(dot + 1);
  for (char &c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "log") return DxTraceFormat::Log;
  if (ext == "asc") return DxTraceFormat::Asc;
  if (ext == "trc") return DxTraceFormat::Trc;
  if (ext == "blf") return DxTraceFormat::Blf;
  if (ext == "lgo") return DxTraceFormat::Lgo;
  return DxTraceFormat::Unknown;
}

std::unique_ptr<DxTraceReader> MakeTraceReader(DxTraceFormat format) {
  switch (format) {
  case DxTraceFormat::Log:
    return std::make_unique<DTraceLogReader>();
  case DxTraceFormat::Asc:
    return std::make_unique<DTraceAscReader>();
  case DxTraceFormat::Trc:
    return std::make_unique<DTraceTrcReader>();
  case DxTraceFormat::Blf:
    return std::make_unique<DTraceBlfReader>();
  case DxTraceFormat::Lgo:
    return std::make_unique<DTraceLgoReader>();
  default:
    return nullptr;
  }
}

std::unique_ptr<DxTraceWriter> MakeTraceWriter(DxTraceFormat format) {
  switch (format) {
  case DxTraceFormat::Log:
    return std::make_unique<DTraceLogWriter>();
  case DxTraceFormat::Asc:
    return std::make_unique<DTraceAscWriter>();
  case DxTraceFormat::Trc:
    return std::make_unique<DTraceTrcWriter>();
  case DxTraceFormat::Blf:
    return std::make_unique<DTraceBlfWriter>();
  default:
    return nullptr;
  }
}

std::unique_ptr<DxTraceReader> MakeTraceReader(const std::string &path) {
  return MakeTraceReader(TraceFormatOf(path));
}

std::unique_ptr<DxTraceWriter> MakeTraceWriter(const std::string &path) {
  return MakeTraceWriter(TraceFormatOf(path));
}
