#pragma once
// The serial-line CAN ("slcan", Lawicel ASCII) protocol: encoding of frames and commands for the
// adapter, and a decoder that turns the adapter's byte stream, split anywhere, into frames and
// replies.
//
// Adapter to host:
//   tiiildd..[ssss]CR      standard frame (3 hex digits identifier, 1 digit length, 2 per byte,
//   Tiiiiiiiildd..[ssss]CR extended frame   optional 4 hex digits time stamp in ms, 0..59999)
//   riiil[ssss]CR / Riiiiiiiil[ssss]CR      remote frames
//   CR      ok              BEL   error (a refused command)
//   zCR/ZCR transmit acknowledged (standard/extended frame sent)
//   FxxCR   status flags (SlcanFlag*)
//   VxxxxCR version, NxxxxCR serial number (4 characters each)
//
// Robustness: a line holds at most SlcanMaxLine characters; a longer one is dropped up to the next
// CR or BEL and counted as overlong. A line that is not one of the above (garbage, a frame whose
// length does not match its DLC, a missing CR that glued two frames together) is counted as
// garbage. A BEL always reports an error reply; a partial line before it is counted as garbage. LF
// characters are ignored (some adapters end lines with CR LF).
//
// Threads: a decoder is owned by one thread (the reader); encoding functions are pure.

#include "can/Can_msg.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Status flags of the F reply.
constexpr uint8_t SlcanFlagRxFull = 0x01;
constexpr uint8_t SlcanFlagTxFull = 0x02;
constexpr uint8_t SlcanFlagWarning = 0x04;
constexpr uint8_t SlcanFlagOverrun = 0x08;
constexpr uint8_t SlcanFlagPassive = 0x20;
constexpr uint8_t SlcanFlagArbLost = 0x40;
constexpr uint8_t SlcanFlagBusError = 0x80;

constexpr char SlcanCr = '\r';
constexpr char SlcanBel = '\a';

// Longest valid line: "T" + 8 + 1 + 16 + 4 time-stamp digits.
constexpr size_t SlcanMaxLine = 30;
// Room an encoded frame needs (with its CR and a time stamp).
constexpr size_t SlcanFrameBufSize = 32;
// Device time stamps count milliseconds and wrap here.
constexpr uint32_t SlcanTimeStampWrap = 60000;

enum class SlcanKind : uint8_t {
  Frame,   // Frame (and TimeStampMs when HasTimeStamp)
  Ok,      // a bare CR
  Error,   // BEL
  TxAck,   // z or Z (Extended tells which)
  Status,  // F: Value holds the flags
  Version, // V: Text holds the 4 characters
  Serial,  // N: Text holds the 4 characters
};

struct DxSlcanItem {
  SlcanKind Kind = SlcanKind::Ok;
  bool HasTimeStamp = false;
  bool Extended = false;
  uint16_t TimeStampMs = 0;
  uint8_t Value = 0;
  char Text[5] = {};
  ICanRxObj_t Frame{}; // Marker 0xFFFF, TimeStamp 0 (the receiver stamps it)
};

class DxSlcanDecoder {
public:
  // Decodes count bytes, calling sink(const DxSlcanItem &) for each complete item in order.
  template <class Sink> void Feed(const uint8_t *data, size_t count, Sink &&sink) {
    for (size_t i = 0; i < count; ++i) {
      const char c = static_cast<char>(data[i]);
      if (c == SlcanCr) {
        if (Overlong) {
          Overlong = false;
          Length = 0;
          continue;
        }
        if (ParseLine()) sink(static_cast<const DxSlcanItem &>(Item));
        Length = 0;
      } else if (c == SlcanBel) {
        if (Length > 0 && !Overlong) ++GarbageCount;
        Overlong = false;
        Length = 0;
        Item.Kind = SlcanKind::Error;
        sink(static_cast<const DxSlcanItem &>(Item));
      } else if (c == '\n') {
        continue;
      } else if (Overlong) {
        continue;
      } else if (Length == SlcanMaxLine) {
        Overlong = true;
        ++OverlongCount;
      } else {
        Line[Length++] = c;
      }
    }
  }

  // Forgets a partial line (after the tty was reopened).
  void Reset() {
    Length = 0;
    Overlong = false;
  }

  uint64_t GarbageLines() const { return GarbageCount; }
  uint64_t OverlongLines() const { return OverlongCount; }

private:
  bool ParseLine(); // fills Item; false (counted) for a line that is none of the known ones
  bool ParseFrame();

  char Line[SlcanMaxLine];
  size_t Length = 0;
  bool Overlong = false;
  DxSlcanItem Item;
  uint64_t GarbageCount = 0;
  uint64_t OverlongCount = 0;
};

namespace slcan {

// Encodes a frame to send ("t"/"T"/"r"/"R" line with CR); returns its length. The frame's extended
// flag and remote flag choose the letter; Dlc above 8 is sent as 8.
size_t EncodeFrame(const ICanRxObj_t &frame, char *out);
// Encodes a frame as the adapter sends it, with an optional time stamp (ms, taken modulo 60000).
size_t EncodeFrameStamped(const ICanRxObj_t &frame, bool withStamp, uint32_t stampMs, char *out);

// The bit-rate command for a rate in kBit/s: "S0".."S8" for the nine standard rates, else "sxxyy"
// with BTR0/BTR1 for an SJA1000 at 8 MHz CAN clock (sample point near 87.5 %) when such a setting
// comes within 1 % of the rate; empty when none does.
std::string BitrateCommand(int kbit);
// The standard rate code 0 (10 kBit/s) .. 8 (1 MBit/s) for a rate, -1 for another rate.
int StandardRateCode(int kbit);

// Milliseconds from one device stamp to the next, across the 60,000 ms wrap.
uint32_t StampDeltaMs(uint16_t previous, uint16_t current);
// The milliseconds a device stamp stands for, given the previous stamp's device value and the
// host's time passed since: the wraps the host's time says were missed (frames more than 30 s
// apart) are added to the delta.
uint64_t UnwrapStampMs(uint16_t previous, uint16_t current, uint64_t hostElapsedMs);

} // namespace slcan
