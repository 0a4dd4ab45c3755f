#pragma once
// The CAN monitor's data model: CAN objects (DCanObj) with their variables (DCanVar), the data types,
// the matching of received frames to objects, the decoding and text forms of variable values, and
// the CANopen identifier table.
//
// Threads: these are plain values without a lock of their own. The monitor engine owns the one
// object list (DCanObjList) and guards it with its list lock: receive threads match under that lock
// while the GUI thread changes the list under it (Can_object_list.h says which fields it covers). Nothing
// here keeps pointers into a list, so a list may be resized whenever its owner holds the lock.

#include "can/Can_msg.h"
#include "can/Dbc_signal.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Variable data types (DCanVar::Type).
enum CanVarType : int32_t {
  CanTypeBool = 0,
  CanTypeInt8 = 1,
  CanTypeInt16 = 2,
  CanTypeInt32 = 3,
  CanTypeUint8 = 4,
  CanTypeUint16 = 5,
  CanTypeUint32 = 6,
  CanTypeFloat = 7,
  CanTypeDfloat = 8,
  CanTypeString = 9,
};
constexpr int CanTypeCount = 10;

// DCanObj::CobType.
enum CanCobType : int32_t { CobTypePlain = 0, CobTypeSdo = 1, CobTypeCanOpen = 2 };
// DCanObj::Dir.
enum CanDir : int32_t { DirRx = 0, DirTx = 1 };
// DCanVar::Format.
enum CanVarFormat : int32_t { FormatFloat = 0, FormatExponent = 1, FormatInteger = 2, FormatHex = 3 };

// Bit 0 of DCanObj::Flags / DCanVar::Flags: the name changed since the RX log last showed it.
constexpr int32_t CanFlagNameChanged = 1;

class DCanVar {
public:
  std::string Name = "ohne Name";
  std::string MapStr = "3 - 0";
  int32_t MapLsb = 0;
  int32_t MapMsb = 3;
  int32_t Type = CanTypeInt32;
  double FiltrMin = 0.0;
  double FiltrMax = 0.0;
  bool FiltrActive = false;
  bool FiltrExclusive = false;
  double LinA = 1.0;
  double LinB = 0.0;
  uint32_t Flags = 0;
  int32_t RxCount = 0;
  int32_t Active = 1;
  std::string StatusText;
  uint8_t Buf[8] = {};   // raw value for an SDO write
  uint8_t RxBuf[8] = {}; // raw bytes of the last SDO read
  std::string FiltrMinStr = "0.0";
  std::string FiltrMaxStr = "0.0";
  std::string LinAStr = "1.0";
  std::string LinBStr = "0.0";
  int32_t LogRow = -1;
  double Value = 0.0;
  int32_t Format = FormatFloat;
  int32_t Precision = 0;
  std::string UnitStr;
  int32_t CobType = 0;
  uint16_t Index = 0x1000;
  uint16_t SubIndex = 0;
  std::string IndexStr = "0x1000";
  std::string SubIndexStr = "0";
  std::string ValueStr = "0";
  std::string RxValueStr = "0";
  // Bit-level mapping of an RX variable: BitLength 1..64 reads the signal at BitStart in BitOrder as
  // BitValueType (Dbc_signal.h) in place of the byte mapping; 0 keeps the byte mapping.
  int32_t BitStart = 0;
  int32_t BitLength = 0;
  int32_t BitOrder = BitOrderIntel;
  int32_t BitValueType = BitValueUnsigned;
  // Multiplexing (DxMuxRole): a frame updates a MuxSelected variable only when the object's
  // MuxSelector variable reads MuxValue.
  int32_t MuxRole = MuxNone;
  int64_t MuxValue = 0;
  // Raw value -> text shown in place of the number.
  std::vector<DxValueText> ValueTable;
  int64_t RawValue = 0; // raw integer of the last decode: the value table's key
};

class DCanObj {
public:
  uint32_t CobId = 0;
  uint32_t CobIdMax = 0;
  uint32_t CobIdMask = 0;
  bool CobIdExtd = false;
  int32_t CobType = CobTypePlain;
  uint16_t Dlen = 0;
  int32_t Dir = DirRx;
  int32_t Flags = 0;
  int32_t Active = 1;
  bool Range = false;
  bool RangeExclusive = false;
  bool RangeMask = false;
  uint8_t Buf[8] = {};
  int32_t RxCount = 0;
  std::vector<DCanVar> Variables;
  int32_t LogRow = -1;
  bool RxValid = false;
  ICanRxObj_t LastFrame = {};
  int32_t NodeId = 1;
  int32_t NodeIdMax = 1;
  int32_t SdoNr = 1;
  int32_t PdoNr = 1;
  int32_t PdoType = 0;
  std::string Name = "ohne Name";
  std::string CobIdStr = "0";
  std::string CobIdMaxStr = "0";
  std::string CobIdMaskStr = "0";
  std::string NodeIdStr = "1";
  std::string NodeIdMaxStr = "1";
  std::string SdoNrStr = "1";
  std::array<std::string, 8> BufStr = {"0x00", "0x00", "0x00", "0x00", "0x00", "0x00", "0x00", "0x00"};
};

