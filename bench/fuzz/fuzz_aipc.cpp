// Random bytes into the output IPC record reader, cut at random places: nothing may crash or read
// out of bounds, every message it returns respects the record's bounds, a failed reader stays
// failed, and the reader holds no more than one frame beyond what was appended last.

#include "comm/Dx_aipc_record.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DxAipcReader r;
  // The first byte picks the chunk size, so splits fall everywhere; a leading log-in makes the
  // buffer records reachable.
  const size_t step = size ? (data[0] % 97) + 1 : 1;
  if (size && (data[0] & 0x80)) {
    const auto login = AipcLogInFrame("fuzz");
    r.Append(login.data(), login.size());
  }
  int failed = 0;
  DxAipcMessage m;
  for (size_t i = 0; i < size; i += step) {
    const size_t n = std::min(step, size - i);
    r.Append(data + i, n);
    int rc;
    while ((rc = r.Next(m)) == 1) {
      if (m.Type == AipcTypeLogIn && (m.Name.empty() || m.Name.size() > size_t(AipcMaxName))) std::abort();
      if (m.Type == AipcTypeBuffer &&
          (m.Buffer.Target.size() > size_t(AipcMaxTarget) || m.Buffer.Kind.size() > size_t(AipcMaxKind) ||
           m.Buffer.Text.size() > size_t(AipcMaxText)))
        std::abort();
    }
    if (failed && rc != failed) std::abort();
    if (rc < 0) failed = rc;
    if (r.Pending() > size_t(AipcMaxFrame) + 4 + n) std::abort();
  }
  // The record parser on its own, on the raw input as one record.
  DxAipcBuffer b;
  if (AipcParseBuffer(data, size, b) == 0 &&
      (size < size_t(AipcHeaderSize) + 1 || data[size - 1] != 0 || b.Text.size() > size - AipcHeaderSize - 1))
    std::abort();
  return 0;
}
