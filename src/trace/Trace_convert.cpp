/*
 * Converts one trace file into another by streaming each frame from a reader to a writer, both
 * chosen by extension. Output goes to a per-process temporary file beside the target, renamed into
 * place only after the writer closes cleanly and the reader ends without error. Every failure
 * returns 2 and removes the temporary file, while skipped input records still give an output and
 * return 1.
 */
#include "trace/Trace_convert.h"

#include "trace/Trace_codec.h"

#include <cstdio>
#include <ostream>
#include <unistd.h>

int TraceConvert(const std::string &in, const std::string &out, std::ostream &err) {
  auto reader = MakeTraceReader(in);
  auto writer = MakeTraceWriter(out);
  // After this check, the reader is known to be non-null; the writer can still be null for an .lgo
  // output.
  for (const std::string *name : {&in, &out}) {
    if (TraceFormatOf(*name) == DxTraceFormat::Unknown) {
      err << *name << ": not a trace file name (.log, .asc, .trc or .blf)\n";
      return 2;
    }
  }
  if (!writer) {
    err << out << ": the RX-object log (.lgo) can be read, not written\n";
    return 2;
  }
  if (reader->Open(in) != 0) {
    err << reader->Error() << "\n";
    return 2;
  }
  const std::string temp = out + ".tmp" + std::to_string(getpid());
  if (writer->Open(temp) != 0) {
    err << writer->Error() << "\n";
    return 2;
  }
  DxTraceFrame frame;
  uint64_t count = 0;
  bool failed = false;
  while (reader->Next(frame)) {
    if (writer->Write(frame) != 0) {
      failed = true;
      break;
    }
    ++count;
  }
  // Close runs even after a failed Write, so the temporary file is finished before it is removed.
  if (writer->Close() != 0 || failed) {
    err << writer->Error() << "\n";
    std::remove(temp.c_str());
    return 2;
  }
  if (!reader->Error().empty()) {
    err << in << ": " << reader->Error() << "\n";
    std::remove(temp.c_str());
    return 2;
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    err << out << ": cannot be written\n";
    std::remove(temp.c_str());
    return 2;
  }
  if (reader->SkipCount() > 0) {
    err << in << ": " << reader->SkipSummary() << "\n";
    return 1;
  }
  return 0;
}
