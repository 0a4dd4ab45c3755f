#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_can.h"

#include "base/App_par.h"
#include "base/App_util.h"
#include "can/Can_monitor.h"
#include "can/Can_obj.h"
#include "can/Sdo_client.h"
#include "script/Dx_python.h"
#include "script/Dx_ring_buf.h"
#include "script/Pym_common.h"
#include "script/Pym_sys.h"
#include "script/Thread_python.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace {

using ScriptMsgBuffer_t = DxRingBuf<ICanRxObj_t>;

std::mutex BufferMutex; // guards ScriptMsgBuffer (the pointer)
std::unique_ptr<ScriptMsgBuffer_t> ScriptMsgBuffer;
std::atomic<int32_t> MsgBufCapacity{10240}; // for the next EnableMsgBuf

DCanMonitor *Monitor() {
  DxPython *host = QzSysHost();
  return host ? host->Context().CanMonitor.load() : nullptr;
}

// The generic exception with the operation's message and, while the monitor exists, the code's
// description.
PyObject *Fail(DCanMonitor *monitor, const char *message, int code) {
  QzRaise(ErrorMessage(monitor, message, code));
  return nullptr;
}

// Runs Fn on the GUI thread with the interpreter lock released (interfaces are opened and closed
// there only). Without a script thread object nothing runs.
void OnGui(const std::function<void()> &fn) {
  DxPython *host = QzSysHost();
  TDxThreadPython *thread = host ? host->Context().ThreadPython.load() : nullptr;
  if (thread == nullptr) return;
  Py_BEGIN_ALLOW_THREADS;
  thread->RunOnGui(fn);
  Py_END_ALLOW_THREADS;
}

PyObject *OpenCommon(PyObject *args, bool reopen) {
  if (!PyArg_ParseTuple(args, "")) return nullptr;
  const char *message = reopen ? "Can't reopen the interface" : "Can't open the interface";
  DCanMonitor *monitor = Monitor();
  if (monitor == nullptr) return Fail(nullptr, message, -1);
  OnGui([monitor, reopen] { monitor->OpenInterfaces(reopen, false); });
  if (!monitor->IsOpened()) return Fail(monitor, message, CanResultNoneOpened);
  Py_RETURN_NONE;
}

PyObject *Open(PyObject *, PyObject *args) {
  return OpenCommon(args, false);
}
PyObject *Reopen(PyObject *, PyObject *args) {
  return OpenCommon(args, true);
}

PyObject *IsOpened(PyObject *, PyObject *args) {
  if (!PyArg_ParseTuple(args, "")) return nullptr;
  DCanMonitor *monitor = Monitor();
  return PyLong_FromLong(monitor && monitor->IsOpened() ? 1 : 0);
}

PyObject *Close(PyObject *, PyObject *args) {
  if (!PyArg_ParseTuple(args, "")) return nullptr;
  DCanMonitor *monitor = Monitor();
  if (monitor == nullptr) return Fail(nullptr, "Can't close the interface", -1);
  OnGui([monitor] { monitor->CloseInterfaces(); });
  Py_RETURN_NONE;
}

PyObject *SetBaudrate(PyObject *, PyObject *args) {
  int rate = 0;
  if (!PyArg_ParseTuple(args, "i", &rate)) return nullptr;
  DCanMonitor *monitor = Monitor();
  if (monitor == nullptr) return Fail(nullptr, "Can't set the baudrate", -1);
  const int code = monitor->SetBaudrate(BitRateToCode(rate) & 0xFF);
  if (code != 0) return Fail(monitor, "Can't set the baudrate", code);
  Py_RETURN_NONE;
}

constexpr unsigned long DefaultTimeoutMarker = 0xFFFF;
constexpr uint32_t DefaultBaseMarker = 0xFFFFFFFFu;

struct SdoAddress {
  int Node = 0, Index = 0, Subindex = 0;
  int Timeout = static_cast<int>(DefaultTimeoutMarker);
  unsigned long RequestBase = DefaultBaseMarker, AnswerBase = DefaultBaseMarker;

