// Random bytes into the serial answer decoder and the answer readers: nothing may crash, read out
// of bounds or grow without bound, and a well-formed answer after any input is still found once
// the decoder is armed again.

#include "comm/Dx_asi_decoder.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DxAsiDecoder d;
  d.Arm();
  std::string answer;
  size_t i = 0;
  // The first byte picks the chunk size, so splits fall everywhere.
  const size_t step = size ? (data[0] % 17) + 1 : 1;
  while (i < size) {
    const size_t n = std::min(step, size - i);
    if (d.Feed(data + i, n, answer)) {
      if (answer.size() > DxAsiDecoder::MaxAnswer) std::abort();
      const int code = AsiAnswerCode(answer);
      int32_t v = 0;
      const int get = AsiParseGetValue(answer, v);
      if (answer.compare(0, 6, " ERROR") == 0 && code == 0) std::abort(); // an error is never success
      if (get != 0 && v != 0) std::abort();
      d.Arm();
    }
    i += n;
  }
  d.Arm();
  const uint8_t good[] = {'>', '>', ':', '4', '2', '\r'};
  if (!d.Feed(good, sizeof good, answer) || answer != "42") std::abort();
  return 0;
}
