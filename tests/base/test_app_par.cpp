#include "base/App_par.h"
#include "base/File_util.h"
#include "base/Ini_file.h"
#include "support/Temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using vexo_test::ReadText;
using vexo_test::TempDir;
using vexo_test::WriteText;
namespace fs = std::filesystem;

namespace {

// The key as the file holds it, read back through a fresh document.
std::string FileValue(const std::string &path, const std::string &section, const std::string &key) {
  vexo::DxIniFile ini;
  ini.LoadFile(path);
  return ini.ReadString(section, key, "<missing>");
}

} // namespace

TEST(AppPar, MissingFileKeepsDefaultsAndFirstSaveCreatesIt) {
  TempDir dir;
  const std::string path = dir.File("Vexo.ini");
  DAppPar par(path);
  EXPECT_EQ(par.Load(), 0);
  EXPECT_EQ(par.IniFileName, path);
  EXPECT_EQ(par.CmMsgBuffLen, 10240);
  EXPECT_EQ(par.CmObjViewMaxLen, 1000);
  EXPECT_EQ(par.CmsExpSizeIndicated, 1);
  EXPECT_FALSE(par.StatusValid);
  for (const auto &u : par.CanUsb) {
    EXPECT_EQ(u.Baudrate, 4);
    EXPECT_EQ(u.UsbTimeoutRX, 300);
    EXPECT_EQ(u.UsbRxBufferSize, 16384);
    EXPECT_EQ(u.UsbTxBufferSize, 4096);
    EXPECT_TRUE(u.Enabled);
  }
  EXPECT_EQ(par.CanPp.Mode, 3);
  EXPECT_TRUE(par.CanPp.Enabled);
  EXPECT_EQ(par.Serial.ComNr, 1);
  EXPECT_EQ(par.Serial.Baudrate, 9600);
  EXPECT_EQ(par.Serial.FlowXonXoff, 1);
  EXPECT_EQ(par.Serial.Enabled, 0);
  EXPECT_EQ(par.Serial.TimeoutGp, 500);
  EXPECT_EQ(par.UsbTimeoutSdoRd, 500);
  EXPECT_EQ(par.UsbDriver, "tty");
  EXPECT_EQ(par.SimEnabled, 0);
  EXPECT_FALSE(par.CanLinux.Enabled);
  EXPECT_EQ(par.CanLinux.Driver, "socketcan");
  EXPECT_EQ(par.CanLinux.TtyBaudrate, 115200);
  EXPECT_EQ(par.CanLinux.FlowControl, 0);
  EXPECT_EQ(par.ActiveCanInterface, "");
  EXPECT_EQ(par.CmObjListColWidth.Count, 0);
  EXPECT_FALSE(fs::exists(path));

  ASSERT_EQ(par.Save(), 0);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(FileValue(path, "CAN-USB-Interface1", "UsbRxBufferSize"), "16384");
  EXPECT_EQ(FileValue(path, "CAN-USB-Interface16", "Enabled"), "1");
  EXPECT_EQ(FileValue(path, "CAN-Interface", "IoAddr"), "0x0000");
  EXPECT_EQ(FileValue(path, "Application", "DebugLevel"), "<missing>");
  EXPECT_FALSE(vexo::DxIniFile().HasSection("CAN-USB-Interface0"));
}

