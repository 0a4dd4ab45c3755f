/*
 * Checks the CAN object model's free functions against tables of cases built from plain DCanObj
 * and DCanVar values in memory, with no bus involved. The functions covered are defaults, copy and
 * reset; the data type and PDO name tables; CANopen COB-ID derivation; matching a received frame
 * to an object; decoding byte-mapped RX variables with linear scaling and filters; value and
 * mapping texts; SDO encoding and reading; and the object list's display texts. Each test sets
 * only the fields the function under test reads and leaves the rest at their defaults.
 */
#include "can/Can_obj.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Only the COB-ID is changed. The other defaults leave the object active, not TX and not SDO, so
// it takes part in matching, which the list test below relies on.
DCanObj RxObj(uint32_t cobId) {
  DCanObj o;
  o.CobId = cobId;
  return o;
}

// The frame is zero-initialised, so data bytes that are not given read as 0. Dlc is the number of
// bytes passed, but at most 8 bytes are copied into Data.
ICanRxObj_t Frame(uint32_t id, std::initializer_list<uint8_t> data = {}) {
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  f.Id = id;
  f.Dlc = static_cast<uint8_t>(data.size());
  if (data.size() > 0) std::memcpy(f.Data, data.begin(), data.size() < 8 ? data.size() : 8);
  return f;
}

} // namespace

// Defaults first, then copy, self-copy and reset, and last the same pair for variables.
TEST(CanObj, DefaultsResetAndCopy) {
  DCanObj o;
  EXPECT_EQ(o.Active, 1);
  EXPECT_EQ(o.LogRow, -1);
  EXPECT_EQ(o.NodeId, 1);
  EXPECT_EQ(o.Name, "ohne Name");
  EXPECT_EQ(o.CobIdStr, "0");
  EXPECT_EQ(o.NodeIdMaxStr, "1");
  EXPECT_EQ(o.BufStr[7], "0x00");
  EXPECT_EQ(+o.LastFrame.Marker, 0); // packed fields: read by value, never bound to a reference
  DCanVar v;
  EXPECT_EQ(v.MapStr, "3 - 0");
  EXPECT_EQ(v.MapMsb, 3);
  EXPECT_EQ(v.Type, CanTypeInt32);
  EXPECT_EQ(v.LinA, 1.0);
  EXPECT_EQ(v.LinAStr, "1.0");
  EXPECT_EQ(v.Index, 0x1000);
  EXPECT_EQ(v.IndexStr, "0x1000");
  EXPECT_EQ(v.RxValueStr, "0");
  EXPECT_EQ(v.LogRow, -1);

  o.Name = "Pump";
  o.Buf[3] = 9;
  o.BufStr[3] = "9";
  o.RxValid = true;
  o.LastFrame.Id = 5;
  o.Variables.push_back(v);
  DCanObj copy;
  // Three variables are placed in the destination beforehand so the test can show that CopyObject
  // leaves them alone. The source has only one variable.
  copy.Variables.resize(3);
  CopyObject(copy, o);
  EXPECT_EQ(copy.Name, "Pump");
  EXPECT_EQ(copy.Buf[3], 9);
  EXPECT_EQ(copy.BufStr[3], "9");
  EXPECT_EQ(+copy.LastFrame.Id, 5u);
  EXPECT_EQ(copy.Variables.size(), 3u); // the destination keeps its own variables
  // Copying an object onto itself must keep its single variable and not clear it.
  CopyObject(o, o);
  EXPECT_EQ(o.Variables.size(), 1u);

  // Reset restores the default texts as well as the values: byte 3 goes back to 0 with the text
  // "0x00", and the variable list is emptied.
  ResetObject(o);
  EXPECT_EQ(o.Name, "ohne Name");
  EXPECT_EQ(o.Buf[3], 0);
  EXPECT_EQ(o.BufStr[3], "0x00");
  EXPECT_FALSE(o.RxValid);
  EXPECT_TRUE(o.Variables.empty());

  v.Name = "Temp";
  // RxBuf is set on the source so the test can show that CopyVariable copies the receive buffer
  // and that ResetVariable zeroes it again.
  v.RxBuf[7] = 1;
  DCanVar w;
  CopyVariable(w, v);
  EXPECT_EQ(w.Name, "Temp");
  EXPECT_EQ(w.RxBuf[7], 1);
  ResetVariable(w);
  EXPECT_EQ(w.Name, "ohne Name");
  EXPECT_EQ(w.RxBuf[7], 0);
}

