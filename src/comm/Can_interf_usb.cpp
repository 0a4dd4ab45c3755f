/*
 * Adapts interface 0 of the CAN-USB manager to DCanInterface: every call goes to the manager with
 * interface index 0 and requester tag 0. Open succeeds only when, after Init (preceded by Shutdown
 * on reopen), interface 0 exists and reports itself opened.
 */
#include "comm/Can_interf_usb.h"

#include "comm/Dmo_interf_can_usb.h"

#include <cstdio>

namespace {
constexpr int UsbInterface = 0;
constexpr uint8_t MonitorTag = 0;
} // namespace

int TCanInterfUsb::Open(bool reopen) {
  if (reopen) Manager.Shutdown();
  Manager.Init();
  return IsOpen() ? 0 : CanUsbErrLost;
}

void TCanInterfUsb::Close() {
  Manager.Shutdown();
}

bool TCanInterfUsb::IsOpen() const {
  // The count test comes first so Rows[0] is never read when the manager has no interfaces.
  return Manager.Count() > UsbInterface && Manager.Rows[UsbInterface].Opened.load();
}

void TCanInterfUsb::SetRxHandler(CanRxHandler handler, void *context) {
  Manager.SetRxCallback(UsbInterface, handler, context);
}

int TCanInterfUsb::SetBaudCode(int code) {
  return Manager.SetBaudCode(UsbInterface, code);
}

int TCanInterfUsb::CanTx(const ICanRxObj_t &frame) {
  // The manager takes a non-const frame pointer, so a local copy is passed and the caller's frame
  // stays unchanged.
  ICanRxObj_t copy = frame;
  return Manager.CanTx(UsbInterface, &copy, MonitorTag);
}

int TCanInterfUsb::CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) {
  ICanRxObj_t copy = request;
  return Manager.CanTxRx(UsbInterface, &copy, MonitorTag, waitMs, &answer);
}

std::string TCanInterfUsb::ErrorText(int code) const {
  // Both codes mean no usable adapter and share one text; any other code becomes "error <code>".
  if (code == CanUsbErrLost || code == CanUsbErrIfNumber) return "not found";
  char text[32];
  std::snprintf(text, sizeof text, "error %d", code);
  return text;
}