TEST(AppPar, ReadRulesForNumbersAddressesAndBools) {
  struct Case {
    const char *IoAddr;
    int32_t Expected;
  } cases[] = {// "0378" is no octal literal (8 is no octal digit), so it reads as 0 like any other
               // text with characters left over.
               {"0x378", 888}, {"888", 888}, {"0374", 252}, {"0378", 0},
               {"378h", 0},    {"-5", 0},    {"", 0},       {"0x", 0}};
  for (const auto &c : cases) {
    TempDir dir;
    const std::string path = dir.File("Vexo.ini");
    WriteText(path, std::string("[CAN-Interface]\nIoAddr=") + c.IoAddr + "\nIoAddrECP=0X3F8\n");
    DAppPar par(path);
    EXPECT_EQ(par.CanPp.IoAddr, c.Expected) << c.IoAddr;
    EXPECT_EQ(par.CanPp.IoAddrECP, 0x3F8);
  }

  TempDir dir;
  const std::string path = dir.File("Vexo.ini");
  WriteText(path, "[CAN-USB-Interface1]\nBaudrate=0x10\nEnabled=2\n"
                  "[CAN-USB-Interface2]\nEnabled=yes\nTimeoutTX=12ms\n"
                  "[Application]\nCmMsgBuffLen=0X20\n");
  DAppPar par(path, false);
  par.CanUsb[1].Enabled = false;
  par.CanUsb[1].TimeoutTX = 77;
  ASSERT_EQ(par.Load(), 0);
  EXPECT_EQ(par.CanUsb[0].Baudrate, 16);
  EXPECT_TRUE(par.CanUsb[0].Enabled);
  EXPECT_FALSE(par.CanUsb[1].Enabled); // not a number: the previous value stays
  EXPECT_EQ(par.CanUsb[1].TimeoutTX, 77);
  EXPECT_EQ(par.CmMsgBuffLen, 32);

  par.CanPp.IoAddr = 888;
  par.CanPp.IoAddrECP = 0x12345678; // only the low 16 bits are written
  ASSERT_EQ(par.Save(), 0);
  EXPECT_EQ(FileValue(path, "CAN-Interface", "IoAddr"), "0x0378");
  EXPECT_EQ(FileValue(path, "CAN-Interface", "IoAddrECP"), "0x5678");
  EXPECT_EQ(FileValue(path, "CAN-USB-Interface1", "Baudrate"), "16");
}

TEST(AppPar, WidthListsReadAndWrite) {
  struct Case {
    const char *Text;
    int32_t Count;
    std::vector<int32_t> Widths; // expected first widths; the rest keep 7
  } cases[] = {
      {"3 80 120 64", 3, {80, 120, 64, 7}},
      {"3 80 x", 3, {80, 50, 7}}, // not a number gives 50; the text ran out before the third
      {"2", 2, {7, 7}},
      {"abc 1 2", 0, {7}},
      {"0", 0, {7}},
  };
  for (const auto &c : cases) {
    ColWidthList l{};
    for (auto &w : l.Width)
      w = 7;
    vexo::ParseColWidthList(c.Text, l);
    EXPECT_EQ(l.Count, c.Count) << c.Text;
    for (size_t i = 0; i < c.Widths.size(); ++i)
      EXPECT_EQ(l.Width[i], c.Widths[i]) << c.Text << " width " << i;
  }

  std::string many = "25";
  for (int i = 0; i < 25; ++i)
    many += " " + std::to_string(100 + i);
  ColWidthList l{};
  vexo::ParseColWidthList(many, l);
  EXPECT_EQ(l.Count, 25);
  EXPECT_EQ(l.Width[19], 119);
  // Written back, at most 20 widths follow the stored count.
  EXPECT_EQ(vexo::FormatColWidthList(l).size(), std::string("25").size() + 20 * 4);

  ColWidthList three{3, {80, 120, 64}};
  EXPECT_EQ(vexo::FormatColWidthList(three), "3 80 120 64");
}

TEST(AppPar, LoadUsesFixedDefaultsForSomeKeys) {
  TempDir dir;
  const std::string path = dir.File("Vexo.ini");
  WriteText(path, "[AppLastStatus]\nStatusValid=1\n");
  DAppPar par(path, false);
  par.CanPp.Port = 2;
  par.CanPp.IoAddr = 0x278;
  par.LastFocusedForm = "FormScript";
  par.CmFileName = "keep.cm";
  par.CmVarViewColWidth = ColWidthList{2, {11, 22}};
  par.CanPp.IrqNr = 7;
  ASSERT_EQ(par.Load(), 0);
  EXPECT_TRUE(par.StatusValid);
  EXPECT_EQ(par.CanPp.Port, 0);
  EXPECT_EQ(par.CanPp.IoAddr, 0);
  EXPECT_EQ(par.LastFocusedForm, "");
  EXPECT_EQ(par.CmVarViewColWidth.Count, 0);
  EXPECT_EQ(par.CmVarViewColWidth.Width[1], 22); // widths are left as they were
  EXPECT_EQ(par.CmFileName, "keep.cm");          // the others keep what the object held
  EXPECT_EQ(par.CanPp.IrqNr, 7);
}

