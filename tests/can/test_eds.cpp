// The EDS/DCF reader: objects, subobjects and the compact form in, entries out; faulty files name
// line, section and key and load the rest; values are encoded within type and limits. The writer:
// what the reader made of a file, written back, reads into the same model.

#include "can/Can_eds.h"

#include "base/support/Temp_dir.h"

#include <gtest/gtest.h>

namespace {

// The reader's main fixture. [1018] is a record with two subobject sections, and "RO" is in
// capitals. [1400] has a $NODEID default between limits. [1003] is a compact array:
// CompactSubObj=3 makes the subobjects, [1003Name] names only entry 2 and [1003Value] gives only
// entry 1 a value. NodeID=5 sits in [DeviceComissioning].
const char *Good = R"(
[DeviceInfo]
VendorName=Acme
VendorNumber=0x1234
ProductName=Widget
ProductNumber=7

[MandatoryObjects]
SupportedObjects=2
1=0x1000
2=0x1018

[1000]
ParameterName=Device type
ObjectType=0x7
DataType=0x0007
AccessType=ro
DefaultValue=0x00020192

[1018]
ParameterName=Identity
ObjectType=0x9
SubNumber=2

[1018sub0]
ParameterName=Number of entries
DataType=0x0005
AccessType=const
DefaultValue=1

[1018sub1]
ParameterName=Vendor id
DataType=0x0007
AccessType=RO
DefaultValue=0x1234

[OptionalObjects]
SupportedObjects=2
1=0x1400
2=0x1003

[1400]
ParameterName=RPDO1 COB-ID
ObjectType=0x7
DataType=0x0007
AccessType=rw
DefaultValue=$NODEID+0x200
LowLimit=0x181
HighLimit=0x7FF

[1003]
ParameterName=Error field
ObjectType=0x8
DataType=0x0007
AccessType=ro
CompactSubObj=3

[1003Name]
NrOfEntries=1
2=Older error

[1003Value]
NrOfEntries=1
1=0x1000

[DeviceComissioning]
NodeID=5
)";

// Collects the error texts in the order the reader reports them, so a test can compare whole
// messages, and an empty vector stands for a file read without faults.
std::vector<std::string> Texts(const DCanEds &eds) {
  std::vector<std::string> out;
  for (const auto &e : eds.Errors())
    out.push_back(e.Text());
  return out;
}

} // namespace

TEST(Eds, ObjectsSubobjectsCompactFormAndNodeId) {
  DCanEds eds;
  // LoadText returns 0 here. Faults do not show in this value: they land in Errors(), which is
  // checked on its own.
  ASSERT_EQ(0, eds.LoadText(Good));
  EXPECT_EQ((std::vector<std::string>{}), Texts(eds));
  EXPECT_EQ("Acme", eds.VendorName);
  EXPECT_EQ(0x1234u, eds.VendorNumber);
  EXPECT_EQ(5, eds.DcfNodeId);
  // 0x1000 and 0x1018 from the mandatory list, plus 0x1400 and 0x1003 from the optional list.
  ASSERT_EQ(4u, eds.Objects().size());

  const DEdsEntry *vendor = eds.Find(0x1018, 1);
  ASSERT_NE(nullptr, vendor);
  EXPECT_EQ("Vendor id", vendor->Name);
  EXPECT_EQ(EdsUnsigned32, vendor->DataType);
  // The file wrote "RO", but the entry holds "ro", so access types come out in lower case.
  EXPECT_EQ("ro", vendor->Access);
  EXPECT_EQ("Identity", eds.Object(0x1018)->Name);

  const DEdsObject *field = eds.Object(0x1003);
  ASSERT_NE(nullptr, field);
  // The compact form gives entry 0 the count (DefaultValue "3"). Entries 1 to 3 take the object's
  // data type and are named after the object plus their subindex, unless the name table names
  // them. The value table fills ParameterValue, not DefaultValue.
  ASSERT_EQ(4u, field->Entries.size()); // count and three compact entries
  EXPECT_EQ("3", field->Entries[0].DefaultValue);
  EXPECT_EQ("Error field 1", field->Entries[1].Name);
  EXPECT_EQ("0x1000", field->Entries[1].ParameterValue);
  EXPECT_EQ("Older error", field->Entries[2].Name);
  EXPECT_EQ(EdsUnsigned32, field->Entries[3].DataType);

  const DEdsEntry *cob = eds.Find(0x1400, 0);
  ASSERT_NE(nullptr, cob);
  // $NODEID+0x200 with node 5 is 0x205, which is written in decimal as 517. The next line shows
  // that order and letter case of the token do not matter, and a text without it comes back
  // unchanged.
  EXPECT_EQ("517", EdsResolveNodeId(cob->DefaultValue, 5));
  EXPECT_EQ("517", EdsResolveNodeId("0x200 + $nodeid", 5));
  EXPECT_EQ("no node", EdsResolveNodeId("no node", 5));
}

