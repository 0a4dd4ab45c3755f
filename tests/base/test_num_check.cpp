#include "base/Dx_num_check.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  int Type;
  const char *Text;
  int State;
  double Value; // checked when State is 0
};

} // namespace

TEST(NumCheck, ReadingByValueType) {
  const Case cases[] = {
      // uint8: range and syntax
      {48, "255", 0, 255},
      {48, "256", NumErrorRange, 0},
      {48, "-1", NumErrorSyntax, 0},
      {48, "12G", NumErrorSyntax, 0},
      {48, "  +7 ", 0, 7},
      {48, "", NumErrorSyntax, 0},
      // uint32: hexadecimal uses all 32 bits, decimal stops at the signed limit
      {50, "0xFFFFFFFF", 0, 4294967295.0},
      {50, "FFFFFFFFH", 0, 4294967295.0},
      {50, "ffffffffh", 0, 4294967295.0},
      {50, "4294967295", NumErrorSyntax, 0},
      {50, "2147483647", 0, 2147483647.0},
      {50, "0x100000000", NumErrorSyntax, 0},
      // int32: prefixes, suffixes, sign
      {34, "-0x10", 0, -16},
      {34, "1010b", 0, 10},
      {34, "b1010", 0, 10},
      {34, "0b1010", 0, 10},
      {34, "0b102", NumErrorSyntax, 0},
      {34, "x1F", 0, 31},
      {34, "$1F", 0, 31},
      {34, "1Fh", 0, 31},
      {34, "0xFFFFFFFF", 0, -1}, // signed: the 32-bit pattern of -1
      {34, "-2147483648", NumErrorSyntax, 0},
      {34, "-2147483647", 0, -2147483647.0},
      {34, "1AB", NumErrorSyntax, 0}, // trailing B means binary, and 1A is not
      {34, "B", NumErrorSyntax, 0},
      {34, "0x", NumErrorSyntax, 0},
      {34, "1 2", NumErrorSyntax, 0},
      {34, "--5", NumErrorSyntax, 0},
      {34, "1111111111111111111111111111111b", 0, 2147483647.0},
      {34, "11111111111111111111111111111111b", NumErrorSyntax, 0}, // 32 digits would saturate
      // int8, int16, bool
      {32, "-128", 0, -128},
      {32, "-129", NumErrorRange, 0},
      {33, "0x7FFF", 0, 32767},
      {33, "0x8000", NumErrorRange, 0},
      {16, "1", 0, 1},
      {16, "2", NumErrorRange, 0},
      // reals: integers first (hex too), then floating point with "."
      {64, "1.5", 0, 1.5},
      {64, "7", 0, 7},
      {64, "0x10", 0, 16},
      {64, " -2.5e3 ", 0, -2500},
      {64, "1,5", NumErrorSyntax, 0},
      {64, "1e39", NumErrorRange, 0},
      {65, "1e39", 0, 1e39},
      {65, "1e400", NumErrorRange, 0},
      {65, "1e-400", 0, 0},
      {65, "nan", NumErrorSyntax, 0},
      {65, "inf", NumErrorSyntax, 0},
      {65, "abc", NumErrorSyntax, 0},
      // free text is never checked
      {0, "anything", 0, 0},
      {9, "", 0, 0},
  };
  for (const auto &c : cases) {
    DxNumCheck n;
    n.SetValue(c.Text);
    EXPECT_EQ(n.SetValueType(c.Type), c.State) << c.Type << " '" << c.Text << "'";
    EXPECT_EQ(n.ErrorState(), c.State);
    if (c.State == 0) {
      EXPECT_EQ(n.Value(), c.Value) << c.Type << " '" << c.Text << "'";
    } else if (c.State == NumErrorSyntax) {
      EXPECT_EQ(n.Value(), 0) << "a syntax error leaves 0";
    }
  }
}

TEST(NumCheck, KindsRangesAndStateFollowTheText) {
  DxNumCheck n;
  EXPECT_EQ(n.NumKind(), NumKindNone);
  EXPECT_EQ(n.Minimum(), -DxNumCheck::RealMax);

  struct {
    int Type, Kind;
    double Min, Max;
  } table[] = {{16, 1, 0, 1},
               {32, 1, -128, 127},
               {1, 1, -2147483648.0, 2147483647.0},
               {49, 2, 0, 65535},
               {2, 2, 0, 4294967295.0},
               {64, 3, -3.4028234663852886e38, 3.4028234663852886e38},
               {66, 3, -DxNumCheck::RealMax, DxNumCheck::RealMax}};
  for (const auto &t : table) {
    n.SetValueType(t.Type);
    EXPECT_EQ(n.NumKind(), t.Kind) << t.Type;
    EXPECT_EQ(n.Minimum(), t.Min) << t.Type;
    EXPECT_EQ(n.Maximum(), t.Max) << t.Type;
  }
  // 64-bit codes keep kind and range; other codes switch checking off but keep the range.
  n.SetValueType(48);
  n.SetValueType(35);
  EXPECT_EQ(n.NumKind(), NumKindUnsigned);
  EXPECT_EQ(n.Maximum(), 255);
  n.SetValueType(7);
  EXPECT_EQ(n.NumKind(), NumKindNone);
  EXPECT_EQ(n.Maximum(), 255);

  // The state follows each change of text or range.
  n.SetValueType(34);
  EXPECT_EQ(n.SetValue("500"), 0);
  EXPECT_EQ(n.SetValueRange(1, 127), NumErrorRange);
  EXPECT_EQ(n.SetValue("12"), 0);
  EXPECT_EQ(n.SetValue("12x"), NumErrorSyntax);
  EXPECT_STREQ(NumErrorHint(n.ErrorState()), "Error: Bad syntax of number.");
  EXPECT_STREQ(NumErrorHint(NumErrorRange), "Error: Value out of range.");
  EXPECT_STREQ(NumErrorHint(0), "");
}
