#pragma once
// DCanEds: a CANopen device description (EDS) or device configuration (DCF) file, read into the
// objects of its dictionary and written back from them. The file is an ini file (base/Ini_file.h reads it):
// [DeviceInfo], the object lists [MandatoryObjects] [OptionalObjects] [ManufacturerObjects], one section per
// object
// ([1018]) and per subobject ([1018sub1]) with ParameterName, ObjectType, DataType, AccessType,
// DefaultValue, LowLimit, HighLimit, PDOMapping, and in a DCF ParameterValue and
// [DeviceComissioning] NodeID. An array may give its subobjects in the compact form: CompactSubObj=n
// in the object's section, names in [<index>Name] and values in [<index>Value].
//
// Usage:
//   DCanEds eds;
//   eds.LoadFile(path);                      // 0, or -1 when the file cannot be read at all
//   for (const DEdsError &e : eds.Errors()) show(e.Text());   // what could not be used
//   const DEdsEntry *e = eds.Find(0x1018, 1);
//   std::string v = EdsResolveNodeId(e->DefaultValue, nodeId);
//   DCanEds dcf = eds;                        // a configuration: the values a node has
//   dcf.SetParameterValue(0x1017, 0, "1000");
//   dcf.DcfNodeId = nodeId;
//   dcf.SaveFile(path, EdsFileKind::Dcf, &why); // atomically; 0 or -1
//
// Written back, a file reads into the same model: the objects with their entries (compact arrays
// stay compact), the lists that name them, [DeviceInfo] and [DeviceComissioning], and the sections
// and keys the model has no field for ([FileInfo], [Comments], ...), which are kept as they were.
// Keys of object sections that the model has no field for are not kept.
//
// Bad input: every problem is an error naming the line, section and key (missing sections, values
// that do not parse, unknown data types, limits that do not parse, duplicate sections or keys); the
// entry concerned is left out or keeps what could be read, and the rest of the file loads.
// Nothing here throws, opens a dialog or depends on the user interface. Not thread-safe: one owner.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// CANopen data types (DataType=) the reader knows.
enum EdsDataType : uint16_t {
  EdsBoolean = 0x0001,
  EdsInteger8 = 0x0002,
  EdsInteger16 = 0x0003,
  EdsInteger32 = 0x0004,
  EdsUnsigned8 = 0x0005,
  EdsUnsigned16 = 0x0006,
  EdsUnsigned32 = 0x0007,
  EdsReal32 = 0x0008,
  EdsVisibleString = 0x0009,
  EdsOctetString = 0x000A,
  EdsUnicodeString = 0x000B,
  EdsDomain = 0x000F,
  EdsReal64 = 0x0011,
  EdsInteger64 = 0x0015,
  EdsUnsigned64 = 0x001B,
};
// "UNSIGNED32" ...; nullptr for a type the reader does not know.
const char *EdsDataTypeName(uint16_t type);
// Bytes of a numeric type; 0 for strings, domains and unknown types.
int EdsDataTypeSize(uint16_t type);
bool EdsIsSigned(uint16_t type);
bool EdsIsFloat(uint16_t type);
bool EdsIsNumeric(uint16_t type);

// ObjectType=.
enum EdsObjectType : uint8_t { EdsObjDomain = 0x2, EdsObjVar = 0x7, EdsObjArray = 0x8, EdsObjRecord = 0x9 };

struct DEdsEntry {
  uint16_t Index = 0;
  uint8_t SubIndex = 0;
  std::string Name;
  uint16_t DataType = 0;
  std::string Access;              // "ro", "wo", "rw", "rwr", "rww", "const" (lower case)
  std::string DefaultValue;        // as written ($NODEID kept)
  std::string ParameterValue;      // a DCF's configured value; empty when none
  std::string LowLimit, HighLimit; // as written; empty when none
  bool PdoMapping = false;
  int Line = 0; // of its section

  bool Readable() const { return Access != "wo"; }
  bool Writable() const { return Access == "wo" || Access == "rw" || Access == "rwr" || Access == "rww"; }
  // Every field, Line included (clear the lines to compare what two files hold).
  bool operator==(const DEdsEntry &) const = default;
};

// The object lists of the file.
enum EdsObjectList : uint8_t { EdsListMandatory, EdsListOptional, EdsListManufacturer };
// The list an object belongs in when no list names it: 0x1000, 0x1001 and 0x1018 are mandatory,
// 0x2000..0x5FFF the manufacturer's, the rest optional.
EdsObjectList EdsDefaultList(uint16_t index);