// The monitor's object list; guarded by the monitor engine's list lock.
using DCanObjList = std::vector<DCanObj>;

void ResetObject(DCanObj &obj);   // every field to its default, variables removed
void ResetVariable(DCanVar &var); // every field to its default

// Copies every field except Variables: the destination keeps its own variable list. (Inserting a
// copy as a new object therefore starts with an empty list, to which the caller copies the
// variables one by one; copying an edited working copy back leaves the live variables in place.)
void CopyObject(DCanObj &dst, const DCanObj &src);
void CopyVariable(DCanVar &dst, const DCanVar &src);

// "bool" ... "string"; "-" outside 0..9.
const char *DataTypeName(int type);
// Bytes of the type; "string" is the length of var->ValueStr (0 without a variable); 0 outside 0..9.
int DataTypeSize(int type, const DCanVar *var = nullptr);
// "float", "exponent", "integer", "hex"; "-" otherwise.
const char *FormatName(int format);

// Index of the first object in list order that accepts the frame, or -1.
int MatchReceivedFrame(const DCanObjList &list, const ICanRxObj_t &frame);
// True when the object accepts the frame (the per-object test of MatchReceivedFrame).
bool ObjectAcceptsFrame(const DCanObj &obj, uint32_t id);

// Decodes the variable from obj.LastFrame, stores the scaled value in var.Value and returns whether
// it passes the variable's filter. A multiplexed variable whose multiplexer value does not match
// the frame is not decoded (false, Value unchanged).
bool DecodeRxVariable(DCanVar &var, const DCanObj &obj);

// The variable's bit-level layout (meaningful when var.BitLength > 0).
DxSignalLayout VariableLayout(const DCanVar &var);
// Mapping text of a bit-level variable as DBC files write it: "start|length@order sign", e.g.
// "4|12@1+" (1: Intel, 0: Motorola; +/-: unsigned/signed, "f"/"d" for float/double).
std::string FormatBitMapStr(const DCanVar &var);

// What the RX-variable log and lists show for a decoded value: the value table's text when one
// matches raw, otherwise the formatted value, followed by the unit for a bit-level variable.
std::string RxVariableText(const DCanVar &var, double value, int64_t raw);

// Text of var.Value by var.Format and var.Precision (precision limited to 0..20).
std::string FormatVariableValue(const DCanVar &var);
// The same for a value the variable held earlier (the RX log writes its rows at the end of a batch).
std::string FormatVariableValue(const DCanVar &var, double value);

// Fills var.Buf with the value for an SDO write, then sets var.Value and var.ValueStr.
void EncodeTxValue(DCanVar &var, double value, const std::string &text);

// Text of a value read by SDO (up to 8 bytes; a string may be longer), stored in var.RxValueStr;
// var.RxBuf receives the raw bytes. Returns the text.
std::string FormatSdoRxValue(DCanVar &var, const uint8_t *data, size_t len);

// Mapping text of a variable: "%d - %d" of (MapMsb, MapLsb), or "%d" for 1-byte types.
std::string FormatMapStr(const DCanVar &var);
// The highest data byte an RX variable's byte mapping reads (its Msb or Lsb, whichever is higher):
// the object's data length must reach beyond it, or the value would be made of bytes never received.
int RxMappingLastByte(const DCanVar &var);

// Texts of one row of the object list (the check box shows Active).
struct DCanObjListTexts {
  std::string Name;
  std::string Id;
  std::string MaxId; // "max./mask ID"
  std::string Type;
  std::string Len;
  std::string Data;
};
DCanObjListTexts ObjectListTexts(const DCanObj &obj);

// CANopen types of a CobType 2 object (PdoType 0..8).
constexpr int PdoTypeCount = 9;
const char *PdoTypeName(int pdoType); // "digital IN" ... "Time Stamp"; "-" outside 0..8
uint32_t PdoTypeBase(int pdoType);    // 0 outside 0..8
// Derives CobId and CobIdMax from PdoType and the node numbers and writes them as decimal text into
// CobIdStr and CobIdMaxStr. Returns false (object unchanged) for a PdoType outside the table.
bool DeriveCanOpenCobIds(DCanObj &obj);
