#pragma once
// qz_usb: parameters of a CAN-USB adapter itself and frames through the first adapter, through
// the interface manager, bypassing the CAN monitor.

struct _object;
typedef struct _object PyObject;

PyObject *PyInit_qz_usb();