struct DEdsObject {
  uint16_t Index = 0;
  std::string Name;
  uint8_t ObjectType = EdsObjVar;
  std::vector<DEdsEntry> Entries; // by subindex; a VAR has its one entry at subindex 0
  uint8_t List = EdsListOptional; // the list that names it (EdsDefaultList when none does)
  bool Compact = false;           // its subobjects came in the compact form (and are written so)
  int Line = 0;
  bool operator==(const DEdsObject &) const = default;
};

// A section, or the keys of one, that the model has no field for: kept to be written back.
struct DEdsSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Keys; // in file order, values trimmed
  bool operator==(const DEdsSection &) const = default;
};

enum class EdsFileKind {
  Eds, // a description: no ParameterValue, no [DeviceComissioning]
  Dcf, // a configuration: ParameterValue where an entry has one, [DeviceComissioning]
};

struct DEdsError {
  int Line = 0; // 0: the file as a whole
  std::string Section;
  std::string Key;
  std::string Why;
  // "line 12: [1018sub1] DataType: unknown data type 0x0042"
  std::string Text() const;
};

class DCanEds {
public:
  // 0 when the file was read (it may still have errors), -1 when it cannot be read at all (the
  // one error says why).
  int LoadFile(const std::string &path);
  // From text; name appears in nothing but is kept (FileName()).
  int LoadText(std::string_view text, const std::string &name = "EDS");

  const std::string &FileName() const { return Name; }
  const std::vector<DEdsError> &Errors() const { return ErrorList; }
  const std::map<uint16_t, DEdsObject> &Objects() const { return ObjectMap; }
  const DEdsObject *Object(uint16_t index) const;
  const DEdsEntry *Find(uint16_t index, uint8_t sub) const;
  // Sets the configured value of an entry (empty: none). False when there is no such entry.
  bool SetParameterValue(uint16_t index, uint8_t sub, const std::string &value);

  // The file's text; a value or name with characters a line cannot hold (line breaks, control
  // characters) has them replaced by blanks, and of names that then come out alike the first is
  // written.
  std::string Text(EdsFileKind kind) const;
  // Writes Text(kind) to path atomically: the old file stays whole when anything fails. 0, or -1
  // with why set.
  int SaveFile(const std::string &path, EdsFileKind kind, std::string *why = nullptr) const;

  // [DeviceInfo] and, in a DCF, [DeviceComissioning].
  std::string VendorName, ProductName;
  uint32_t VendorNumber = 0, ProductNumber = 0;
  int DcfNodeId = 0; // 0: none given
  std::string DcfNodeName;
  int DcfBaudrate = 0; // kbit/s; 0: none given
  // The other keys of [DeviceInfo] (RevisionNumber, BaudRate_250, ...) and [DeviceComissioning],
  // and the sections the reader does not use ([FileInfo], [DummyUsage], [Comments], ...), in file
  // order.
  DEdsSection OtherDeviceInfo, OtherComissioning;
  std::vector<DEdsSection> OtherSections;

private:
  void Error(int line, const std::string &section, const std::string &key, const std::string &why);

  std::string Name;
  std::vector<DEdsError> ErrorList;
  std::map<uint16_t, DEdsObject> ObjectMap;
};

// text with "$NODEID" (any case) replaced by the node id, and a sum "$NODEID+0x180" or
// "0x180+$NODEID" evaluated; other text unchanged.
std::string EdsResolveNodeId(const std::string &text, int nodeId);
// An integer value text as an EDS writes it: decimal, "0x" hexadecimal, "0" octal, with $NODEID
// resolved. False when it does not parse.
bool EdsParseInteger(const std::string &text, int nodeId, int64_t &value);
// A value text for an entry (what a user types or the file holds) to the bytes an SDO download
// sends, checked against the type's range and the entry's limits. Empty string on success, else
// why not (English).
std::string EdsEncodeValue(const DEdsEntry &entry, const std::string &text, int nodeId,
                           std::vector<uint8_t> &bytes);
// The bytes an SDO upload brought, as text of the entry's type.
std::string EdsFormatValue(const DEdsEntry &entry, const std::vector<uint8_t> &bytes);
// The bytes an SDO upload brought as a file writes the value (ParameterValue), which
// EdsEncodeValue takes back to the same bytes: unsigned integers "0x" hexadecimal, signed ones
// decimal, reals with the digits that give the same bits, strings up to their first NUL, octet
// strings and domains as hex bytes "01 0A". False when the bytes are too short for the type, a
// real is not finite, or a string holds what a line of the file cannot (control characters,
// blanks at its ends).
bool EdsValueText(const DEdsEntry &entry, const std::vector<uint8_t> &bytes, std::string &text);
