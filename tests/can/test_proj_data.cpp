/*
 * Checks that DProjData turns a DCanObjList into sectioned key=value text and back. The text
 * starts with a header section, then has one [ObjN] section per object and one [ObjN_VarM] section
 * per variable. ObjectsToText and ObjectsFromText are tested directly for the layout, quoting and
 * tolerant parsing. SaveObjects and LoadObjects add the file handling on top: a save replaces the
 * whole file, a load appends to the list, and unusable paths return vexo::FileError and leave the
 * list as it was.
 */
#include "can/Proj_data.h"

#include "base/File_util.h"
#include "base/support/Temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

using vexo_test::ReadText;
using vexo_test::TempDir;
using vexo_test::WriteText;
namespace fs = std::filesystem;

namespace {

// An object with every stored field away from its default.
DCanObj FullObject(int n) {
  // Each value differs from what a fresh object holds, so a field the writer or the reader skipped
  // would show up as a difference in the comparison of the two texts.
  DCanObj o;
  o.Name = "Pump motor " + std::to_string(n);
  // 0x20000181 has bit 29 set, which lies above the 29-bit identifier range. The round trip
  // therefore checks that the id is kept whole. FileLayout shows it written in decimal, 536871297.
  o.CobId = 0x20000181;
  o.CobIdMax = 0x1FF;
  // All 32 bits set, so the stored form must restore the unsigned value. The hand-written test
  // shows that -1 also reads back as 0xFFFFFFFF.
  o.CobIdMask = 0xFFFFFFFF;
  o.CobIdExtd = true;
  o.CobType = CobTypeCanOpen;
  o.Dlen = 6;
  o.Dir = DirTx;
  o.Flags = 1;
  o.Active = 0;
  o.Range = true;
  o.RangeExclusive = true;
  o.RangeMask = true;
  for (int i = 0; i < 8; ++i) {
    o.Buf[i] = static_cast<uint8_t>(0xF0 + i);
    // These texts begin like a number ("0x0 hex"), so they check that BufStr entries are kept as
    // text and are not parsed.
    o.BufStr[i] = "0x" + std::to_string(i) + " hex";
  }
  o.NodeId = 12;
  o.NodeIdMax = 14;
  o.SdoNr = 2;
  o.PdoNr = 4;
  o.PdoType = 3;
  o.CobIdStr = "0x20000181";
  o.CobIdMaxStr = "0x1FF";
  // The $ prefix is kept as written in the string form. When numbers are parsed, the hand-written
  // test accepts $ as a hex prefix too.
  o.CobIdMaskStr = "$FFFFFFFF";
  o.NodeIdStr = "0x0C";
  o.NodeIdMaxStr = "14";
  o.SdoNrStr = "2";
  return o;
}

DCanVar FullVariable(int m) {
  DCanVar v;
  v.Name = "Oil temperature " + std::to_string(m);
  v.MapStr = "4 - 5";
  v.MapLsb = 5;
  v.MapMsb = 4;
  v.Type = CanTypeUint16;
  v.FiltrMin = -0.5;
  // 123456.789 and 0.1 have no exact binary form. The exact EXPECT_EQ after loading therefore
  // needs the writer to print enough digits to give back the same double.
  v.FiltrMax = 123456.789;
  v.FiltrActive = true;
  v.FiltrExclusive = true;
  v.LinA = 0.1;
  v.LinB = -40;
  v.Flags = m == 1 ? 0x80000001u : 1u; // bit 31 set: the flags are unsigned
  v.Active = 0;
  for (int i = 0; i < 8; ++i) {
    v.Buf[i] = static_cast<uint8_t>(i + 1);
    v.RxBuf[i] = static_cast<uint8_t>(0x80 + i);
  }
  v.FiltrMinStr = "-0.5";
  v.FiltrMaxStr = "123456.789";
  v.LinAStr = "0.1";
  v.LinBStr = "-40";
  v.Format = FormatHex;
  v.Precision = 4;
  v.UnitStr = "deg C";
  v.CobType = CobTypeSdo;
  v.Index = 0x2001;
  v.SubIndex = 0xFF;
  v.IndexStr = "0x2001";
  v.SubIndexStr = "255";
  // A number followed by words must come back as the whole text.
  v.ValueStr = "0x10 and more";
  v.RxValueStr = "0x0010";
  return v;
}

} // namespace

