// A C caller (c_caller.c: C, the public header, no header of ours beyond it) drives the library
// on the emulated port.
#include "tervo32/support/Pp_bench.h"

#include <cstddef>

extern "C" int CCallerRun(char *text, size_t size);

namespace {

using CCaller = PpBench;

TEST_F(CCaller, OpensConfiguresAndReadsTexts) {
  Install(FullPort());
  char text[128] = {};
  EXPECT_EQ(0, CCallerRun(text, sizeof text));
  EXPECT_STREQ("CAN-Karte wurde nicht gefunden", text);
}

} // namespace
