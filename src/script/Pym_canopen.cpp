// qz_can's CANopen network functions: NMT commands and states, and the nodes' EMCY messages, from
// the monitor engine's network model (can/Can_network.h).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_can.h"

#include "base/Stop_source.h"
#include "can/Can_monitor.h"
#include "can/Can_network.h"
#include "can/Sdo_client.h"
#include "script/Dx_python.h"
#include "script/Pym_common.h"
#include "script/Pym_sys.h"

#include <algorithm>
#include <chrono>

namespace {

// Converts a node argument with QzIntArgument, upper bound 127 and the caller's lower bound.
// NmtSend passes 0, so node 0 (every node) is allowed there, while the state, wait and EMCY
// functions pass 1. A value out of range raises OverflowError and a non-integer raises TypeError.
bool NodeArgument(PyObject *arg, const char *function, int lo, uint8_t &node) {
  int64_t v = 0;
  if (!QzIntArgument(arg, function, {"node", lo, 127, false}, v)) return false;
  node = static_cast<uint8_t>(v);
  return true;
}

// The command is first limited to 0..255, which makes the int and uint8_t casts exact.
// IsNmtCommand then narrows it to the five NMT commands. A missing monitor reports code -1, and a
// nonzero result from SendNmt becomes qz_can.Error through QzCanFail.
PyObject *NmtSend(PyObject *self, PyObject *args) {
  PyObject *nodeArg = nullptr, *commandArg = nullptr;
  if (!PyArg_ParseTuple(args, "OO:NmtSend", &nodeArg, &commandArg)) return nullptr;
  uint8_t node = 0;
  int64_t command = 0;
  if (!NodeArgument(nodeArg, "NmtSend", 0, node) ||
      !QzIntArgument(commandArg, "NmtSend", {"command", 0, 255, false}, command))
    return nullptr;
  // A value such as 3 passes the range check above but is refused here with ValueError.
  if (!IsNmtCommand(static_cast<int>(command))) {
    PyErr_Format(PyExc_ValueError,
                 "NmtSend(): command %d is none of 1 (start), 2 (stop), 128 (pre-operational), 129 (reset "
                 "node), 130 (reset communication)",
                 static_cast<int>(command));
    return nullptr;
  }
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Write of NMT command failed", -1);
  const int code = monitor->Network().SendNmt(node, static_cast<uint8_t>(command));
  if (code != 0) return QzCanFail(self, monitor, "Write of NMT command failed", code);
  Py_RETURN_NONE;
}

// A missing monitor is not an error here: the function returns NmtStateUnknown, which is the same
// answer as for a node that was never heard.
PyObject *NmtState(PyObject *, PyObject *args) {
  PyObject *nodeArg = nullptr;
  if (!PyArg_ParseTuple(args, "O:NmtState", &nodeArg)) return nullptr;
  uint8_t node = 0;
  if (!NodeArgument(nodeArg, "NmtState", 1, node)) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return PyLong_FromLong(NmtStateUnknown);
  // Update runs before State so the answer comes from the network model's newest update, not from
  // an older one.
  monitor->Network().Update();
  return PyLong_FromLong(monitor->Network().State(node));
}

// The wait polls. Each pass calls Update and asks Reported whether the node has reported the
// state, then sleeps through the host for at most 10 ms. The deadline is measured on the host
// context's clock. A timeout of 0 still gives one check before the time counts as run out.
PyObject *NmtWait(PyObject *self, PyObject *args) {
  PyObject *nodeArg = nullptr, *stateArg = nullptr, *timeoutArg = nullptr;
  if (!PyArg_ParseTuple(args, "OOO:NmtWait", &nodeArg, &stateArg, &timeoutArg)) return nullptr;
  uint8_t node = 0;
  int64_t state = 0, timeoutMs = 0;
  if (!NodeArgument(nodeArg, "NmtWait", 1, node) ||
      !QzIntArgument(stateArg, "NmtWait", {"state", 0, 255, false}, state) ||
      !QzIntArgument(timeoutArg, "NmtWait", {"timeout_ms", 0, INT32_MAX, false}, timeoutMs))
    return nullptr;
  if (!IsNmtState(static_cast<int>(state))) {
    PyErr_Format(PyExc_ValueError,
                 "NmtWait(): state %d is none of 0 (boot-up), 4 (stopped), 5 (operational), 127 "
                 "(pre-operational)",
                 static_cast<int>(state));
    return nullptr;
  }
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Wait for NMT state failed", -1);
  DCanNetwork &net = monitor->Network();
  DxPython *host = QzSysHost();
  const auto clock = host->Context().Clock();
  // Example: timeout_ms 25 gives checks with waits of 10, 10 and 5 ms between them. After the last
  // wait, left is 0 or less and the loop ends.
  const auto deadline = clock->Now() + std::chrono::milliseconds(timeoutMs);
  constexpr int64_t StepMs = 10;
  for (;;) {
    net.Update();
    if (net.Reported(node, static_cast<int>(state))) return PyLong_FromLong(0);
    const int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock->Now()).count();
    // Checking StopRequested here ends the loop at a stop even when WaitMs returned 0. The stop is
    // then turned into the abort after the loop.
    if (left <= 0 || vexo::StopRequested()) break;
    // The host's wait ends at a stop of the run (and may raise the user abort itself).
    if (host->WaitMs(std::min(StepMs, left), false) != 0) return nullptr;
  }
  // If the loop ended because of a stop, QzTakeStop sets the abort and the script gets that abort.
  // Only a plain timeout raises Error with NmtResultTimeout.
  if (QzTakeStop()) return nullptr;
  return QzCanFail(self, monitor, "Wait for NMT state failed", NmtResultTimeout);
}