// Type ids 0..9 are listed in order. A string has size 0 unless a variable is passed, in which
// case its ValueStr length counts: "hello" gives 5. Ids outside 0..9 give the name "-" and size 0.
TEST(CanObj, DataTypesAndCanOpenTable) {
  const char *names[] = {"bool",   "int8",   "int16", "int32",  "uint8",
                         "uint16", "uint32", "float", "dfloat", "string"};
  const int sizes[] = {1, 1, 2, 4, 1, 2, 4, 4, 8, 0};
  for (int t = 0; t < 10; ++t) {
    EXPECT_STREQ(DataTypeName(t), names[t]);
    EXPECT_EQ(DataTypeSize(t), sizes[t]);
  }
  DCanVar v;
  v.ValueStr = "hello";
  EXPECT_EQ(DataTypeSize(CanTypeString, &v), 5);
  EXPECT_STREQ(DataTypeName(10), "-");
  EXPECT_STREQ(DataTypeName(-1), "-");
  EXPECT_EQ(DataTypeSize(10), 0);

  // The expected values show how the table works for node-based types: the base plus the node id.
  // Type 0 with node 5 gives 0x180 + 5 = 0x185, and NodeIdMax 7 gives 0x187. Node 0x105 with type
  // 2 gives 0x285, so only the low seven bits of the node id count there. Types 6, 7 and 8 give
  // fixed ids whatever the node.
  struct {
    int PdoType, NodeId, NodeIdMax;
    uint32_t CobId, CobIdMax;
    const char *Name;
  } cases[] = {{0, 5, 7, 0x185, 0x187, "digital IN"},    {1, 1, 1, 0x201, 0x201, "digital OUT"},
               {2, 0x105, 2, 0x285, 0x282, "analog IN"}, {3, 127, 127, 0x37F, 0x37F, "analog OUT"},
               {4, 3, 3, 0x083, 0x083, "Emergency"},     {5, 10, 12, 0x70A, 0x70C, "Guard"},
               {6, 5, 9, 0x000, 0x000, "NMT0"},          {7, 5, 9, 0x080, 0x080, "SYNC"},
               {8, 5, 9, 0x100, 0x100, "Time Stamp"}};
  for (const auto &c : cases) {
    DCanObj o;
    o.CobType = CobTypeCanOpen;
    o.PdoType = c.PdoType;
    o.NodeId = c.NodeId;
    o.NodeIdMax = c.NodeIdMax;
    ASSERT_TRUE(DeriveCanOpenCobIds(o));
    EXPECT_EQ(o.CobId, c.CobId) << c.Name;
    EXPECT_EQ(o.CobIdMax, c.CobIdMax) << c.Name;
    EXPECT_EQ(o.CobIdStr, std::to_string(c.CobId));
    EXPECT_EQ(o.CobIdMaxStr, std::to_string(c.CobIdMax));
    EXPECT_STREQ(PdoTypeName(c.PdoType), c.Name);
  }
  // An unknown PDO type makes DeriveCanOpenCobIds return false and leaves the existing CobId of 42
  // untouched.
  DCanObj o;
  o.PdoType = 9;
  o.CobId = 42;
  EXPECT_FALSE(DeriveCanOpenCobIds(o));
  EXPECT_EQ(o.CobId, 42u);
}