TEST(Eds, FaultyFilesNameLineSectionAndKeyAndLoadTheRest) {
  struct Row {
    const char *Text;
    std::vector<std::string> Errors;
    // Indexes in the order Objects() yields them. An empty list means even an object whose section
    // exists was dropped.
    std::vector<uint16_t> Loaded; // objects that still load
  } rows[] = {
      {"[MandatoryObjects]\nSupportedObjects=0\n", {"[DeviceInfo] section missing"}, {}},
      {"[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=1\n1=0x1000\n",
       {"line 4: [MandatoryObjects] 1: object 0x1000 is listed, but its section [1000] is missing"},
       {}},
      {"[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=2\n1=0x1000\n[1000]\nDataType=0x0007\nAccessType="
       "ro\n",
       {"line 3: [MandatoryObjects] SupportedObjects: 2 objects announced, 1 listed",
        "line 5: [1000] ParameterName: missing"},
       {0x1000}},
      {"[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=0\n[2000]\nParameterName=A\nDataType=0x0042\n"
       "AccessType=rw\n[2001]\nParameterName=B\nDataType=0x0006\nAccessType=rw\n",
       {"line 6: [2000] DataType: unknown data type 0x0042; the entry is left out"},
       {0x2000, 0x2001}},
      {"[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=0\n[2000]\nParameterName=A\nDataType=word\n"
       "AccessType=rw\n",
       {"line 6: [2000] DataType: not a number: word; the entry is left out"},
       {0x2000}},
      {"[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=0\n[2000]\nParameterName=A\nDataType=0x0006\n"
       "AccessType=rw\nDefaultValue=x12\nLowLimit=ten\nHighLimit=0x10\n",
       {"line 8: [2000] DefaultValue: not a value of UNSIGNED16: x12",
        "line 9: [2000] LowLimit: limit does not parse: ten; no limit used"},
       {0x2000}},
      {"[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=0\n[2000]\nParameterName=A\nDataType=0x0006\n"
       "AccessType=rw\nAccessType=ro\n[2000]\nPDOMapping=1\n",
       {"line 8: [2000] AccessType: given twice (first in line 7); the later value counts",
        "line 9: [2000] section given twice (first in line 4); its keys are merged"},
       {0x2000}},
      {"[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=0\n[2000]\nParameterName=A\nObjectType=0x9\n"
       "SubNumber=2\n[2000sub1]\nParameterName=B\nDataType=0x0005\nAccessType=xx\n[2001sub0]\nParameterName="
       "C\n",
       {"line 12: [2001sub0] subobject of 0x2001, whose section [2001] is missing",
        "line 11: [2000sub1] AccessType: unknown access type xx; read-only assumed",
        "line 7: [2000] SubNumber: 2 subobjects announced, 1 found"},
       {0x2000}},
      {"[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=0\n[2000]\nParameterName=A\nObjectType=0x5\n",
       {"line 6: [2000] ObjectType: unknown object type 0x5; the object is left out"},
       {}},
  };
  // Each row gets a fresh reader, so no error or object carries over between rows. LoadText still
  // returns 0: faults are collected and the rest of the text loads.
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Text);
    DCanEds eds;
    EXPECT_EQ(0, eds.LoadText(row.Text));
    // Messages read "line N: [section] key: text". In the subobject row they are not in line
    // order: the orphan subobject comes first and the SubNumber count check last.
    EXPECT_EQ(row.Errors, Texts(eds));
    std::vector<uint16_t> loaded;
    for (const auto &[index, o] : eds.Objects())
      loaded.push_back(index);
    EXPECT_EQ(row.Loaded, loaded);
  }
  // A file that cannot be opened is the one case where loading returns -1. It leaves exactly one
  // error.
  DCanEds missing;
  EXPECT_EQ(-1, missing.LoadFile("/nonexistent/drive.eds"));
  ASSERT_EQ(1u, missing.Errors().size());
  // Position 0 means the message starts with this phrase; the path after it is not checked.
  EXPECT_EQ(0u, missing.Errors()[0].Text().find("cannot open the file"));
}

