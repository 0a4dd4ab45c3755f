#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_tim.h"

#include "base/Clock.h"
#include "script/Dx_python.h"
#include "script/Pym_common.h"
#include "script/Pym_sys.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Without a host (never in the program) qz_tim.Clock counts from the module's load.
const DxClock::TimePoint LoadTime = DxRealClock()->Now();

// Waits through the host so that a stop ends the wait; without a host (never in the program)
// a plain sleep.
int Wait(int64_t ms, bool keepLock) {
  if (DxPython *host = QzSysHost()) return host->WaitMs(ms, keepLock);
  Py_BEGIN_ALLOW_THREADS;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  Py_END_ALLOW_THREADS;
  return 0;
}

PyObject *Delay(PyObject *, PyObject *args) {
  long ms = 0;
  if (!PyArg_ParseTuple(args, "l:Delay", &ms)) return nullptr;
  // Keeps the interpreter lock, as a busy delay would: other Python threads and a pause wait
  // for its end. A stop request is the exception (the host then lets the lock go).
  if (ms > 0 && Wait(ms, true) != 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject *Clock(PyObject *, PyObject *args) {
  if (!PyArg_ParseTuple(args, ":Clock")) return nullptr;
  return PyLong_FromLong(static_cast<int32_t>(static_cast<uint32_t>(QzTimClockMs())));
}

PyObject *Sleep(PyObject *, PyObject *args) {
  double seconds = 0;
  if (!PyArg_ParseTuple(args, "d:sleep", &seconds)) return nullptr;
  if (std::isnan(seconds)) {
    PyErr_SetString(PyExc_ValueError, "Invalid value NaN (not a number)");
    return nullptr;
  }
  if (seconds < 0) {
    PyErr_SetString(PyExc_ValueError, "sleep length must be non-negative");
    return nullptr;
  }
  const double ms = std::ceil(seconds * 1000.0);
  if (ms > 9.2e15) {
    PyErr_SetString(PyExc_OverflowError, "sleep length is too large");
    return nullptr;
  }
  if (Wait(static_cast<int64_t>(ms), false) != 0) return nullptr;
  Py_RETURN_NONE;
}

PyMethodDef Methods[] = {
    {"Delay", Delay, METH_VARARGS,
     "Delay($module, ms, /)\n--\n\n"
     "Delay in [ms]\n\n"
     "Waits ms milliseconds (0 or less: not at all); a stop of the script ends the wait.\n\n"
     "Returns: None."},
    {"Clock", Clock, METH_VARARGS,
     "Clock($module, /)\n--\n\n"
     "Systemtime in [ms]\n\n"
     "Returns: milliseconds since the program started, as a signed 32-bit int."},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef SleepDef = {"sleep", Sleep, METH_VARARGS,
                        "sleep(seconds)\n\nDelay execution for a given number of seconds; "
                        "a stop request of the program ends the delay."};

PyModuleDef Module = {PyModuleDef_HEAD_INIT,
                      "qz_tim",
                      "Millisecond delay and clock, for scripts. Wrong arguments raise TypeError.",
                      -1,
                      Methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

} // namespace

PyObject *PyInit_qz_tim() {
  return QzCreateModule(Module);
}

PyObject *QzTimNewSleepFunction() {
  return PyCFunction_New(&SleepDef, nullptr);
}

int64_t QzTimClockMs() {
  // The script context's clock, counted from the time it was set (the program's start for the real
  // clock).
  DxPython *host = QzSysHost();
  const std::shared_ptr<DxClock> clock = host ? host->Context().Clock() : DxRealClock();
  const DxClock::TimePoint start = host ? host->Context().ClockStart() : LoadTime;
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock->Now() - start).count();
}
