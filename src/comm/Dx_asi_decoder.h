#pragma once
// The text protocol of the serial parameter line, apart from any port: request lines out, answer
// lines in. A request is one line ("sp 0x2001 -5\n", "gp 0x2001.3\n"); the device answers with
// ">>:" + text + carriage return. DxAsiDecoder finds that answer in the received byte stream; the
// free functions format requests and read answers. Plain values, no threads: the owner serialises.

#include <cstddef>
#include <cstdint>
#include <string>

// Result codes of the serial parameter operations (0 = success).
constexpr int AsiErrNotEnabled = -113; // the serial interface is switched off in the settings
constexpr int AsiErrNotOpen = -112;    // the port is not open (or was lost during the request)
constexpr int AsiErrClose = -111;      // closing the port failed
constexpr int AsiErrOpen = -110;       // opening the port failed
constexpr int AsiErrCancelled = -114;  // the caller gave the request up (a script stop) before the answer
constexpr int AsiErrTimeout = -17;     // no answer line within the wait
constexpr int AsiErrBadAnswer = -19;   // a "gp" answer that is not a 32-bit number
// A device error " ERROR n:" is returned as n - AsiDeviceErrorBase.
constexpr int AsiDeviceErrorBase = 100000;

// "sp 0x%04X %ld\n", or "sp 0x%04X.%u %ld\n" for a subindex other than 0.
std::string AsiFormatSetRequest(uint16_t index, uint8_t subIndex, int32_t value);
// "gp 0x%04X\n", or "gp 0x%04X.%u\n" for a subindex other than 0.
std::string AsiFormatGetRequest(uint16_t index, uint8_t subIndex);

// The code of an answer text (without ">>:" and the carriage return): n - 100000 when it begins
// with " ERROR" followed by the number n (0 when no number can be read), else 0. Numbers beyond
// the 32-bit range saturate, so the code always fits.
int AsiAnswerCode(const std::string &text);
// The value of a "gp" answer: leading blanks, an optional sign and decimal digits, read as far as
// they go. 0, or AsiErrBadAnswer (value 0) when there is no number or it does not fit 32 bits
// (-2147483648 .. 4294967295; values above 2147483647 are taken as their two's complement).
int AsiParseGetValue(const std::string &text, int32_t &value);

// Finds one answer per arming in the received bytes. Disarmed, it ignores everything, so an answer
// that arrives after its request gave up is never taken for the next one: the next request arms
// the decoder again, which forgets any half-seen answer.
class DxAsiDecoder {
public:
  // Longest answer text kept; a longer one is dropped and the search starts again (still armed).
  static constexpr size_t MaxAnswer = 1024;

  void Arm();
  void Disarm();
  bool IsArmed() const { return Armed; }

  // Feeds received bytes. True when an answer completed within them: Answer holds its text (the
  // bytes between ">>:" and the carriage return, NULs included) and the decoder is disarmed; the
  // bytes after that carriage return are not looked at.
  bool Feed(const uint8_t *data, size_t count, std::string &answer);

  // Answers dropped for being longer than MaxAnswer since construction.
  uint32_t OverlongCount() const { return Overlong; }

private:
  bool Armed = false;
  int StartMatched = 0; // characters of ">>:" seen so far while searching
  bool InAnswer = false;
  std::string Text;
  uint32_t Overlong = 0;
};