  void ApplyDefaults(int defaultTimeout) {
    if (Timeout == static_cast<int>(DefaultTimeoutMarker)) Timeout = defaultTimeout;
    if (static_cast<uint32_t>(RequestBase) == DefaultBaseMarker) RequestBase = 0x600;
    if (static_cast<uint32_t>(AnswerBase) == DefaultBaseMarker) AnswerBase = 0x580;
  }
  uint32_t RequestCobId() const { return MakeCobId(Node, static_cast<uint32_t>(RequestBase)); }
  uint32_t AnswerCobId() const { return MakeCobId(Node, static_cast<uint32_t>(AnswerBase)); }
};

PyObject *SdoWrite(PyObject *args, QzSdoType type) {
  SdoAddress a;
  unsigned long value = 0;
  if (!PyArg_ParseTuple(args, "iiik|ikk", &a.Node, &a.Index, &a.Subindex, &value, &a.Timeout, &a.RequestBase,
                        &a.AnswerBase))
    return nullptr;
  DCanMonitor *monitor = Monitor();
  if (monitor == nullptr) return Fail(nullptr, "Write of SDO failed", -1);
  a.ApplyDefaults(QzSettings(&monitor->Par())->CanPp.TimeoutSdoWr);
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  int length = 4;
  if (type == QzSdoType::U8 || type == QzSdoType::I8)
    length = 1;
  else if (type == QzSdoType::U16 || type == QzSdoType::I16)
    length = 2;
  const int code = SdoDownload(*monitor, bytes, length, a.Timeout, static_cast<uint8_t>(a.Subindex),
                               static_cast<uint16_t>(a.Index), a.AnswerCobId(), a.RequestCobId());
  if (code != 0) return Fail(monitor, "Write of SDO failed", code);
  Py_RETURN_NONE;
}

PyObject *SdoRead(PyObject *args, QzSdoType type) {
  SdoAddress a;
  if (!PyArg_ParseTuple(args, "iii|ikk", &a.Node, &a.Index, &a.Subindex, &a.Timeout, &a.RequestBase,
                        &a.AnswerBase))
    return nullptr;
  DCanMonitor *monitor = Monitor();
  if (monitor == nullptr) return Fail(nullptr, "Read of SDO failed", -1);
  a.ApplyDefaults(QzSettings(&monitor->Par())->CanPp.TimeoutSdoRd);
  uint8_t buffer[4] = {};
  int count = 0;
  const int code = SdoUpload(*monitor, buffer, 4, &count, a.Timeout, static_cast<uint8_t>(a.Subindex),
                             static_cast<uint16_t>(a.Index), a.AnswerCobId(), a.RequestCobId());
  if (code != 0) return Fail(monitor, "Read of SDO failed", code);
  const uint32_t raw =
      buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (static_cast<uint32_t>(buffer[3]) << 24);
  return PyLong_FromLong(QzReduceSdoValue(raw, type));
}

QZ_SDO_VARIANTS(QZ_SDO_FUNCTIONS)

PyObject *PdoWr(PyObject *, PyObject *args) {
  DCanObj object;
  if (!QzParseTxObject(args, object)) return nullptr;
  DCanMonitor *monitor = Monitor();
  if (monitor == nullptr) return Fail(nullptr, "Write of PDO failed", -1);
  const int code = monitor->TransmitObject(object, false);
  if (code != 0) return Fail(monitor, "Write of PDO failed", code);
  Py_RETURN_NONE;
}

// The first Length data bytes, at most 8, as a list of ints (nullptr with the error set on failure).
PyObject *DataList(const uint8_t *bytes, int length) {
  const int n = length > 8 ? 8 : length;
  PyObject *data = PyList_New(n);
  if (!data) return nullptr;
  for (int i = 0; i < n; ++i)
    PyList_SET_ITEM(data, i, PyLong_FromLong(bytes[i]));
  return data;
}

PyObject *PdoRd(PyObject *, PyObject *args) {
  int cobId = 0;
  if (!PyArg_ParseTuple(args, "i", &cobId)) return nullptr;
  DCanMonitor *monitor = Monitor();
  if (monitor == nullptr) return Fail(nullptr, "Read of PDO failed", -1);
  DCanObj object;
  const uint32_t id = static_cast<uint32_t>(cobId);
  object.CobId = id & 0x3FFFFFFFu;
  object.CobIdExtd = (id & CanIdExtendedFlag) != 0;
  object.Dlen = 8;
  object.Dir = DirRx;
  const int code = monitor->TransmitObject(object, false);
  if (code != 0) return Fail(monitor, "Read of PDO failed", code);
  return DataList(object.Buf, object.Dlen);
}

