#pragma once
// DCanPlotValues: values scripts add to the plots (qz_can.PlotValue), on their way from the script
// thread to the plot windows. A bounded queue that keeps the newest values when nobody takes them
// (no plot window open, a run without windows) and counts what it dropped.
//
// Threads and locks: any thread pushes; one consumer (the plots, on the GUI thread) takes. The
// ring's own lock is held for one record copy.

#include "base/Dx_ring.h"

#include <cstdint>
#include <cstring>
#include <string_view>

struct DCanPlotValue {
  char Name[64]; // NUL-terminated; longer names are cut
  char Unit[16];
  int64_t HostTimeNs = 0; // on the receive path's clock (DCanRxFrame::HostTimeNs)
  double Value = 0.0;
};

class DCanPlotValues {
public:
  static constexpr int64_t Capacity = 65536;
  DCanPlotValues() : Ring(Capacity, DxRingOverflow::DropOldest) {}

  void Push(std::string_view name, std::string_view unit, int64_t hostTimeNs, double value) {
    DCanPlotValue v{};
    Copy(v.Name, sizeof v.Name, name);
    Copy(v.Unit, sizeof v.Unit, unit);
    v.HostTimeNs = hostTimeNs;
    v.Value = value;
    Ring.Push(v);
  }
  bool Take(DCanPlotValue &value) { return Ring.Take(value); }
  uint32_t Count() const { return Ring.Count(); }
  uint64_t Dropped() const { return Ring.Dropped(); }

private:
  static void Copy(char *dst, size_t size, std::string_view src) {
    const size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
  }
  DxRing<DCanPlotValue> Ring;
};