TEST(AppPar, SaveKeepsCommentsUnknownKeysOtherSectionsAndDebugLevel) {
  TempDir dir;
  const std::string path = dir.File("Vexo.ini");
  WriteText(path, "; written by hand\n"
                  "[Application]\nDebugLevel=3\nFutureKey=abc\n"
                  "[TFormCanMonitor]\n; geometry\nLeft=10\nTop=20\n");
  DAppPar par(path);
  EXPECT_EQ(par.DebugLevel, 3);
  par.DebugLevel = 0; // never written, so the hand-set level stays in the file
  par.CmMsgBuffLen = 99;
  ASSERT_EQ(par.Save(), 0);
  const std::string first = ReadText(path);
  ASSERT_EQ(par.Save(), 0);
  const std::string text = ReadText(path);
  EXPECT_EQ(text, first); // repeated saves do not grow or reshape the file
  EXPECT_NE(text.find("; written by hand"), std::string::npos);
  EXPECT_NE(text.find("; geometry"), std::string::npos);
  EXPECT_EQ(FileValue(path, "Application", "DebugLevel"), "3");
  EXPECT_EQ(FileValue(path, "Application", "FutureKey"), "abc");
  EXPECT_EQ(FileValue(path, "Application", "CmMsgBuffLen"), "99");
  EXPECT_EQ(FileValue(path, "TFormCanMonitor", "Top"), "20");
  EXPECT_EQ(DAppPar(path).DebugLevel, 3);
  // Nothing but the file itself is left in the folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);
}

TEST(AppPar, EveryFieldRoundTrips) {
  TempDir dir;
  const std::string path = dir.File("Vexo.ini");
  DAppPar a(path, false);
  for (int i = 0; i < CanUsbCount; ++i) {
    CanUsbSettings &u = a.CanUsb[i];
    u = {i % 9, 10 + i, 20 + i, 30 + i, 40 + i, 50 + i, 60 + i, 70 + i, 80 + i, i % 2 == 0};
  }
  a.CanPp = {2, 0x278, 0x678, 5, 1, 6, 1, 11, 12, 13, 14, false};
  a.Serial = {3, 115200, 7, 2, 1, 0, 1, 700, 800, "/dev/ttyUSB1"};
  a.UsbTimeoutSdoWr = 901;
  a.UsbTimeoutSdoRd = 902;
  a.CmMsgBuffLen = 2048;
  a.CmObjViewMaxLen = 12;
  a.CmVarViewMaxLen = 13;
  a.CmsExpSizeIndicated = 2;
  a.StatusValid = true;
  a.LastFocusedForm = "FormCanMonitor";
  a.CmFileName = "/home/u/my data/pump.cm";
  a.CmObjListColWidth = ColWidthList{3, {80, 120, 64}};
  a.CmVar1ListColWidth = ColWidthList{1, {5}};
  a.CmVar2ListColWidth = ColWidthList{2, {6, 7}};
  a.CmObjViewColWidth = ColWidthList{0, {}};
  a.CmVarViewColWidth = ColWidthList{4, {1, 2, 3, 4}};
  a.ScriptFileName = "/tmp/a b.py";
  a.UsbDriver = "sim";
  a.UsbTtyDevices = "/dev/ttyUSB0;/dev/pts/3";
  a.SimEnabled = 1;
  a.SimBenchFile = "bench.ini";
  a.CanLinux = {true, "slcan", "/dev/ttyACM0", 500, 1, 921600, 1, 1, 150, 250};
  a.ActiveCanInterface = "linux";
  ASSERT_EQ(a.Save(), 0);

  DAppPar b(path);
  EXPECT_TRUE(b.SameHardwareSettings(a));
  EXPECT_TRUE(b.CanPp == a.CanPp);
  EXPECT_TRUE(b.Serial == a.Serial);
  EXPECT_EQ(b.StatusValid, true);
  EXPECT_EQ(b.LastFocusedForm, a.LastFocusedForm);
  EXPECT_EQ(b.CmFileName, a.CmFileName);
  EXPECT_TRUE(b.CmObjListColWidth == a.CmObjListColWidth);
  EXPECT_EQ(b.CmVar2ListColWidth.Count, 2);
  EXPECT_EQ(b.CmVar2ListColWidth.Width[1], 7);
  EXPECT_EQ(b.CmVarViewColWidth.Width[3], 4);
  EXPECT_EQ(b.ScriptFileName, a.ScriptFileName);
  EXPECT_EQ(b.UsbDriver, "sim");
  EXPECT_EQ(b.UsbTtyDevices, a.UsbTtyDevices);
  EXPECT_EQ(b.SimBenchFile, "bench.ini");
  EXPECT_TRUE(b.CanLinux == a.CanLinux);
  EXPECT_EQ(b.ActiveCanInterface, "linux");
  EXPECT_EQ(FileValue(path, "CAN-Linux", "TtyBaudrate"), "921600");
}