PyObject *EnableMsgBuf(PyObject *, PyObject *) {
  const int32_t capacity = MsgBufCapacity.load();
  std::lock_guard<std::mutex> lock(BufferMutex);
  if (!ScriptMsgBuffer) ScriptMsgBuffer = std::make_unique<ScriptMsgBuffer_t>(capacity);
  Py_RETURN_NONE;
}

PyObject *DisableMsgBuf(PyObject *, PyObject *) {
  DeleteScriptMsgBuffer();
  Py_RETURN_NONE;
}

PyObject *SetMsgBufSize(PyObject *, PyObject *args) {
  int capacity = 0;
  if (!PyArg_ParseTuple(args, "i", &capacity)) return nullptr;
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
  if (!got) Py_RETURN_NONE;
  PyObject *data = DataList(record.Data, record.Dlc);
  if (!data) return nullptr;
  return Py_BuildValue("[iiNi]", 0, static_cast<int32_t>(record.Id), data,
                       static_cast<int32_t>(record.TimeStamp));
}

int32_t BufferCount() {
  std::lock_guard<std::mutex> lock(BufferMutex);
  return ScriptMsgBuffer ? ScriptMsgBuffer->GetCount() : 0;
}

PyObject *IsMsg(PyObject *, PyObject *) {
  return PyLong_FromLong(BufferCount() > 0 ? 1 : 0);
}

PyObject *GetMsgCount(PyObject *, PyObject *) {
  return PyLong_FromLong(BufferCount());
}

PyMethodDef Methods[] = {{"Open", Open, METH_VARARGS, "Open interface"},
                         {"Reopen", Reopen, METH_VARARGS, "Reopen interface"},
                         {"IsOpened", IsOpened, METH_VARARGS, "Is opened interface"},
                         {"Close", Close, METH_VARARGS, "Close interface"},
                         {"SetBaudrate", SetBaudrate, METH_VARARGS, "Set baudrate"},
                         QZ_SDO_VARIANTS(QZ_SDO_WR_METHOD)
                             QZ_SDO_VARIANTS(QZ_SDO_RD_METHOD){"PdoWr", PdoWr, METH_VARARGS, "PDO write"},
                         {"PdoRd", PdoRd, METH_VARARGS, "PDO read"},
                         {"EnableMsgBuf", EnableMsgBuf, METH_VARARGS, ""},
                         {"DisableMsgBuf", DisableMsgBuf, METH_VARARGS, ""},
                         {"SetMsgBufSize", SetMsgBufSize, METH_VARARGS, ""},
                         {"PutMsg", PdoWr, METH_VARARGS, ""},
                         {"GetMsg", GetMsg, METH_VARARGS, ""},
                         {"IsMsg", IsMsg, METH_VARARGS, ""},
                         {"GetMsgCount", GetMsgCount, METH_VARARGS, ""},
                         {nullptr, nullptr, 0, nullptr}};

PyModuleDef Module = {
    PyModuleDef_HEAD_INIT, "qz_can", nullptr, -1, Methods, nullptr, nullptr, nullptr, nullptr};

} // namespace

PyObject *PyInit_qz_can() {
  return PyModule_Create(&Module);
}

void PushScriptMessage(const ICanRxObj_t *record) {
  if (record == nullptr) return;
  std::lock_guard<std::mutex> lock(BufferMutex);
  if (ScriptMsgBuffer) ScriptMsgBuffer->Push(*record);
}

void DeleteScriptMsgBuffer() {
  std::unique_ptr<ScriptMsgBuffer_t> old;
  {
    std::lock_guard<std::mutex> lock(BufferMutex);
    old = std::move(ScriptMsgBuffer);
  }
}

void ScriptMsgReceiveHook(void *, const ICanRxObj_t *record) {
  PushScriptMessage(record);
}

int BitRateToCode(int rate) {
  if (rate <= 9) return rate;
  switch (rate) {
  case 1000:
    return 0;
  case 800:
    return 1;
  case 500:
    return 2;
  case 250:
    return 3;
  case 100:
    return 5;
  case 50:
    return 6;
  case 20:
    return 7;
  case 10:
    return 8;
  default:
    return 4;
  }
}