// Each row checks EdsEncodeValue: the empty string means success, and the bytes come out
// little-endian, so 0x104 gives 04 01. The high limit holds $NODEID, resolved with the node id 4
// passed below, so it is 0x104 = 260. That makes 261 too high, and 9 is below the low limit 10.
TEST(Eds, ValuesAreEncodedWithinTypeAndLimits) {
  DEdsEntry u16;
  u16.DataType = EdsUnsigned16;
  u16.LowLimit = "10";
  u16.HighLimit = "$NODEID+0x100";
  DEdsEntry i8;
  i8.DataType = EdsInteger8;
  DEdsEntry f32;
  f32.DataType = EdsReal32;
  DEdsEntry text;
  text.DataType = EdsVisibleString;
  DEdsEntry dom;
  dom.DataType = EdsDomain;
  DEdsEntry u32;
  u32.DataType = EdsUnsigned32;
  struct Row {
    const DEdsEntry *Entry;
    const char *Text;
    std::string Why;
    // Checked only when Why is empty; on failure the bytes are not looked at.
    std::vector<uint8_t> Bytes;
  } rows[] = {
      {&u16, "0x104", "", {0x04, 0x01}},
      {&u16, "261", "above the high limit $NODEID+0x100", {}},
      {&u16, "9", "below the low limit 10", {}},
      {&u16, "abc", "expected an integer", {}},
      {&i8, "-128", "", {0x80}},
      {&i8, "128", "out of the range of INTEGER8", {}},
      {&u32, "0xFFFFFFFF", "", {0xFF, 0xFF, 0xFF, 0xFF}},
      {&u32, "-1", "out of the range of UNSIGNED32", {}},
      {&f32, "21.5", "", {0x00, 0x00, 0xAC, 0x41}},
      {&f32, "1e40", "out of the range of REAL32", {}},
      {&text, "axis 1", "", {'a', 'x', 'i', 's', ' ', '1'}},
      {&dom, "01 0a FF", "", {0x01, 0x0A, 0xFF}},
      {&dom, "1FF", "expected hex bytes such as 01 02 0A", {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Text);
    std::vector<uint8_t> bytes;
    // The third argument is the node id used for $NODEID in the limits.
    EXPECT_EQ(row.Why, EdsEncodeValue(*row.Entry, row.Text, 4, bytes));
    if (row.Why.empty()) {
      EXPECT_EQ(row.Bytes, bytes);
    }
  }
  // Unsigned values print in decimal with the hex form in the type's width. 0x04 0x01 is 260, and
  // 0xFE as INTEGER8 is -2. A visible string ends at its first zero byte, so "x" is dropped.
  // Domains print as upper-case hex bytes.
  EXPECT_EQ("260 (0x0104)", EdsFormatValue(u16, {0x04, 0x01}));
  EXPECT_EQ("-2", EdsFormatValue(i8, {0xFE}));
  EXPECT_EQ("21.5", EdsFormatValue(f32, {0x00, 0x00, 0xAC, 0x41}));
  EXPECT_EQ("abc", EdsFormatValue(text, {'a', 'b', 'c', 0, 'x'}));
  EXPECT_EQ("01 0A", EdsFormatValue(dom, {0x01, 0x0A}));
  EXPECT_EQ("01", EdsFormatValue(u16, {0x01})); // too short for its type: the bytes
}

namespace {

// A configuration with what the reader keeps: compact arrays with name and value tables, $NODEID,
// an object no list names, a domain without a data type, sections and keys the model has no field
// for.
const char *Dcf = R"(NoSection=kept
[FileInfo]
FileName=drive.dcf
EDSVersion=4.0

[DeviceInfo]
VendorName=Acme
VendorNumber=0x1234
ProductName=Widget
ProductNumber=7
BaudRate_250=1
NrOfTXPDO=2

[DeviceComissioning]
NodeID=5
NodeName=Left axis
Baudrate=250
NetNumber=1

[Comments]
Lines=1
Line1=configured on the bench

[MandatoryObjects]
SupportedObjects=1
1=0x1000

[1000]
ParameterName=Device type
ObjectType=0x7
DataType=0x0007
AccessType=ro
DefaultValue=0x00020192
ParameterValue=0x00020192

[OptionalObjects]
SupportedObjects=2
1=0x1003
2=0x1400

[1003]
ParameterName=Error field
ObjectType=0x8
DataType=0x0007
AccessType=ro
DefaultValue=0
PDOMapping=1
CompactSubObj=3

[1003Name]
NrOfEntries=1
2=Older error

[1003Value]
NrOfEntries=2
1=0x1000
3=0x8130

[1400]
ParameterName=RPDO1 parameter
ObjectType=0x9
SubNumber=2

[1400sub0]
ParameterName=Highest subindex
DataType=0x0005
AccessType=const
DefaultValue=1

[1400sub1]
ParameterName=COB-ID
DataType=0x0007
AccessType=rw
DefaultValue=$NODEID+0x200
LowLimit=0x181
HighLimit=0x7FF
ParameterValue=0x205

[ManufacturerObjects]
SupportedObjects=1
1=0x2000

[2000]
ParameterName=Speed
ObjectType=0x7
DataType=0x0008
AccessType=rww
DefaultValue=1.5
PDOMapping=1

[2F00]
ParameterName=Firmware
ObjectType=0x2
)";

// Compares every model field and every object the two readers hold. Line numbers are zeroed first,
// because a written file puts sections on other lines than the source did.
void ExpectSameModel(const DCanEds &a, const DCanEds &b) {
  EXPECT_EQ(a.VendorName, b.VendorName);
  EXPECT_EQ(a.VendorNumber, b.VendorNumber);
  EXPECT_EQ(a.ProductName, b.ProductName);
  EXPECT_EQ(a.ProductNumber, b.ProductNumber);
  EXPECT_EQ(a.DcfNodeId, b.DcfNodeId);
  EXPECT_EQ(a.DcfNodeName, b.DcfNodeName);
  EXPECT_EQ(a.DcfBaudrate, b.DcfBaudrate);
  EXPECT_EQ(a.OtherDeviceInfo, b.OtherDeviceInfo);
  EXPECT_EQ(a.OtherComissioning, b.OtherComissioning);
  EXPECT_EQ(a.OtherSections, b.OtherSections);
  // An ASSERT here ends only this helper, not the calling test. The loop below then looks each
  // index of a up in b.
  ASSERT_EQ(a.Objects().size(), b.Objects().size());
  for (const auto &[index, o] : a.Objects()) {
    SCOPED_TRACE(index);
    const DEdsObject *other = b.Object(index);
    ASSERT_NE(nullptr, other);
    DEdsObject x = o, y = *other;
    // Copies are changed, so the models passed in keep their line numbers.
    x.Line = y.Line = 0;
    for (auto *obj : {&x, &y})
      for (DEdsEntry &e : obj->Entries)
        e.Line = 0;
    EXPECT_EQ(x, y);
  }
}

} // namespace

