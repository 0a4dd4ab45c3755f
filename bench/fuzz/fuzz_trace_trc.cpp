// Fuzzes the trc trace reader with arbitrary files.

#include "Fuzz_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return FuzzTraceReader("trc", data, size);
}
