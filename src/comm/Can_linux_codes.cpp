#include "comm/Can_linux_codes.h"

std::string CanLinuxErrorText(int code) {
  switch (code) {
  case 0:
    return "ok";
  case CanLinuxErrTxTimeout:
    return "transmit timeout";
  case CanLinuxErrNoAnswer:
    return "no answer in time";
  case CanLinuxErrDevice:
    return "device cannot be opened";
  case CanLinuxErrNoReply:
    return "adapter does not reply";
  case CanLinuxErrRefused:
    return "adapter refused the command";
  case CanLinuxErrLost:
    return "device lost";
  case CanLinuxErrBitrate:
    return "bit rate not possible";
  case CanLinuxErrNoCanSupport:
    return "the kernel has no CAN support (address family not supported)";
  case CanLinuxErrNetDown:
    return "network interface is down";
  case CanLinuxErrNoDevice:
    return "no such network interface";
  case CanLinuxErrTxQueueFull:
    return "transmit queue full";
  case CanLinuxErrBusOff:
    return "bus-off";
  case CanLinuxErrPassive:
    return "error passive";
  case CanLinuxErrWarning:
    return "error warning";
  case CanLinuxErrOverrun:
    return "controller overrun";
  case CanLinuxErrListenOnly:
    return "listen-only: no transmit";
  case CanLinuxErrSetup:
    return "no driver or device configured";
  case CanLinuxErrBusError:
    return "bus errors";
  default:
    return "error " + std::to_string(code);
  }
}
