/*
 * Provides shared argument checks and error helpers for the qz_* script modules. QzIntArgument is
 * the base check: it accepts any object with __index__, range-checks the value, and raises
 * TypeError or OverflowError with a message naming the function and the argument. The COB-ID,
 * object index and SDO value parsers build on it with their own ranges. QzSdoValueBytes and
 * QzSdoResult convert between Python values and little-endian SDO bytes according to DQzSdoType.
 * QzAddErrorType and QzCreateModule give a module an Error class with a code attribute, which
 * QzRaiseError and QzFail raise unless a pending stop turns the failure into the script's abort.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_common.h"

#include "can/Can_monitor.h"
#include "can/Can_obj.h"
#include "can/Sdo_client.h"
#include "script/Dx_python.h"
#include "script/Pym_sys.h"

#include <cstdio>
#include <cstring>

namespace {

// Formats in decimal, or as uppercase 0x hex. Zero always prints as "0". For negatives, the
// magnitude is computed in unsigned arithmetic, so INT64_MIN cannot overflow. Examples: -255 gives
// "-0xFF", and INT64_MIN gives "-0x8000000000000000".
std::string Number(int64_t v, bool hex) {
  char buf[32];
  if (!hex || v == 0)
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  else if (v < 0)
    std::snprintf(buf, sizeof buf, "-0x%llX", static_cast<unsigned long long>(-(v + 1)) + 1);
  else
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// Example: "Sp(): node 300 is out of range 0..255", or "..: index 0x10000 is out of range
// 0x0..0xFFFF" when Hex is set.
void RaiseOutOfRange(const char *function, const DQzIntArg &limits, const std::string &shown) {
  const std::string message = std::string(function) + "(): " + limits.Name + " " + shown +
                              " is out of range " + Number(limits.Lo, limits.Hex) + ".." +
                              Number(limits.Hi, limits.Hex);
  PyErr_SetString(PyExc_OverflowError, message.c_str());
}

void RaiseWrongType(const char *function, const char *name, const char *expected, PyObject *arg) {
  PyErr_Format(PyExc_TypeError, "%s(): %s must be %s, not %.100s", function, name, expected,
               Py_TYPE(arg)->tp_name);
}

// Text of an integer too large for 64 bits, as Python prints it.
std::string PythonText(PyObject *number) {
  PyObject *text = PyObject_Str(number);
  const char *utf8 = text ? PyUnicode_AsUTF8(text) : nullptr;
  std::string result = utf8 ? utf8 : "?";
  Py_XDECREF(text);
  // Any error from str() is dropped, so only the OverflowError raised afterwards stays pending.
  PyErr_Clear();
  return result;
}

// Byte width of an integer SDO type. Any type other than the 8-bit and 16-bit ones counts as 4
// bytes.
int IntegerWidth(DQzSdoType type) {
  switch (type) {
  case DQzSdoType::U8:
  case DQzSdoType::I8:
    return 1;
  case DQzSdoType::U16:
  case DQzSdoType::I16:
    return 2;
  default:
    return 4;
  }
}

} // namespace

bool QzIntArgument(PyObject *arg, const char *function, const DQzIntArg &limits, int64_t &value) {
  // The integer codes of PyArg_ParseTuple take what has __index__ (int, bool, NumPy integers) and
  // refuse floats; so does this.
  if (!PyIndex_Check(arg)) {
    RaiseWrongType(function, limits.Name, "an integer", arg);
    return false;
  }
  PyObject *number = PyNumber_Index(arg);
  if (number == nullptr) return false;
  int overflow = 0;
  // A value beyond long long sets overflow and returns -1 without setting an error, so the error
  // test comes first and the overflow test second. Example: 2**70 raises OverflowError showing
  // 1180591620717411303424.
  const long long v = PyLong_AsLongLongAndOverflow(number, &overflow);
  if (v == -1 && PyErr_Occurred()) {
    Py_DECREF(number);
    return false;
  }
  if (overflow != 0) {
    RaiseOutOfRange(function, limits, PythonText(number));
    Py_DECREF(number);
    return false;
  }
  Py_DECREF(number);
  if (v < limits.Lo || v > limits.Hi) {
    RaiseOutOfRange(function, limits, Number(v, limits.Hex));
    return false;
  }
  value = v;
  return true;
}

// Negative values down to INT32_MIN keep their 32-bit pattern. Without the extended flag, an
// identifier above 0x7FF is refused. Example: 0x800 raises ValueError naming 0x800.
bool QzCobIdArgument(PyObject *arg, const char *function, uint32_t &cobId) {
  int64_t v = 0;
  if (!QzIntArgument(arg, function, {"cob_id", INT32_MIN, UINT32_MAX, true}, v)) return false;
  const uint32_t id = static_cast<uint32_t>(v);
  if ((id & CanIdExtendedFlag) == 0 && (id & 0x1FFFFFFFu) > 0x7FF) {
    const std::string message = std::string(function) + "(): cob_id " + Number(id & 0x1FFFFFFFu, true) +
                                " is beyond the 11-bit identifiers (0x7FF); set bit 29 (0x20000000) for a "
                                "29-bit identifier";
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return false;
  }
  cobId = id;
  return true;
}

// The caller guarantees a list. At most 8 items are taken and any further items are ignored. Each
// int is masked to 8 bits, so 256 becomes 0 and -1 becomes 0xFF. A non-int raises TypeError.
// length is the count of bytes taken.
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

// The format "OO!:<function>" makes PyArg_ParseTuple name the function in its errors and require a
// list. Bits 30 and 31 of the id are cleared, and the extended flag is also copied into CobIdExtd.
// Buffer bytes beyond Dlen stay zero.
bool QzParseTxObject(PyObject *args, const char *function, DCanObj &object) {
  PyObject *cobIdArg = nullptr;
  PyObject *list = nullptr;
  const std::string format = std::string("OO!:") + function;
  if (!PyArg_ParseTuple(args, format.c_str(), &cobIdArg, &PyList_Type, &list)) return false;
  uint32_t id = 0;
  if (!QzCobIdArgument(cobIdArg, function, id)) return false;
  uint8_t data[8] = {};
  int length = 0;
  if (!QzParseDataList(list, data, length)) return false;
  object.CobId = id & 0x3FFFFFFFu;
  object.CobIdExtd = (id & CanIdExtendedFlag) != 0;
  object.Dlen = static_cast<uint16_t>(length);
  object.Dir = DirTx;
  for (int i = 0; i < 8; ++i)
    object.Buf[i] = data[i];
  return true;
}

// Creates an Exception subclass whose class attribute code is None. QzRaiseError sets code on each
// instance. PyModule_AddObject keeps the reference only when it succeeds, so the type is released
// when it fails.
bool QzAddErrorType(PyObject *module, const char *qualifiedName, const char *doc) {
  PyObject *attributes = Py_BuildValue("{s:O}", "code", Py_None);
  if (attributes == nullptr) return false;
  PyObject *type = PyErr_NewExceptionWithDoc(qualifiedName, doc, PyExc_Exception, attributes);
  Py_DECREF(attributes);
  if (type == nullptr) return false;
  if (PyModule_AddObject(module, "Error", type) != 0) { // steals the reference on success only
    Py_DECREF(type);
    return false;
  }
  return true;
}

void QzRaiseError(PyObject *module, const std::string &message, int code) {
  if (QzTakeStop()) return; // the failure came from the user's stop: the script gets the abort
  // The class is looked up on the module each time: it belongs to the interpreter that imported
  // the module, and nothing has to be kept across the interpreter's end.
  PyObject *type = module ? PyObject_GetAttrString(module, "Error") : nullptr;
  PyErr_Clear();
  // When the module has no usable Error class, plain Exception is raised, so a failure is always
  // reported.
  if (type == nullptr || !PyExceptionClass_Check(type)) {
    Py_XDECREF(type);
    type = Py_NewRef(PyExc_Exception);
  }
  PyObject *error = PyObject_CallFunction(type, "s", message.c_str());
  if (error == nullptr) { // the message could not be built; that error is raised instead
    Py_DECREF(type);
    return;
  }
  PyObject *codeObject = PyLong_FromLong(code);
  // If code cannot be set, that error is cleared. The exception is still raised, and its code then
  // reads as the class attribute None.
  if (codeObject == nullptr || PyObject_SetAttrString(error, "code", codeObject) != 0) PyErr_Clear();
  Py_XDECREF(codeObject);
  PyErr_SetObject(type, error);
  Py_DECREF(error);
  Py_DECREF(type);
}

// Narrows the raw 32-bit value to the type. Examples: I8 with 0x80 gives -128, and U16 with
// 0x12345678 gives 22136. Any other type reinterprets all 32 bits, so 0xFFFFFFFF gives -1.
int32_t QzReduceSdoValue(uint32_t raw, DQzSdoType type) {
  switch (type) {
  case DQzSdoType::U8:
    return static_cast<int32_t>(raw & 0xFF);
  case DQzSdoType::U16:
    return static_cast<int32_t>(raw & 0xFFFF);
  case DQzSdoType::I8:
    return static_cast<int8_t>(raw & 0xFF);
  case DQzSdoType::I16:
    return static_cast<int16_t>(raw & 0xFFFF);
  default:
    return static_cast<int32_t>(raw);
  }
}

// For F32, a float or an integer is packed little-endian, and a value beyond float range raises
// OverflowError. For Str, the UTF-8 bytes are used without a terminator. For Bytes, any buffer
// except str is accepted. More than maxBytes raises ValueError, and the buffer view is released
// first.
bool QzSdoValueBytes(PyObject *value, DQzSdoType type, const char *function, size_t maxBytes,
                     std::vector<uint8_t> &bytes) {
  bytes.clear();
  switch (type) {
  case DQzSdoType::F32: {
    if (!PyFloat_Check(value) && !PyIndex_Check(value)) {
      RaiseWrongType(function, "value", "a float", value);
      return false;
    }
    const double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) return false;
    unsigned char packed[4];
    if (PyFloat_Pack4(d, reinterpret_cast<char *>(packed), 1) != 0) {
      PyErr_Format(PyExc_OverflowError, "%s(): value %R is beyond the range of a 32-bit float", function,
                   value);
      return false;
    }
    bytes.assign(packed, packed + 4);
    return true;
  }
  case DQzSdoType::Str:
  case DQzSdoType::Bytes: {
    const char *data = nullptr;
    Py_ssize_t size = 0;
    Py_buffer view{};
    bool hasView = false;
    if (type == DQzSdoType::Str) {
      if (!PyUnicode_Check(value)) {
        RaiseWrongType(function, "value", "a str", value);
        return false;
      }
      data = PyUnicode_AsUTF8AndSize(value, &size);
      if (data == nullptr) return false;
    } else {
      if (PyUnicode_Check(value) || !PyObject_CheckBuffer(value) ||
          PyObject_GetBuffer(value, &view, PyBUF_SIMPLE) != 0) {
        PyErr_Clear();
        RaiseWrongType(function, "value", "bytes or bytearray", value);
        return false;
      }
      hasView = true;
      data = static_cast<const char *>(view.buf);
      size = view.len;
    }
    const bool fits = static_cast<size_t>(size) <= maxBytes;
    if (fits) bytes.assign(data, data + size);
    if (hasView) PyBuffer_Release(&view);
    if (!fits) {
      PyErr_Format(PyExc_ValueError, "%s(): value has %zd bytes, at most %zu can be sent", function, size,
                   maxBytes);
      return false;
    }
    return true;
  }
  default: {
    const int width = IntegerWidth(type);
    // Both signed and unsigned spellings are accepted. Width 2 allows -32768..65535, written
    // little-endian, so -1 becomes FF FF and 0x1234 becomes 34 12.
    const int64_t lo = -(int64_t(1) << (8 * width - 1));
    const int64_t hi = (int64_t(1) << (8 * width)) - 1;
    int64_t v = 0;
    if (!QzIntArgument(value, function, {"value", lo, hi, false}, v)) return false;
    const uint32_t raw = static_cast<uint32_t>(v);
    for (int i = 0; i < width; ++i)
      bytes.push_back(static_cast<uint8_t>(raw >> (8 * i)));
    return true;
  }
  }
}

// A negative count is treated as 0. F32 needs exactly 4 bytes. Str stops at the first zero byte
// and replaces invalid UTF-8 with U+FFFD. The integer branch always reads bytes[0] to bytes[3], so
// it needs at least four readable bytes, then narrows with QzReduceSdoValue.
PyObject *QzSdoResult(const uint8_t *bytes, int count, DQzSdoType type, const char *function) {
  if (count < 0) count = 0;
  switch (type) {
  case DQzSdoType::F32:
    if (count != 4) {
      PyErr_Format(PyExc_ValueError, "%s(): the device delivered %d bytes, a 32-bit float has 4", function,
                   count);
      return nullptr;
    }
    return PyFloat_FromDouble(PyFloat_Unpack4(reinterpret_cast<const char *>(bytes), 1));
  case DQzSdoType::Str: {
    const void *zero = std::memchr(bytes, 0, static_cast<size_t>(count));
    const Py_ssize_t n = zero ? static_cast<const uint8_t *>(zero) - bytes : count;
    return PyUnicode_DecodeUTF8(reinterpret_cast<const char *>(bytes), n, "replace");
  }
  case DQzSdoType::Bytes:
    return PyBytes_FromStringAndSize(reinterpret_cast<const char *>(bytes), count);
  default: {
    const uint32_t raw = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return PyLong_FromLong(QzReduceSdoValue(raw, type));
  }
  }
}

// The monitor may be null. ErrorMessage builds the text from the message and code, and the code is
// passed on unchanged as error.code.
PyObject *QzFail(PyObject *module, const char *message, int code) {
  DxPython *host = QzSysHost();
  DCanMonitor *monitor = host ? host->Context().CanMonitor.load() : nullptr;
  QzRaiseError(module, ErrorMessage(monitor, message, code), code);
  return nullptr;
}

// With a null errorName, no Error class is added. If the class cannot be added, the new module is
// released and null is returned with the error set.
PyObject *QzCreateModule(PyModuleDef &def, const char *errorName, const char *errorDoc) {
  PyObject *module = PyModule_Create(&def);
  if (module != nullptr && errorName != nullptr && !QzAddErrorType(module, errorName, errorDoc)) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

// The index must be 0..0xFFFF and the subindex 0..0xFF, and range errors show both in hex. A null
// sub means no subindex was given and yields subindex 0.
bool QzObjectArguments(PyObject *index, PyObject *sub, const char *function, uint16_t &indexValue,
                       uint8_t &subindexValue) {
  int64_t v = 0;
  if (!QzIntArgument(index, function, {"index", 0, 0xFFFF, true}, v)) return false;
  indexValue = static_cast<uint16_t>(v);
  subindexValue = 0;
  if (sub == nullptr) return true;
  if (!QzIntArgument(sub, function, {"subindex", 0, 0xFF, true}, v)) return false;
  subindexValue = static_cast<uint8_t>(v);
  return true;
}