TEST(ProjData, SaveLoadRoundTripsEveryStoredField) {
  TempDir dir;
  const std::string path = dir.File("list.cm");
  DCanObjList list;
  // Object n gets n variables (0, 1 and 2), so one object has none and the variable sections are
  // numbered per object.
  for (int n = 0; n < 3; ++n) {
    list.push_back(FullObject(n));
    for (int m = 0; m < n; ++m)
      list.back().Variables.push_back(FullVariable(m));
  }
  list[1].RxCount = 5; // run-time fields are not stored
  list[1].RxValid = true;
  list[1].LogRow = 3;
  // A variable's Value and StatusText are run-time fields too; after loading they read as 0 and
  // empty.
  list[1].Variables[0].Value = 7;
  list[1].Variables[0].StatusText = "OK";
  // A new DProjData is made for each call, so only the file carries data from the save to the
  // load.
  ASSERT_EQ(DProjData(path).SaveObjects(&list), 0);

  DCanObjList back;
  ASSERT_EQ(DProjData(path).LoadObjects(&back), 0);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].Variables.size(), 0u);
  EXPECT_EQ(back[2].Variables.size(), 2u);
  // The stored forms are identical, field for field.
  EXPECT_EQ(DProjData::ObjectsToText(back), DProjData::ObjectsToText(list));
  // Variables[1] of the third object is the m == 1 variable, the only one with bit 31 set in
  // Flags.
  const DCanVar &v = back[2].Variables[1];
  EXPECT_EQ(v.LinA, 0.1);
  EXPECT_EQ(v.FiltrMax, 123456.789);
  EXPECT_EQ(v.Name, "Oil temperature 1");
  EXPECT_EQ(v.ValueStr, "0x10 and more");
  EXPECT_EQ(v.Flags, 0x80000001u);
  EXPECT_EQ(v.Active, 0);
  EXPECT_EQ(back[0].CobId, 0x20000181u);
  EXPECT_EQ(back[0].CobIdMask, 0xFFFFFFFFu);
  EXPECT_EQ(back[0].BufStr[7], "0x7 hex");
  EXPECT_EQ(back[1].RxCount, 0);
  EXPECT_FALSE(back[1].RxValid);
  // LogRow comes back as -1, not the 3 set before saving.
  EXPECT_EQ(back[1].LogRow, -1);
  EXPECT_EQ(back[1].Variables[0].Value, 0);
  EXPECT_EQ(back[1].Variables[0].StatusText, "");
}

TEST(ProjData, FileLayout) {
  DCanObjList list(1);
  list[0].CobId = 0x20000181;
  list[0].Variables.resize(1);
  const std::string text = DProjData::ObjectsToText(list);
  // rfind from position 0 returns 0 only when the text begins with this prefix. An object without
  // a name is written as "ohne Name".
  EXPECT_EQ(text.rfind("[CAN Monitor Data]\nVersion=2.00\n\n[Obj0]\nName=ohne Name\nCobId=536871297\n", 0),
            0u);
  EXPECT_NE(text.find("\nBufStr7=0x00\n\n[Obj0_Var0]\nName=ohne Name\nMapStr=3 - 0\n"), std::string::npos);
  EXPECT_NE(text.find("\nLinA=1\nLinB=0\nFlags=0\nActive=1\n"), std::string::npos);
  // 14 characters are "RxValueStr=0" plus the blank line that ends each section, so RxValueStr is
  // the last key written.
  EXPECT_EQ(text.substr(text.size() - 14), "RxValueStr=0\n\n");

  // An empty list still gets the header section.
  EXPECT_EQ(DProjData::ObjectsToText({}), "[CAN Monitor Data]\nVersion=2.00\n\n");

  // A line break in a text cannot start a forged section.
  list[0].Name = "a\n[Obj1]\nName=evil";
  DCanObjList back;
  DProjData::ObjectsFromText(DProjData::ObjectsToText(list), back);
  ASSERT_EQ(back.size(), 1u);
  // Each line break becomes a blank, so the whole name stays in one key and the reader finds one
  // object.
  EXPECT_EQ(back[0].Name, "a [Obj1] Name=evil");
}