// TakeEmcy removes the node's oldest unread EMCY, so each message is returned once. The function
// returns None when there is no monitor or when nothing is left.
PyObject *GetEmcy(PyObject *, PyObject *args) {
  PyObject *nodeArg = nullptr;
  if (!PyArg_ParseTuple(args, "O:GetEmcy", &nodeArg)) return nullptr;
  uint8_t node = 0;
  if (!NodeArgument(nodeArg, "GetEmcy", 1, node)) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) Py_RETURN_NONE;
  monitor->Network().Update();
  DCanEmcy e;
  if (!monitor->Network().TakeEmcy(node, e)) Py_RETURN_NONE;
  // "y#" builds a bytes object from a pointer and a length. The length is a Py_ssize_t, as
  // PY_SSIZE_T_CLEAN requires for # formats.
  return Py_BuildValue("(iiy#)", static_cast<int>(e.ErrorCode), static_cast<int>(e.ErrorRegister),
                       reinterpret_cast<const char *>(e.Manufacturer.data()),
                       static_cast<Py_ssize_t>(e.Manufacturer.size()));
}

// Each docstring starts with "name($module, ...)\n--\n\n". Python takes this as the text signature
// shown by help() and inspect. The all-null entry ends the table.
PyMethodDef Methods[] = {
    {"NmtSend", NmtSend, METH_VARARGS,
     "NmtSend($module, node, command, /)\n--\n\n"
     "Send an NMT command\n\n"
     "node: 1..127, or 0 for every node. command: 1 start, 2 stop, 128 pre-operational, 129 reset\n"
     "node, 130 reset communication.\n\n"
     "Returns: None.\n"
     "Raises: qz_can.Error \"Write of NMT command failed\" with .code (no monitor: -1);\n"
     "ValueError for another command; OverflowError for a node out of range."},
    {"NmtState", NmtState, METH_VARARGS,
     "NmtState($module, node, /)\n--\n\n"
     "The node's last known NMT state\n\n"
     "node: 1..127.\n\n"
     "Returns: the state as its heartbeat reports it: 0 boot-up, 4 stopped, 5 operational, 127\n"
     "pre-operational; -1 when the node was never heard (or there is no monitor)."},
    {"NmtWait", NmtWait, METH_VARARGS,
     "NmtWait($module, node, state, timeout_ms, /)\n--\n\n"
     "Wait until the node reports a state\n\n"
     "node: 1..127. state: 0 boot-up, 4 stopped, 5 operational, 127 pre-operational.\n"
     "timeout_ms: the longest wait.\n"
     "A report counts when it came after the last NMT command sent to the node (any report of the\n"
     "state when none was sent), so NmtSend(n, 129) then NmtWait(n, 0, t) waits for the boot-up\n"
     "message the reset causes. A node reports its state by heartbeat, boot-up message and answers\n"
     "to node guarding.\n\n"
     "Returns: 0.\n"
     "Raises: qz_can.Error \"Wait for NMT state failed\" with .code -740 when the time ran out;\n"
     "ValueError for an unknown state. A stop of the script ends the wait."},
    {"GetEmcy", GetEmcy, METH_VARARGS,
     "GetEmcy($module, node, /)\n--\n\n"
     "Take the node's oldest unread emergency message\n\n"
     "node: 1..127. EMCY messages (0x80 + node) are kept per node, the newest 256 that nobody took.\n\n"
     "Returns: (error_code, error_register, manufacturer_bytes) with manufacturer_bytes a bytes\n"
     "object of five bytes; None when no unread EMCY of the node is left."},
    {nullptr, nullptr, 0, nullptr}};

} // namespace

// Adds the four functions to a module that already exists. Returns false with a Python error set
// when PyModule_AddFunctions fails.
bool QzAddCanopenFunctions(PyObject *module) {
  return PyModule_AddFunctions(module, Methods) == 0;
}
