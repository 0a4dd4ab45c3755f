#pragma once
// Connection timings for tests over scripted CAN-USB adapters, which need no settling pauses
// (simulated adapters report none themselves). Header-only, so that tests of other areas can use
// it without this area's support.

#include "comm/Dmo_com_can_usb.h"

inline DxUsbTiming NoPauses() {
  return DxUsbTimingNoPauses();
}
