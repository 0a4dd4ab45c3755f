/*
 * Builds the qz_can Python module, which gives scripts the running host's CAN monitor. Each
 * function first parses and checks its arguments, then looks up the monitor through the host
 * context with QzCanMonitor and turns a nonzero result code into qz_can.Error with QzCanFail.
 * Opening and closing interfaces run on the GUI thread through the script thread's RunOnGui, and
 * blocking calls such as recording, replay and waits release the interpreter lock. The method
 * table assembles its docstrings from macros. PyInit_qz_can adds the error type, the DBC type and
 * the CANopen functions.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_can.h"

#include "base/App_par.h"
#include "base/App_util.h"
#include "can/Can_monitor.h"
#include "can/Can_obj.h"
#include "can/Sdo_client.h"
#include "script/Dx_python.h"
#include "script/Pym_can_dbc.h"
#include "script/Pym_common.h"
#include "script/Pym_sys.h"
#include "script/Thread_python.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Null when no host is running or the context holds no monitor; every caller checks for null
// before using the result.
DCanMonitor *QzCanMonitor() {
  DxPython *host = QzSysHost();
  return host ? host->Context().CanMonitor.load() : nullptr;
}

// Always returns nullptr, so callers can write "return QzCanFail(...)". The monitor is passed so
// ErrorMessage can describe the code; calls without a monitor pass nullptr and -1.
PyObject *QzCanFail(PyObject *module, DCanMonitor *monitor, const char *message, int code) {
  QzRaiseError(module, ErrorMessage(monitor, message, code), code);
  return nullptr;
}

namespace {

// The message buffer of the running script's context; nullptr outside a run's host.
DScriptMsgBuffer *MsgBuffer() {
  DxPython *host = QzSysHost();
  return host ? &host->Context().MsgBuffer : nullptr;
}

// Functions that take no arguments refuse any.
bool NoArguments(PyObject *args, const char *function) {
  // The format is ":" plus the function name, e.g. ":Open": it accepts no items, so any positional
  // argument raises TypeError naming the function.
  return PyArg_ParseTuple(args, (std::string(":") + function).c_str()) != 0;
}

// Runs Fn on the GUI thread with the interpreter lock released (interfaces are opened and closed
// there only). Without a script thread object nothing runs.
void OnGui(const std::function<void()> &fn) {
  DxPython *host = QzSysHost();
  TDxThreadPython *thread = host ? host->Context().ThreadPython.load() : nullptr;
  // Without a script thread fn is silently skipped. Open relies on its IsOpened check afterwards
  // to report that case.
  if (thread == nullptr) return;
  Py_BEGIN_ALLOW_THREADS;
  // RunOnGui's result is not checked here. The interpreter lock is released while this thread
  // waits for the GUI thread.
  thread->RunOnGui(fn);
  Py_END_ALLOW_THREADS;
}

PyObject *OpenCommon(PyObject *self, PyObject *args, bool reopen) {
  if (!NoArguments(args, reopen ? "Reopen" : "Open")) return nullptr;
  const char *message = reopen ? "Can't reopen the interface" : "Can't open the interface";
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, message, -1);
  // The lambda captures the monitor pointer and the flag by value, so the function's locals need
  // not outlive the GUI call.
  OnGui([monitor, reopen] { monitor->OpenInterfaces(reopen, false); });
  // Success is judged by the state after the call, not by a return code; CanResultNoneOpened is
  // the code reported.
  if (!monitor->IsOpened()) return QzCanFail(self, monitor, message, CanResultNoneOpened);
  Py_RETURN_NONE;
}

PyObject *Open(PyObject *self, PyObject *args) {
  return OpenCommon(self, args, false);
}
PyObject *Reopen(PyObject *self, PyObject *args) {
  return OpenCommon(self, args, true);
}

PyObject *IsOpened(PyObject *, PyObject *args) {
  if (!NoArguments(args, "IsOpened")) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  return PyLong_FromLong(monitor && monitor->IsOpened() ? 1 : 0);
}

PyObject *Close(PyObject *self, PyObject *args) {
  if (!NoArguments(args, "Close")) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Can't close the interface", -1);
  OnGui([monitor] { monitor->CloseInterfaces(); });
  Py_RETURN_NONE;
}

PyObject *SetBaudrate(PyObject *self, PyObject *args) {
  PyObject *rateArg = nullptr;
  if (!PyArg_ParseTuple(args, "O:SetBaudrate", &rateArg)) return nullptr;
  int64_t rate = 0;
  if (!QzIntArgument(rateArg, "SetBaudrate", {"rate", INT32_MIN, INT32_MAX, false}, rate)) return nullptr;
  // Accepts either a code 0..8 or a rate in kBit/s from the table, e.g. 500 gives code 2, 7 stays
  // code 7 (20 kBit/s), and 300 gives -1, which raises ValueError.
  const int code = BitRateToCode(static_cast<int>(rate));
  if (code < 0) {
    PyErr_Format(PyExc_ValueError,
                 "SetBaudrate(): rate %d is neither a bit rate of the table (1000, 800, 500, 250, 125, 100, "
                 "50, 20, 10 kBit/s) nor a code 0..8",
                 static_cast<int>(rate));
    return nullptr;
  }
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Can't set the baudrate", -1);
  // A nonzero result goes to QzCanFail together with the monitor, so the message includes the
  // code's description.
  const int result = monitor->SetBaudrate(code);
  if (result != 0) return QzCanFail(self, monitor, "Can't set the baudrate", result);
  Py_RETURN_NONE;
}

// A timeout of exactly this value (65535 in the docstrings) is replaced by the settings' SDO read
// or write timeout. Every other value is passed on as given.
constexpr int DefaultTimeoutMarker = 0xFFFF;
// The upper end of the base argument's range; like -1, it selects the default base.
constexpr int64_t DefaultBaseMarker = 0xFFFFFFFF; // also given as -1

// The checked addressing arguments of the SDO functions.
struct DSdoAddress {
  int Node = 0;
  uint16_t Index = 0;
  uint8_t Subindex = 0;
  int Timeout = DefaultTimeoutMarker;
  uint32_t RequestBase = 0x600, AnswerBase = 0x580;

  uint32_t RequestCobId() const { return MakeCobId(Node, RequestBase); }
  uint32_t AnswerCobId() const { return MakeCobId(Node, AnswerBase); }
};

// A base argument: -1 or 0xFFFFFFFF for the default; otherwise base + node must be an identifier
// (11 bits, or 29 bits with bit 29 set), or the request would go to another object than meant.
bool BaseArgument(PyObject *arg, const char *function, const char *name, int node, uint32_t &base) {
  // An argument that was not given leaves base at the default already stored by the caller.
  if (arg == nullptr) return true;
  int64_t v = 0;
  if (!QzIntArgument(arg, function, {name, -1, DefaultBaseMarker, true}, v)) return false;
  if (v == -1 || v == DefaultBaseMarker) return true;
  const uint32_t b = static_cast<uint32_t>(v);
  const bool extended = (b & CanIdExtendedFlag) != 0;
  const uint32_t limit = extended ? 0x1FFFFFFFu : 0x7FFu;
  // Bits 30 and 31 must be clear, and the low 29 bits plus the node must stay within the limit.
  // Example: 0x7F0 with node 0x20 gives 0x810, above 0x7FF, and is refused. 0x20000600 is
  // extended, its low bits are 0x600, and with node 5 this gives 0x605, which fits 0x1FFFFFFF.
  if ((b & 0xC0000000u) != 0 || (b & 0x1FFFFFFFu) + static_cast<uint32_t>(node) > limit) {
    char text[200];
    std::snprintf(text, sizeof text, "%s(): %s 0x%X with node %d is beyond the %s identifiers (0x%X)%s",
                  function, name, b, node, extended ? "29-bit" : "11-bit", limit,
                  extended ? "" : "; set bit 29 (0x20000000) for a 29-bit identifier");
    PyErr_SetString(PyExc_ValueError, text);
    return false;
  }
  // base changes only after every check passed, so a failed argument leaves the default in place.
  base = b;
  return true;
}

// Parses node, index, subindex, the value of a write, and the optional timeout and bases.
bool ParseSdo(PyObject *args, const char *function, bool write, DSdoAddress &a, PyObject *&value) {
  PyObject *node = nullptr, *index = nullptr, *sub = nullptr;
  PyObject *timeout = nullptr, *requestBase = nullptr, *answerBase = nullptr;
  // Writes take node, index, subindex and value as required items; reads take three. Both accept
  // timeout and the two bases as optional items, and the function name after ':' appears in error
  // messages.
  const std::string format = std::string(write ? "OOOO|OOO:" : "OOO|OOO:") + function;
  // value is filled only on the write path; SdoRead passes a pointer that stays nullptr.
  const int parsed = write ? PyArg_ParseTuple(args, format.c_str(), &node, &index, &sub, &value, &timeout,
                                              &requestBase, &answerBase)
                           : PyArg_ParseTuple(args, format.c_str(), &node, &index, &sub, &timeout,
                                              &requestBase, &answerBase);
  if (!parsed) return false;
  int64_t v = 0;
  // The node is checked first, because BaseArgument adds it to each base.
  if (!QzIntArgument(node, function, {"node", 0, 0xFF, false}, v)) return false;
  a.Node = static_cast<int>(v);
  if (!QzObjectArguments(index, sub, function, a.Index, a.Subindex)) return false;
  if (timeout != nullptr) {
    // Any int32 timeout is accepted; only the marker value is swapped for the settings later.
    if (!QzIntArgument(timeout, function, {"timeout", INT32_MIN, INT32_MAX, false}, v)) return false;
    a.Timeout = static_cast<int>(v);
  }
  // The request base is checked before the answer base; the first failure sets the Python error
  // and stops the chain.
  return BaseArgument(requestBase, function, "request_base", a.Node, a.RequestBase) &&
         BaseArgument(answerBase, function, "answer_base", a.Node, a.AnswerBase);
}

PyObject *SdoWrite(PyObject *self, PyObject *args, DQzSdoType type, const char *function) {
  DSdoAddress a;
  PyObject *valueArg = nullptr;
  if (!ParseSdo(args, function, true, a, valueArg)) return nullptr;
  std::vector<uint8_t> bytes;
  // The value is converted to bytes according to the variant's type, limited to QzSdoMaxBytes,
  // before any monitor lookup, so a bad value raises without touching the bus.
  if (!QzSdoValueBytes(valueArg, type, function, QzSdoMaxBytes, bytes)) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Write of SDO failed", -1);
  // The settings are read only after a monitor was found, since they come from the monitor's
  // Par().
  if (a.Timeout == DefaultTimeoutMarker) a.Timeout = QzSettings(&monitor->Par())->CanPp.TimeoutSdoWr;
  static const uint8_t noBytes = 0; // an empty value is a transfer too, not "no data"
  const int code =
      SdoDownload(*monitor, bytes.empty() ? &noBytes : bytes.data(), static_cast<int>(bytes.size()),
                  a.Timeout, a.Subindex, a.Index, a.AnswerCobId(), a.RequestCobId());
  if (code != 0) return QzCanFail(self, monitor, "Write of SDO failed", code);
  Py_RETURN_NONE;
}

PyObject *SdoRead(PyObject *self, PyObject *args, DQzSdoType type, const char *function) {
  DSdoAddress a;
  PyObject *unused = nullptr;
  if (!ParseSdo(args, function, false, a, unused)) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Read of SDO failed", -1);
  if (a.Timeout == DefaultTimeoutMarker) a.Timeout = QzSettings(&monitor->Par())->CanPp.TimeoutSdoRd;
  // Numbers take at most four bytes, so a larger object fails (-16) rather than being cut.
  const int capacity = type == DQzSdoType::Str || type == DQzSdoType::Bytes ? QzSdoMaxBytes : 4;
  // Sized to capacity, so SdoUpload has room for the largest object the variant accepts.
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
  int count = 0;
  const int code = SdoUpload(*monitor, buffer.data(), capacity, &count, a.Timeout, a.Subindex, a.Index,
                             a.AnswerCobId(), a.RequestCobId());
  if (code != 0) return QzCanFail(self, monitor, "Read of SDO failed", code);
  // The count is clamped to capacity before the bytes are converted by type.
  return QzSdoResult(buffer.data(), std::min(count, capacity), type, function);
}

// The method table below names SdoWr<suffix> and SdoRd<suffix> for every variant of both lists, so
// these expansions must define a function of each name. A new variant needs its wrapper here and
// its table entry below.
QZ_SDO_VARIANTS(QZ_SDO_FUNCTIONS)
QZ_SDO_DATA_VARIANTS(QZ_SDO_FUNCTIONS)

PyObject *Transmit(PyObject *self, PyObject *args, const char *function) {
  DCanObj object;
  // PdoWr and PutMsg share this path; only the name used in argument errors differs.
  if (!QzParseTxObject(args, function, object)) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Write of PDO failed", -1);
  const int code = monitor->TransmitObject(object, false);
  if (code != 0) return QzCanFail(self, monitor, "Write of PDO failed", code);
  Py_RETURN_NONE;
}

PyObject *PdoWr(PyObject *self, PyObject *args) {
  return Transmit(self, args, "PdoWr");
}
PyObject *PutMsg(PyObject *self, PyObject *args) {
  return Transmit(self, args, "PutMsg");
}

// The first Length data bytes, at most 8, as a list of ints (nullptr with the error set on failure).
PyObject *DataList(const uint8_t *bytes, int length) {
  // At most eight entries are built, whatever length the frame reports.
  const int n = length > 8 ? 8 : length;
  PyObject *data = PyList_New(n);
  if (!data) return nullptr;
  for (int i = 0; i < n; ++i)
    PyList_SET_ITEM(data, i, PyLong_FromLong(bytes[i]));
  return data;
}

PyObject *PdoRd(PyObject *self, PyObject *args) {
  PyObject *cobIdArg = nullptr;
  if (!PyArg_ParseTuple(args, "O:PdoRd", &cobIdArg)) return nullptr;
  uint32_t id = 0;
  if (!QzCobIdArgument(cobIdArg, "PdoRd", id)) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Read of PDO failed", -1);
  DCanObj object;
  // Bits 30 and 31 are dropped while bit 29 is kept, and the extended flag is derived from bit 29.
  // For example, 0x60000181 becomes CobId 0x20000181 with CobIdExtd true.
  object.CobId = id & 0x3FFFFFFFu;
  object.CobIdExtd = (id & CanIdExtendedFlag) != 0;
  object.Dlen = 8;
  // Dlen 8 and DirRx make TransmitObject a remote request; on success Buf and Dlen hold the
  // answer, which DataList then reads.
  object.Dir = DirRx;
  const int code = monitor->TransmitObject(object, false);
  if (code != 0) return QzCanFail(self, monitor, "Read of PDO failed", code);
  return DataList(object.Buf, object.Dlen);
}

PyObject *EnableMsgBuf(PyObject *, PyObject *args) {
  if (!NoArguments(args, "EnableMsgBuf")) return nullptr;
  // Outside a host there is no buffer, and the call does nothing but still returns None.
  if (DScriptMsgBuffer *buffer = MsgBuffer()) buffer->Enable();
  Py_RETURN_NONE;
}

PyObject *DisableMsgBuf(PyObject *, PyObject *args) {
  if (!NoArguments(args, "DisableMsgBuf")) return nullptr;
  // Goes through the shared DeleteScriptMsgBuffer, which disables the context's buffer.
  DeleteScriptMsgBuffer();
  Py_RETURN_NONE;
}

PyObject *SetMsgBufSize(PyObject *, PyObject *args) {
  PyObject *capacityArg = nullptr;
  if (!PyArg_ParseTuple(args, "O:SetMsgBufSize", &capacityArg)) return nullptr;
  int64_t capacity = 0;
  if (!QzIntArgument(capacityArg, "SetMsgBufSize", {"capacity", INT32_MIN, INT32_MAX, false}, capacity))
    return nullptr;
  // The range check above already limits the value to int32, so the cast keeps it exact.
  if (DScriptMsgBuffer *buffer = MsgBuffer()) buffer->SetCapacity(static_cast<int32_t>(capacity));
  Py_RETURN_NONE;
}

PyObject *GetMsg(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"interface", nullptr};
  int withInterface = 0;
  // "|$p" allows no positional items and a keyword-only interface flag, taken as a truth value.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$p:GetMsg", const_cast<char **>(keywords), &withInterface))
    return nullptr;
  DCanRxFrame frame;
  DScriptMsgBuffer *buffer = MsgBuffer();
  // None both when no buffer exists and when it holds no frame.
  if (buffer == nullptr || !buffer->Take(frame)) Py_RETURN_NONE;
  const ICanRxObj_t &record = frame.Rec;
  PyObject *data = DataList(record.Data, record.Dlc);
  if (!data) return nullptr;
  // The interface comes only when asked: callers that unpack four values keep working.
  if (withInterface)
    return Py_BuildValue("[iiNii]", 0, static_cast<int32_t>(record.Id), data,
                         static_cast<int32_t>(record.TimeStamp), static_cast<int>(frame.Source));
  return Py_BuildValue("[iiNi]", 0, static_cast<int32_t>(record.Id), data,
                       static_cast<int32_t>(record.TimeStamp));
}

// Recording of received frames into a trace file: the monitor's recorders, any thread.
PyObject *StartRecording(PyObject *self, DCanRecording &(DCanMonitor::*which)(), const std::string &file,
                         uint64_t rotateBytes) {
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Can't record: the CAN monitor does not exist", -1);
  DCanRecording &recording = (monitor->*which)();
  int rc = 0;
  Py_BEGIN_ALLOW_THREADS;
  // Start runs with the interpreter lock released.
  rc = recording.Start(file, rotateBytes);
  Py_END_ALLOW_THREADS;
  if (rc != 0) {
    // The recorder's own Error() text explains the failure, and the code is always -1.
    QzRaiseError(self, "Can't record: " + recording.Error(), -1);
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject *StopRecording(DCanRecording &(DCanMonitor::*which)()) {
  DCanMonitor *monitor = QzCanMonitor();
  // result stays default-constructed when there is no monitor.
  DxTraceRecordResult result;
  if (monitor != nullptr) {
    DCanRecording &recording = (monitor->*which)();
    Py_BEGIN_ALLOW_THREADS;
    result = recording.Stop();
    Py_END_ALLOW_THREADS;
  }
  // "(KK)" builds a tuple of two unsigned long long values: written, then dropped.
  return Py_BuildValue("(KK)", static_cast<unsigned long long>(result.Written),
                       static_cast<unsigned long long>(result.Dropped));
}

PyObject *RecordStart(PyObject *self, PyObject *args) {
  const char *path = nullptr;
  long long rotateBytes = 0;
  if (!PyArg_ParseTuple(args, "s|L:RecordStart", &path, &rotateBytes)) return nullptr;
  // A negative size is refused before the cast to uint64_t, which would otherwise turn it into a
  // huge rotation size.
  if (rotateBytes < 0) {
    PyErr_SetString(PyExc_ValueError, "RecordStart(): rotate_bytes must be 0 (one file) or positive");
    return nullptr;
  }
  return StartRecording(self, &DCanMonitor::Recording, path, static_cast<uint64_t>(rotateBytes));
}

PyObject *RecordStop(PyObject *, PyObject *args) {
  if (!NoArguments(args, "RecordStop")) return nullptr;
  return StopRecording(&DCanMonitor::Recording);
}

PyObject *TestTraceStart(PyObject *self, PyObject *args) {
  const char *path = nullptr;
  if (!PyArg_ParseTuple(args, "s:TestTraceStart", &path)) return nullptr;
  // A test trace always writes one file, so rotation is 0.
  return StartRecording(self, &DCanMonitor::TestRecording, path, 0);
}

PyObject *TestTraceStop(PyObject *, PyObject *args) {
  if (!NoArguments(args, "TestTraceStop")) return nullptr;
  return StopRecording(&DCanMonitor::TestRecording);
}

// Replay of a trace onto the interfaces: the monitor's player, which runs on its own thread.
bool ChannelMapOf(PyObject *channels, std::map<uint16_t, uint8_t> &map) {
  // A missing or None map leaves the map empty.
  if (channels == nullptr || channels == Py_None) return true;
  if (!PyDict_Check(channels)) {
    PyErr_SetString(PyExc_TypeError, "ReplayStart(): channels must be a dict {channel: interface}");
    return false;
  }
  PyObject *key = nullptr, *value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(channels, &pos, &key, &value)) {
    // A key that is not an int becomes -1. An int too large for long makes PyLong_AsLong set
    // OverflowError; the range check catches it and PyErr_Clear swaps it for the ValueError below,
    // and the same happens when PyUnicode_AsUTF8 fails.
    const long channel = PyLong_Check(key) ? PyLong_AsLong(key) : -1;
    const char *name = PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
    if (channel < 0 || channel > 65535 || name == nullptr) {
      PyErr_Clear();
      PyErr_SetString(PyExc_ValueError, "ReplayStart(): channels maps channel numbers 0..65535 to "
                                        "'active', 'usb', 'parport' or 'linux'");
      return false;
    }
    const std::string n = name;
    uint8_t source;
    // 'active' maps to CanSourceUnknown, the same value BusStats uses for the interface in use.
    if (n == "active")
      source = CanSourceUnknown;
    else if (n == "usb")
      source = CanSourceUsb;
    else if (n == "parport")
      source = CanSourceParallelPort;
    else if (n == "linux")
      source = CanSourceLinux;
    else {
      PyErr_SetString(PyExc_ValueError,
                      ("ReplayStart(): unknown interface '" + n + "' (active, usb, parport, linux)").c_str());
      return false;
    }
    // The range check above keeps the narrowing cast exact.
    map[static_cast<uint16_t>(channel)] = source;
  }
  return true;
}

PyObject *ReplayStart(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"path", "speed", "loop", "include_tx", "channels", nullptr};
  const char *path = nullptr;
  double speed = 1.0;
  int loop = 0, includeTx = 0;
  PyObject *channels = nullptr;
  // path is required; speed, loop, include_tx and channels are optional and may be given by
  // keyword.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|dppO:ReplayStart", const_cast<char **>(keywords), &path,
                                   &speed, &loop, &includeTx, &channels))
    return nullptr;
  // !(speed >= 0) also rejects NaN, because any comparison with NaN is false; infinity is rejected
  // separately.
  if (!(speed >= 0) || std::isinf(speed)) {
    PyErr_SetString(PyExc_ValueError, "ReplayStart(): speed must be a finite number >= 0 (0: no waits)");
    return nullptr;
  }
  DCanReplayOptions options;
  options.Speed = speed;
  options.Loop = loop != 0;
  options.IncludeTx = includeTx != 0;
  // The map is checked before the monitor lookup, so a bad map raises ValueError even when there
  // is no monitor.
  if (!ChannelMapOf(channels, options.ChannelToSource)) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Can't replay: the CAN monitor does not exist", -1);
  const std::string file = path;
  int rc = 0;
  Py_BEGIN_ALLOW_THREADS;
  // Start runs with the interpreter lock released.
  rc = monitor->Replay().Start(file, options);
  Py_END_ALLOW_THREADS;
  if (rc != 0) {
    QzRaiseError(self, "Can't replay: " + monitor->Replay().Error(), -1);
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject *ReplayStop(PyObject *, PyObject *args) {
  if (!NoArguments(args, "ReplayStop")) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  // No monitor means nothing was replayed, so the result is 0 rather than an error.
  if (monitor == nullptr) return PyLong_FromLong(0);
  Py_BEGIN_ALLOW_THREADS;
  // Stop then Wait, so Sent() below counts a replay that has ended.
  monitor->Replay().Stop();
  monitor->Replay().Wait();
  Py_END_ALLOW_THREADS;
  return PyLong_FromUnsignedLongLong(monitor->Replay().Sent());
}

PyObject *PlotValue(PyObject *self, PyObject *args) {
  const char *name = nullptr;
  double value = 0.0;
  const char *unit = "";
  if (!PyArg_ParseTuple(args, "sd|s:PlotValue", &name, &value, &unit)) return nullptr;
  // An empty name is refused here, and the "s" format already refuses embedded NUL characters.
  if (name[0] == '\0') {
    PyErr_SetString(PyExc_ValueError, "PlotValue(): name must not be empty");
    return nullptr;
  }
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return QzCanFail(self, nullptr, "Can't plot: the CAN monitor does not exist", -1);
  // Stamped on the receive path's clock, so the value lines up with the frames plotted beside it.
  const int64_t now = monitor->ReceivePath().Stamp(ICanRxObj_t{}, CanSourceUnknown).HostTimeNs;
  monitor->PlotValues().Push(name, unit, now, value);
  Py_RETURN_NONE;
}

PyObject *ReplayWait(PyObject *self, PyObject *args) {
  // Any negative timeout waits until the replay ends, since only values >= 0 are counted down.
  long timeoutMs = -1;
  if (!PyArg_ParseTuple(args, "|l:ReplayWait", &timeoutMs)) return nullptr;
  DCanMonitor *monitor = QzCanMonitor();
  if (monitor == nullptr) return PyLong_FromLong(0);
  DCanReplay &replay = monitor->Replay();
  const auto start = std::chrono::steady_clock::now();
  // Polls in 20 ms steps and shortens the last one to the time left. Example: with a timeout of 50
  // ms the waits are 20, 20 and 10 ms; then left is 0 and None is returned while the replay still
  // runs.
  constexpr long Step = 20;
  while (replay.Running()) {
    long step = Step;
    if (timeoutMs >= 0) {
      const long left = timeoutMs - static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::steady_clock::now() - start)
                                                          .count());
      if (left <= 0) Py_RETURN_NONE;
      step = std::min(step, left);
    }
    DxPython *host = QzSysHost();
    if (host != nullptr && host->WaitMs(step, false) != 0) {
      // The run is being stopped: its replay ends with it.
      replay.Stop();
      return nullptr;
    }
    // Without a host there is no stop to watch, so the thread just sleeps with the interpreter
    // lock released.
    if (host == nullptr) {
      Py_BEGIN_ALLOW_THREADS;
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
      Py_END_ALLOW_THREADS;
    }
  }
  // Only after the replay stopped running: a nonzero Result becomes qz_can.Error, otherwise the
  // sent count is returned.
  if (const int code = replay.Result(); code != 0) return QzCanFail(self, monitor, "Replay failed", code);
  return PyLong_FromUnsignedLongLong(replay.Sent());
}

// Bus statistics of an interface over the last second (the monitor's, any thread).
PyObject *BusStats(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"interface", nullptr};
  const char *name = nullptr;
  // "|z" lets interface be omitted or None, which leaves name null and selects the interface in
  // use.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|z:BusStats", const_cast<char **>(keywords), &name))
    return nullptr;
  uint8_t source = CanSourceUnknown;
  if (name != nullptr) {
    const std::string n = name;
    if (n == "usb")
      source = CanSourceUsb;
    else if (n == "parport")
      source = CanSourceParallelPort;
    else if (n == "linux")
      source = CanSourceLinux;
    else if (n != "active") {
      PyErr_SetString(PyExc_ValueError,
                      ("BusStats(): unknown interface '" + n + "' (active, usb, parport, linux)").c_str());
      return nullptr;
    }
  }
  DCanBusLoad load;
  bool open = false;
  if (DCanMonitor *monitor = QzCanMonitor()) {
    // The interface in use has its own accessor; a named interface is looked up by its source.
    load = source == CanSourceUnknown ? monitor->BusLoadInUse() : monitor->BusLoad(source);
    switch (source) {
    case CanSourceUsb:
      open = monitor->IsUsbOpen();
      break;
    case CanSourceParallelPort:
      open = monitor->IsPpOpen();
      break;
    case CanSourceLinux:
      open = monitor->IsLinuxOpen();
      break;
    default:
      open = monitor->IsOpened();
      break;
    }
  }
  // "O" adds a reference to Py_True or Py_False, so no extra increment is needed.
  return Py_BuildValue("{s:d,s:d,s:K,s:K,s:K,s:i,s:O}", "frames_per_s", load.FramesPerS, "load_percent",
                       load.LoadPercent, "error_frames", static_cast<unsigned long long>(load.ErrorFrames),
                       "overruns", static_cast<unsigned long long>(load.Overruns), "lost",
                       static_cast<unsigned long long>(load.Lost), "bitrate_kbit", load.BitRateKbit, "open",
                       open ? Py_True : Py_False);
}

// Zero when no buffer exists, which IsMsg and GetMsgCount report as "nothing waiting".
int32_t BufferCount() {
  DScriptMsgBuffer *buffer = MsgBuffer();
  return buffer ? buffer->Count() : 0;
}

PyObject *IsMsg(PyObject *, PyObject *args) {
  if (!NoArguments(args, "IsMsg")) return nullptr;
  return PyLong_FromLong(BufferCount() > 0 ? 1 : 0);
}

PyObject *GetMsgCount(PyObject *, PyObject *args) {
  if (!NoArguments(args, "GetMsgCount")) return nullptr;
  return PyLong_FromLong(BufferCount());
}

// Documentation. Each entry: signature line, a one-line summary, then arguments, result and errors.

#define CAN_SDO_WR_SIGNATURE                                                                                 \
  "($module, node, index, subindex, value, timeout=65535, request_base=-1, answer_base=-1, /)\n--\n\n"
// Each docstring is the function name followed by this text; CPython reads the "name(...)\n--\n\n"
// start as the text signature for inspect.signature, with $module marking the module argument.
// Keep that shape.
#define CAN_SDO_RD_SIGNATURE                                                                                 \
  "($module, node, index, subindex, timeout=65535, request_base=-1, answer_base=-1, /)\n--\n\n"

// setting is pasted in as a string literal, e.g. "TimeoutSdoWr", to name the timeout the 65535
// default stands for.
#define CAN_SDO_ARGS(setting)                                                                                \
  "node: 0..255; the request goes to request_base + node, the answer is expected from\n"                     \
  "answer_base + node. index: 0..0xFFFF. subindex: 0..0xFF.\n"                                               \
  "timeout: ms to wait for each answer; 65535 means the settings' " setting ".\n"                            \
  "request_base, answer_base: -1 means 0x600 and 0x580; with bit 29 (0x20000000) set the\n"                  \
  "identifiers are 29 bits long, else 11 bits.\n\n"

#define CAN_SDO_RAISES(what)                                                                                 \
  "Raises: qz_can.Error \"" what " of SDO failed\" with the result code in .code (no monitor: -1;\n"         \
  "device abort: -11); OverflowError or ValueError for an argument out of range; TypeError for\n"            \
  "wrong arguments."

// CAN_SDO_WR_METHOD and CAN_SDO_RD_METHOD paste CAN_SDO_WR_VALUE_##tag and
// CAN_SDO_RD_RESULT_##tag, so every tag in the variant lists needs one define of each kind here;
// most forward to the shared QZ_ texts.
#define CAN_SDO_WR_VALUE_Default QZ_SDO_WR_VALUE_Default
#define CAN_SDO_WR_VALUE_U8 QZ_SDO_WR_VALUE_U8
#define CAN_SDO_WR_VALUE_U16 QZ_SDO_WR_VALUE_U16
#define CAN_SDO_WR_VALUE_U32 QZ_SDO_WR_VALUE_U32
#define CAN_SDO_WR_VALUE_I8 QZ_SDO_WR_VALUE_I8
#define CAN_SDO_WR_VALUE_I16 QZ_SDO_WR_VALUE_I16
#define CAN_SDO_WR_VALUE_I32 QZ_SDO_WR_VALUE_I32
#define CAN_SDO_WR_VALUE_F32 QZ_SDO_WR_VALUE_F32
#define CAN_SDO_WR_VALUE_Str                                                                                 \
  "value: a str, sent as UTF-8 (segmented when longer than four bytes); at most 4096 bytes,\n"               \
  "a longer value raises ValueError."
#define CAN_SDO_WR_VALUE_Bytes                                                                               \
  "value: bytes or bytearray, sent as they are (segmented when longer than four bytes); at most\n"           \
  "4096 bytes, a longer value raises ValueError."

#define CAN_SDO_RD_RESULT_Default                                                                            \
  QZ_SDO_RD_RESULT_Default "\nAn object of more than four bytes fails with code -16 (use SdoRd_bytes)."
#define CAN_SDO_RD_RESULT_U8 QZ_SDO_RD_RESULT_U8
#define CAN_SDO_RD_RESULT_U16 QZ_SDO_RD_RESULT_U16
#define CAN_SDO_RD_RESULT_U32 QZ_SDO_RD_RESULT_U32
#define CAN_SDO_RD_RESULT_I8 QZ_SDO_RD_RESULT_I8
#define CAN_SDO_RD_RESULT_I16 QZ_SDO_RD_RESULT_I16
// SdoRd_i32 shares the plain SdoRd's result text, including its note about code -16.
#define CAN_SDO_RD_RESULT_I32 CAN_SDO_RD_RESULT_Default
#define CAN_SDO_RD_RESULT_F32 QZ_SDO_RD_RESULT_F32
#define CAN_SDO_RD_RESULT_Str                                                                                \
  "Returns: the object's bytes up to the first zero byte, decoded as UTF-8 (invalid sequences\n"             \
  "replaced), as a str. Objects of up to 4096 bytes are read (segmented upload); a larger one\n"             \
  "fails with code -16."
#define CAN_SDO_RD_RESULT_Bytes                                                                              \
  "Returns: the object's bytes as bytes. Objects of up to 4096 bytes are read (segmented upload);\n"         \
  "a larger one fails with code -16."

// Each expansion is one complete PyMethodDef entry with its trailing comma, so a variant list
// expands to comma-separated entries.
#define CAN_SDO_WR_METHOD(suffix, tag, title)                                                                \
  {"SdoWr" #suffix, SdoWr##suffix, METH_VARARGS,                                                             \
   "SdoWr" #suffix CAN_SDO_WR_SIGNATURE "SDO write" title "\n\n"                                             \
   "Writes value to object index.subindex of a CANopen device by an SDO "                                    \
   "download.\n\n" CAN_SDO_WR_VALUE_##tag                                                                    \
   "\n" CAN_SDO_ARGS("TimeoutSdoWr") "Returns: None.\n" CAN_SDO_RAISES("Write")},
#define CAN_SDO_RD_METHOD(suffix, tag, title)                                                                \
  {"SdoRd" #suffix, SdoRd##suffix, METH_VARARGS,                                                             \
   "SdoRd" #suffix CAN_SDO_RD_SIGNATURE "SDO read" title "\n\n"                                              \
   "Reads object index.subindex of a CANopen device by an SDO upload.\n\n" CAN_SDO_ARGS("TimeoutSdoRd")      \
       CAN_SDO_RD_RESULT_##tag "\n" CAN_SDO_RAISES("Read")},
// Gives a data variant both its write entry and its read entry.
#define CAN_SDO_METHODS(suffix, tag, title)                                                                  \
  CAN_SDO_WR_METHOD(suffix, tag, title) CAN_SDO_RD_METHOD(suffix, tag, title)

// Shared by PdoWr and PutMsg; only the name and the title differ.
#define CAN_PDO_WR_DOC(name, title)                                                                          \
  name "($module, cob_id, data, /)\n--\n\n" title "\n\n"                                                     \
       "Sends one CAN frame through the monitor's interface.\n\n"                                            \
       "cob_id: the identifier; bit 29 (0x20000000) marks a 29-bit identifier, without it the identifier\n"  \
       "is 11 bits (0..0x7FF); bits 30 and 31 are ignored.\n"                                                \
       "data: a list of ints; the first eight are sent, each as its low eight bits.\n\n"                     \
       "Returns: None.\n"                                                                                    \
       "Raises: qz_can.Error \"Write of PDO failed\" with .code; TypeError when data is not a list of\n"     \
       "ints; OverflowError or ValueError for a cob_id that is no identifier."

// The entries after SetBaudrate are the expanded variant lists, so the "{" right after them opens
// the PdoWr entry, and the data variants end the table just before the null sentinel. Functions
// taking keywords are cast through void(*)() to PyCFunction; METH_KEYWORDS makes Python call them
// with the kwargs argument as well.
PyMethodDef Methods[] = {
    {"Open", Open, METH_VARARGS,
     "Open" QZ_NO_ARGS "Open interface\n\n"
     "Opens the CAN monitor's interfaces (on the program's main thread; the script waits).\n\n"
     "Returns: None.\n"
     "Raises: qz_can.Error \"Can't open the interface\" when no interface is open afterwards\n"
     "(.code -508; -1 without the CAN monitor)."},
    {"Reopen", Reopen, METH_VARARGS,
     "Reopen" QZ_NO_ARGS "Reopen interface\n\n"
     "Closes and opens the CAN monitor's interfaces again, as Open.\n\n"
     "Returns: None.\n"
     "Raises: qz_can.Error \"Can't reopen the interface\" (.code -508; -1 without the CAN monitor)."},
    {"IsOpened", IsOpened, METH_VARARGS,
     "IsOpened" QZ_NO_ARGS "Is opened interface\n\n"
     "Returns: 1 when the CAN monitor has an interface open, else 0 (also without the monitor)."},
    {"Close", Close, METH_VARARGS,
     "Close" QZ_NO_ARGS "Close interface\n\n"
     "Closes the CAN monitor's interfaces.\n\n"
     "Returns: None.\n"
     "Raises: qz_can.Error \"Can't close the interface\" (.code -1) without the CAN monitor."},
    {"SetBaudrate", SetBaudrate, METH_VARARGS,
     "SetBaudrate($module, rate, /)\n--\n\n"
     "Set baudrate\n\n"
     "Sets the bit rate of the CAN monitor's interfaces.\n\n"
     "rate: in kBit/s, one of 1000, 800, 500, 250, 125, 100, 50, 20, 10; or a code 0..8\n"
     "(0 = 1 MBit/s, 1 = 800, 2 = 500, 3 = 250, 4 = 125, 5 = 100, 6 = 50, 7 = 20, 8 = 10 kBit/s).\n\n"
     "Returns: None.\n"
     "Raises: ValueError for any other rate; qz_can.Error \"Can't set the baudrate\" with .code."},
    QZ_SDO_VARIANTS(CAN_SDO_WR_METHOD) QZ_SDO_VARIANTS(CAN_SDO_RD_METHOD){
        "PdoWr", PdoWr, METH_VARARGS, CAN_PDO_WR_DOC("PdoWr", "PDO write")},
    {"PdoRd", PdoRd, METH_VARARGS,
     "PdoRd($module, cob_id, /)\n--\n\n"
     "PDO read\n\n"
     "Sends a remote request for cob_id and waits for the answer frame.\n\n"
     "cob_id: as for PdoWr.\n\n"
     "Returns: the answer's data bytes, a list of up to eight ints 0..255.\n"
     "Raises: qz_can.Error \"Read of PDO failed\" with .code (no answer, no monitor: -1);\n"
     "OverflowError or ValueError for a cob_id that is no identifier."},
    {"EnableMsgBuf", EnableMsgBuf, METH_VARARGS,
     "EnableMsgBuf" QZ_NO_ARGS "Collect received frames\n\n"
     "Creates the script's message buffer with the size set by SetMsgBufSize (10240 frames at\n"
     "first); from now on every frame the CAN monitor receives is kept there until GetMsg takes it.\n"
     "A buffer that exists stays as it is. When the buffer is full, newer frames are dropped. The\n"
     "buffer ends with the run: call EnableMsgBuf in each run that wants frames.\n\n"
     "Returns: None."},
    {"DisableMsgBuf", DisableMsgBuf, METH_VARARGS,
     "DisableMsgBuf" QZ_NO_ARGS "Stop collecting received frames\n\n"
     "Deletes the message buffer and the frames in it.\n\n"
     "Returns: None."},
    {"SetMsgBufSize", SetMsgBufSize, METH_VARARGS,
     "SetMsgBufSize($module, capacity, /)\n--\n\n"
     "Set the message buffer's size\n\n"
     "capacity: number of frames the next EnableMsgBuf makes room for (a buffer that exists keeps\n"
     "its size); below 1 the buffer keeps no frame. The value stays for later runs.\n\n"
     "Returns: None."},
    {"PutMsg", PutMsg, METH_VARARGS, CAN_PDO_WR_DOC("PutMsg", "Send a frame (as PdoWr)")},
    {"GetMsg", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(GetMsg)),
     METH_VARARGS | METH_KEYWORDS,
     "GetMsg($module, /, *, interface=False)\n--\n\n"
     "Take the oldest received frame\n\n"
     "Returns: [0, id, data, time_stamp] for the oldest frame in the message buffer, which is\n"
     "removed from it: id with bit 29 set for a 29-bit identifier, data a list of up to eight ints\n"
     "0..255, time_stamp in units of 10 microseconds (the host's receive time, one clock for every\n"
     "interface). With interface=True a fifth element says which interface received it: 1 CAN-USB,\n"
     "2 parallel port, 3 Linux CAN. None when the buffer is empty or not enabled."},
    {"RecordStart", RecordStart, METH_VARARGS,
     "RecordStart($module, path, rotate_bytes=0, /)\n--\n\n"
     "Record the bus traffic into a trace file\n\n"
     "path: the file; its extension chooses the format: .log (candump), .asc (Vector ASC), .trc\n"
     "(PEAK TRC 2.1) or .blf (Vector BLF). Every frame any open interface receives, and every frame\n"
     "the program transmits (marked as transmitted), is written with its host time and its\n"
     "interface as the channel (1 CAN-USB, 2 parallel port, 3 Linux CAN), on a thread of its own:\n"
     "a disk that cannot keep up costs dropped frames, never a wait.\n"
     "rotate_bytes: 0 for one file, else a new numbered file (name_001.log, ...) at that size.\n"
     "The recording runs until RecordStop or the end of the program.\n\n"
     "Returns: None.\nRaises: qz_can.Error when the file cannot be created, its extension is not a\n"
     "trace format, or a recording is already running."},
    {"RecordStop", RecordStop, METH_VARARGS,
     "RecordStop" QZ_NO_ARGS "End the recording\n\n"
     "Writes what is queued and completes the file.\n\n"
     "Returns: (written, dropped): the frames in the file(s) and those dropped; (0, 0) when nothing\n"
     "was recording."},
    {"TestTraceStart", TestTraceStart, METH_VARARGS,
     "TestTraceStart($module, path, /)\n--\n\n"
     "Record one test case's bus traffic\n\n"
     "As RecordStart, into a recording of its own: the test bench (the qz pytest plugin) keeps\n"
     "each test's traffic with it while a script or the command line's --record records too.\n\n"
     "Returns: None.\nRaises: qz_can.Error as RecordStart."},
    {"TestTraceStop", TestTraceStop, METH_VARARGS,
     "TestTraceStop" QZ_NO_ARGS "End the test case's recording\n\n"
     "Returns: (written, dropped) as RecordStop."},
    {"ReplayStart", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ReplayStart)),
     METH_VARARGS | METH_KEYWORDS,
     "ReplayStart($module, path, speed=1.0, loop=False, include_tx=False, channels=None)\n--\n\n"
     "Play a trace file onto the bus\n\n"
     "path: a .log, .asc, .trc or .blf file. Its frames go out on the interface in use with the\n"
     "recorded spacing, on a thread of its own; the script goes on at once.\n"
     "speed: 2 plays twice as fast, 0 without waits. loop: again from the start until ReplayStop.\n"
     "include_tx: also the frames the recording marked as transmitted (skipped by default).\n"
     "channels: {recorded channel: 'active' | 'usb' | 'parport' | 'linux'} sends a channel on that\n"
     "interface instead.\n\n"
     "Returns: None.\nRaises: qz_can.Error when the file cannot be read or a replay is running;\n"
     "ValueError for a bad speed or channel map."},
    {"ReplayWait", ReplayWait, METH_VARARGS,
     "ReplayWait($module, timeout_ms=-1, /)\n--\n\n"
     "Wait for the replay's end\n\n"
     "timeout_ms: -1 waits until the replay has ended.\n\n"
     "Returns: the frames sent, or None when the replay still runs after timeout_ms.\n"
     "Raises: qz_can.Error with the interface's code when a transmit failed and ended it. A stop of\n"
     "the script ends the replay too."},
    {"ReplayStop", ReplayStop, METH_VARARGS,
     "ReplayStop" QZ_NO_ARGS "End the replay at once\n\n"
     "Returns: the frames sent; 0 when nothing was replayed."},
    {"BusStats", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(BusStats)),
     METH_VARARGS | METH_KEYWORDS,
     "BusStats($module, /, interface=None)\n--\n\n"
     "Bus statistics over the last second\n\n"
     "interface: None or 'active' for the interface in use, else 'usb', 'parport' or 'linux'.\n\n"
     "Returns: a dict: frames_per_s (data and remote frames, received and sent by the program),\n"
     "load_percent (their bits on the wire over the bit rate; stuff bits counted exactly, the\n"
     "three bits between frames included), error_frames, overruns (reported by the interface),\n"
     "lost (frames the interface or its driver lost before the monitor got them) and\n"
     "bitrate_kbit (the rate the load is computed at, 0 when unknown), and open (whether that\n"
     "interface is open). Figures cover the ten 100 ms slots before the current one; all zero\n"
     "when no interface is open.\n"
     "Raises: ValueError for an unknown interface name."},
    {"PlotValue", PlotValue, METH_VARARGS,
     "PlotValue($module, name, value, unit='', /)\n--\n\n"
     "Add a value to the plots\n\n"
     "name: the series (up to 63 bytes); value: a number, stamped with the time now on the clock\n"
     "of received frames; unit: shown in the legend. The series appears in every open plot window\n"
     "of the CAN monitor (one opens when none is), beside the variables plotted there. Values wait\n"
     "in a queue of 65536 for the plots; when it is full the oldest are dropped.\n\n"
     "Returns: None.\nRaises: qz_can.Error when the CAN monitor does not exist; ValueError for an\n"
     "empty name."},
    {"IsMsg", IsMsg, METH_VARARGS,
     "IsMsg" QZ_NO_ARGS "Is a received frame waiting\n\n"
     "Returns: 1 when the message buffer holds a frame, else 0."},
    {"GetMsgCount", GetMsgCount, METH_VARARGS,
     "GetMsgCount" QZ_NO_ARGS "Number of received frames waiting\n\n"
     "Returns: the number of frames in the message buffer (0 when it is not enabled)."},
    QZ_SDO_DATA_VARIANTS(CAN_SDO_METHODS){nullptr, nullptr, 0, nullptr}};

// A size of -1 gives the module no per-module state; everything it uses lives in the host.
PyModuleDef Module = {PyModuleDef_HEAD_INIT,
                      "qz_can",
                      "The CAN bus of the CAN monitor, for scripts.\n\n"
                      "Opens, reopens and closes the monitor's interfaces and sets their bit rate; reads\n"
                      "and writes objects of CANopen devices by SDO; sends a PDO or requests one; and\n"
                      "collects received frames in a message buffer of the script's own.\n\n"
                      "SDO functions address an object by node, index and subindex. SdoRd and SdoWr\n"
                      "carry up to four bytes; the suffixed variants say how the bytes are read and how\n"
                      "many are sent (_ui16: two bytes, unsigned), and SdoRd_str, SdoRd_bytes and\n"
                      "SdoRd_f32 with their SdoWr_ counterparts carry texts, byte strings of up to 4096\n"
                      "bytes and 32-bit floats. An integer value must fit the signed or the unsigned\n"
                      "reading of its width (SdoWr_ui16 takes -32768..65535).\n\n"
                      "A failed operation raises qz_can.Error, a subclass of Exception whose .code is the\n"
                      "result code; an argument that cannot be used raises OverflowError or ValueError\n"
                      "before anything is sent, wrong arguments TypeError.",
                      -1,
                      Methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

} // namespace

// The module is created with its qz_can.Error type. If adding the DBC type or the CANopen
// functions fails, Py_CLEAR drops the module and sets it to null, so the later steps are skipped
// and nullptr is returned.
PyObject *PyInit_qz_can() {
  PyObject *module =
      QzCreateModule(Module, "qz_can.Error",
                     "A qz_can operation failed.\n\n"
                     "str(error) is the operation's message and, while the CAN monitor exists, the\n"
                     "description of the result code; error.code is the code (an int).");
  if (module != nullptr && !QzAddDbcType(module)) Py_CLEAR(module);
  if (module != nullptr && !QzAddCanopenFunctions(module)) Py_CLEAR(module);
  return module;
}

void DeleteScriptMsgBuffer() {
  // Disables the running context's buffer and does nothing outside a host.
  if (DScriptMsgBuffer *buffer = MsgBuffer()) buffer->Disable();
}

// Codes 0..8 pass through unchanged; the table rates map to their position in descending order,
// e.g. 1000 gives 0, 125 gives 4 and 10 gives 8. Any other value, such as 9 or 300, gives -1.
int BitRateToCode(int rate) {
  if (rate >= 0 && rate <= 8) return rate;
  switch (rate) {
  case 1000:
    return 0;
  case 800:
    return 1;
  case 500:
    return 2;
  case 250:
    return 3;
  case 125:
    return 4;
  case 100:
    return 5;
  case 50:
    return 6;
  case 20:
    return 7;
  case 10:
    return 8;
  default:
    return -1;
  }
}