TEST(EdsWriter, WrittenFilesReadIntoTheSameModel) {
  DCanEds drive;
  // A real device description from the source tree; it must load without errors for the round trip
  // to mean anything.
  ASSERT_EQ(0, drive.LoadFile(VEXO_SOURCE_DIR "/examples/bench_drive.eds"));
  ASSERT_TRUE(drive.Errors().empty());
  DCanEds config;
  ASSERT_EQ(0, config.LoadText(Dcf));
  ASSERT_EQ(std::vector<std::string>{}, Texts(config));
  // The fixture's parts arrived in the model, so the round trip below covers them.
  EXPECT_TRUE(config.Object(0x1003)->Compact);
  EXPECT_EQ("0x8130", config.Find(0x1003, 3)->ParameterValue);
  // 0x2F00 is named by no object list, and the reader files it under the manufacturer list.
  EXPECT_EQ(EdsListManufacturer, config.Object(0x2F00)->List);
  EXPECT_EQ("Left axis", config.DcfNodeName);
  EXPECT_EQ(250, config.DcfBaudrate);
  // The three sections with no field of their own are the keys before any heading (empty name),
  // [FileInfo] and [Comments]. The nameless one is kept first.
  ASSERT_EQ(3u, config.OtherSections.size());
  EXPECT_EQ("", config.OtherSections[0].Name);

  struct Row {
    const char *Name;
    const DCanEds *Model;
    EdsFileKind Kind;
  } rows[] = {{"drive as EDS", &drive, EdsFileKind::Eds},
              {"drive as DCF", &drive, EdsFileKind::Dcf},
              {"configuration as DCF", &config, EdsFileKind::Dcf}};
  // Each row writes a model, reads the text back and compares the models. Then it writes the new
  // model again and expects the same text, so writing reaches a fixed point.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string text = row.Model->Text(row.Kind);
    DCanEds again;
    ASSERT_EQ(0, again.LoadText(text));
    // The written text is printed on failure to show where the reader objected.
    EXPECT_EQ(std::vector<std::string>{}, Texts(again)) << text;
    ExpectSameModel(*row.Model, again);
    EXPECT_EQ(text, again.Text(row.Kind));
  }

  // The compact array stays compact: names and values in their tables, no subobject sections.
  const std::string text = config.Text(EdsFileKind::Dcf);
  // Name table first, then value table, each with NrOfEntries and only the entries given.
  EXPECT_NE(std::string::npos, text.find("CompactSubObj=3\n\n[1003Name]\nNrOfEntries=1\n2=Older error\n\n"
                                         "[1003Value]\nNrOfEntries=2\n1=0x1000\n3=0x8130\n"));
  EXPECT_EQ(std::string::npos, text.find("[1003sub"));
  // Defaults keep the $NODEID form rather than being resolved with the node id.
  EXPECT_NE(std::string::npos, text.find("DefaultValue=$NODEID+0x200\n"));

  // An EDS written from a configuration leaves the configuration out.
  DCanEds eds;
  // Read back, an EDS shows no node id, no commissioning keys and no ParameterValue in any entry.
  // The symbolic default survives.
  ASSERT_EQ(0, eds.LoadText(config.Text(EdsFileKind::Eds)));
  EXPECT_EQ(0, eds.DcfNodeId);
  EXPECT_TRUE(eds.OtherComissioning.Keys.empty());
  for (const auto &[index, o] : eds.Objects())
    for (const DEdsEntry &e : o.Entries)
      EXPECT_EQ("", e.ParameterValue) << index;
  EXPECT_EQ("$NODEID+0x200", eds.Find(0x1400, 1)->DefaultValue);
}