TEST(CanObj, MatchingRules) {
  // Range selects range matching, Mask turns the range into a mask test on CobIdMask, and Excl
  // inverts the result. CobIdMax is used only by the plain range cases.
  struct Case {
    const char *What;
    bool Range, Mask, Excl;
    uint32_t CobId, CobIdMax, CobIdMask;
    uint32_t Id;
    bool Accepts;
  } cases[] = {
      {"exact", false, false, false, 0x181, 0, 0, 0x181, true},
      {"exact, extended frame", false, false, false, 0x181, 0, 0, 0x20000181, false},
      {"exact, extended object", false, false, false, 0x20000181, 0, 0, 0x20000181, true},
      {"range low end", true, false, false, 0x180, 0x1FF, 0, 0x180, true},
      {"range high end", true, false, false, 0x180, 0x1FF, 0, 0x1FF, true},
      {"range above", true, false, false, 0x180, 0x1FF, 0, 0x200, false},
      {"exclusive below", true, false, true, 0x180, 0x1FF, 0, 0x17F, true},
      {"exclusive above", true, false, true, 0x180, 0x1FF, 0, 0x200, true},
      {"exclusive low end", true, false, true, 0x180, 0x1FF, 0, 0x180, false},
      {"exclusive high end", true, false, true, 0x180, 0x1FF, 0, 0x1FF, false},
      {"mask inside", true, true, false, 0x180, 0, 0x780, 0x1C5, true},
      {"mask upper", true, true, false, 0x180, 0, 0x780, 0x1FF, true},
      {"mask outside", true, true, false, 0x180, 0, 0x780, 0x200, false},
      {"mask exclusive inside", true, true, true, 0x180, 0, 0x780, 0x1C5, false},
      {"mask exclusive outside", true, true, true, 0x180, 0, 0x780, 0x200, true},
  };
  // Each case uses a one-object list, so a match returns index 0 and a refusal returns -1.
  for (const auto &c : cases) {
    DCanObj o = RxObj(c.CobId);
    o.Range = c.Range;
    o.RangeMask = c.Mask;
    o.RangeExclusive = c.Excl;
    o.CobIdMax = c.CobIdMax;
    o.CobIdMask = c.CobIdMask;
    DCanObjList list{o};
    EXPECT_EQ(MatchReceivedFrame(list, Frame(c.Id)), c.Accepts ? 0 : -1) << c.What;
  }

  // Inactive, TX and SDO objects never receive; the first accepting object wins.
  DCanObjList list(5, RxObj(0x181));
  // Entries 0, 1 and 2 are each excluded in a different way: inactive, TX and SDO. Entry 3 is
  // therefore the first one that accepts, and entry 4, which would accept too, is never reached.
  list[0].Active = 0;
  list[1].Dir = DirTx;
  list[2].CobType = CobTypeSdo;
  EXPECT_EQ(MatchReceivedFrame(list, Frame(0x181)), 3);
  // An empty list matches nothing and returns -1.
  EXPECT_EQ(MatchReceivedFrame(DCanObjList{}, Frame(0x181)), -1);
}

