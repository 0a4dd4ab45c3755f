#pragma once
// qz_tim: millisecond delay and clock; also the interruptible replacement of time.sleep that the
// host installs in the script interpreter.

#include <cstdint>

struct _object;
typedef struct _object PyObject;

PyObject *PyInit_qz_tim();
// A function object behaving like time.sleep(seconds) that a stop request ends at once.
PyObject *QzTimNewSleepFunction();
// Milliseconds since the program started (the clock of Clock and Delay).
int64_t QzTimClockMs();
