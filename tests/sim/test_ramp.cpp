// The bench nodes' ramp frames: the value each period carries, and the bench file's Ramp key.
#include "sim/Sim_bench.h"
#include "sim/Sim_canopen_node.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> Values(int32_t from, int32_t to, int32_t step, int count) {
  DxCyclicFrame f;
  f.Ramp = true;
  f.RampFrom = from;
  f.RampTo = to;
  f.RampStep = step;
  std::vector<int32_t> out;
  for (int i = 0; i < count; ++i)
    out.push_back(CyclicRampValue(f, static_cast<uint64_t>(i)));
  return out;
}

TEST(Ramp, RunsUpAndBackDown) {
  EXPECT_EQ(Values(0, 30, 10, 8), (std::vector<int32_t>{0, 10, 20, 30, 20, 10, 0, 10}));
  // A step that does not divide the span stops at the end, never beyond it.
  EXPECT_EQ(Values(0, 25, 10, 7), (std::vector<int32_t>{0, 10, 20, 25, 20, 10, 0}));
  EXPECT_EQ(Values(100, -100, 100, 5), (std::vector<int32_t>{100, 0, -100, 0, 100}));
  EXPECT_EQ(Values(7, 7, 1, 3), (std::vector<int32_t>{7, 7, 7}));
  // The full 32-bit range does not overflow.
  EXPECT_EQ(Values(INT32_MIN, INT32_MAX, INT32_MAX, 4),
            (std::vector<int32_t>{INT32_MIN, -1, INT32_MAX - 1, INT32_MAX}));
}

TEST(Ramp, BenchKeyIsCheckedWithItsLine) {
  for (const char *bad : {"Ramp=0x381,0,0,10,1", "Ramp=0x381,10,0,10,0", "Ramp=0x381,10,0,10",
                          "Ramp=0x381,10,0,5000000000,1", "Ramp=0x20000000,10,0,10,1"}) {
    SCOPED_TRACE(bad);
    DxSimBench bench;
    EXPECT_EQ(-1, bench.LoadText(std::string("[Node A]\nNodeId=1\n") + bad + "\n"));
    EXPECT_EQ("bench:3: Ramp must be: identifier, period ms (1 or more), from, to, step (1 or more)",
              bench.Error());
  }
  DxSimBench bench;
  EXPECT_EQ(0, bench.LoadText("[Node A]\nNodeId=1\nRamp=0x381,10,0,3000,15\n")) << bench.Error();
}

} // namespace
