/*
 * Gives Python scripts DBC databases: the qz_can.Dbc type and the module function ImportDbc. A Dbc
 * object owns a DDbcDatabase that Init reads from a file with the GIL released. Decode, Encode and
 * Messages each call Ready first and then look messages up in that database. ImportDbc reads its
 * own database, picks messages by name, turns them into monitor objects and hands them to the CAN
 * monitor through the script thread's RunOnGui. QzAddDbcType registers both on the module, and the
 * type is created from the module so that raised errors can reach the module's Error.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_can_dbc.h"

#include "can/Can_monitor.h"
#include "can/Dbc_file.h"
#include "can/Dbc_import.h"
#include "script/Dx_python.h"
#include "script/Pym_common.h"
#include "script/Pym_sys.h"
#include "script/Thread_python.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Db is owned by the object. It is nullptr until an Init succeeds, is replaced by a later
// successful Init, and is deleted in Dealloc.
struct DxPyDbc {
  PyObject_HEAD DDbcDatabase *Db;
};

DDbcDatabase *Database(PyObject *self) {
  return reinterpret_cast<DxPyDbc *>(self)->Db;
}

// qz_can.Error with line and column as attributes (0 when the error has no place in the file).
void RaiseDbcError(PyTypeObject *type, const std::string &message, int line, int column) {
  QzRaiseError(PyType_GetModule(type), message, -1);
  PyObject *excType = nullptr;
  PyObject *value = nullptr;
  PyObject *trace = nullptr;
  PyErr_Fetch(&excType, &value, &trace);
  // PyErr_Fetch may hand back an unnormalised value, such as a plain message string. Normalising
  // makes value an exception instance, which is needed before attributes can be set on it.
  PyErr_NormalizeException(&excType, &value, &trace);
  if (value != nullptr) {
    PyObject *l = PyLong_FromLong(line);
    PyObject *c = PyLong_FromLong(column);
    // If building or setting either attribute fails, that error is cleared. The restored exception
    // then stays qz_can.Error, only without line or column.
    if (l == nullptr || c == nullptr || PyObject_SetAttrString(value, "line", l) != 0 ||
        PyObject_SetAttrString(value, "column", c) != 0)
      PyErr_Clear();
    Py_XDECREF(l);
    Py_XDECREF(c);
  }
  // Restore hands the fetched references back, so the caller leaves with the exception set.
  PyErr_Restore(excType, value, trace);
}

// Db starts as nullptr so that Ready can refuse an object whose __init__ failed or never ran, and
// so that Dealloc's delete does nothing for it.
PyObject *New(PyTypeObject *type, PyObject *, PyObject *) {
  PyObject *self = type->tp_alloc(type, 0);
  if (self != nullptr) reinterpret_cast<DxPyDbc *>(self)->Db = nullptr;
  return self;
}

int Init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"path", nullptr};
  PyObject *pathArg = nullptr;
  // PyUnicode_FSConverter accepts str, bytes or a path-like object and stores a new bytes object
  // in pathArg. That object is released right after its text is copied.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&:Dbc", const_cast<char **>(keywords),
                                   PyUnicode_FSConverter, &pathArg))
    return -1;
  const std::string path = PyBytes_AsString(pathArg);
  Py_DECREF(pathArg);
  auto db = std::make_unique<DDbcDatabase>();
  std::string error;
  int rc = 0;
  // Only local C++ objects are touched while the file is read, so other Python threads may run
  // meanwhile.
  Py_BEGIN_ALLOW_THREADS;
  rc = LoadDbcFile(path, *db, &error);
  Py_END_ALLOW_THREADS;
  if (rc != 0) {
    RaiseDbcError(Py_TYPE(self), "Can't read the DBC file \"" + path + "\": " + error, 0, 0);
    return -1;
  }
  // Only the first syntax error is reported, and a file with any error is refused as a whole.
  // ImportDbc can accept such a file with partial=True.
  if (!db->Errors.empty()) {
    const DDbcIssue &e = db->Errors.front();
    RaiseDbcError(Py_TYPE(self), "Syntax error in the DBC file \"" + path + "\", " + IssueText(e), e.Line,
                  e.Column);
    return -1;
  }
  // The old database is deleted only after the new one has loaded. A failed second __init__
  // therefore leaves the object with its previous database.
  delete Database(self);
  reinterpret_cast<DxPyDbc *>(self)->Db = db.release();
  return 0;
}

// The type is a heap type, and each instance holds a reference to it. That reference is dropped
// after the memory is freed, because tp_free is read from the type.
void Dealloc(PyObject *self) {
  PyTypeObject *type = Py_TYPE(self);
  delete Database(self);
  type->tp_free(self);
  Py_DECREF(type);
}

bool Ready(PyObject *self) {
  if (Database(self) != nullptr) return true;
  PyErr_SetString(PyExc_RuntimeError, "the Dbc object was not initialised");
  return false;
}

// Frame data from bytes, bytearray or a list/tuple of ints 0..255 (at most 64 bytes).
bool DataArgument(PyObject *arg, std::vector<uint8_t> &out) {
  // Bytes and bytearray are copied whole. Their values cannot fall outside 0..255, so only the
  // length check below applies to them.
  if (PyBytes_Check(arg) || PyByteArray_Check(arg)) {
    const char *p = PyBytes_Check(arg) ? PyBytes_AS_STRING(arg) : PyByteArray_AS_STRING(arg);
    const Py_ssize_t n = PyBytes_Check(arg) ? PyBytes_GET_SIZE(arg) : PyByteArray_GET_SIZE(arg);
    out.assign(reinterpret_cast<const uint8_t *>(p), reinterpret_cast<const uint8_t *>(p) + n);
  } else {
    // Any other sequence, such as a list or tuple, is read item by item. A non-sequence raises
    // TypeError with this message.
    PyObject *seq = PySequence_Fast(arg, "Decode(): data must be bytes or a list of ints");
    if (seq == nullptr) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    for (Py_ssize_t i = 0; i < n; ++i) {
      const long v = PyLong_AsLong(PySequence_Fast_GET_ITEM(seq, i));
      // A return of -1 with an error set means the item is not an int or does not fit in a long.
      if (v == -1 && PyErr_Occurred()) {
        Py_DECREF(seq);
        return false;
      }
      if (v < 0 || v > 255) {
        Py_DECREF(seq);
        PyErr_Format(PyExc_ValueError, "Decode(): data byte %zd is %ld, outside 0..255", i, v);
        return false;
      }
      out.push_back(static_cast<uint8_t>(v));
    }
    Py_DECREF(seq);
  }
  // The length is checked after the copy. The limit is SignalMaxFrameBytes, which the error text
  // gives as 64.
  if (out.size() > static_cast<size_t>(SignalMaxFrameBytes)) {
    PyErr_SetString(PyExc_ValueError, "Decode(): data is longer than 64 bytes");
    return false;
  }
  return true;
}

PyObject *Decode(PyObject *self, PyObject *args) {
  if (!Ready(self)) return nullptr;
  PyObject *idArg = nullptr;
  PyObject *dataArg = nullptr;
  if (!PyArg_ParseTuple(args, "OO:Decode", &idArg, &dataArg)) return nullptr;
  // Negative ids and non-ints set an error here. Ids above 32 bits are never looked up and raise
  // KeyError, as an unknown id does. For example, 0x100000000 gives KeyError with the original
  // object as key.
  const unsigned long long id = PyLong_AsUnsignedLongLong(idArg);
  if (PyErr_Occurred()) return nullptr;
  std::vector<uint8_t> data;
  if (!DataArgument(dataArg, data)) return nullptr;
  const DDbcMessage *msg =
      id <= 0xFFFFFFFFull ? Database(self)->FindByFrameId(static_cast<uint32_t>(id)) : nullptr;
  if (msg == nullptr) {
    PyErr_SetObject(PyExc_KeyError, idArg);
    return nullptr;
  }
  PyObject *out = PyDict_New();
  if (out == nullptr) return nullptr;
  // Each decoded value becomes a float keyed by its signal's name. If two signals share a name,
  // the later one overwrites the earlier.
  for (const DDbcValue &v : DecodeMessage(*msg, data.data(), data.size())) {
    PyObject *value = PyFloat_FromDouble(v.Value);
    if (value == nullptr || PyDict_SetItemString(out, v.Signal->Name.c_str(), value) != 0) {
      Py_XDECREF(value);
      Py_DECREF(out);
      return nullptr;
    }
    Py_DECREF(value);
  }
  return out;
}

PyObject *Encode(PyObject *self, PyObject *args) {
  if (!Ready(self)) return nullptr;
  const char *name = nullptr;
  PyObject *values = nullptr;
  if (!PyArg_ParseTuple(args, "sO!:Encode", &name, &PyDict_Type, &values)) return nullptr;
  const DDbcMessage *msg = Database(self)->FindByName(name);
  if (msg == nullptr) {
    PyErr_SetString(PyExc_KeyError, name);
    return nullptr;
  }
  // The frame is sized to the message's Length and zero-filled, so signals that are not named stay
  // raw 0.
  std::vector<uint8_t> data(static_cast<size_t>(msg->Length), 0);
  const DDbcSignal *selector = nullptr;
  // If several signals have the selector role, the last one is used.
  for (const DDbcSignal &s : msg->Signals)
    if (s.MuxRole == MuxSelector) selector = &s;
  int64_t selected = 0;
  PyObject *key = nullptr;
  PyObject *value = nullptr;
  Py_ssize_t pos = 0;
  // Signals not named keep raw 0; the multiplexer goes first so that multiplexed signals can be
  // checked against it.
  std::vector<std::pair<const DDbcSignal *, double>> todo;
  // PyDict_Next yields borrowed references, and the dict is not changed during the loop.
  while (PyDict_Next(values, &pos, &key, &value)) {
    const char *signalName = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;
    if (signalName == nullptr) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "Encode(): signal names must be str");
      return nullptr;
    }
    const DDbcSignal *signal = nullptr;
    // If names repeat within the message, the last matching signal is used.
    for (const DDbcSignal &s : msg->Signals)
      if (s.Name == signalName) signal = &s;
    if (signal == nullptr) {
      PyErr_Format(PyExc_KeyError, "%s has no signal %s", name, signalName);
      return nullptr;
    }
    const double v = PyFloat_AsDouble(value);
    if (v == -1.0 && PyErr_Occurred()) return nullptr;
    // Other signals keep the dict's order. For example, {"A": 1, "Mux": 2} is handled as Mux, then
    // A, so selected is known before A is checked.
    if (signal == selector)
      todo.insert(todo.begin(), {signal, v});
    else
      todo.push_back({signal, v});
  }
  for (const auto &[signal, v] : todo) {
    uint64_t raw = 0;
    std::string error;
    if (!SignalValueToRaw(v, signal->Layout, signal->Factor, signal->Offset, raw, &error)) {
      PyErr_Format(PyExc_ValueError, "Encode(): %s.%s: %s", name, signal->Name.c_str(), error.c_str());
      return nullptr;
    }
    // If the selector is not named, selected stays 0 and the frame carries raw 0 in it.
    // Multiplexed signals whose MuxValue is 0 then pass the check below.
    if (signal == selector) selected = SignalRawInteger(raw, signal->Layout);
    if (signal->MuxRole == MuxSelected && (selector == nullptr || signal->MuxValue != selected)) {
      PyErr_Format(PyExc_ValueError, "Encode(): %s.%s is sent only with the multiplexer at %lld", name,
                   signal->Name.c_str(), static_cast<long long>(signal->MuxValue));
      return nullptr;
    }
    // An error in a later signal discards this local frame, so a partly filled frame is never
    // returned.
    InsertSignalRaw(data.data(), data.size(), signal->Layout, raw);
  }
  PyObject *list = PyList_New(static_cast<Py_ssize_t>(data.size()));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < data.size(); ++i)
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), PyLong_FromLong(data[i]));
  // "N" hands the list's reference to the tuple, so the list is not released here.
  return Py_BuildValue("(kN)", static_cast<unsigned long>(msg->FrameId()), list);
}

// Messages that share a name keep the identifier of the last one.
PyObject *Messages(PyObject *self, PyObject *) {
  if (!Ready(self)) return nullptr;
  PyObject *out = PyDict_New();
  if (out == nullptr) return nullptr;
  for (const DDbcMessage &m : Database(self)->Messages) {
    PyObject *id = PyLong_FromUnsignedLong(m.FrameId());
    if (id == nullptr || PyDict_SetItemString(out, m.Name.c_str(), id) != 0) {
      Py_XDECREF(id);
      Py_DECREF(out);
      return nullptr;
    }
    Py_DECREF(id);
  }
  return out;
}

// The text before "\n--\n\n" in each doc string is the signature that Python's inspect module
// reads.
PyMethodDef Methods[] = {
    {"Decode", Decode, METH_VARARGS,
     "Decode($self, id, data, /)\n--\n\nThe scaled values of a received frame's signals\n\n"
     "id: the frame's identifier as GetMsg gives it (bit 29 set for an extended identifier);\n"
     "data: bytes or a list of ints, up to 64 bytes (CAN FD). Of a multiplexed message only the\n"
     "signals the multiplexer selects are returned, and of data shorter than the message only the\n"
     "signals it holds whole; value tables are not applied.\n"
     "Returns: {signal name: value (float)}.\n"
     "Raises: KeyError when the database has no message with that identifier."},
    {"Encode", Encode, METH_VARARGS,
     "Encode($self, message_name, values, /)\n--\n\nA frame carrying the given signal values\n\n"
     "values: {signal name: scaled value}; signals not named are sent as raw 0. Raw values are\n"
     "rounded to the nearest integer.\n"
     "Returns: (id, data) for PdoWr: the identifier (bit 29 set when extended) and a list of ints,\n"
     "as many as the message's length (more than 8 for a CAN FD message, which PdoWr cannot send).\n"
     "Raises: KeyError for an unknown message or signal; ValueError for a value outside the\n"
     "signal's range or a multiplexed signal the multiplexer does not select."},
    {"Messages", Messages, METH_NOARGS,
     "Messages($self, /)\n--\n\nThe database's messages\n\nReturns: {message name: identifier (bit 29 set "
     "when extended)}."},
    {nullptr, nullptr, 0, nullptr}};

// qz_can.Error with the message as it is (code -1); returns nullptr.
PyObject *Refuse(PyObject *module, const std::string &message, int code) {
  QzRaiseError(module, message, code);
  return nullptr;
}

// A list of str as a set of names; false with a Python error.
bool NameList(PyObject *arg, std::vector<std::string> &out) {
  // A non-sequence raises TypeError. An item that is not a str fails in PyUnicode_AsUTF8. Names
  // are appended to out in order, duplicates included.
  PyObject *seq = PySequence_Fast(arg, "ImportDbc(): messages must be a list of names");
  if (seq == nullptr) return false;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq); ++i) {
    const char *name = PyUnicode_AsUTF8(PySequence_Fast_GET_ITEM(seq, i));
    if (name == nullptr) {
      Py_DECREF(seq);
      return false;
    }
    out.emplace_back(name);
  }
  Py_DECREF(seq);
  return true;
}

// Notes are decoded with "replace", so invalid UTF-8 in a note cannot make the summary fail. "N"
// hands the notes list to the result dict.
PyObject *SummaryDict(const DDbcImportSummary &s, size_t syntaxErrors) {
  PyObject *notes = PyList_New(0);
  if (notes == nullptr) return nullptr;
  for (const std::string &n : s.Notes) {
    PyObject *text = PyUnicode_DecodeUTF8(n.data(), static_cast<Py_ssize_t>(n.size()), "replace");
    if (text == nullptr || PyList_Append(notes, text) != 0) {
      Py_XDECREF(text);
      Py_DECREF(notes);
      return nullptr;
    }
    Py_DECREF(text);
  }
  return Py_BuildValue("{s:i,s:i,s:i,s:i,s:i,s:n,s:N}", "messages", s.Messages, "signals", s.Signals,
                       "attributes", s.SkippedAttributes, "comments", s.SkippedComments, "other",
                       s.SkippedOther, "syntax_errors", static_cast<Py_ssize_t>(syntaxErrors), "notes",
                       notes);
}

PyObject *ImportDbc(PyObject *module, PyObject *args, PyObject *kwargs) {
  static const char *keywords[] = {"path", "replace", "messages", "partial", nullptr};
  PyObject *pathArg = nullptr;
  int replace = 0;
  int partial = 0;
  // The default None is kept apart from an empty list. None leaves picked empty, while [] makes
  // picked all false.
  PyObject *messagesArg = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&|pOp:ImportDbc", const_cast<char **>(keywords),
                                   PyUnicode_FSConverter, &pathArg, &replace, &messagesArg, &partial))
    return nullptr;
  const std::string path = PyBytes_AsString(pathArg);
  Py_DECREF(pathArg);
  std::vector<std::string> names;
  if (messagesArg != Py_None && !NameList(messagesArg, names)) return nullptr;
  // Both the monitor and the script thread are needed: the first receives the objects and the
  // second reaches the GUI thread. Without either, the call is refused before the file is read.
  DxPython *host = QzSysHost();
  DCanMonitor *monitor = host ? host->Context().CanMonitor.load() : nullptr;
  TDxThreadPython *thread = host ? host->Context().ThreadPython.load() : nullptr;
  if (monitor == nullptr || thread == nullptr)
    return Refuse(module, "Can't import the DBC file: no CAN monitor", -1);
  DDbcDatabase db;
  std::string error;
  int rc = 0;
  // The file is read into a local database, so other Python threads may run meanwhile.
  Py_BEGIN_ALLOW_THREADS;
  rc = LoadDbcFile(path, db, &error);
  Py_END_ALLOW_THREADS;
  if (rc != 0) return Refuse(module, ("Can't read the DBC file \"" + path + "\": " + error), -1);
  // With partial, the errors are accepted and only their count appears in the summary.
  if (!db.Errors.empty() && !partial)
    return Refuse(module, "Syntax error in the DBC file \"" + path + "\", " + IssueText(db.Errors.front()),
                  -1);
  std::vector<bool> picked;
  if (messagesArg != Py_None) {
    picked.assign(db.Messages.size(), false);
    // A name that matches several messages picks all of them. An unknown name raises KeyError
    // before anything reaches the monitor.
    for (const std::string &n : names) {
      bool found = false;
      for (size_t i = 0; i < db.Messages.size(); ++i)
        if (db.Messages[i].Name == n) found = picked[i] = true;
      if (!found) {
        PyErr_Format(PyExc_KeyError, "the DBC file has no message %s", n.c_str());
        return nullptr;
      }
    }
  }
  DDbcImportSummary summary;
  DCanObjList objects = DbcToObjects(db, picked, summary);
  // The object list belongs to the GUI thread.
  Py_BEGIN_ALLOW_THREADS;
  // The lambda captures objects, monitor and replace by reference. It therefore relies on RunOnGui
  // having run it before this function's locals go away.
  thread->RunOnGui([&] { monitor->ImportObjects(std::move(objects), replace != 0); });
  Py_END_ALLOW_THREADS;
  // syntax_errors counts every recorded error, including those of a file imported with partial.
  return SummaryDict(summary, db.Errors.size());
}

// The cast through void (*)() fits the three-argument function into PyCFunction. METH_KEYWORDS
// makes Python pass the keyword dict as well.
PyMethodDef ModuleMethods[] = {
    {"ImportDbc", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ImportDbc)),
     METH_VARARGS | METH_KEYWORDS,
     "ImportDbc($module, /, path, replace=False, messages=None, partial=False)\n--\n\n"
     "Import a DBC file into the CAN monitor\n\n"
     "Each message becomes an RX object with its signals as variables, added to the list or in place\n"
     "of it (replace=True). messages: the names to import (None: all). A file with syntax errors is\n"
     "refused unless partial=True, which imports what could be read.\n"
     "Returns: {'messages': n, 'signals': n, 'attributes': n, 'comments': n, 'other': n,\n"
     "'syntax_errors': n, 'notes': [what was left out or changed]} (attributes, comments and other\n"
     "statements were skipped).\n"
     "Raises: qz_can.Error when the file cannot be read, has a syntax error (without partial) or\n"
     "there is no CAN monitor; KeyError for a message name the file does not have."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot Slots[] = {
    {Py_tp_doc,
     const_cast<char *>("Dbc(path)\n--\n\nA DBC database read from a file\n\n"
                        "Decode turns a received frame into its signals' values, Encode makes a frame of "
                        "signal\nvalues, Messages lists the messages. Messages longer than 8 bytes (CAN FD) "
                        "are decoded and\nencoded over their whole length.\n"
                        "Raises: qz_can.Error when the file cannot be read or has a syntax error (its "
                        ".line and .column\nsay where; 0 without a place).")},
    {Py_tp_new, reinterpret_cast<void *>(New)},
    {Py_tp_init, reinterpret_cast<void *>(Init)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Dealloc)},
    {Py_tp_methods, Methods},
    {0, nullptr}};

// The object size is that of DxPyDbc, so Db follows the object header. The type has no
// garbage-collection flag.
PyType_Spec DbcType = {"qz_can.Dbc", sizeof(DxPyDbc), 0, Py_TPFLAGS_DEFAULT, Slots};

} // namespace

// The module functions are added before the type. If this fails partway, ImportDbc may already be
// on the module.
bool QzAddDbcType(PyObject *module) {
  if (PyModule_AddFunctions(module, ModuleMethods) != 0) return false;
  // A type made from the module lets PyType_GetModule in RaiseDbcError find the module and its
  // Error.
  PyObject *type = PyType_FromModuleAndSpec(module, &DbcType, nullptr);
  if (type == nullptr) return false;
  // PyModule_AddObject takes the reference only on success, so a failure must release the type
  // here.
  if (PyModule_AddObject(module, "Dbc", type) != 0) {
    Py_DECREF(type);
    return false;
  }
  return true;
}