// Texts come back identical, edge blanks and enclosing quotes included; only texts that need it are
// quoted, so every other value is written as before; a file of an earlier version reads as it did.
TEST(ProjData, TextsKeepTheirEdgeBlanksAndOnlyThoseAreQuoted) {
  // Line is the full key line expected in the text. Only texts with an edge blank, or texts
  // enclosed in quotes, get an extra pair of quotes; a lone quote or inner quotes stay bare.
  struct Case {
    std::string Text;
    std::string Line; // as written
  };
  const Case cases[] = {
      {"Pump", "Name=Pump\n"},
      {"two words", "Name=two words\n"},
      {"", "Name=\n"},
      {"  Pump  ", "Name=\"  Pump  \"\n"},
      {"ab ", "Name=\"ab \"\n"},
      {" ", "Name=\" \"\n"},
      {"\"quoted\"", "Name=\"\"quoted\"\"\n"},
      {"\"", "Name=\"\n"},
      {"say \"hi\" now", "Name=say \"hi\" now\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("[" + c.Text + "]");
    DCanObjList list(1);
    list[0].Name = c.Text;
    // The same text goes into an object name, a BufStr entry and a variable's ValueStr, so all
    // three are checked.
    list[0].BufStr[3] = c.Text;
    list[0].Variables.resize(1);
    list[0].Variables[0].ValueStr = c.Text;
    const std::string text = DProjData::ObjectsToText(list);
    EXPECT_NE(text.find("\n" + c.Line), std::string::npos);
    DCanObjList back;
    DProjData::ObjectsFromText(text, back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Name, c.Text);
    EXPECT_EQ(back[0].BufStr[3], c.Text);
    ASSERT_EQ(back[0].Variables.size(), 1u);
    EXPECT_EQ(back[0].Variables[0].ValueStr, c.Text);
  }
  DCanObjList old;
  // Without quotes the reader trims edge blanks.
  DProjData::ObjectsFromText("[Obj0]\nName=  Pump  \n", old); // written by an earlier version
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].Name, "Pump");
}

TEST(ProjData, HandWrittenFilesReadWithDefaults) {
  DCanObjList list;
  DProjData::ObjectsFromText("[Obj0]\nName=Pump\n", list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "Pump");
  // A missing key takes the value a fresh object has, not zero: Active and NodeId read as 1, and
  // the string forms read as "0" and "0x00".
  EXPECT_EQ(list[0].CobIdStr, "0");
  EXPECT_EQ(list[0].Active, 1);
  EXPECT_EQ(list[0].NodeId, 1);
  EXPECT_EQ(list[0].BufStr[0], "0x00");
  EXPECT_TRUE(list[0].Variables.empty());

  list.clear();
  // Section and key names match in any case ([obj0], cobid), and numbers accept the 0x and $
  // prefixes.
  DProjData::ObjectsFromText(
      "[obj0]\ncobid=0x181\nCobIdMax=$1FF\nCobIdMask=-1\nDlen=0x10009\nBuf0=0x1FF\n"
      "Buf1=x\nDir=abc\nActive= 0 \nBufStr3=\n"
      "[Obj0_Var0]\nFlags=1.9\nActive=-0.5\nLinA=0.1\nLinB=1,5\nIndex=0x12345\nType=$7\n"
      "FiltrMax=1e400\nPrecision=99999999999\n"
      "[Obj0_Var2]\nName=after a gap\n"
      "[Obj2]\nName=after a gap\n",
      list);
  ASSERT_EQ(list.size(), 1u); // a gap in the numbering ends the list
  const DCanObj &o = list[0];
  EXPECT_EQ(o.CobId, 385u);
  EXPECT_EQ(o.CobIdMax, 0x1FFu);
  EXPECT_EQ(o.CobIdMask, 0xFFFFFFFFu);
  // The high part of 0x10009 is dropped, leaving 9.
  EXPECT_EQ(o.Dlen, 9);
  // 0x1FF keeps only its low byte, 0xFF; "x" is not a number and gives 0.
  EXPECT_EQ(o.Buf[0], 0xFF);
  EXPECT_EQ(o.Buf[1], 0);
  // "abc" is not a number and reads as DirRx.
  EXPECT_EQ(o.Dir, DirRx);
  // " 0 " with blanks still parses as 0.
  EXPECT_EQ(o.Active, 0);
  // An empty value gives an empty text, not "0x00".
  EXPECT_EQ(o.BufStr[3], "");
  ASSERT_EQ(o.Variables.size(), 1u);
  const DCanVar &v = o.Variables[0];
  // Fractions are cut toward zero: 1.9 gives 1 and -0.5 gives 0.
  EXPECT_EQ(v.Flags, 1u);
  EXPECT_EQ(v.Active, 0);
  EXPECT_EQ(v.LinA, 0.1);
  EXPECT_EQ(v.LinB, 0.0); // not a number: the default
  // 0x12345 does not fit and keeps its low part, 0x2345.
  EXPECT_EQ(v.Index, 0x2345);
  // "$7" parses as hex and reads as CanTypeFloat.
  EXPECT_EQ(v.Type, CanTypeFloat);
  // 1e400 overflows a double and 99999999999 overflows an int; both read as 0.
  EXPECT_EQ(v.FiltrMax, 0.0);
  EXPECT_EQ(v.Precision, 0);
}