TEST(EdsWriter, NamesALineCannotHoldAreWrittenSoTheyReadBackTheSame) {
  const std::string head = "[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=0\n";
  // Each row holds control bytes or byte order marks that the reader cleans away. The writer must
  // change such names so that reading its text gives the same model and writing that gives the
  // same text. The rows also show that no cleaned name turns into an object section.
  const std::string rows[] = {
      head + "[FileInfo]\nEDSVersion\x01=5\nEDSVersion=4.0\n",        // two keys alike once cleaned
      head + "[A]\nx=1\n[FileInfo\x01]\nFileName=a.eds\n",            // a section that cleans to FileInfo
      head + "[DeviceInfo\x02]\nVendorName=Other\n[2000\x01]\nx=1\n", // kept ones that would read as others
      head + "[C]\n\x01;x=1\n\x01[y=2\n\x01=3\n",                     // keys that would read as no key
      "; comment\n\xEF\xBB\xBF\xEF\xBB\xBFx=1\n" + head,              // byte order marks before the first key
  };
  for (const std::string &row : rows) {
    SCOPED_TRACE(row);
    DCanEds eds;
    ASSERT_EQ(0, eds.LoadText(row));
    const std::string text = eds.Text(EdsFileKind::Dcf);
    DCanEds again;
    ASSERT_EQ(0, again.LoadText(text));
    EXPECT_EQ(std::vector<std::string>{}, Texts(again)) << text;
    EXPECT_EQ(text, again.Text(EdsFileKind::Dcf));
    // Every row has an empty object list, so "[2000\x01]" must not turn into object 0x2000.
    EXPECT_EQ(0u, again.Objects().size());
  }
}

