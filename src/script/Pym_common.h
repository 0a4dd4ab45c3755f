#pragma once
// Helpers shared by the qz_ modules (interpreter lock held by the caller).

#include "can/Can_msg.h"

#include <cstdint>
#include <string>

struct _object;
typedef struct _object PyObject;

// At most the first 8 elements of List, each a Python int contributing its low 8 bits. Raises
// Python's bad-argument TypeError and returns false for any other element.
bool QzParseDataList(PyObject *List, uint8_t (&Data)[8], int &Length);

class DCanObj;
// A temporary transmit object for a PDO from the arguments (cob_id, list): CobId = cob_id without
// bits 30 and 31, CobIdExtd = bit 29, Dlen and Buf from the list (QzParseDataList), Dir = transmit.
// Raises Python's argument error and returns false for other arguments.
bool QzParseTxObject(PyObject *Args, DCanObj &Object);

// Raises the generic Exception with Message (the caller has built it).
void QzRaise(const std::string &Message);

// The typed variants of SdoWr/SdoRd that qz_can and qz_usb both offer: the value's width on the
// bus and, on a read, how the raw value is cut and extended.
enum class QzSdoType { Default, U8, U16, U32, I8, I16, I32 };

// Raw as the variant's type: U8/U16 keep the low bits, I8/I16 sign-extend them, the rest pass.
int32_t QzReduceSdoValue(uint32_t Raw, QzSdoType Type);

// X(suffix, type, doc) for each variant, in the order the modules list them; a module defines
// its functions (QZ_SDO_FUNCTIONS) and method-table entries with it, so both keep one name set.
#define QZ_SDO_VARIANTS(X)                                                                                   \
  X(, QzSdoType::Default, "")                                                                                \
  X(_ui8, QzSdoType::U8, " unsigned int 8")                                                                  \
  X(_ui16, QzSdoType::U16, " unsigned int 16")                                                               \
  X(_ui32, QzSdoType::U32, " unsigned int 32")                                                               \
  X(_i8, QzSdoType::I8, " signed int 8")                                                                     \
  X(_i16, QzSdoType::I16, " signed int 16")                                                                  \
  X(_i32, QzSdoType::I32, " signed int 32")

// SdoWr##suffix and SdoRd##suffix of a variant, calling the module's SdoWrite/SdoRead with its type.
#define QZ_SDO_FUNCTIONS(suffix, type, doc)                                                                  \
  PyObject *SdoWr##suffix(PyObject *, PyObject *args) {                                                      \
    return SdoWrite(args, type);                                                                             \
  }                                                                                                          \
  PyObject *SdoRd##suffix(PyObject *, PyObject *args) {                                                      \
    return SdoRead(args, type);                                                                              \
  }

#define QZ_SDO_WR_METHOD(suffix, type, doc) {"SdoWr" #suffix, SdoWr##suffix, METH_VARARGS, "SDO write" doc},
#define QZ_SDO_RD_METHOD(suffix, type, doc) {"SdoRd" #suffix, SdoRd##suffix, METH_VARARGS, "SDO read" doc},
