// The time-stamp frequency: opening measures it briefly on its own, close to what a caller's own
// calibration finds, and a caller's calibration keeps its contract.
#include "tervo32/Tervo32_lib.h"

#include <gtest/gtest.h>

using namespace tervo32;

namespace {

TEST(TimeStamps, OpenMeasuresBrieflyAndACallersCalibrationStands) {
  DxTervoLib reference;
  const double measured = reference.InitTimeStampCounter(50);
  ASSERT_GT(measured, 0.0);
  EXPECT_EQ(measured, reference.TsFreq.load());

  DxTervoLib lib;
  ASSERT_EQ(0.0, lib.TsFreq.load());
  lib.StartTimeStampCounter();
  // Generous: the reference's own busy-wait is not shielded from the scheduler.
  EXPECT_NEAR(measured, lib.TsFreq.load(), measured * 0.05);

  // A caller's calibration afterwards replaces it, and no refinement overrides it later.
  const double own = lib.InitTimeStampCounter(5);
  EXPECT_EQ(own, lib.TsFreq.load());
  EXPECT_FALSE(lib.RefineDue.load());
}

} // namespace
