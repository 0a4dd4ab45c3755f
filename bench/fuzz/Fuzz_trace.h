#pragma once
// The trace readers' fuzz entry: the input becomes a file of the given extension, which the
// reader reads to its end, then seeks back to the first record and reads it again.

#include "trace/Trace_codec.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

inline int FuzzTraceReader(const char *ext, const uint8_t *data, size_t size) {
  static const std::string path = "/tmp/fuzz_trace_" + std::to_string(getpid()) + "." + ext;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto reader = MakeTraceReader(path);
  if (reader->Open(path) != 0) return 0;
  DxTracePos first;
  bool haveFirst = reader->Tell(first);
  DxTraceFrame frame;
  uint64_t count = 0;
  while (reader->Next(frame))
    ++count;
  (void)reader->SkipSummary();
  if (haveFirst && count > 0 && reader->Seek(first)) reader->Next(frame);
  return 0;
}
