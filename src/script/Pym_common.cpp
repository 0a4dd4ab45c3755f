#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_common.h"

#include "can/Can_obj.h"
#include "script/Pym_sys.h"

bool QzParseDataList(PyObject *list, uint8_t (&data)[8], int &length) {
  length = 0;
  const Py_ssize_t n = PyList_Size(list);
  for (Py_ssize_t i = 0; i < n && i < 8; ++i) {
    PyObject *item = PyList_GetItem(list, i); // borrowed
    if (!PyLong_Check(item)) {
      PyErr_BadArgument();
      return false;
    }
    data[i] = static_cast<uint8_t>(PyLong_AsUnsignedLongMask(item) & 0xFF);
    if (PyErr_Occurred()) return false;
    ++length;
  }
  return true;
}

void QzRaise(const std::string &message) {
  if (QzTakeStop()) return; // the failure came from the user's stop: the script gets the abort
  PyErr_SetString(PyExc_Exception, message.c_str());
}

bool QzParseTxObject(PyObject *args, DCanObj &object) {
  int cobId = 0;
  PyObject *list = nullptr;
  if (!PyArg_ParseTuple(args, "iO!", &cobId, &PyList_Type, &list)) return false;
  uint8_t data[8] = {};
  int length = 0;
  if (!QzParseDataList(list, data, length)) return false;
  const uint32_t id = static_cast<uint32_t>(cobId);
  object.CobId = id & 0x3FFFFFFFu;
  object.CobIdExtd = (id & CanIdExtendedFlag) != 0;
  object.Dlen = static_cast<uint16_t>(length);
  object.Dir = DirTx;
  for (int i = 0; i < 8; ++i)
    object.Buf[i] = data[i];
  return true;
}

int32_t QzReduceSdoValue(uint32_t raw, QzSdoType type) {
  switch (type) {
  case QzSdoType::U8:
    return static_cast<int32_t>(raw & 0xFF);
  case QzSdoType::U16:
    return static_cast<int32_t>(raw & 0xFFFF);
  case QzSdoType::I8:
    return static_cast<int8_t>(raw & 0xFF);
  case QzSdoType::I16:
    return static_cast<int16_t>(raw & 0xFFFF);
  default:
    return static_cast<int32_t>(raw);
  }
}
