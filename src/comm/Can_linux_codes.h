#pragma once
// Result codes of the Linux CAN interface (both drivers) and their texts for status lines.

#include <string>

constexpr int CanLinuxErrTxTimeout = -13;     // the frame could not be handed over within TimeoutTX
constexpr int CanLinuxErrNoAnswer = -19;      // an exchange's answer did not come in time
constexpr int CanLinuxErrDevice = -720;       // the device cannot be opened (see the status text)
constexpr int CanLinuxErrNoReply = -721;      // slcan: the adapter did not reply to a command
constexpr int CanLinuxErrRefused = -722;      // slcan: the adapter refused a command (BEL)
constexpr int CanLinuxErrLost = -723;         // the device went away (unplugged, interface removed)
constexpr int CanLinuxErrBitrate = -724;      // the bit rate cannot be set on this adapter
constexpr int CanLinuxErrNoCanSupport = -725; // the kernel has no CAN sockets
constexpr int CanLinuxErrNetDown = -726;      // SocketCAN: the network interface is down
constexpr int CanLinuxErrNoDevice = -727;     // SocketCAN: no such network interface
constexpr int CanLinuxErrTxQueueFull = -728;  // SocketCAN: the transmit queue stayed full
constexpr int CanLinuxErrBusOff = -729;
constexpr int CanLinuxErrPassive = -730;
constexpr int CanLinuxErrWarning = -731;
constexpr int CanLinuxErrOverrun = -732;
constexpr int CanLinuxErrListenOnly = -733; // transmit on an interface opened listen-only
constexpr int CanLinuxErrSetup = -734;      // the settings name no usable driver or device
constexpr int CanLinuxErrBusError = -735;   // bus errors (slcan status flag 0x80)

// A short English text for a code (the caller adds the device); error texts of calls carry it.
std::string CanLinuxErrorText(int code);
// The same in the user's language, for the interface's status line.
std::string CanLinuxErrorTextTr(int code);
