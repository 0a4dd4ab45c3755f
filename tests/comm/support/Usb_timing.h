#pragma once
// Connection timings for tests over simulated or scripted CAN-USB adapters: these need no
// settling pauses, so they are all zero, which keeps the tests fast; the reply grace stays as the
// program has it. Header-only, so that tests of other areas can use it without this area's support.

#include "comm/Dmo_com_can_usb.h"

inline DxUsbTiming NoPauses() {
  DxUsbTiming t;
  t.WakeupMs = 0;
  t.AfterConnectMs = 0;
  t.ReconnectMs = 0;
  t.BaudSettleMs = 0;
  t.StopCanMs = 0;
  return t;
}
