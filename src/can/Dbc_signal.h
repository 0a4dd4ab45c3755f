#pragma once
// Bit-level signals: where a signal's bits lie in a frame (start bit, length, byte order), how its raw
// value becomes a number and back. The one decoder behind the monitor's bit-level variables, DBC
// databases and scripts.
//
// Bits are numbered as DBC files number them: bit b is bit b%8 (0 = least significant) of byte b/8.
// An Intel (little-endian) signal names its least significant bit and runs upwards through the bytes;
// a Motorola (big-endian) signal names its most significant bit and runs from there down through the
// byte, then on into the next byte's bit 7.
//
// No state; every function may run on any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum DxBitOrder : int32_t { BitOrderIntel = 0, BitOrderMotorola = 1 };
// How the raw bits read: an integer without or with sign (two's complement of Length bits), or an
// IEEE 754 number (Length 32 or 64).
enum DxBitValueType : int32_t {
  BitValueUnsigned = 0,
  BitValueSigned = 1,
  BitValueFloat = 2,
  BitValueDouble = 3
};

// A signal's part in multiplexing: the multiplexer (selector) signal's raw value chooses which of
// the message's multiplexed (selected) signals a frame carries.
enum DxMuxRole : int32_t { MuxNone = 0, MuxSelector = 1, MuxSelected = 2 };

constexpr int SignalMaxBits = 64;
// The longest frame a layout may address (CAN FD); the monitor's frames carry 8 bytes.
constexpr int SignalMaxFrameBytes = 64;

struct DxSignalLayout {
  int32_t StartBit = 0;
  int32_t Length = 0; // 1..64
  int32_t Order = BitOrderIntel;
  int32_t ValueType = BitValueUnsigned;
};

// Empty when the layout is usable in frames of frameBytes bytes; otherwise why not (English).
std::string CheckSignalLayout(const DxSignalLayout &s, int frameBytes);

// Positions (bit numbers as above) of the signal's bits, most significant first; empty for a layout
// whose length is outside 1..64 or whose bits leave 0..511.
std::vector<int> SignalBitPositions(const DxSignalLayout &s);
// The highest byte the signal touches, -1 for an unusable layout.
int SignalLastByte(const DxSignalLayout &s);

// The raw bits of the signal, right-aligned; bits beyond `len` bytes read as 0. The layout must have
// passed CheckSignalLayout (for any frame length).
uint64_t ExtractSignalRaw(const uint8_t *data, size_t len, const DxSignalLayout &s);
// Writes the low Length bits of raw into the signal's place, leaving the other bits; bits beyond
// `len` bytes are dropped.
void InsertSignalRaw(uint8_t *data, size_t len, const DxSignalLayout &s, uint64_t raw);

// The raw bits as a number: sign-extended for signed signals, the IEEE value for float types.
double SignalRawNumber(uint64_t raw, const DxSignalLayout &s);
// The raw bits as an integer (sign-extended for signed signals): the key of a value table.
int64_t SignalRawInteger(uint64_t raw, const DxSignalLayout &s);

// Extract, then scale: raw * factor + offset.
double DecodeSignal(const uint8_t *data, size_t len, const DxSignalLayout &s, double factor, double offset);

// The raw bits for a scaled value: (value - offset) / factor, rounded to the nearest integer for
// integer signals. False with a reason (English) when the factor is 0, the value is not finite or the
// raw value does not fit the signal's bits.
bool SignalValueToRaw(double value, const DxSignalLayout &s, double factor, double offset, uint64_t &raw,
                      std::string *error);

// One entry of a value table: a raw value and the text shown for it.
struct DxValueText {
  int64_t Raw = 0;
  std::string Text;
  bool operator==(const DxValueText &) const = default;
};
// The text for raw in the table, nullptr when none matches.
const std::string *FindValueText(const std::vector<DxValueText> &table, int64_t raw);