// SetParameterValue returns true for an entry that exists and false when the subindex does not.
// 0x2000 is a plain variable with only subindex 0.
TEST(EdsWriter, ValuesSetOrChangedAreSavedToAFile) {
  DCanEds config;
  ASSERT_EQ(0, config.LoadText(Dcf));
  EXPECT_TRUE(config.SetParameterValue(0x1003, 0, "3")); // the count has no place in the compact form
  EXPECT_TRUE(config.SetParameterValue(0x2000, 0, "2.25"));
  EXPECT_TRUE(config.SetParameterValue(0x2F00, 0, "01 02"));
  EXPECT_FALSE(config.SetParameterValue(0x2000, 1, "1"));
  config.VendorName = "Acme\nInc."; // a line cannot hold the break
  // The saved file must carry 9 in place of the fixture's node id 5.
  config.DcfNodeId = 9;

  vexo_test::TempDir dir;
  const std::string path = dir.File("node9.dcf");
  std::string why;
  // On failure SaveFile returns -1 and explains why in the string passed in; the reason is printed
  // here.
  ASSERT_EQ(0, config.SaveFile(path, EdsFileKind::Dcf, &why)) << why;
  DCanEds saved;
  ASSERT_EQ(0, saved.LoadFile(path));
  EXPECT_EQ(std::vector<std::string>{}, Texts(saved));
  EXPECT_EQ(9, saved.DcfNodeId);
  EXPECT_EQ("3", saved.Find(0x1003, 0)->ParameterValue);
  EXPECT_EQ("0x8130", saved.Find(0x1003, 3)->ParameterValue);
  EXPECT_EQ("Older error", saved.Find(0x1003, 2)->Name);
  // A count value cannot be written in the compact form, so the array comes back as plain
  // subobject sections. Table names and values are kept.
  EXPECT_FALSE(saved.Object(0x1003)->Compact);
  EXPECT_EQ("2.25", saved.Find(0x2000, 0)->ParameterValue);
  EXPECT_EQ("01 02", saved.Find(0x2F00, 0)->ParameterValue);
  // The line break became a space.
  EXPECT_EQ("Acme Inc.", saved.VendorName);

  // The directory does not exist, so the save fails with -1 and a reason.
  EXPECT_EQ(-1, config.SaveFile(dir.File("missing/node9.dcf"), EdsFileKind::Dcf, &why));
  EXPECT_FALSE(why.empty());
}

// EdsValueText turns uploaded bytes into value text, and EdsEncodeValue must turn that text back
// into the same bytes. Unsigned values use 0x with the type's full width. Reals use enough digits
// to round-trip: the REAL32 bytes for 0.1 read back as 0.100000001.
TEST(EdsWriter, UploadedBytesBecomeValuesThatEncodeToTheSameBytes) {
  struct Row {
    uint16_t Type;
    std::vector<uint8_t> Bytes;
    const char *Text; // nullptr: no value text
  } rows[] = {
      {EdsUnsigned32, {0xD2, 0x04, 0, 0}, "0x000004D2"},
      {EdsUnsigned64, {1, 0, 0, 0, 0, 0, 0, 0x80}, "0x8000000000000001"},
      {EdsInteger16, {0xFE, 0xFF}, "-2"},
      {EdsBoolean, {1}, "1"},
      {EdsReal32, {0xCD, 0xCC, 0xCC, 0x3D}, "0.100000001"},
      {EdsReal64, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, "0.10000000000000001"},
      {EdsVisibleString, {'a', 'x', ' ', '1', 0, 'z'}, "ax 1"},
      {EdsOctetString, {0x01, 0xAB}, "01 AB"},
      {EdsUnsigned16, {0x01}, nullptr},              // too short
      {EdsReal32, {0, 0, 0xC0, 0x7F}, nullptr},      // not a number
      {EdsVisibleString, {'a', '\n', 'b'}, nullptr}, // no line holds it
      {EdsVisibleString, {'a', ' '}, nullptr},       // the reader would trim it
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Text ? row.Text : "no text");
    DEdsEntry e;
    e.DataType = row.Type;
    e.Access = "rw";
    std::string text;
    // It returns false when no text can stand for the bytes. That covers data too short for its
    // type, a NaN, a line break, and trailing blanks the reader would trim.
    ASSERT_EQ(row.Text != nullptr, EdsValueText(e, row.Bytes, text));
    if (!row.Text) continue;
    EXPECT_EQ(row.Text, text);
    std::vector<uint8_t> bytes;
    EXPECT_EQ("", EdsEncodeValue(e, text, 1, bytes));
    std::vector<uint8_t> expected = row.Bytes;
    // The string text stops at the zero byte, so only "ax 1" is encoded back: four bytes.
    if (row.Type == EdsVisibleString) expected.resize(4);
    EXPECT_EQ(expected, bytes);
  }
}
