#pragma once
// DxNumCheck: the number reading behind the validating edit (TDxEdit). It holds the value type,
// the number kind derived from it, the accepted range, the text, the last value read and the error
// state, and checks the text the way the edit does while the user types. Plain value, no lock.

#include <string>

// Number kinds.
enum DxNumKind : int { NumKindNone = 0, NumKindSigned = 1, NumKindUnsigned = 2, NumKindReal = 3 };

// Error states.
enum DxNumError : int { NumErrorNone = 0, NumErrorSyntax = -1, NumErrorRange = -2 };

// Hints the edit shows while in an error state ("" for other states), in English: the edit shows
// them through AppTr("NumCheck", hint).
const char *NumErrorHint(int state);

class DxNumCheck {
public:
  static constexpr double RealMax = 1.7976931348623157e308;

  // Sets the value type, the number kind and the range by the value-type table, then CheckValue.
  // 16 bool, 32/33/34 int8/16/32 (1 too), 48/49/50 uint8/16/32 (2 too), 64 float, 65 dfloat (3, 66
  // too); 35 and 51 (64-bit integers) leave kind and range; every other code is free text.
  int SetValueType(int code);
  // Sets the range (both ends included), then CheckValue.
  int SetValueRange(double minimum, double maximum);
  // Sets the text, then CheckValue.
  int SetValue(const std::string &text);
  // Reads the text by the number kind and sets the error state; returns it.
  int CheckValue();

  // The readers: true on success with Value() set; on failure Value() is 0. They do not change the
  // error state.
  bool Check_Int(bool isUnsigned);
  bool Check_Real();

  int ValueType() const { return Type; }
  int NumKind() const { return Kind; }
  double Value() const { return Val; }
  double Minimum() const { return Min; }
  double Maximum() const { return Max; }
  int ErrorState() const { return State; }
  const std::string &Text() const { return Txt; }

private:
  int Type = 0;
  int Kind = NumKindNone;
  double Val = 0;
  double Min = -RealMax;
  double Max = RealMax;
  int State = NumErrorNone;
  bool OverRange = false; // the last Check_Real read a number beyond the double range
  std::string Txt;
};