TEST(AppPar, SameHardwareSettingsIgnoresLastStatusAndDebugLevel) {
  DAppPar a("/nonexistent/x.ini", false);
  DAppPar b(a);
  b.DebugLevel = 5;
  b.StatusValid = true;
  b.CmFileName = "x.cm";
  b.CmObjListColWidth.Count = 4;
  EXPECT_TRUE(a.SameHardwareSettings(b));
  b = a;
  b.CanUsb[15].TimeoutSdoRd = 1;
  EXPECT_FALSE(a.SameHardwareSettings(b));
  b = a;
  b.CanPp.IoUserFlag = 1;
  EXPECT_FALSE(a.SameHardwareSettings(b));
  b = a;
  b.Serial.PortName = "/dev/ttyS1";
  EXPECT_FALSE(a.SameHardwareSettings(b));
  b = a;
  b.CmsExpSizeIndicated = 0;
  EXPECT_FALSE(a.SameHardwareSettings(b));
}

TEST(AppPar, UnusableFilesReportAndKeepValues) {
  TempDir dir;
  // A directory in the file's place: load and save fail with a reason, the values stay.
  const std::string asDir = dir.File("Vexo.ini");
  fs::create_directory(asDir);
  DAppPar par(asDir, false);
  par.CmMsgBuffLen = 123;
  EXPECT_EQ(par.Load(), vexo::FileError);
  EXPECT_FALSE(par.LastError().empty());
  EXPECT_EQ(par.CmMsgBuffLen, 123);
  EXPECT_EQ(par.Save(), vexo::FileError);
  EXPECT_EQ(par.WriteFormShowing("FormScript", true), vexo::FileError);
  EXPECT_FALSE(par.ReadFormShowing("FormScript"));

  // A folder that does not exist: nothing to load, and the save reports its failure.
  DAppPar gone(dir.File("no/such/folder/Vexo.ini"));
  EXPECT_EQ(gone.Load(), 0);
  EXPECT_EQ(gone.Save(), vexo::FileError);

  // Binary garbage and a truncated file load what they can and keep defaults otherwise.
  const char raw[] = "\x00\xff[Appl\x01ication]\nCmMsgBuffLen=\xfe\xfe\n\x00\x00[CAN-Interface\nMode=1";
  std::string garbage(raw, sizeof raw - 1);
  const std::string junk = dir.File("junk.ini");
  WriteText(junk, garbage);
  DAppPar j(junk);
  EXPECT_EQ(j.CmMsgBuffLen, 10240);
  EXPECT_EQ(j.CanPp.Mode, 3);
  EXPECT_EQ(j.Save(), 0);
  EXPECT_EQ(DAppPar(junk).CmMsgBuffLen, 10240);
}

