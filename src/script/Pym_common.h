#pragma once
// Helpers shared by the qz_ modules (interpreter lock held by the caller): argument checks, the
// modules' Error exception, the typed SDO values, and the method-table pieces that qz_can and
// qz_usb both build their SDO functions from.
//
// The method tables are the modules' one description: each entry's documentation string starts
// with its signature line ("Name($module, a, b=1, /)\n--\n\n"), which gives Python's help() and
// inspect.signature; docs/scripting.md is generated from the same strings.

#include "can/Can_msg.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct _object;
typedef struct _object PyObject;

// An integer argument's name (as the documentation gives it) and the range the function can use.
struct DQzIntArg {
  const char *Name;
  int64_t Lo, Hi;
  bool Hex; // messages show the value in hexadecimal
};

// arg as an integer within [limits.Lo, limits.Hi]. Anything that is not an integer raises TypeError,
// a value outside the range OverflowError naming the function and the argument; both return false.
bool QzIntArgument(PyObject *arg, const char *function, const DQzIntArg &limits, int64_t &value);

// An object's address: index (0..0xFFFF) and subindex (0..0xFF; 0 when sub is null). Raises like
// QzIntArgument and returns false for anything else.
bool QzObjectArguments(PyObject *index, PyObject *sub, const char *function, uint16_t &indexValue,
                       uint8_t &subindexValue);

// The cob_id argument of PdoWr and PdoRd: 32 bits in the signed or the unsigned reading, bits 30
// and 31 dropped, bit 29 the flag of a 29-bit identifier. An identifier without that flag above
// 0x7FF cannot be sent as an 11-bit frame and raises ValueError.
bool QzCobIdArgument(PyObject *arg, const char *function, uint32_t &cobId);

// At most the first 8 elements of list, each a Python int contributing its low 8 bits. Raises
// Python's bad-argument TypeError and returns false for any other element.
bool QzParseDataList(PyObject *list, uint8_t (&data)[8], int &length);

class DCanObj;
// A temporary transmit object for a PDO from the arguments (cob_id, list): CobId = cob_id without
// bits 30 and 31, CobIdExtd = bit 29, Dlen and Buf from the list (QzParseDataList), Dir = transmit.
// Raises TypeError, OverflowError or ValueError and returns false for other arguments.
bool QzParseTxObject(PyObject *args, const char *function, DCanObj &object);

// Adds the class Error to module: a subclass of Exception whose instances carry the failed
// operation's result code in the attribute code (None on the class). False with the error set
// when it cannot be created.
bool QzAddErrorType(PyObject *module, const char *qualifiedName, const char *doc);
// Raises module's Error with message (the caller has built it) and the attribute code = code.
void QzRaiseError(PyObject *module, const std::string &message, int code);
// Raises module's Error for a failed operation: message, and while the CAN monitor exists the
// code's description. Returns nullptr for the module function to return.
PyObject *QzFail(PyObject *module, const char *message, int code);

struct PyModuleDef;
// The module of def (a module of the program: no per-module state), with its Error class when
// errorName is given ("qz_can.Error"). nullptr with the error set when it cannot be created.
PyObject *QzCreateModule(PyModuleDef &def, const char *errorName = nullptr, const char *errorDoc = nullptr);

// The typed variants of SdoWr/SdoRd that qz_can and qz_usb both offer: the value's width on the
// bus and how a read's bytes become the result.
enum class DQzSdoType { Default, U8, U16, U32, I8, I16, I32, F32, Str, Bytes };

// Most bytes an SdoRd_str/SdoRd_bytes upload accepts and an SdoWr_str/SdoWr_bytes download sends.
constexpr int QzSdoMaxBytes = 4096;

// raw as the variant's type: U8/U16 keep the low bits, I8/I16 sign-extend them, the rest pass.
int32_t QzReduceSdoValue(uint32_t raw, DQzSdoType type);

// The bytes a write of type sends for value: integer types 1, 2 or 4 bytes little-endian (the
// value must fit the signed or the unsigned reading of that width, else OverflowError); F32 an
// IEEE 754 single, little-endian (OverflowError beyond its range); Str the text as UTF-8; Bytes
// a bytes-like object as it is. Str and Bytes longer than maxBytes raise ValueError.
bool QzSdoValueBytes(PyObject *value, DQzSdoType type, const char *function, size_t maxBytes,
                     std::vector<uint8_t> &bytes);

