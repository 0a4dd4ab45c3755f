/*
 * Implements the qz_sys module and the C++ entry points the host uses with it. Each module object
 * carries a QzSysState holding the host pointer and three owned script callbacks. QzSysAttach
 * imports the module and stores the host in that state. The script functions and QzSysHost,
 * QzTakeStop and QzSettings all reach the host through CurrentState, which finds the module with
 * PyState_FindModule. Callbacks are set by the Set* functions, run by QzSysCallCallback, and
 * released by the module's clear or by QzSysForget. Every call needs the interpreter lock.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_sys.h"

#include "script/Dx_python.h"
#include "script/Pym_common.h"

#include "base/App_util.h"

#include <sstream>

namespace {

// The module's state, one per interpreter: the host that runs it and the script's callbacks (owned
// references). Touched only with the interpreter lock held.
struct QzSysState {
  // Not owned; null until QzSysAttach stores one and null again after ModuleClear. The three
  // callbacks below are owned references, or null while unset.
  DxPython *Host;
  PyObject *OnPause;
  PyObject *OnContinue;
  PyObject *OnStop;
};

// A null module yields a null state, so QzSysAttach can pass a failed import's result straight in.
QzSysState *StateOf(PyObject *module) {
  return module ? static_cast<QzSysState *>(PyModule_GetState(module)) : nullptr;
}

// The state of this interpreter's qz_sys (null before the host attached it).
QzSysState *CurrentState();

PyObject *GetCode(PyObject *, PyObject *args) {
  if (!PyArg_ParseTuple(args, ":GetCode")) return nullptr;
  return PyLong_FromLong(0x20001);
}

PyObject *GetVersion(PyObject *, PyObject *args) {
  if (!PyArg_ParseTuple(args, ":GetVersion")) return nullptr;
  return PyLong_FromUnsignedLong(QzSysPackVersion(GetFileVersionText()));
}

// The member pointer picks which of the three fields is replaced. A non-callable argument returns
// before any field changes, so the previous callback stays.
PyObject *SetCallback(PyObject *args, PyObject *QzSysState::*field, PyObject *module) {
  QzSysState *state = StateOf(module);
  PyObject *callback = nullptr;
  if (!PyArg_ParseTuple(args, "O:callback", &callback)) return nullptr;
  if (!PyCallable_Check(callback)) {
    PyErr_SetString(PyExc_TypeError, "parameter must be callable");
    return nullptr;
  }
  Py_INCREF(callback);
  // The new reference is taken before Py_XSETREF drops the old one, so setting the same callback
  // again keeps it alive.
  Py_XSETREF(state->*field, callback);
  Py_RETURN_NONE;
}

PyObject *SetOnPause(PyObject *module, PyObject *args) {
  return SetCallback(args, &QzSysState::OnPause, module);
}
PyObject *SetOnContinue(PyObject *module, PyObject *args) {
  return SetCallback(args, &QzSysState::OnContinue, module);
}
PyObject *SetOnStop(PyObject *module, PyObject *args) {
  return SetCallback(args, &QzSysState::OnStop, module);
}

PyObject *Write(PyObject *args, bool errorStream) {
  const char *text = nullptr;
  // The format's name after the colon is the one that TypeError messages for a wrong argument
  // show.
  if (!PyArg_ParseTuple(args, errorStream ? "s:StdErrWrite" : "s:StdOutWrite", &text)) return nullptr;
  DxPython *host = QzSysHost();
  // Without a host, or for empty text, nothing is written and the call still returns None.
  if (host == nullptr || *text == '\0') Py_RETURN_NONE;
  // The sink gets a std::string built while the lock is still held, so nothing reads Python memory
  // after the lock is released.
  std::string copy(text);
  // The sink may wait for the GUI thread (a full output queue), which may itself be waiting for
  // the interpreter lock (pause, stop): give the lock up meanwhile, on the script thread and on
  // any thread the script started. On the GUI thread holding the lock (a callback's output during
  // a pause) it must stay, or the paused script would run on.
  if (!host->HoldsRunLock()) {
    Py_BEGIN_ALLOW_THREADS;
    errorStream ? host->WriteErr(copy, true) : host->WriteOut(copy, true);
    Py_END_ALLOW_THREADS;
  } else {
    errorStream ? host->WriteErr(copy, true) : host->WriteOut(copy, true);
  }
  Py_RETURN_NONE;
}

PyObject *StdErrWrite(PyObject *, PyObject *args) {
  return Write(args, true);
}
PyObject *StdOutWrite(PyObject *, PyObject *args) {
  return Write(args, false);
}

PyObject *SetExitStatus(PyObject *, PyObject *args) {
  int status = 0;
  if (!PyArg_ParseTuple(args, "i:SetExitStatus", &status)) return nullptr;
  // The status is checked before any store. Without a host, a valid status is accepted and
  // dropped.
  if (status < 0 || status > 255) {
    PyErr_SetString(PyExc_ValueError, "SetExitStatus(): status must be 0..255");
    return nullptr;
  }
  if (DxPython *host = QzSysHost()) host->Context().ExitStatus.store(status);
  Py_RETURN_NONE;
}

// Each documentation string begins with the signature line that help() and inspect.signature read.
// The all-null entry ends the table.
PyMethodDef Methods[] = {
    {"GetCode", GetCode, METH_VARARGS,
     "GetCode($module, /)\n--\n\n"
     "Code of application\n\n"
     "Returns: the application's code, 0x20001 (131073)."},
    {"GetVersion", GetVersion, METH_VARARGS,
     "GetVersion($module, /)\n--\n\n"
     "Version of application\n\n"
     "Returns: the program's version a.b.c.d packed into 32 bits, one byte per part from the most\n"
     "significant down, each part's digits read as hexadecimal (2.91.0.0 gives 0x02910000)."},
    {"SetOnPause", SetOnPause, METH_VARARGS,
     "SetOnPause($module, callback, /)\n--\n\n"
     "Set OnPause callback function\n\n"
     "callback: called as callback(0) on the program's main thread when the user pauses the script;\n"
     "it replaces the previous one and stays for later runs. An exception it raises is shown and\n"
     "does not affect the script.\n\n"
     "Returns: None.\n"
     "Raises: TypeError \"parameter must be callable\" (the previous callback stays)."},
    {"SetOnContinue", SetOnContinue, METH_VARARGS,
     "SetOnContinue($module, callback, /)\n--\n\n"
     "Set OnContine callback function\n\n"
     "callback: called as callback(0) when the user lets a paused script continue; as SetOnPause.\n\n"
     "Returns: None.\n"
     "Raises: TypeError \"parameter must be callable\"."},
    {"SetOnStop", SetOnStop, METH_VARARGS,
     "SetOnStop($module, callback, /)\n--\n\n"
     "Set OnStop callback function\n\n"
     "callback: called as callback(0) when the user stops the script, before the script gets its\n"
     "KeyboardInterrupt; as SetOnPause.\n\n"
     "Returns: None.\n"
     "Raises: TypeError \"parameter must be callable\"."},
    {"SetExitStatus", SetExitStatus, METH_VARARGS,
     "SetExitStatus($module, status, /)\n--\n\n"
     "Set the exit status of an unattended run\n\n"
     "status: 0..255, the status the program ends with when this run ends an unattended run\n"
     "(-x FILE --console, --pytest), whatever the run's own result; the window ignores it.\n"
     "Each run starts without one.\n\n"
     "Returns: None.\nRaises: ValueError for a status outside 0..255."},
    {"StdErrWrite", StdErrWrite, METH_VARARGS,
     "StdErrWrite($module, text, /)\n--\n\n"
     "stderr redirection helper\n\n"
     "Writes text to the script window's error output (the qz package routes sys.stderr here).\n\n"
     "Returns: None."},
    {"StdOutWrite", StdOutWrite, METH_VARARGS,
     "StdOutWrite($module, text, /)\n--\n\n"
     "stdout redirection helper\n\n"
     "Writes text to the script window's output (the qz package routes print and sys.stdout here).\n\n"
     "Returns: None."},
    {nullptr, nullptr, 0, nullptr}};

// Reporting the callbacks to the cyclic garbage collector lets a callback that refers back to the
// module be collected.
int ModuleTraverse(PyObject *module, visitproc visit, void *arg) {
  if (QzSysState *state = StateOf(module)) {
    Py_VISIT(state->OnPause);
    Py_VISIT(state->OnContinue);
    Py_VISIT(state->OnStop);
  }
  return 0;
}

// This also runs from ModuleFree. Nulling Host means a cleared module no longer reaches the host.
int ModuleClear(PyObject *module) {
  if (QzSysState *state = StateOf(module)) {
    Py_CLEAR(state->OnPause);
    Py_CLEAR(state->OnContinue);
    Py_CLEAR(state->OnStop);
    state->Host = nullptr;
  }
  return 0;
}

void ModuleFree(void *module) {
  ModuleClear(static_cast<PyObject *>(module));
}

// A nonzero m_size makes Python allocate one zero-filled QzSysState per module object, so Host and
// the callbacks start out null.
PyModuleDef Module = {PyModuleDef_HEAD_INIT,
                      "qz_sys",
                      "The program, for scripts: its identity, callbacks for pause, continue and stop, and\n"
                      "the output helpers behind print. Wrong arguments raise TypeError.",
                      sizeof(QzSysState),
                      Methods,
                      nullptr,
                      ModuleTraverse,
                      ModuleClear,
                      ModuleFree};

QzSysState *CurrentState() {
  // The Py_IsInitialized check makes calls made before initialization or after finalization return
  // null instead of querying interpreter state.
  return Py_IsInitialized() ? StateOf(PyState_FindModule(&Module)) : nullptr;
}

} // namespace

PyObject *PyInit_qz_sys() {
  return QzCreateModule(Module);
}

bool QzSysAttach(DxPython *host) {
  // The found module is borrowed. Only the import's new reference is released below, and the
  // imported module stays registered in sys.modules.
  PyObject *module = PyState_FindModule(&Module); // borrowed
  PyObject *imported = nullptr;
  if (module == nullptr) module = imported = PyImport_ImportModule("qz_sys");
  QzSysState *state = StateOf(module);
  if (state) state->Host = host;
  Py_XDECREF(imported);
  // A failed import has its exception cleared, so the caller sees only false.
  if (!state) PyErr_Clear();
  return state != nullptr;
}

DxPython *QzSysHost() {
  QzSysState *state = CurrentState();
  return state ? state->Host : nullptr;
}

void QzSysCallCallback(QzCallback kind) {
  QzSysState *state = CurrentState();
  if (state == nullptr) return;
  // Any kind other than Pause or Continue selects OnStop.
  PyObject *callback = kind == QzCallback::Pause      ? state->OnPause
                       : kind == QzCallback::Continue ? state->OnContinue
                                                      : state->OnStop;
  if (callback == nullptr) return;
  Py_INCREF(callback); // the callback may replace itself while it runs
  // The argument tuple is (0,). If building it fails, the call is skipped and the error path below
  // runs.
  PyObject *args = Py_BuildValue("(i)", 0);
  PyObject *result = args ? PyObject_Call(callback, args, nullptr) : nullptr;
  Py_XDECREF(args);
  Py_DECREF(callback);
  if (result) {
    Py_DECREF(result);
    return;
  }
  // Raised on the GUI thread: show it in the messages and carry on; the script is unaffected.
  if (DxPython *host = state->Host) host->PrintPendingError();
  // The error is cleared whether or not a host printed it, so the next Python call starts without
  // a pending exception.
  PyErr_Clear();
}

// Unlike ModuleClear, this keeps Host attached, so only the callbacks are dropped.
void QzSysForget() {
  if (QzSysState *state = CurrentState()) {
    Py_CLEAR(state->OnPause);
    Py_CLEAR(state->OnContinue);
    Py_CLEAR(state->OnStop);
  }
}

bool QzTakeStop() {
  DxPython *host = QzSysHost();
  // Returns false when no host is attached.
  return host != nullptr && host->TakeStop();
}

std::shared_ptr<const DAppPar> QzSettings(const DAppPar *fallback) {
  DxPython *host = QzSysHost();
  std::shared_ptr<const DAppPar> par = host ? host->Context().RunPar() : nullptr;
  if (par) return par;
  // The aliasing constructor with an empty owner gives a pointer to fallback that never deletes
  // it. A null fallback gives a null result.
  return std::shared_ptr<const DAppPar>(std::shared_ptr<const DAppPar>(), fallback); // not owned
}

uint32_t QzSysPackVersion(const std::string &versionText) {
  uint32_t result = 0;
  std::istringstream in(versionText);
  std::string part;
  // At most four parts are read. Missing parts leave their bytes zero, so "2.91" packs to
  // 0x02910000.
  for (int i = 0; i < 4 && std::getline(in, part, '.'); ++i) {
    unsigned long v = 0;
    try {
      // std::stoul parses the longest hexadecimal prefix, so "1x" reads 1. A part with no
      // hexadecimal digits, or an out-of-range value, throws and counts as 0.
      v = std::stoul(part, nullptr, 16);
    } catch (...) {
      v = 0;
    }
    // Only the low 8 bits of a part are kept, so a part "100" (0x100) contributes 0.
    result |= static_cast<uint32_t>(v & 0xFF) << ((3 - i) * 8);
  }
  return result;
}