TEST(AppPar, ShowingFlagsAndWindowSections) {
  TempDir dir;
  const std::string path = dir.File("Vexo.ini");
  WriteText(path, "[AppLastStatus]\nCmFileName=a.cm\n");
  DAppPar par(path);
  EXPECT_FALSE(par.ReadFormShowing("FormScript"));
  ASSERT_EQ(par.WriteFormShowing("FormScript", true), 0);
  ASSERT_EQ(par.WriteFormShowing("FormTerminal", false), 0);
  EXPECT_TRUE(par.ReadFormShowing("FormScript"));
  EXPECT_FALSE(par.ReadFormShowing("FormTerminal"));
  EXPECT_EQ(FileValue(path, "AppLastStatus", "FormScriptShowing"), "1");
  EXPECT_EQ(FileValue(path, "AppLastStatus", "CmFileName"), "a.cm");

  ASSERT_EQ(par.WriteIniInt("TFormCanMonitor", "Width", 640), 0);
  ASSERT_EQ(par.WriteIniString("TFormCanMonitor", "State", "a b=c"), 0);
  EXPECT_EQ(par.ReadIniInt("TFormCanMonitor", "Width", 0), 640);
  EXPECT_EQ(par.ReadIniInt("TFormCanMonitor", "State", -1), -1);
  EXPECT_EQ(par.ReadIniString("TFormCanMonitor", "State", ""), "a b=c");
  EXPECT_EQ(par.ReadIniString("TFormCanMonitor", "Missing", "dflt"), "dflt");
  // A full save keeps the window sections and flags.
  ASSERT_EQ(par.Save(), 0);
  EXPECT_TRUE(par.ReadFormShowing("FormScript"));
  EXPECT_EQ(par.ReadIniInt("TFormCanMonitor", "Width", 0), 640);
}

TEST(AppPar, ResolveIniPathSearchOrder) {
  TempDir dir;
  const std::string exe = dir.File("app/vexo");
  const std::string work = dir.File("work");
  const std::string home = dir.File("home");
  fs::create_directories(dir.File("app"));
  fs::create_directories(work);
  fs::create_directories(home);

  // $HOME/.Vexo is created on demand.
  EXPECT_EQ(vexo::ResolveIniPathIn(exe, work, home, ""), home + "/.Vexo/vexo.ini");
  EXPECT_TRUE(fs::is_directory(home + "/.Vexo"));
  EXPECT_EQ(vexo::ResolveIniPathIn(exe, work, home, "_dock_script"), home + "/.Vexo/vexo_dock_script.ini");

  // A settings file in the working directory wins over the home folder ...
  WriteText(work + "/vexo.ini", "");
  EXPECT_EQ(vexo::ResolveIniPathIn(exe, work, home, ""), work + "/vexo.ini");
  // ... but a companion file that is not there is still looked for further on.
  EXPECT_EQ(vexo::ResolveIniPathIn(exe, work, home, "_dock_script"), home + "/.Vexo/vexo_dock_script.ini");
  // A ".Vexo" folder in the working directory wins even over that file.
  fs::create_directory(work + "/.Vexo");
  EXPECT_EQ(vexo::ResolveIniPathIn(exe, work, home, ""), work + "/.Vexo/vexo.ini");

  // Without a home folder: ".Vexo" beside the program, created on demand.
  const std::string work2 = dir.File("work2");
  fs::create_directories(work2);
  EXPECT_EQ(vexo::ResolveIniPathIn(exe, work2, "", ""), dir.File("app/.Vexo/vexo.ini"));

  // The program name without its extension gives the file name.
  EXPECT_EQ(vexo::ResolveIniPathIn(dir.File("app/Vexo_py27.exe"), work2, "", "_dock_can_monitor"),
            dir.File("app/.Vexo/Vexo_py27_dock_can_monitor.ini"));

  // The real search ends in a file named after this test program (home redirected to the test).
  setenv("HOME", home.c_str(), 1);
  EXPECT_NE(ResolveIniPath("").find("test_base_app_par.ini"), std::string::npos);
}

TEST(AppPar, ConcurrentFlagWritesLoseNoUpdate) {
  // Each write reads, changes and replaces the whole file; without the file lock one thread's
  // flag would be overwritten by the other's older copy.
  TempDir dir;
  const DAppPar par(dir.File("Vexo.ini"), false);
  auto writer = [&par](const std::string &prefix) {
    for (int i = 0; i < 20; ++i)
      par.WriteFormShowing(prefix + std::to_string(i), true);
  };
  std::thread a(writer, "FormA");
  std::thread b(writer, "FormB");
  a.join();
  b.join();
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(par.ReadFormShowing("FormA" + std::to_string(i))) << i;
    EXPECT_TRUE(par.ReadFormShowing("FormB" + std::to_string(i))) << i;
  }
}
