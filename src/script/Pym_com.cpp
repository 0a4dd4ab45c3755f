#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_com.h"

#include "base/App_par.h"
#include "can/Can_monitor.h"
#include "can/Sdo_client.h"
#include "comm/Dmo_com_asi.h"
#include "comm/Dx_asi_decoder.h"
#include "script/Dx_python.h"
#include "script/Pym_common.h"
#include "script/Pym_sys.h"

#include <chrono>

namespace {

constexpr int NoSerialModule = -1;
constexpr int DefaultTimeoutMarker = 0xFFFF;
// How long a request given up for a stop waits for the stop's abort to arrive.
constexpr int AbortGraceMs = 1000;

TDmoComAsi *ComAsi() {
  DxPython *host = QzSysHost();
  return host ? host->Context().ComAsi.load() : nullptr;
}

PyObject *Fail(const char *message, int code) {
  DxPython *host = QzSysHost();
  DCanMonitor *monitor = host ? host->Context().CanMonitor.load() : nullptr;
  QzRaise(ErrorMessage(monitor, message, code));
  return nullptr;
}

int DefaultTimeout(bool set) {
  DxPython *host = QzSysHost();
  const DAppPar *par = host ? host->Context().AppPar.load() : nullptr;
  if (par == nullptr) return 1000;
  return set ? par->Serial.TimeoutSp : par->Serial.TimeoutGp;
}

// A value as the 32 bits sent: signed, or unsigned up to 0xFFFFFFFF (sent as its two's complement).
bool ToValue(long v, int32_t &out) {
  if (v < INT32_MIN || v > static_cast<long>(UINT32_MAX)) {
    PyErr_SetString(PyExc_OverflowError, "value does not fit 32 bits");
    return false;
  }
  out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

enum class RequestEnd {
  Code,        // the request's code stands
  RaiseSet,    // the stop's abort is set as the pending exception: return nullptr
  AbortComing, // the stop's abort is pending as an asynchronous exception: return any value, it fires
};

// Runs the request with the interpreter lock released; a stop of the script ends the wait, and then
// the stop's abort (not a COM error the script might catch) ends the script.
template <typename Fn> RequestEnd RunRequest(Fn &&request, int &code) {
  DxPython *host = QzSysHost();
  TDmoComAsi *com = ComAsi();
  if (com == nullptr) {
    code = NoSerialModule;
    return RequestEnd::Code;
  }
  auto cancel = [host] { return host != nullptr && host->StopIsRequested(); };
  Py_BEGIN_ALLOW_THREADS;
  code = request(*com, TDmoComAsi::CancelCheck(cancel));
  Py_END_ALLOW_THREADS;
  if (code != AsiErrCancelled || host == nullptr) return RequestEnd::Code;
  const auto t0 = std::chrono::steady_clock::now();
  if (host->WaitMs(AbortGraceMs, false) != 0) return RequestEnd::RaiseSet;
  // The wait ends early only when the abort went out as an asynchronous exception, which fires as
  // soon as this call returns to Python.
  if (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(AbortGraceMs))
    return RequestEnd::AbortComing;
  return RequestEnd::Code;
}

PyObject *Sp(PyObject *, PyObject *args) {
  int node = 0, index = 0, timeout = DefaultTimeoutMarker;
  long value = 0, subindex = 0;
  PyObject *more = nullptr;
  if (!PyArg_ParseTuple(args, "iil|Oi", &node, &index, &value, &more, &timeout)) return nullptr;
  if (more != nullptr && more != Py_None) {
    // Sp(node, index, subindex, value[, timeout])
    timeout = DefaultTimeoutMarker;
    if (!PyArg_ParseTuple(args, "iill|i", &node, &index, &subindex, &value, &timeout)) return nullptr;
  }
  int32_t v = 0;
  if (!ToValue(value, v)) return nullptr;
  if (timeout == DefaultTimeoutMarker) timeout = DefaultTimeout(true);
  int code = 0;
  const RequestEnd end = RunRequest(
      [&](TDmoComAsi &com, const TDmoComAsi::CancelCheck &cancel) {
        return com.SetParam(node, static_cast<uint16_t>(index), timeout, v, static_cast<uint8_t>(subindex),
                            cancel);
      },
      code);
  if (end == RequestEnd::RaiseSet) return nullptr;
  if (end == RequestEnd::AbortComing) Py_RETURN_NONE;
  if (code != 0) return Fail("COM Set-Parameter failed", code);
  Py_RETURN_NONE;
}

PyObject *Gp(PyObject *, PyObject *args) {
  int node = 0, index = 0, subindex = 0, timeout = DefaultTimeoutMarker;
  PyObject *more = nullptr;
  if (!PyArg_ParseTuple(args, "ii|Oi", &node, &index, &more, &timeout)) return nullptr;
  if (more != nullptr && more != Py_None) {
    // Gp(node, index, subindex[, timeout])
    timeout = DefaultTimeoutMarker;
    if (!PyArg_ParseTuple(args, "iii|i", &node, &index, &subindex, &timeout)) return nullptr;
  }
  if (timeout == DefaultTimeoutMarker) timeout = DefaultTimeout(false);
  int32_t value = 0;
  int code = 0;
  const RequestEnd end = RunRequest(
      [&](TDmoComAsi &com, const TDmoComAsi::CancelCheck &cancel) {
        return com.GetParam(node, static_cast<uint16_t>(index), timeout, value,
                            static_cast<uint8_t>(subindex), cancel);
      },
      code);
  if (end == RequestEnd::RaiseSet) return nullptr;
  if (end == RequestEnd::AbortComing) return PyLong_FromLong(0);
  if (code != 0) return Fail("COM Get-Parameter failed", code);
  return PyLong_FromLong(value);
}

PyMethodDef Methods[] = {
    {"Sp", Sp, METH_VARARGS,
     "Sp($module, node, index, *args)\n--\n\n"
     "Set parameter.\n\n"
     "Sp(node, index, value[, None, timeout]) sets parameter index (subindex 0);\n"
     "Sp(node, index, subindex, value[, timeout]) sets index.subindex.\n"
     "Sends \"sp 0x<index>[.<subindex>] <value>\" on the serial line and waits up to timeout ms\n"
     "(default and 65535: TimeoutSp of the serial settings) for the device's answer. The node is\n"
     "accepted and not sent. value: a 32-bit number (-2147483648 .. 4294967295).\n\n"
     "Returns None. Raises Exception(\"COM Set-Parameter failed\", with the code's text while the CAN\n"
     "monitor exists) when the port is switched off (-113) or not open (-112), no answer came in time\n"
     "(-17) or the device answered ERROR n (n - 100000); TypeError or OverflowError for bad arguments."},
    {"Gp", Gp, METH_VARARGS,
     "Gp($module, node, index, *args)\n--\n\n"
     "Get parameter.\n\n"
     "Gp(node, index[, None, timeout]) reads parameter index (subindex 0);\n"
     "Gp(node, index, subindex[, timeout]) reads index.subindex.\n"
     "Sends \"gp 0x<index>[.<subindex>]\" on the serial line and waits up to timeout ms (default and\n"
     "65535: TimeoutGp of the serial settings) for the device's answer. The node is accepted and not\n"
     "sent.\n\n"
     "Returns the value as a signed 32-bit int. Raises Exception(\"COM Get-Parameter failed\", with the\n"
     "code's text while the CAN monitor exists) when the port is switched off (-113) or not open\n"
     "(-112), no answer came in time (-17), the answer is not a number (-19) or the device answered\n"
     "ERROR n (n - 100000); TypeError for bad arguments."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef Module = {PyModuleDef_HEAD_INIT,
                      "qz_com",
                      "Device parameters over the serial line: Sp sets one, Gp reads one.",
                      -1,
                      Methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

} // namespace

PyObject *PyInit_qz_com() {
  return PyModule_Create(&Module);
}