TEST(CanObj, DecodingAndFilter) {
  struct Case {
    const char *What;
    // Lsb and Msb are byte indexes into the frame. When Lsb is above Msb the value is big-endian:
    // Lsb 1 and Msb 0 over bytes 12 34 give 0x1234. The decoded value is A * raw + B.
    int Type, Lsb, Msb;
    std::initializer_list<uint8_t> Data;
    double A, B, Value;
  } cases[] = {
      {"int16 big-endian", CanTypeInt16, 1, 0, {0x12, 0x34}, 1, 0, 0x1234},
      {"int16 little-endian", CanTypeInt16, 0, 1, {0x12, 0x34}, 1, 0, 0x3412},
      {"int16 negative", CanTypeInt16, 0, 1, {0xFE, 0xFF}, 1, 0, -2},
      {"uint32 all ones", CanTypeUint32, 0, 3, {0xFF, 0xFF, 0xFF, 0xFF}, 1, 0, 4294967295.0},
      {"int32 all ones", CanTypeInt32, 0, 3, {0xFF, 0xFF, 0xFF, 0xFF}, 1, 0, -1},
      {"int32 big-endian at 4..7",
       CanTypeInt32,
       7,
       4,
       {0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04},
       1,
       0,
       0x01020304},
      {"bool keeps the byte", CanTypeBool, 2, 2, {0, 0, 0x02}, 1, 0, 2},
      {"int8", CanTypeInt8, 0, 0, {0x80}, 1, 0, -128},
      {"uint8", CanTypeUint8, 0, 0, {0x80}, 1, 0, 128},
      {"uint16", CanTypeUint16, 0, 1, {0xFF, 0xFF}, 1, 0, 65535},
      {"scaled", CanTypeUint16, 0, 1, {0xF4, 0x01}, 0.1, -40, 10.0},
      {"float", CanTypeFloat, 0, 3, {0x00, 0x00, 0xC0, 0x3F}, 1, 0, 1.5},
      {"dfloat", CanTypeDfloat, 0, 7, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, 1, 0, -2.5},
      {"bytes beyond D7 count as 0", CanTypeUint32, 6, 9, {0, 0, 0, 0, 0, 0, 0x11, 0x22}, 1, 0, 0x2211},
      {"bytes below D0 count as 0", CanTypeUint16, 0, -1, {0x11, 0x22}, 1, 0, 0x11},
      {"huge mapping", CanTypeUint32, 2147483647, 2147483647, {1, 2, 3, 4}, 1, 0, 0},
      {"string is not decoded", CanTypeString, 0, 3, {1, 2, 3, 4}, 1, 5, 5},
      {"unknown type", 42, 0, 3, {1, 2, 3, 4}, 2, 1, 1},
  };
  // No filter is active in these cases, so DecodeRxVariable must return true every time. The frame
  // is set as the object's LastFrame.
  for (const auto &c : cases) {
    DCanObj o;
    o.LastFrame = Frame(0x181, c.Data);
    DCanVar v;
    v.Type = c.Type;
    v.MapLsb = c.Lsb;
    v.MapMsb = c.Msb;
    v.LinA = c.A;
    v.LinB = c.B;
    EXPECT_TRUE(DecodeRxVariable(v, o)) << c.What;
    EXPECT_DOUBLE_EQ(v.Value, c.Value) << c.What;
  }

  // Active and Excl turn the filter on and invert it. Min..Max is inclusive: with 0..10, a value
  // of 10 passes, and in exclusive mode it fails.
  struct Filter {
    bool Active, Excl;
    double Min, Max, Value;
    bool Passes;
  } filters[] = {
      {false, false, 0, 5, 10, true},   {true, false, 0, 5, 10, false}, {true, false, 0, 10, 10, true},
      {true, true, 0, 5, 10, true},     {true, true, 0, 10, 10, false}, {true, true, 0, 10, -1, true},
      {true, false, 0, 10, NAN, false}, {true, true, 0, 10, NAN, true},
  };
  for (const auto &f : filters) {
    DCanObj o;
    DCanVar v;
    v.Type = CanTypeUint8;
    v.MapLsb = v.MapMsb = 0;
    // With LinA set to 0, the decoded value is LinB whatever the frame holds, which lets the
    // filter cases choose any value, NaN included. A NaN fails an inclusive filter and passes an
    // exclusive one.
    v.LinA = 0;
    v.LinB = f.Value;
    v.FiltrActive = f.Active;
    v.FiltrExclusive = f.Excl;
    v.FiltrMin = f.Min;
    v.FiltrMax = f.Max;
    EXPECT_EQ(DecodeRxVariable(v, o), f.Passes) << f.Min << ".." << f.Max << " " << f.Value;
    // NaN never compares equal, so the stored value is checked only for numbers.
    if (!std::isnan(f.Value)) {
      EXPECT_EQ(v.Value, f.Value) << "the value is stored whether or not it passes";
    }
  }
}