// A read's result from the count bytes received (bytes readable and zero-filled up to at least
// four): integer types reduced from the first four (a signed 32-bit int), F32 a float (exactly
// four bytes, else ValueError), Str the bytes before the first zero as UTF-8 (invalid sequences
// replaced), Bytes the bytes. nullptr with the error set on failure.
PyObject *QzSdoResult(const uint8_t *bytes, int count, DQzSdoType type, const char *function);

// X(suffix, tag, title) for each of the integer variants, in the order the modules list them, and
// for the variants that carry other data than integers; a module defines its functions
// (QZ_SDO_FUNCTIONS) and method-table entries with them, so both keep one name set. Tag names a
// DQzSdoType; the modules paste it onto their documentation macros (value and result texts).
#define QZ_SDO_VARIANTS(X)                                                                                   \
  X(, Default, "")                                                                                           \
  X(_ui8, U8, " unsigned int 8")                                                                             \
  X(_ui16, U16, " unsigned int 16")                                                                          \
  X(_ui32, U32, " unsigned int 32")                                                                          \
  X(_i8, I8, " signed int 8")                                                                                \
  X(_i16, I16, " signed int 16")                                                                             \
  X(_i32, I32, " signed int 32")

#define QZ_SDO_DATA_VARIANTS(X)                                                                              \
  X(_f32, F32, " float 32")                                                                                  \
  X(_str, Str, " string")                                                                                    \
  X(_bytes, Bytes, " bytes")

// SdoWr##suffix and SdoRd##suffix of a variant, calling the module's SdoWrite/SdoRead with the
// module object, its type and its name.
#define QZ_SDO_FUNCTIONS(suffix, tag, title)                                                                 \
  PyObject *SdoWr##suffix(PyObject *self, PyObject *args) {                                                  \
    return SdoWrite(self, args, DQzSdoType::tag, "SdoWr" #suffix);                                           \
  }                                                                                                          \
  PyObject *SdoRd##suffix(PyObject *self, PyObject *args) {                                                  \
    return SdoRead(self, args, DQzSdoType::tag, "SdoRd" #suffix);                                            \
  }

// What the value of a write and the result of a read are, for the integer and float variants
// (both modules); each module adds its texts for Str and Bytes.
#define QZ_SDO_WR_VALUE_Default "value: -2**31..2**32-1, sent as four bytes, little-endian."
#define QZ_SDO_WR_VALUE_U32 QZ_SDO_WR_VALUE_Default
#define QZ_SDO_WR_VALUE_I32 QZ_SDO_WR_VALUE_Default
#define QZ_SDO_WR_VALUE_U16 "value: -32768..65535, sent as two bytes, little-endian (-1 sends 0xFFFF)."
#define QZ_SDO_WR_VALUE_I16 QZ_SDO_WR_VALUE_U16
#define QZ_SDO_WR_VALUE_U8 "value: -128..255, sent as one byte (-1 sends 0xFF)."
#define QZ_SDO_WR_VALUE_I8 QZ_SDO_WR_VALUE_U8
#define QZ_SDO_WR_VALUE_F32                                                                                  \
  "value: a float (or int), sent as an IEEE 754 single-precision number, four bytes, little-endian;\n"       \
  "a value beyond its range raises OverflowError."

#define QZ_SDO_RD_RESULT_Default "Returns: the value as a signed 32-bit int."
#define QZ_SDO_RD_RESULT_I32 QZ_SDO_RD_RESULT_Default
#define QZ_SDO_RD_RESULT_U32                                                                                 \
  "Returns: the value as a signed 32-bit int, as SdoRd does (0xFFFFFFFF reads as -1; value & 0xFFFFFFFF\n"   \
  "gives the unsigned view)."
#define QZ_SDO_RD_RESULT_U16 "Returns: bytes 0..1 as an unsigned int, 0..65535."
#define QZ_SDO_RD_RESULT_I16 "Returns: bytes 0..1 sign-extended, -32768..32767."
#define QZ_SDO_RD_RESULT_U8 "Returns: byte 0 as an unsigned int, 0..255."
#define QZ_SDO_RD_RESULT_I8 "Returns: byte 0 sign-extended, -128..127."
#define QZ_SDO_RD_RESULT_F32                                                                                 \
  "Returns: the four bytes as an IEEE 754 single-precision float; ValueError when the device\n"              \
  "delivers another number of bytes."

// Signature-line pieces of the functions without arguments.
#define QZ_NO_ARGS "($module, /)\n--\n\n"
