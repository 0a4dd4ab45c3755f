/*
 * Shared helpers for the trace tests. ReadTrace opens a file with the reader MakeTraceReader picks
 * and collects every frame, then the reader's skip list, skip count and summary. WriteTrace writes
 * frames through the matching writer and closes it. Frame builds one frame from a byte list, and
 * SampleFrames builds a fixed, repeatable mix of ids, flags, channels and lengths. The PrintTo
 * overload lets gtest show a DxTraceFrame readably when a comparison fails.
 */
#pragma once
// Helpers of the trace tests: files from text, every frame of a file, a varied set of frames.

#include "base/support/Temp_dir.h"
#include "trace/Trace_codec.h"

#include <ostream>
#include <string>
#include <vector>

// Readable frames in test failures.
inline void PrintTo(const DxTraceFrame &f, std::ostream *os) {
  *os << "{t=" << f.TimeNs << " id=" << std::hex << f.Id << std::dec << " ch=" << f.Channel
      << " flags=" << int(f.Flags) << " dlc=" << int(f.Dlc) << " data=";
  // All eight data bytes are printed, whatever Dlc says.
  for (int i = 0; i < 8; ++i)
    *os << std::hex << int(f.Data[i]) << std::dec << (i < 7 ? "," : "}");
}

namespace vexo_test {

// When OpenRc is nonzero, the other fields stay empty.
struct TraceRead {
  int OpenRc = 0;
  std::vector<DxTraceFrame> Frames;
  std::vector<DxTraceSkip> Skips;
  uint64_t SkipCount = 0;
  std::string Summary;
};

inline TraceRead ReadTrace(const std::string &path) {
  TraceRead r;
  auto reader = MakeTraceReader(path);
  r.OpenRc = reader->Open(path);
  if (r.OpenRc != 0) return r;
  DxTraceFrame f;
  // Skips, their count and the summary are collected only after the last frame.
  while (reader->Next(f))
    r.Frames.push_back(f);
  r.Skips = reader->Skips();
  r.SkipCount = reader->SkipCount();
  r.Summary = reader->SkipSummary();
  return r;
}

// Returns -1 on a failed open or on any failed write, without calling Close; otherwise it returns
// Close's result.
inline int WriteTrace(const std::string &path, const std::vector<DxTraceFrame> &frames) {
  auto writer = MakeTraceWriter(path);
  if (writer->Open(path) != 0) return -1;
  for (const DxTraceFrame &f : frames)
    if (writer->Write(f) != 0) return -1;
  return writer->Close();
}

// Dlc is the length of the list, but at most eight bytes are copied: a nine-byte list gives Dlc 9
// with only eight bytes stored.
inline DxTraceFrame Frame(int64_t timeNs, uint32_t id, uint8_t flags, std::vector<uint8_t> data,
                          uint16_t channel = 1) {
  DxTraceFrame f;
  f.TimeNs = timeNs;
  f.Id = id;
  f.Flags = flags;
  f.Channel = channel;
  f.Dlc = static_cast<uint8_t>(data.size());
  for (size_t i = 0; i < data.size() && i < 8; ++i)
    f.Data[i] = data[i];
  return f;
}

// A mix of every kind a format may carry, microsecond time stamps from 2023-11-14 22:13:20 UTC.
inline std::vector<DxTraceFrame> SampleFrames(size_t count, bool errors = true, bool remote = true) {
  std::vector<DxTraceFrame> out;
  int64_t t = 1700000000123456000LL;
  for (size_t i = 0; i < count; ++i) {
    DxTraceFrame f;
    // Gaps run from 137 to 143 microseconds and repeat every seven frames.
    t += 137000 + static_cast<int64_t>(i % 7) * 1000;
    f.TimeNs = t;
    f.Channel = static_cast<uint16_t>(1 + i % 3);
    f.Dlc = static_cast<uint8_t>(i % 9);
    for (int k = 0; k < f.Dlc; ++k)
      f.Data[k] = static_cast<uint8_t>(i * 31 + k * 17);
    // The kind repeats every six frames and the length every nine, so each pairing of kind and
    // length comes back every 18 frames.
    switch (i % 6) {
    case 0:
      f.Id = static_cast<uint32_t>(i % 0x800);
      break;
    case 1:
      f.Id = static_cast<uint32_t>(0x18FF0000 + i) & 0x1FFFFFFF;
      f.Flags = TraceExtended;
      break;
    case 2:
      f.Id = 0x7FF;
      f.Flags = TraceTx;
      break;
    case 3:
      f.Id = 0x123;
      if (remote) {
        f.Flags = TraceRemote;
        // Remote frames keep their length but carry zero data.
        std::fill(std::begin(f.Data), std::end(f.Data), 0);
      }
      break;
    case 4:
      f.Id = 0x1ABCDEF;
      f.Flags = TraceExtended | TraceTx;
      break;
    default:
      if (errors) {
        f.Id = 0x80;
        f.Flags = TraceError;
        f.Dlc = 8;
        for (int k = 0; k < 8; ++k)
          f.Data[k] = static_cast<uint8_t>(k);
      } else {
        f.Id = 0x555;
      }
    }
    out.push_back(f);
  }
  return out;
}

} // namespace vexo_test