TEST(CanObj, ValueTexts) {
  struct Case {
    int Type, Format, Precision;
    double Value;
    const char *Text;
  } cases[] = {
      {CanTypeInt16, FormatHex, 4, -1, "FFFFFFFFh"},
      {CanTypeInt16, FormatHex, 0, 26, "1Ah"},
      {CanTypeUint8, FormatHex, 4, 26, "001Ah"},
      {CanTypeBool, FormatInteger, 0, 2, "1"},
      {CanTypeBool, FormatInteger, 0, 0, "0"},
      {CanTypeBool, FormatFloat, 3, 2, "2.000"},
      {CanTypeBool, FormatHex, 0, 2, "1h"},
      {CanTypeBool, FormatHex, 0, 0, "0h"},
      {CanTypeInt32, FormatInteger, 0, -2.5, "-3"},
      {CanTypeInt32, FormatInteger, 0, 2.5, "3"},
      {CanTypeUint32, FormatInteger, 0, 4294967295.0, "4294967295"},
      {CanTypeUint16, FormatInteger, 0, 1e10, "10000000000"}, // scaled beyond 32 bits: not wrapped
      {CanTypeFloat, FormatInteger, 0, -2.7, "-2"},
      {CanTypeDfloat, FormatHex, 0, 255.9, "FFh"},
      {CanTypeDfloat, FormatHex, 2, -1.5, "FFFFFFFFh"},
      {CanTypeFloat, FormatExponent, 2, 1234.5, "1.23e+03"},
      {CanTypeInt32, FormatFloat, 1, 10, "10.0"},
      {CanTypeInt32, FormatFloat, 99, 1, "1.00000000000000000000"}, // precision limited to 20
      {CanTypeInt32, FormatFloat, -3, 1.5, "2"},
      {CanTypeInt32, 7, 1, 1.25, "1.2"},
      {CanTypeInt32, FormatInteger, 0, NAN, "0"},
      {CanTypeInt32, FormatInteger, 0, 1e300, "9223372036854775807"},
  };
  for (const auto &c : cases) {
    DCanVar v;
    v.Type = c.Type;
    v.Format = c.Format;
    v.Precision = c.Precision;
    v.Value = c.Value;
    EXPECT_EQ(FormatVariableValue(v), c.Text) << DataTypeName(c.Type) << " " << c.Format << " " << c.Value;
  }

  // A one-byte mapping shows one index. A wider mapping shows "Msb - Lsb".
  DCanVar m;
  m.Type = CanTypeUint8;
  m.MapLsb = m.MapMsb = 5;
  EXPECT_EQ(FormatMapStr(m), "5");
  m.Type = CanTypeInt16;
  m.MapLsb = 2;
  m.MapMsb = 3;
  EXPECT_EQ(FormatMapStr(m), "3 - 2");

  // What the RX-variable log shows: a byte-mapped variable its value alone, as always (its unit is
  // only kept); a bit-level signal with its unit, or its value table's text where one matches.
  DCanVar speed;
  speed.Type = CanTypeInt32;
  speed.Format = FormatInteger;
  speed.UnitStr = "rpm";
  EXPECT_EQ(RxVariableText(speed, 1000, 1000), "1000");
  // Setting BitStart and BitLength makes speed a bit-level signal, so the same 1000 now carries
  // its unit.
  speed.BitStart = 4;
  speed.BitLength = 12;
  EXPECT_EQ(RxVariableText(speed, 1000, 1000), "1000 rpm");
  // A matching value table entry replaces both the number and the unit.
  speed.ValueTable = {{0, "stopped"}};
  EXPECT_EQ(RxVariableText(speed, 0, 0), "stopped");
}

