#pragma once
// qz_can.Dbc: a DBC database for scripts, decoding received frames into named values and encoding
// values into frames for PdoWr, with the monitor's decoder (can/Dbc_file.h).

struct _object;
typedef struct _object PyObject;

// Adds the Dbc type to the qz_can module; false with a Python error set.
bool QzAddDbcType(PyObject *module);
