// Fuzzes the RX-object log reader with arbitrary files.

#include "Fuzz_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return FuzzTraceReader("lgo", data, size);
}
