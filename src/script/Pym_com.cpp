/*
 * Sp and Gp read their node, index, optional subindex, value and timeout arguments, then run a set
 * or get request on the host context's TDmoComAsi. The interpreter lock is released while the
 * request runs. RunRequest gives the request a cancel check tied to the script's stop source and
 * turns a stop into the script's abort. Any other nonzero result becomes qz_com.Error through
 * Fail, which adds TDmoComAsi::ResultText to the operation's message. A timeout that is omitted or
 * 0xFFFF falls back to the serial settings. PyInit_qz_com creates the module together with its
 * Error class.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_com.h"

#include "base/App_par.h"
#include "base/Stop_source.h"
#include "can/Can_monitor.h"
#include "can/Sdo_client.h"
#include "comm/Dmo_com_asi.h"
#include "comm/Dx_asi_decoder.h"
#include "script/Dx_python.h"
#include "script/Pym_common.h"
#include "script/Pym_sys.h"

#include <chrono>

namespace {

// Result code used when the context has no serial port object, so that case is reported like any
// other failed request.
constexpr int NoSerialModule = TDmoComAsi::NoModule;
// 65535 as a timeout means the same as an omitted timeout: the settings' value is used. A wait of
// exactly 65535 ms therefore cannot be asked for.
constexpr int DefaultTimeoutMarker = 0xFFFF;

// Returns null when there is no host or when the context holds no port object. The context field
// is read with an atomic load.
TDmoComAsi *ComAsi() {
  DxPython *host = QzSysHost();
  return host ? host->Context().ComAsi.load() : nullptr;
}

// Set requests use TimeoutSp and get requests use TimeoutGp. Without settings, the default is 1000
// ms.
int DefaultTimeout(bool set) {
  const std::shared_ptr<const DAppPar> par = QzSettings();
  if (par == nullptr) return 1000;
  return set ? par->Serial.TimeoutSp : par->Serial.TimeoutGp;
}

// Runs the request with the interpreter lock released. A stop of the script ends the wait (the
// request gives up within 50 ms); the stop's abort, not a COM error the script might catch, then
// ends the script: returns false with the abort set.
template <typename Fn> bool RunRequest(Fn &&request, int &code) {
  // Without a port, the function returns true with code NoSerialModule. The caller then raises
  // qz_com.Error rather than an abort.
  TDmoComAsi *com = ComAsi();
  if (com == nullptr) {
    code = NoSerialModule;
    return true;
  }
  // The request calls this check while it waits. It reads only the stop source, so it can run
  // without the interpreter lock.
  auto cancel = [] { return vexo::StopRequested(); };
  // Between these macros, no Python object may be touched. The request lambdas work only on C++
  // values, such as the node number, the index, value and answer.
  Py_BEGIN_ALLOW_THREADS;
  code = request(*com, TDmoComAsi::CancelCheck(cancel));
  Py_END_ALLOW_THREADS;
  // Returns true on success and on failures that did not come from a stop. When QzTakeStop finds a
  // stop, it sets the abort and the caller must return null.
  return code == 0 || !QzTakeStop();
}

// The module's Error: the operation's message and the code's description, a device's refusal in
// the device's own words.
PyObject *Fail(PyObject *module, const char *message, int code, const std::string &deviceAnswer) {
  // Example text: "COM Set-Parameter failed - " followed by the description ResultText gives for
  // the code and the device's answer.
  QzRaiseError(module, std::string(message) + " - " + TDmoComAsi::ResultText(code, deviceAnswer), code);
  return nullptr;
}

// PyArg_UnpackTuple leaves a missing argument as nullptr, so nullptr means the timeout was
// omitted. Example: 500 gives 500 ms, while an omitted timeout or 65535 gives DefaultTimeout(set).
bool TimeoutArgument(const char *function, PyObject *arg, bool set, int &timeout) {
  int64_t v = DefaultTimeoutMarker;
  if (arg != nullptr && !QzIntArgument(arg, function, {"timeout", 0, INT32_MAX, false}, v)) return false;
  timeout = v == DefaultTimeoutMarker ? DefaultTimeout(set) : static_cast<int>(v);
  return true;
}

PyObject *Sp(PyObject *module, PyObject *args) {
  PyObject *node = nullptr, *indexArg = nullptr, *a3 = nullptr, *a4 = nullptr, *a5 = nullptr;
  if (!PyArg_UnpackTuple(args, "Sp", 3, 5, &node, &indexArg, &a3, &a4, &a5)) return nullptr;
  // Sp(node, index, value[, None, timeout]) or Sp(node, index, subindex, value[, timeout])
  const bool withSub = a4 != nullptr && a4 != Py_None;
  int64_t nodeNr = 0, value = 0;
  uint16_t index = 0;
  uint8_t subindex = 0;
  int timeout = 0;
  if (!QzIntArgument(node, "Sp", {"node", 0, 0xFF, false}, nodeNr) ||
      !QzObjectArguments(indexArg, withSub ? a3 : nullptr, "Sp", index, subindex) ||
      !QzIntArgument(withSub ? a4 : a3, "Sp", {"value", INT32_MIN, UINT32_MAX, false}, value) ||
      !TimeoutArgument("Sp", a5, true, timeout))
    return nullptr;
  // Going through uint32_t keeps the 32-bit pattern. 4294967295 is sent as -1, and 0x80000000 is
  // sent as INT32_MIN.
  const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(value));
  int code = 0;
  std::string answer;
  // The lambda captures by reference, so answer receives the device's reply text, which Fail then
  // uses in the error message.
  if (!RunRequest(
          [&](TDmoComAsi &com, const TDmoComAsi::CancelCheck &cancel) {
            return com.SetParam(static_cast<int>(nodeNr), index, timeout, v, subindex, cancel, &answer);
          },
          code))
    return nullptr;
  if (code != 0) return Fail(module, "COM Set-Parameter failed", code, answer);
  Py_RETURN_NONE;
}

PyObject *Gp(PyObject *module, PyObject *args) {
  PyObject *node = nullptr, *indexArg = nullptr, *a3 = nullptr, *a4 = nullptr;
  if (!PyArg_UnpackTuple(args, "Gp", 2, 4, &node, &indexArg, &a3, &a4)) return nullptr;
  // Gp(node, index[, None, timeout]) or Gp(node, index, subindex[, timeout])
  const bool withSub = a3 != nullptr && a3 != Py_None;
  int64_t nodeNr = 0;
  uint16_t index = 0;
  uint8_t subindex = 0;
  int timeout = 0;
  if (!QzIntArgument(node, "Gp", {"node", 0, 0xFF, false}, nodeNr) ||
      !QzObjectArguments(indexArg, withSub ? a3 : nullptr, "Gp", index, subindex) ||
      !TimeoutArgument("Gp", a4, false, timeout))
    return nullptr;
  // GetParam fills value while the lock is free. It becomes a Python int only after the lock is
  // taken back.
  int32_t value = 0;
  int code = 0;
  std::string answer;
  if (!RunRequest(
          [&](TDmoComAsi &com, const TDmoComAsi::CancelCheck &cancel) {
            return com.GetParam(static_cast<int>(nodeNr), index, timeout, value, subindex, cancel, &answer);
          },
          code))
    return nullptr;
  if (code != 0) return Fail(module, "COM Get-Parameter failed", code, answer);
  // value is an int32_t, so a device answer with bit 31 set comes back negative.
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
     "Returns None. Raises qz_com.Error(\"COM Set-Parameter failed - ERROR code: text\", code in its\n"
     "attribute code) when the port is switched off (-113) or not open (-112), no answer came in time\n"
     "(-17) or the device answered ERROR n (n - 100000; the text is the device's answer, e.g.\n"
     "\"ERROR 2: read only\"); TypeError or OverflowError for bad arguments."},
    {"Gp", Gp, METH_VARARGS,
     "Gp($module, node, index, *args)\n--\n\n"
     "Get parameter.\n\n"
     "Gp(node, index[, None, timeout]) reads parameter index (subindex 0);\n"
     "Gp(node, index, subindex[, timeout]) reads index.subindex.\n"
     "Sends \"gp 0x<index>[.<subindex>]\" on the serial line and waits up to timeout ms (default and\n"
     "65535: TimeoutGp of the serial settings) for the device's answer. The node is accepted and not\n"
     "sent.\n\n"
     "Returns the value as a signed 32-bit int. Raises qz_com.Error(\"COM Get-Parameter failed - ERROR\n"
     "code: text\", code in its attribute code) when the port is switched off (-113) or not open\n"
     "(-112), no answer came in time (-17), the answer is not a number (-19) or the device answered\n"
     "ERROR n (n - 100000; the text is the device's answer); TypeError or OverflowError for bad\n"
     "arguments."},
    {nullptr, nullptr, 0, nullptr}};

// An m_size of -1 declares that the module keeps no per-module state and cannot be initialised
// again per interpreter.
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

// Returns null with a Python error set when either the module or its Error class cannot be
// created.
PyObject *PyInit_qz_com() {
  return QzCreateModule(Module, "qz_com.Error",
                        "A qz_com request failed.\n\n"
                        "str(error) is the request's message and, while the CAN monitor exists, the\n"
                        "description of the result code; error.code is the code (an int).");
}
