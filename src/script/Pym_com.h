#pragma once
// qz_com: set and read device parameters over the serial line ("sp"/"gp" requests of the
// program's serial port, TDmoComAsi). The interpreter lock is free while a request waits, so the
// GUI thread can handle the port and a stop request reaches the script at once.

struct _object;
typedef struct _object PyObject;

PyObject *PyInit_qz_com();
