#pragma once
// _qz_host: the host's private built-in module for the qz package's run hooks (not for scripts).
// It reads the program's standard input for the sys.stdin the hooks install during a run, in a
// wait that a stop of the run ends.
//
// Threads and locks: InputMutex (in the .cpp) guards the bytes read ahead of the last request and
// is held by one reader at a time, with the interpreter lock released while it waits.

struct _object;
typedef struct _object PyObject;

PyObject *PyInit__qz_host();