TEST(ProjData, SaveReplacesTheWholeFileAndLoadAppends) {
  TempDir dir;
  const std::string path = dir.File("list.cm");
  // Five objects with three variables each, so the second save must drop sections that a smaller
  // list no longer writes.
  DCanObjList big(5);
  for (auto &o : big)
    o.Variables.resize(3);
  ASSERT_EQ(DProjData(path).SaveObjects(&big), 0);

  DCanObjList small(1);
  small[0].Name = "only";
  ASSERT_EQ(DProjData(path).SaveObjects(&small), 0);
  const std::string text = ReadText(path);
  // No [Obj1] section and no variable section remain, because the file is written anew.
  EXPECT_EQ(text.find("[Obj1]"), std::string::npos);
  EXPECT_EQ(text.find("_Var"), std::string::npos);

  DCanObjList empty;
  ASSERT_EQ(DProjData(path).SaveObjects(&empty), 0);
  EXPECT_EQ(ReadText(path), "[CAN Monitor Data]\nVersion=2.00\n\n");
  DCanObjList loaded(2);
  ASSERT_EQ(DProjData(path).LoadObjects(&loaded), 0);
  EXPECT_EQ(loaded.size(), 2u); // appends; the caller empties the list first
  // Only the saved file is left in the directory; no temporary or backup file stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);
}

TEST(ProjData, UnusableFilesReportAndLeaveTheListAlone) {
  TempDir dir;
  DCanObjList list(2);
  // A missing file returns vexo::FileError, and the two objects already in the list stay.
  EXPECT_EQ(DProjData(dir.File("missing.cm")).LoadObjects(&list), vexo::FileError);
  EXPECT_EQ(list.size(), 2u);
  fs::create_directory(dir.File("folder.cm"));
  DProjData folder(dir.File("folder.cm"));
  // A directory with the file's name makes both load and save fail, and LastError then holds a
  // text.
  EXPECT_EQ(folder.LoadObjects(&list), vexo::FileError);
  EXPECT_FALSE(folder.LastError().empty());
  EXPECT_EQ(folder.SaveObjects(&list), vexo::FileError);
  EXPECT_EQ(list.size(), 2u);
  // A path into a directory that does not exist fails to save.
  EXPECT_EQ(DProjData(dir.File("no/such/dir/x.cm")).SaveObjects(&list), vexo::FileError);

  // A null list returns 0 and does nothing; the save with nullptr creates no file.
  EXPECT_EQ(DProjData(dir.File("x.cm")).LoadObjects(nullptr), 0);
  EXPECT_EQ(DProjData(dir.File("x.cm")).SaveObjects(nullptr), 0);
  EXPECT_FALSE(fs::exists(dir.File("x.cm")));

  // Binary garbage and a truncated file load without harm.
  const char raw[] = "\x00\xff[Obj0]\nName=\xfe\x01x\n[Obj0_Var0\nLinA=\x00\x00\n[Obj1]\nCobId=12";
  // sizeof raw - 1 keeps the embedded NUL bytes and drops only the terminating one.
  WriteText(dir.File("junk.cm"), std::string(raw, sizeof raw - 1));
  DCanObjList junk;
  EXPECT_EQ(DProjData(dir.File("junk.cm")).LoadObjects(&junk), 0);
  EXPECT_LE(junk.size(), 2u);
}
