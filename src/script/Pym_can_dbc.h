#pragma once
// qz_can.Dbc: a DBC database for scripts, decoding received frames into named values and encoding
// values into frames for PdoWr, with the monitor's decoder (can/Dbc_file.h); and qz_can.ImportDbc, which
// imports a DBC file into the CAN monitor as the File menu does.

struct _object;
typedef struct _object PyObject;

// Adds the Dbc type and ImportDbc to the qz_can module; false with a Python error set.
bool QzAddDbcType(PyObject *module);