TEST(CanObj, SdoEncodingAndReadTexts) {
  // EncodeTxValue writes the value's bytes little-endian into Buf and zeroes the rest of the 8
  // bytes. It also stores the number and the text unchanged. A bool becomes 1 for 5, and a uint8
  // truncates 255.9 to 0xFF.
  struct Enc {
    int Type;
    double Value;
    std::vector<uint8_t> Buf;
  } encs[] = {
      {CanTypeBool, 5, {1}},
      {CanTypeInt8, -2, {0xFE}},
      {CanTypeUint8, 255.9, {0xFF}},
      {CanTypeInt16, -2, {0xFE, 0xFF}},
      {CanTypeUint16, 0x1234, {0x34, 0x12}},
      {CanTypeInt32, -1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {CanTypeUint32, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {CanTypeFloat, 1.5, {0x00, 0x00, 0xC0, 0x3F}},
      {CanTypeFloat, 1e300, {0x00, 0x00, 0x80, 0x7F}}, // beyond float: infinity, not undefined
      {CanTypeDfloat, -2.5, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
  };
  for (const auto &e : encs) {
    DCanVar v;
    v.Type = e.Type;
    // Buf is filled with 0xAA first so the comparison also proves that the unused bytes are
    // cleared to 0.
    std::memset(v.Buf, 0xAA, 8);
    EncodeTxValue(v, e.Value, "typed");
    std::vector<uint8_t> expected = e.Buf;
    expected.resize(8, 0);
    EXPECT_EQ(std::vector<uint8_t>(v.Buf, v.Buf + 8), expected) << DataTypeName(e.Type);
    EXPECT_EQ(v.Value, e.Value);
    EXPECT_EQ(v.ValueStr, "typed");
  }
  DCanVar s;
  s.Type = CanTypeString;
  // For a string the number is ignored. The first 8 characters of the text fill the buffer.
  EncodeTxValue(s, 0, "abcdefghij");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(s.Buf), 8), "abcdefgh"); // the text is what gets sent

  struct Rd {
    int Type;
    // The output is hex when the variable's ValueStr is written in hex ("0X10") and decimal when
    // it is not. RxBytes is how many received bytes end up in RxBuf.
    bool Hex;
    std::vector<uint8_t> Data;
    const char *Text;
    int RxBytes;
  } rds[] = {
      {CanTypeInt8, true, {0xFE}, "0xFFFFFFFE", 1},
      {CanTypeInt8, false, {0xFE}, "-2", 1},
      {CanTypeBool, true, {0x01}, "0x1", 1},
      {CanTypeBool, false, {0x02}, "2", 1},
      {CanTypeInt16, true, {0x00, 0x80}, "0xFFFF8000", 2},
      {CanTypeInt16, false, {0x00, 0x80}, "-32768", 2},
      {CanTypeInt32, true, {0x78, 0x56, 0x34, 0x12}, "0x12345678", 4},
      {CanTypeInt32, false, {0xFF, 0xFF, 0xFF, 0xFF}, "-1", 4},
      {CanTypeUint8, true, {0x0A}, "0x0A", 1},
      {CanTypeUint16, false, {0xFF, 0xFF}, "65535", 2},
      {CanTypeUint32, false, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295", 4},
      {CanTypeUint32, true, {0x01}, "0x00000001", 4}, // missing bytes are 0
      {CanTypeFloat, false, {0x00, 0x00, 0xC0, 0x3F}, "1.5", 4},
      {CanTypeFloat, false, {0xCD, 0xCC, 0xCC, 0x3D}, "0.1", 4},
      {CanTypeDfloat, false, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, "0.1", 8},
      {CanTypeString, false, {'a', 'b', 0, 'c'}, "ab", 2},
      {CanTypeString, false, {'l', 'o', 'n', 'g', 'e', 'r', ' ', 't', 'e', 'x', 't'}, "longer text", 8},
      {42, true, {0x12}, "0x00", 0},
      {42, false, {0x12}, "0", 0},
  };
  for (const auto &r : rds) {
    DCanVar v;
    v.Type = r.Type;
    v.ValueStr = r.Hex ? "0X10" : "10";
    // RxBuf is filled with 0xAA first, so the check below also shows that the bytes past RxBytes
    // are cleared. The returned text must also be kept in RxValueStr.
    std::memset(v.RxBuf, 0xAA, 8);
    EXPECT_EQ(FormatSdoRxValue(v, r.Data.data(), r.Data.size()), r.Text) << DataTypeName(r.Type);
    EXPECT_EQ(v.RxValueStr, r.Text);
    for (int i = 0; i < 8; ++i) {
      uint8_t expected = i < r.RxBytes && i < static_cast<int>(r.Data.size()) ? r.Data[i] : 0;
      EXPECT_EQ(v.RxBuf[i], expected) << DataTypeName(r.Type) << " byte " << i;
    }
  }
  // No data at all reads as 0.
  DCanVar none;
  none.Type = CanTypeUint8;
  EXPECT_EQ(FormatSdoRxValue(none, nullptr, 0), "0");
}

TEST(CanObj, ObjectListTexts) {
  // The id is shown in decimal and in hex, as in 0x181 = 385. Without a range the max column is
  // "-", and an RX object shows no length or data.
  DCanObj plain = RxObj(0x181);
  auto t = ObjectListTexts(plain);
  EXPECT_EQ(t.Name, "ohne Name");
  EXPECT_EQ(t.Id, "385 (181h)");
  EXPECT_EQ(t.MaxId, "-");
  EXPECT_EQ(t.Type, "RX");
  EXPECT_EQ(t.Len, "-");
  EXPECT_EQ(t.Data, "");

  // With a range the max column shows CobIdMax. Exclusive prefixes "<> ", and mask prefixes "M"
  // and shows CobIdMask instead: 0x780 = 1920.
  plain.Range = true;
  plain.CobIdMax = 0x1FF;
  EXPECT_EQ(ObjectListTexts(plain).MaxId, "511 (1FFh)");
  plain.RangeExclusive = true;
  EXPECT_EQ(ObjectListTexts(plain).MaxId, "<> 511 (1FFh)");
  plain.RangeMask = true;
  plain.CobIdMask = 0x780;
  EXPECT_EQ(ObjectListTexts(plain).MaxId, "M<> 1920 (780h)");
  plain.RangeExclusive = false;
  EXPECT_EQ(ObjectListTexts(plain).MaxId, "M 1920 (780h)");

  // A TX object shows its length and each data byte as two hex digits followed by a space. A range
  // flag on a TX object still gives "-".
  DCanObj tx = RxObj(0x20000123);
  tx.Dir = DirTx;
  tx.Range = true;
  tx.Dlen = 3;
  tx.Buf[0] = 0x01;
  tx.Buf[1] = 0xAB;
  tx.Buf[2] = 0xFF;
  t = ObjectListTexts(tx);
  EXPECT_EQ(t.Id, "536871203 (20000123h)");
  EXPECT_EQ(t.MaxId, "-");
  EXPECT_EQ(t.Type, "TX");
  EXPECT_EQ(t.Len, "3");
  EXPECT_EQ(t.Data, "01 AB FF ");
  tx.Dlen = 0;
  EXPECT_EQ(ObjectListTexts(tx).Data, "-");
  // Dlen is capped at the 8 bytes of Buf, and the bytes not set print as 00.
  tx.Dlen = 300; // only 8 bytes exist
  EXPECT_EQ(ObjectListTexts(tx).Data, "01 AB FF 00 00 00 00 00 ");

  // An SDO object is listed by node id alone, with no COB-ID, range, length or data.
  DCanObj sdo;
  sdo.CobType = CobTypeSdo;
  sdo.NodeId = 5;
  sdo.Dir = DirTx;
  sdo.Range = true;
  t = ObjectListTexts(sdo);
  EXPECT_EQ(t.Id, "5");
  EXPECT_EQ(t.MaxId, "-");
  EXPECT_EQ(t.Type, "SDO");
  EXPECT_EQ(t.Len, "-");
  EXPECT_EQ(t.Data, "");

  // A CANopen object shows "node -> COB-ID" for both ends of the range. PDO type 0 with nodes 5..7
  // gives 0x185..0x187. Its type column is followed by " PDO".
  DCanObj co;
  co.CobType = CobTypeCanOpen;
  co.NodeId = 5;
  co.NodeIdMax = 7;
  DeriveCanOpenCobIds(co);
  co.Range = true;
  t = ObjectListTexts(co);
  EXPECT_EQ(t.Id, "5 -> 389 (185h)");
  EXPECT_EQ(t.MaxId, "7 -> 391 (187h)");
  EXPECT_EQ(t.Type, "RX PDO");
  co.RangeExclusive = true;
  EXPECT_EQ(ObjectListTexts(co).MaxId, "<> 7 -> 391 (187h)");
  co.Dir = DirTx;
  EXPECT_EQ(ObjectListTexts(co).Type, "TX PDO");
}
