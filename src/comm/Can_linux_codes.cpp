/*
 * Gives texts for the Linux CAN result codes. One table of untranslated strings serves both the
 * English text and the translated text, and a code not in the table falls back to "error <code>".
 */
#include "comm/Can_linux_codes.h"

#include "base/App_tr.h"

namespace {

// Returns the literal untranslated, or nullptr for a code it does not know so that callers choose
// the fallback; code 0 maps to "ok".
const char *TextOf(int code) {
  switch (code) {
  case 0:
    return VEXO_TR_NOOP("DCanLinux", "ok");
  case CanLinuxErrTxTimeout:
    return VEXO_TR_NOOP("DCanLinux", "transmit timeout");
  case CanLinuxErrNoAnswer:
    return VEXO_TR_NOOP("DCanLinux", "no answer in time");
  case CanLinuxErrDevice:
    return VEXO_TR_NOOP("DCanLinux", "device cannot be opened");
  case CanLinuxErrNoReply:
    return VEXO_TR_NOOP("DCanLinux", "adapter does not reply");
  case CanLinuxErrRefused:
    return VEXO_TR_NOOP("DCanLinux", "adapter refused the command");
  case CanLinuxErrLost:
    return VEXO_TR_NOOP("DCanLinux", "device lost");
  case CanLinuxErrBitrate:
    return VEXO_TR_NOOP("DCanLinux", "bit rate not possible");
  case CanLinuxErrNoCanSupport:
    return VEXO_TR_NOOP("DCanLinux", "the kernel has no CAN support (address family not supported)");
  case CanLinuxErrNetDown:
    return VEXO_TR_NOOP("DCanLinux", "network interface is down");
  case CanLinuxErrNoDevice:
    return VEXO_TR_NOOP("DCanLinux", "no such network interface");
  case CanLinuxErrTxQueueFull:
    return VEXO_TR_NOOP("DCanLinux", "transmit queue full");
  case CanLinuxErrBusOff:
    return VEXO_TR_NOOP("DCanLinux", "bus-off");
  case CanLinuxErrPassive:
    return VEXO_TR_NOOP("DCanLinux", "error passive");
  case CanLinuxErrWarning:
    return VEXO_TR_NOOP("DCanLinux", "error warning");
  case CanLinuxErrOverrun:
    return VEXO_TR_NOOP("DCanLinux", "controller overrun");
  case CanLinuxErrListenOnly:
    return VEXO_TR_NOOP("DCanLinux", "listen-only: no transmit");
  case CanLinuxErrSetup:
    return VEXO_TR_NOOP("DCanLinux", "no driver or device configured");
  case CanLinuxErrBusError:
    return VEXO_TR_NOOP("DCanLinux", "bus errors");
  default:
    return nullptr;
  }
}

} // namespace

std::string CanLinuxErrorText(int code) {
  // Unknown codes are numbered in the text, e.g. -5 gives "error -5".
  if (const char *text = TextOf(code)) return text;
  return "error " + std::to_string(code);
}

std::string CanLinuxErrorTextTr(int code) {
  // The same literal is translated with AppTr under the same "DCanLinux" context.
  if (const char *text = TextOf(code)) return AppTr("DCanLinux", text);
  // Only the format is translated here, then the code is filled in, e.g. -5 gives the user's word
  // for "error" followed by -5.
  return AppFormat(AppTrFormat("DCanLinux", "error %d").c_str(), code);
}
