// Converting between the formats: the exit codes and what the error stream says.

#include "support/Trace_test_util.h"
#include "trace/Trace_convert.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vexo_test;

namespace {

// Each conversion reads the previous step's output and the chain ends back in .log, so a frame
// lost or altered at any step shows in the final comparison with the frames first written. The one
// err stream collects all four steps, so a warning from any step fails the empty check.
TEST(TraceConvert, ChainThroughEveryFormatKeepsTheFrames) {
  TempDir dir;
  std::vector<DxTraceFrame> frames = SampleFrames(500, false);
  ASSERT_EQ(WriteTrace(dir.File("a.log"), frames), 0);
  std::ostringstream err;
  EXPECT_EQ(TraceConvert(dir.File("a.log"), dir.File("b.blf"), err), 0);
  EXPECT_EQ(TraceConvert(dir.File("b.blf"), dir.File("c.trc"), err), 0);
  EXPECT_EQ(TraceConvert(dir.File("c.trc"), dir.File("d.asc"), err), 0);
  EXPECT_EQ(TraceConvert(dir.File("d.asc"), dir.File("e.log"), err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(ReadTrace(dir.File("e.log")).Frames, frames);
}

TEST(TraceConvert, ExitCodes) {
  TempDir dir;
  // The second record has a single hex digit of data and is the only one expected to be skipped.
  // The other two stay valid, the last with no data bytes.
  WriteText(dir.File("bad.log"), "(1.000000) can0 123#11\n(1.000000) can0 123#1\n(1.000000) can0 124#\n");
  std::ostringstream err;
  // Exit code 1 still produces the output file with the two good frames; only the skipped record
  // is missing from it.
  EXPECT_EQ(TraceConvert(dir.File("bad.log"), dir.File("out.asc"), err), 1);
  EXPECT_NE(err.str().find("1 record skipped: line 2"), std::string::npos) << err.str();
  EXPECT_EQ(ReadTrace(dir.File("out.asc")).Frames.size(), 2u);

  // Each case fails before anything is converted: a missing input, an unwritable output directory,
  // an unknown extension on either side, or a format that can only be read. Each must give exit
  // code 2 and an error text that names the cause.
  struct Case {
    std::string In, Out, Says;
  } cases[] = {
      {dir.File("missing.log"), dir.File("o.asc"), "missing.log"},
      {dir.File("bad.log"), "/nonexistent-dir/o.asc", "nonexistent-dir"},
      {dir.File("bad.log"), dir.File("o.csv"), "not a trace file name"},
      {dir.File("bad.txt"), dir.File("o.log"), "not a trace file name"},
      {dir.File("bad.log"), dir.File("o.lgo"), "can be read, not written"},
  };
  for (const Case &c : cases) {
    std::ostringstream e;
    EXPECT_EQ(TraceConvert(c.In, c.Out, e), 2) << c.In << " -> " << c.Out;
    EXPECT_NE(e.str().find(c.Says), std::string::npos) << e.str();
  }
  // The missing-input case is the one that named o.asc, so a failed conversion must not leave a
  // partial output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.asc")));
}

} // namespace
