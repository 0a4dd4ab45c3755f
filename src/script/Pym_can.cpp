#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_can.h"

#include "script/Dx_ring_buf.h"
#include "script/Pym_common.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

using ScriptMsgBuffer_t = DxRingBuf<ICanRxObj_t>;

std::mutex BufferMutex;                         // guards ScriptMsgBuffer (the pointer)
std::unique_ptr<ScriptMsgBuffer_t> ScriptMsgBuffer;
std::atomic<int32_t> MsgBufCapacity{10240};     // for the next EnableMsgBuf

PyObject *EnableMsgBuf(PyObject *, PyObject *) {
  const int32_t capacity = MsgBufCapacity.load();
  std::lock_guard<std::mutex> lock(BufferMutex);
  if (!ScriptMsgBuffer)
    ScriptMsgBuffer = std::make_unique<ScriptMsgBuffer_t>(capacity);
  Py_RETURN_NONE;
}

PyObject *DisableMsgBuf(PyObject *, PyObject *) {
  DeleteScriptMsgBuffer();
  Py_RETURN_NONE;
}

PyObject *SetMsgBufSize(PyObject *, PyObject *args) {
  int capacity = 0;
  if (!PyArg_ParseTuple(args, "i", &capacity))
    return nullptr;
  MsgBufCapacity = capacity;
  Py_RETURN_NONE;
}

PyObject *GetMsg(PyObject *, PyObject *) {
  ICanRxObj_t record;
  bool got = false;
  {
    std::lock_guard<std::mutex> lock(BufferMutex);
    got = ScriptMsgBuffer && ScriptMsgBuffer->Take(record);
  }
  if (!got)
    Py_RETURN_NONE;
  const int dlc = record.Dlc > 8 ? 8 : record.Dlc;
  PyObject *data = PyList_New(dlc);
  if (!data)
    return nullptr;
  for (int i = 0; i < dlc; ++i)
    PyList_SET_ITEM(data, i, PyLong_FromLong(record.Data[i]));
  return Py_BuildValue("[iiNi]", 0, static_cast<int32_t>(record.Id), data,
                       static_cast<int32_t>(record.TimeStamp));
}

int32_t BufferCount() {
  std::lock_guard<std::mutex> lock(BufferMutex);
  return ScriptMsgBuffer ? ScriptMsgBuffer->GetCount() : 0;
}

PyObject *IsMsg(PyObject *, PyObject *) { return PyLong_FromLong(BufferCount() > 0 ? 1 : 0); }

PyObject *GetMsgCount(PyObject *, PyObject *) { return PyLong_FromLong(BufferCount()); }

PyMethodDef Methods[] = {
    {"EnableMsgBuf", EnableMsgBuf, METH_VARARGS, ""},
    {"DisableMsgBuf", DisableMsgBuf, METH_VARARGS, ""},
    {"SetMsgBufSize", SetMsgBufSize, METH_VARARGS, ""},
    {"GetMsg", GetMsg, METH_VARARGS, ""},
    {"IsMsg", IsMsg, METH_VARARGS, ""},
    {"GetMsgCount", GetMsgCount, METH_VARARGS, ""},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef Module = {PyModuleDef_HEAD_INIT, "qz_can", nullptr, -1, Methods,
                      nullptr, nullptr, nullptr, nullptr};

} // namespace

PyObject *PyInit_qz_can() { return PyModule_Create(&Module); }

void PushScriptMessage(const ICanRxObj_t *record) {
  if (record == nullptr)
    return;
  std::lock_guard<std::mutex> lock(BufferMutex);
  if (ScriptMsgBuffer)
    ScriptMsgBuffer->Push(*record);
}

void DeleteScriptMsgBuffer() {
  std::unique_ptr<ScriptMsgBuffer_t> old;
  {
    std::lock_guard<std::mutex> lock(BufferMutex);
    old = std::move(ScriptMsgBuffer);
  }
}

void ScriptMsgReceiveHook(void *, const ICanRxObj_t *record) { PushScriptMessage(record); }

int BitRateToCode(int rate) {
  if (rate <= 9)
    return rate;
  switch (rate) {
  case 1000: return 0;
  case 800: return 1;
  case 500: return 2;
  case 250: return 3;
  case 100: return 5;
  case 50: return 6;
  case 20: return 7;
  case 10: return 8;
  default: return 4;
  }
}
