#pragma once
// qz_can: the CAN bus the monitor engine has open, for scripts; and the scripts' buffer of
// received frames.
//
// The message buffer lives from EnableMsgBuf to DisableMsgBuf or the end of the run. BufferMutex
// (in Pym_can.cpp) guards its existence: creating, deleting and pushing exclude each other; the
// buffer's own lock covers its contents.

#include "can/Can_msg.h"

#include <cstdint>

struct _object;
typedef struct _object PyObject;

PyObject *PyInit_qz_can();

// Receive threads: copies the record into the scripts' buffer when one exists.
void PushScriptMessage(const ICanRxObj_t *record);
// Discards the buffer and its records (after every run and at finalisation).
void DeleteScriptMsgBuffer();
// The receive hook in the form the monitor engine takes it (context unused).
void ScriptMsgReceiveHook(void *context, const ICanRxObj_t *record);

// Bit rate in kBit/s (one of the table's) or a code 0..8 to the code the monitor's SetBaudrate takes;
// -1 for any other value (the rate would select another bit rate than meant).
int BitRateToCode(int rate);
