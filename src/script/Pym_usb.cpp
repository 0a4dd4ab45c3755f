/*
 * Python functions that read and write the 32-bit parameters of CAN-USB adapters and send single
 * frames, each going through the interface manager in the script host's context and never through
 * the CAN monitor. Every SDO call parses its address, value and optional timeout with ParseParam,
 * checks them before the manager is looked up, and then calls the manager with the settings'
 * timeout when none was given. Writes turn the value into four little-endian bytes and then into
 * one 32-bit word; reads split the word back into the same four bytes for QzSdoResult. A non-zero
 * manager code raises qz_usb.Error carrying that code. The variant macros expand into the suffixed
 * wrappers and their method-table entries and docstrings.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Pym_usb.h"

#include "base/App_par.h"
#include "can/Can_monitor.h"
#include "can/Can_obj.h"
#include "can/Sdo_client.h"
#include "comm/Dmo_interf_can_usb.h"
#include "script/Dx_python.h"
#include "script/Pym_common.h"
#include "script/Pym_sys.h"

#include <string>
#include <vector>

namespace {

// The code reported when there is no host, or its context holds no interface manager. The module's
// docstring gives it to scripts as -506.
constexpr int NoManager = -506;
// 0xFFFF is 65535, the documented default of the timeout argument. ParseParam leaves it in place
// when no timeout is passed, and SdoWrite or SdoRead then swap it for the settings' timeout, so an
// explicit 65535 acts the same as none.
constexpr int DefaultTimeoutMarker = 0xFFFF;
// The adapter's parameters are 32-bit values: that is all a typed write can carry.
constexpr size_t ParamBytes = 4;

// The manager is looked up again on every call. The context's entries are atomics that may be
// cleared between runs. The result is null when no host exists or the entry is empty.
TDmoInterfCanUsb *Manager() {
  DxPython *host = QzSysHost();
  return host ? host->Context().InterfCanUsb.load() : nullptr;
}

// Takes the timeout from the settings QzSettings returns: UsbTimeoutSdoWr for writes and
// UsbTimeoutSdoRd for reads.
int DefaultTimeout(bool write) {
  const std::shared_ptr<const DAppPar> par = QzSettings();
  if (par == nullptr) return 1000; // the settings' own default, for a context without settings (tools, tests)
  return write ? par->UsbTimeoutSdoWr : par->UsbTimeoutSdoRd;
}

// Where a parameter is and how long to wait for it. Timeout starts at the marker so that an
// omitted argument can be told apart from a given one.
struct DParamAddress {
  int Interf = 0;
  uint16_t Index = 0;
  uint8_t Subindex = 0;
  int Timeout = DefaultTimeoutMarker;
};

// Parses interface, index, subindex, the value of a write and the optional timeout. The interface
// number is left to the manager, which answers numbers it does not have with its codes.
bool ParseParam(PyObject *args, const char *function, bool write, DParamAddress &a, PyObject *&value) {
  // Builds a format such as "OOO|O:SdoRd_u8": three or four required objects, the timeout as
  // optional after '|', and after ':' the name that argument errors report.
  PyObject *interf = nullptr, *index = nullptr, *sub = nullptr, *timeout = nullptr;
  const std::string format = std::string(write ? "OOOO|O:" : "OOO|O:") + function;
  const int parsed = write ? PyArg_ParseTuple(args, format.c_str(), &interf, &index, &sub, &value, &timeout)
                           : PyArg_ParseTuple(args, format.c_str(), &interf, &index, &sub, &timeout);
  // PyArg_ParseTuple has already set the TypeError. Returning false hands it on to the caller,
  // which returns null.
  if (!parsed) return false;
  int64_t v = 0;
  if (!QzIntArgument(interf, function, {"interface", INT32_MIN, INT32_MAX, false}, v)) return false;
  a.Interf = static_cast<int>(v);
  // Checks index and subindex and narrows them into the uint16_t and uint8_t fields.
  if (!QzObjectArguments(index, sub, function, a.Index, a.Subindex)) return false;
  // With no timeout argument, a.Timeout keeps DefaultTimeoutMarker.
  if (timeout != nullptr) {
    if (!QzIntArgument(timeout, function, {"timeout", INT32_MIN, INT32_MAX, false}, v)) return false;
    a.Timeout = static_cast<int>(v);
  }
  return true;
}

// The shared body of every typed write wrapper. type decides how the Python value becomes bytes.
PyObject *SdoWrite(PyObject *self, PyObject *args, DQzSdoType type, const char *function) {
  DParamAddress a;
  PyObject *valueArg = nullptr;
  if (!ParseParam(args, function, true, a, valueArg)) return nullptr;
  std::vector<uint8_t> bytes;
  // Converts the value into at most ParamBytes bytes as type requires. A value that does not fit
  // fails here with the Python exception already set.
  if (!QzSdoValueBytes(valueArg, type, function, ParamBytes, bytes)) return nullptr;
  // Pads shorter results, such as the single byte of a u8 value or a two-byte str, with zeros so
  // that bytes[0..3] all exist.
  bytes.resize(ParamBytes, 0);
  // Little-endian assembly: {0x78, 0x56, 0x34, 0x12} gives 0x12345678. bytes[3] is cast before the
  // 24-bit shift so the top byte is shifted as unsigned rather than as a promoted int.
  const uint32_t raw = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  // The manager is looked up only after the arguments are converted. A bad argument therefore
  // raises its own error even when there is no manager, and nothing is sent.
  TDmoInterfCanUsb *manager = Manager();
  if (manager == nullptr) return QzFail(self, "Write of SDO failed", NoManager);
  if (a.Timeout == DefaultTimeoutMarker) a.Timeout = DefaultTimeout(true);
  // The manager takes the timeout before the value and the subindex last. QzReduceSdoValue fits
  // the raw word to the variant; the docstrings give i8 turning 255 into -1 as an example.
  const int code = manager->SdoWrite(a.Interf, a.Index, a.Timeout, QzReduceSdoValue(raw, type), a.Subindex);
  if (code != 0) return QzFail(self, "Write of SDO failed", code);
  Py_RETURN_NONE;
}

// The shared body of every typed read wrapper. The adapter always answers with one 32-bit value,
// and type only chooses how it is returned.
PyObject *SdoRead(PyObject *self, PyObject *args, DQzSdoType type, const char *function) {
  DParamAddress a;
  PyObject *unused = nullptr;
  if (!ParseParam(args, function, false, a, unused)) return nullptr;
  TDmoInterfCanUsb *manager = Manager();
  if (manager == nullptr) return QzFail(self, "Read of SDO failed", NoManager);
  if (a.Timeout == DefaultTimeoutMarker) a.Timeout = DefaultTimeout(false);
  int32_t value = 0;
  const int code = manager->SdoRead(a.Interf, a.Index, a.Timeout, value, a.Subindex);
  if (code != 0) return QzFail(self, "Read of SDO failed", code);
  // Splits the word into the same little-endian order writes use, so a read returns what a write
  // of the same variant sent. For example, -2 (0xFFFFFFFE) gives {0xFE, 0xFF, 0xFF, 0xFF}.
  const uint32_t raw = static_cast<uint32_t>(value);
  const uint8_t bytes[ParamBytes] = {static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8),
                                     static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 24)};
  return QzSdoResult(bytes, static_cast<int>(ParamBytes), type, function);
}

// These expansions define the suffixed SdoWr/SdoRd functions that the method table below refers
// to, each passing its type and name to SdoWrite or SdoRead.
QZ_SDO_VARIANTS(QZ_SDO_FUNCTIONS)
QZ_SDO_DATA_VARIANTS(QZ_SDO_FUNCTIONS)

PyObject *PdoWr(PyObject *self, PyObject *args) {
  // QzParseTxObject fills the frame from cob_id and data. No timeout applies, and the manager's
  // code alone decides success.
  DCanObj object;
  if (!QzParseTxObject(args, "PdoWr", object)) return nullptr;
  TDmoInterfCanUsb *manager = Manager();
  if (manager == nullptr) return QzFail(self, "Write of PDO failed", NoManager);
  const int code = manager->PdoWrite(object);
  if (code != 0) return QzFail(self, "Write of PDO failed", code);
  Py_RETURN_NONE;
}

// Documentation. Each entry: signature line, a one-line summary, then arguments, result and errors.

#define USB_SDO_ARGS(setting)                                                                                \
  "interface: the adapter's number, 0..15. index: 0..0xFFFF. subindex: 0..0xFF.\n"                           \
  "timeout: ms to wait for the adapter's reply; 65535 means the settings' " setting "\n"                     \
  "of [USB-Interface].\n\n"

#define USB_SDO_RAISES(what)                                                                                 \
  "Raises: qz_usb.Error \"" what " of SDO failed\" with the result code in .code (no interface\n"            \
  "manager: -506; interface above 15: -505; interface not present or not open: -502; no reply:\n"            \
  "-583); OverflowError or ValueError for an argument out of range; TypeError for wrong arguments."

#define USB_SDO_WR_VALUE_Default "value: -2**31..2**32-1, the parameter's 32 bits."
#define USB_SDO_WR_VALUE_U32 USB_SDO_WR_VALUE_Default
#define USB_SDO_WR_VALUE_I32 USB_SDO_WR_VALUE_Default
#define USB_SDO_WR_VALUE_U8 "value: -128..255; the adapter gets its low eight bits (-1 gives 255)."
#define USB_SDO_WR_VALUE_I8                                                                                  \
  "value: -128..255; the adapter gets its low eight bits sign-extended to 32 bits (255 gives -1)."
#define USB_SDO_WR_VALUE_U16 "value: -32768..65535; the adapter gets its low 16 bits (-1 gives 65535)."
#define USB_SDO_WR_VALUE_I16                                                                                 \
  "value: -32768..65535; the adapter gets its low 16 bits sign-extended to 32 bits (65535 gives -1)."
#define USB_SDO_WR_VALUE_F32 QZ_SDO_WR_VALUE_F32
#define USB_SDO_WR_VALUE_Str                                                                                 \
  "value: a str of at most four bytes as UTF-8, padded with zero bytes to the parameter's four;\n"           \
  "a longer value raises ValueError."
#define USB_SDO_WR_VALUE_Bytes                                                                               \
  "value: bytes or bytearray, at most four, padded with zero bytes to the parameter's four; a\n"             \
  "longer value raises ValueError."

#define USB_SDO_RD_RESULT_Default QZ_SDO_RD_RESULT_Default
#define USB_SDO_RD_RESULT_U8 QZ_SDO_RD_RESULT_U8
#define USB_SDO_RD_RESULT_U16 QZ_SDO_RD_RESULT_U16
#define USB_SDO_RD_RESULT_U32 QZ_SDO_RD_RESULT_U32
#define USB_SDO_RD_RESULT_I8 QZ_SDO_RD_RESULT_I8
#define USB_SDO_RD_RESULT_I16 QZ_SDO_RD_RESULT_I16
#define USB_SDO_RD_RESULT_I32 QZ_SDO_RD_RESULT_I32
#define USB_SDO_RD_RESULT_F32 "Returns: the parameter's 32 bits as an IEEE 754 single-precision float."
#define USB_SDO_RD_RESULT_Str                                                                                \
  "Returns: the parameter's four bytes (little-endian) up to the first zero byte, decoded as\n"              \
  "UTF-8 (invalid sequences replaced), as a str."
#define USB_SDO_RD_RESULT_Bytes "Returns: the parameter's four bytes (little-endian) as bytes."

// Adjacent string literals join into one docstring. Its first line followed by "--" is the text
// signature that Python's inspect reads, and USB_SDO_WR_VALUE_##tag picks the value text for the
// variant.
#define USB_SDO_WR_METHOD(suffix, tag, title)                                                                \
  {"SdoWr" #suffix, SdoWr##suffix, METH_VARARGS,                                                             \
   "SdoWr" #suffix "($module, interface, index, subindex, value, timeout=65535, /)\n--\n\n"                  \
   "SDO write" title "\n\n"                                                                                  \
   "Writes value to parameter index.subindex of a CAN-USB adapter.\n\n" USB_SDO_WR_VALUE_##tag               \
   "\n" USB_SDO_ARGS("TimeoutSdoWr") "Returns: None.\n" USB_SDO_RAISES("Write")},
#define USB_SDO_RD_METHOD(suffix, tag, title)                                                                \
  {"SdoRd" #suffix, SdoRd##suffix, METH_VARARGS,                                                             \
   "SdoRd" #suffix "($module, interface, index, subindex, timeout=65535, /)\n--\n\n"                         \
   "SDO read" title "\n\n"                                                                                   \
   "Reads parameter index.subindex of a CAN-USB adapter.\n\n" USB_SDO_ARGS("TimeoutSdoRd")                   \
       USB_SDO_RD_RESULT_##tag "\n" USB_SDO_RAISES("Read")},
#define USB_SDO_METHODS(suffix, tag, title)                                                                  \
  USB_SDO_WR_METHOD(suffix, tag, title) USB_SDO_RD_METHOD(suffix, tag, title)

// The table has the write and read entries of QZ_SDO_VARIANTS, then PdoWr, then both entries of
// each data variant. The all-null entry at the end marks the end, as the interpreter requires.
PyMethodDef Methods[] = {
    QZ_SDO_VARIANTS(USB_SDO_WR_METHOD) QZ_SDO_VARIANTS(USB_SDO_RD_METHOD){
        "PdoWr", PdoWr, METH_VARARGS,
        "PdoWr($module, cob_id, data, /)\n--\n\n"
        "PDO write\n\n"
        "Sends one CAN frame through the first adapter (interface 0), bypassing the CAN monitor.\n\n"
        "cob_id: the identifier; bit 29 (0x20000000) marks a 29-bit identifier, without it the\n"
        "identifier is 11 bits (0..0x7FF); bits 30 and 31 are ignored.\n"
        "data: a list of ints; the first eight are sent, each as its low eight bits.\n\n"
        "Returns: None.\n"
        "Raises: qz_usb.Error \"Write of PDO failed\" with .code; TypeError when data is not a list of\n"
        "ints; OverflowError or ValueError for a cob_id that is no identifier."},
    QZ_SDO_DATA_VARIANTS(USB_SDO_METHODS){nullptr, nullptr, 0, nullptr}};

// An m_size of -1 declares a module without per-module state, which cannot be re-initialised in
// sub-interpreters.
PyModuleDef Module = {PyModuleDef_HEAD_INIT,
                      "qz_usb",
                      "The CAN-USB adapters' own parameters, and frames through the first adapter.\n\n"
                      "SdoWr and SdoRd write and read a parameter of an adapter (addressed by its\n"
                      "interface number, index and subindex) through the CAN-USB interface manager,\n"
                      "without the CAN monitor; PdoWr sends a frame through adapter 0. An adapter's\n"
                      "parameters are 32-bit values: the suffixed variants say how a value is sent and\n"
                      "how one is read (_ui16: the low 16 bits, unsigned), and SdoRd_f32, SdoRd_str and\n"
                      "SdoRd_bytes with their SdoWr_ counterparts view the 32 bits as a float, a text of\n"
                      "up to four bytes or four bytes.\n\n"
                      "A failed operation raises qz_usb.Error, a subclass of Exception whose .code is the\n"
                      "result code; an argument that cannot be used raises OverflowError or ValueError\n"
                      "before anything is sent, wrong arguments TypeError.",
                      -1,
                      Methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

} // namespace

// Builds the module from Module together with its exception type qz_usb.Error, whose docstring is
// given here.
PyObject *PyInit_qz_usb() {
  return QzCreateModule(Module, "qz_usb.Error",
                        "A qz_usb operation failed.\n\n"
                        "str(error) is the operation's message and, while the CAN monitor exists, the\n"
                        "description of the result code; error.code is the code (an int).");
}
