#pragma once
// DxTraceFrame: the record every trace codec reads and writes, the recorder queues and the player
// sends. Classic CAN only: Dlc is the number of data bytes, 0..8.

#include <cstdint>
#include <cstring>

enum : uint8_t {
  TraceExtended = 0x01, // 29-bit identifier
  TraceRemote = 0x02,   // remote request: Dlc is the requested length, Data unused
  TraceError = 0x04,    // error frame: Id and Data carry what the interface reported
  TraceTx = 0x08,       // transmitted by this program (otherwise received)
};

struct DxTraceFrame {
  int64_t TimeNs = 0;   // absolute, ns since the Unix epoch
  uint32_t Id = 0;      // 11 or 29 bits, no flag bits
  uint16_t Channel = 0; // 1-based, 0 unknown
  uint8_t Flags = 0;    // Trace* bits
  uint8_t Dlc = 0;      // 0..8
  uint8_t Data[8] = {};

  bool operator==(const DxTraceFrame &o) const {
    return TimeNs == o.TimeNs && Id == o.Id && Channel == o.Channel && Flags == o.Flags && Dlc == o.Dlc &&
           std::memcmp(Data, o.Data, sizeof Data) == 0;
  }
};
