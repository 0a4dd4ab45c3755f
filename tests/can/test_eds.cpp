// The EDS/DCF reader: objects, subobjects and the compact form in, entries out; faulty files name
// line, section and key and load the rest; values are encoded within type and limits.

#include "can/Can_eds.h"

#include <gtest/gtest.h>

namespace {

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

std::vector<std::string> Texts(const DCanEds &eds) {
  std::vector<std::string> out;
  for (const auto &e : eds.Errors())
    out.push_back(e.Text());
  return out;
}

} // namespace

TEST(Eds, ObjectsSubobjectsCompactFormAndNodeId) {
  DCanEds eds;
  ASSERT_EQ(0, eds.LoadText(Good));
  EXPECT_EQ((std::vector<std::string>{}), Texts(eds));
  EXPECT_EQ("Acme", eds.VendorName);
  EXPECT_EQ(0x1234u, eds.VendorNumber);
  EXPECT_EQ(5, eds.DcfNodeId);
  ASSERT_EQ(4u, eds.Objects().size());

  const DEdsEntry *vendor = eds.Find(0x1018, 1);
  ASSERT_NE(nullptr, vendor);
  EXPECT_EQ("Vendor id", vendor->Name);
  EXPECT_EQ(EdsUnsigned32, vendor->DataType);
  EXPECT_EQ("ro", vendor->Access);
  EXPECT_EQ("Identity", eds.Object(0x1018)->Name);

  const DEdsObject *field = eds.Object(0x1003);
  ASSERT_NE(nullptr, field);
  ASSERT_EQ(4u, field->Entries.size()); // count and three compact entries
  EXPECT_EQ("3", field->Entries[0].DefaultValue);
  EXPECT_EQ("Error field 1", field->Entries[1].Name);
  EXPECT_EQ("0x1000", field->Entries[1].ParameterValue);
  EXPECT_EQ("Older error", field->Entries[2].Name);
  EXPECT_EQ(EdsUnsigned32, field->Entries[3].DataType);

  const DEdsEntry *cob = eds.Find(0x1400, 0);
  ASSERT_NE(nullptr, cob);
  EXPECT_EQ("517", EdsResolveNodeId(cob->DefaultValue, 5));
  EXPECT_EQ("517", EdsResolveNodeId("0x200 + $nodeid", 5));
  EXPECT_EQ("no node", EdsResolveNodeId("no node", 5));
}

TEST(Eds, FaultyFilesNameLineSectionAndKeyAndLoadTheRest) {
  struct Row {
    const char *Text;
    std::vector<std::string> Errors;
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
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Text);
    DCanEds eds;
    EXPECT_EQ(0, eds.LoadText(row.Text));
    EXPECT_EQ(row.Errors, Texts(eds));
    std::vector<uint16_t> loaded;
    for (const auto &[index, o] : eds.Objects())
      loaded.push_back(index);
    EXPECT_EQ(row.Loaded, loaded);
  }
  DCanEds missing;
  EXPECT_EQ(-1, missing.LoadFile("/nonexistent/drive.eds"));
  ASSERT_EQ(1u, missing.Errors().size());
  EXPECT_EQ(0u, missing.Errors()[0].Text().find("cannot open the file"));
}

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
    EXPECT_EQ(row.Why, EdsEncodeValue(*row.Entry, row.Text, 4, bytes));
    if (row.Why.empty()) {
      EXPECT_EQ(row.Bytes, bytes);
    }
  }
  EXPECT_EQ("260 (0x0104)", EdsFormatValue(u16, {0x04, 0x01}));
  EXPECT_EQ("-2", EdsFormatValue(i8, {0xFE}));
  EXPECT_EQ("21.5", EdsFormatValue(f32, {0x00, 0x00, 0xAC, 0x41}));
  EXPECT_EQ("abc", EdsFormatValue(text, {'a', 'b', 'c', 0, 'x'}));
  EXPECT_EQ("01 0A", EdsFormatValue(dom, {0x01, 0x0A}));
  EXPECT_EQ("01", EdsFormatValue(u16, {0x01})); // too short for its type: the bytes
}
