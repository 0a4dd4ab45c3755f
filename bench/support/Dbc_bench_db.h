/*
 * Generates the benchmark DBC database as text, and a frame stream for it. DbcFrameId maps a
 * message index to its identifier and both generators use it, so every frame's identifier names a
 * message in the text. BenchDbcFrames cycles through the messages with pseudo-random payloads from
 * a fixed seed, so every call yields the same frames.
 */
#pragma once
// The benchmarks' DBC database: 500 messages with 10 signals each (5,000 signals), Intel and
// Motorola, signed and unsigned, 1 to 16 bits, every tenth message multiplexed, 100 with extended
// identifiers; and frames for it with data that changes from frame to frame.

#include "can/Can_msg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexo_bench {

constexpr int DbcMessages = 500;

inline uint32_t DbcFrameId(int message) {
  // Messages 0 to 399 get standard identifiers 0x100 to 0x28F; the rest get extended ones, e.g.
  // message 450 gives 0x18F001C2 with CanIdExtendedFlag set.
  return message < 400 ? 0x100u + static_cast<uint32_t>(message)
                       : (0x18F00000u + static_cast<uint32_t>(message)) | CanIdExtendedFlag;
}

inline std::string BenchDbcText() {
  std::string out = "VERSION \"\"\n\nNS_ :\n\tVAL_\n\nBS_:\n\nBU_: Node\n\n";
  std::string values;
  for (int m = 0; m < DbcMessages; ++m) {
    const uint32_t frameId = DbcFrameId(m);
    const bool extended = (frameId & CanIdExtendedFlag) != 0;
    // DBC text writes an extended identifier with bit 31 set, so the internal flag is masked off
    // before that bit is added.
    const uint32_t rawId = extended ? ((frameId & 0x1FFFFFFFu) | 0x80000000u) : frameId;
    const std::string n = "M" + std::to_string(m);
    // In multiplexed messages s0 is the selector, s1 and s3 belong to selector value 0 and s2 to
    // value 1.
    const bool mux = m % 10 == 0;
    out += "BO_ " + std::to_string(rawId) + " " + n + ": 8 Node\n";
    out += " SG_ " + n + "_s0 " + (mux ? "M " : "") + ": 0|8@1+ (1,0) [0|255] \"\" Node\n";
    out += " SG_ " + n + "_s1 " + (mux ? "m0 " : "") + ": 8|4@1- (1,0) [-8|7] \"\" Node\n";
    out += " SG_ " + n + "_s2 " + (mux ? "m1 " : "") + ": 12|12@1+ (0.5,0) [0|2047.5] \"rpm\" Node\n";
    out +=
        " SG_ " + n + "_s3 " + (mux ? "m0 " : "") + ": 39|16@0- (0.1,-40) [-3316.8|3236.7] \"degC\" Node\n";
    out += " SG_ " + n + "_s4 : 48|1@1+ (1,0) [0|1] \"\" Node\n";
    out += " SG_ " + n + "_s5 : 49|3@1+ (1,0) [0|7] \"\" Node\n";
    out += " SG_ " + n + "_s6 : 52|4@1- (2,1) [-15|15] \"V\" Node\n";
    out += " SG_ " + n + "_s7 : 59|4@0+ (1,0) [0|15] \"\" Node\n";
    out += " SG_ " + n + "_s8 : 60|2@1+ (1,0) [0|3] \"\" Node\n";
    out += " SG_ " + n + "_s9 : 62|2@1+ (1,0) [0|3] \"\" Node\n";
    values += "VAL_ " + std::to_string(rawId) + " " + n + "_s9 0 \"Off\" 1 \"On\" 2 \"Error\" 3 \"n/a\" ;\n";
  }
  return out + "\n" + values;
}

// count frames, the messages round robin.
inline std::vector<ICanRxObj_t> BenchDbcFrames(int count) {
  std::vector<ICanRxObj_t> out(static_cast<size_t>(count));
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < count; ++i) {
    ICanRxObj_t &f = out[static_cast<size_t>(i)];
    f.Marker = CanMarkerDefault;
    f.Id = DbcFrameId(i % DbcMessages);
    f.Dlc = 8;
    for (uint8_t &b : f.Data) {
      // Linear congruential step per data byte; only the top eight bits of the state become the
      // byte.
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<uint8_t>(x >> 56);
    }
    // s0 fills byte 0, so the mask leaves exactly the selector values the text defines signals
    // for.
    if (i % DbcMessages % 10 == 0) f.Data[0] &= 1; // multiplexed messages: selector 0 or 1
  }
  return out;
}

} // namespace vexo_bench
