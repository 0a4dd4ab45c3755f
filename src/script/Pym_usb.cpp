#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_usb.h"

namespace {

PyMethodDef Methods[] = {{nullptr, nullptr, 0, nullptr}};

PyModuleDef Module = {PyModuleDef_HEAD_INIT, "qz_usb", nullptr, -1, Methods,
                      nullptr, nullptr, nullptr, nullptr};

} // namespace

PyObject *PyInit_qz_usb() { return PyModule_Create(&Module); }
