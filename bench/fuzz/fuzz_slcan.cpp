// Random bytes into the slcan decoder: nothing may crash or read out of bounds, every decoded frame
// is well formed, and a valid frame after the noise (behind a CR) still decodes.

#include "comm/Dx_slcan_codec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DxSlcanDecoder d;
  // Split the input at a point the input chooses, so partial lines across feeds run too.
  const size_t cut = size ? data[0] % (size + 1) : 0;
  auto check = [](const DxSlcanItem &it) {
    if (it.Kind != SlcanKind::Frame) return;
    ICanRxObj_t f = it.Frame;
    if (f.Dlc > 8) std::abort();
    if (it.HasTimeStamp && it.TimeStampMs >= SlcanTimeStampWrap) std::abort();
  };
  d.Feed(data, cut, check);
  d.Feed(data + cut, size - cut, check);
  // A CR ends whatever the noise left (it may itself complete a valid line); after it the decoder
  // is at the start of a line.
  static const uint8_t cr[] = "\r";
  d.Feed(cr, 1, check);
  static const uint8_t tail[] = "t1232AABB\r";
  int frames = 0;
  d.Feed(tail, sizeof tail - 1, [&](const DxSlcanItem &it) {
    if (it.Kind == SlcanKind::Frame) ++frames;
  });
  if (frames != 1) std::abort();
  return 0;
}
