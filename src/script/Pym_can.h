#pragma once
// qz_can: the CAN bus the monitor engine has open, for scripts; and the scripts' buffer of
// received frames, which is the script context's (DScriptContext::MsgBuffer, Script_msg_buffer.h):
// qz_can keeps no state of its own.

#include "can/Can_msg.h"

#include <cstdint>

struct _object;
typedef struct _object PyObject;
class DCanMonitor;

PyObject *PyInit_qz_can();
// Adds the CANopen network functions (NmtSend, NmtState, NmtWait, GetEmcy; Pym_canopen.cpp).
bool QzAddCanopenFunctions(PyObject *module);

// For the qz_can functions of every source: the running script's CAN monitor (nullptr outside a
// run's host or before the monitor exists), and the module's Error with the operation's message
// and, while the monitor exists, the code's description (returns nullptr).
DCanMonitor *QzCanMonitor();
PyObject *QzCanFail(PyObject *module, DCanMonitor *monitor, const char *message, int code);

// Discards the running host's message buffer and its frames (after every run and at
// finalisation); does nothing without a host.
void DeleteScriptMsgBuffer();

// Bit rate in kBit/s (one of the table's) or a code 0..8 to the code the monitor's SetBaudrate takes;
// -1 for any other value (the rate would select another bit rate than meant).
int BitRateToCode(int rate);
