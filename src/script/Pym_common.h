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
// A temporary transmit object for a PDO: CobId = cob_id without bits 30 and 31, CobIdExtd =
// bit 29, Dlen and Buf from the list (QzParseDataList), Dir = transmit.
bool QzFillTxObject(int CobId, PyObject *List, DCanObj &Object);

// Raises the generic Exception with Message (the caller has built it).
void QzRaise(const std::string &Message);
