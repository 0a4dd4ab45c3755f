#include "base/App_par.h"

#include "base/App_util.h"
#include "base/File_util.h"
#include "base/Ini_file.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Serialises every read-modify-write of settings files in this process.
std::mutex IniFileLock;

const char *const SecApp = "Application";
const char *const SecLast = "AppLastStatus";
const char *const SecCanPp = "CAN-Interface";
const char *const SecSerial = "Serial-Interface";
const char *const SecUsb = "USB-Interface";
const char *const SecSim = "Simulation";

std::string CanUsbSection(int i) {
  return "CAN-USB-Interface" + std::to_string(i + 1);
}

std::string FormatIoAddr(int32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v) & 0xFFFFu);
  return buf;
}

// Reads the file into `ini`. A missing file gives an empty document and success.
int LoadIni(const std::string &path, vexo::DxIniFile &ini, std::string &error) {
  int rc = ini.LoadFile(path, &error);
  if (rc == vexo::FileMissing) return vexo::FileOk;
  return rc;
}

} // namespace

const char *BaudrateText(int index) {
  static const char *const Texts[] = {"10 kBit/s",  "20 kBit/s",  "50 kBit/s",  "100 kBit/s", "125 kBit/s",
                                      "250 kBit/s", "500 kBit/s", "800 kBit/s", "1 MBit/s"};
  if (index < 0 || index > 8) return nullptr;
  return Texts[index];
}

std::string vexo::FormatColWidthList(const ColWidthList &list) {
  std::string s = std::to_string(list.Count);
  int n = list.Count < ColWidthMax ? list.Count : ColWidthMax;
  for (int i = 0; i < n; ++i)
    s += " " + std::to_string(list.Width[i]);
  return s;
}

void vexo::ParseColWidthList(const std::string &text, ColWidthList &list) {
  std::string s = text + " ";
  size_t blank = s.find(' ');
  int32_t count = 0;
  if (!ParseIniInt(std::string_view(s).substr(0, blank), count)) count = 0;
  list.Count = count;
  for (int i = 0; i < count && i < ColWidthMax; ++i) {
    // Cut after the first blank; when nothing follows, the text has run out and the remaining
    // widths keep their values.
    if (blank + 1 >= s.size()) break;
    s.erase(0, blank + 1);
    blank = s.find(' ');
    int32_t w = 0;
    list.Width[i] = ParseIniInt(std::string_view(s).substr(0, blank), w) ? w : 50;
  }
}

int32_t vexo::ParseIoAddr(const std::string &text) {
  std::string s = text.substr(0, 510);
  if (s.empty()) return 0;
  errno = 0;
  char *end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (end == s.c_str() || *end != '\0' || errno != 0 || v < 0 || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

std::string vexo::ResolveIniPathIn(const std::string &exePath, const std::string &workDir,
                                   const std::string &homeDir, const std::string &suffix) {
  fs::path exe(exePath);
  std::string name = exe.stem().string() + suffix + ".ini";
  std::error_code ec;
  if (!workDir.empty()) {
    fs::path local = fs::path(workDir) / ".Vexo";
    if (fs::is_directory(local, ec)) return (local / name).string();
    fs::path p = fs::path(workDir) / name;
    if (fs::exists(p, ec)) return p.string();
  }
  if (!homeDir.empty()) {
    fs::path dir = fs::path(homeDir) / ".Vexo";
    fs::create_directory(dir, ec);
    if (fs::is_directory(dir, ec)) return (dir / name).string();
    if (fs::is_directory(homeDir, ec)) return (fs::path(homeDir) / name).string();
  }
  fs::path beside = exe.parent_path() / ".Vexo";
  fs::create_directory(beside, ec);
  if (fs::is_directory(beside, ec)) return (beside / name).string();
  fs::path plain = exe;
  plain.replace_extension();
  return plain.string() + suffix + ".ini";
}

std::string ResolveIniPath(const std::string &suffix) {
  std::error_code ec;
  std::string cwd = fs::current_path(ec).string();
  const char *home = std::getenv("HOME");
  return vexo::ResolveIniPathIn(vexo::ExePath(), cwd, home ? home : "", suffix);
}

DAppPar::DAppPar() : DAppPar(ResolveIniPath(""), true) {}

DAppPar::DAppPar(const std::string &iniFileName, bool load) : IniFileName(iniFileName) {
  std::memset(CmObjListColWidth.Width, 0, sizeof CmObjListColWidth.Width);
  std::memset(CmVar1ListColWidth.Width, 0, sizeof CmVar1ListColWidth.Width);
  std::memset(CmVar2ListColWidth.Width, 0, sizeof CmVar2ListColWidth.Width);
  std::memset(CmObjViewColWidth.Width, 0, sizeof CmObjViewColWidth.Width);
  std::memset(CmVarViewColWidth.Width, 0, sizeof CmVarViewColWidth.Width);
  SetDefaults();
  if (load) Load();
}

void DAppPar::SetDefaults() {
  for (auto &u : CanUsb) {
    u.Baudrate = 4;
    u.TimeoutTX = 200;
    u.TimeoutRX = 200;
    u.TimeoutSdoWr = 200;
    u.TimeoutSdoRd = 200;
    u.UsbTimeoutRX = 300;
    u.UsbTimeoutTX = 300;
    u.UsbRxBufferSize = 16384;
    u.UsbTxBufferSize = 4096;
    u.Enabled = true;
  }
  CanPp.Port = 0;
  CanPp.IoAddr = 0;
  CanPp.IoAddrECP = 0;
  CanPp.IrqNr = 0;
  CanPp.Mode = 3;
  CanPp.Baudrate = 4;
  CanPp.IoUserFlag = 0;
  CanPp.TimeoutTX = 200;
  CanPp.TimeoutRX = 200;
  CanPp.TimeoutSdoWr = 200;
  CanPp.TimeoutSdoRd = 200;
  CanPp.Enabled = true;
  Serial.ComNr = 1;
  Serial.Baudrate = 9600;
  Serial.DataBits = 8;
  Serial.StopBits = 1;
  Serial.Parity = 0;
  Serial.FlowXonXoff = 1;
  Serial.Enabled = 0;
  Serial.TimeoutSp = 500;
  Serial.TimeoutGp = 500;
  Serial.PortName.clear();
  UsbTimeoutSdoWr = 500;
  UsbTimeoutSdoRd = 500;
  CmMsgBuffLen = 10240;
  CmObjViewMaxLen = 1000;
  CmVarViewMaxLen = 1000;
  CmsExpSizeIndicated = 1;
  DebugLevel = 0;
  StatusValid = false;
  LastFocusedForm.clear();
  CmFileName.clear();
  // Width lists get count 0; their widths are left as they are.
  CmObjListColWidth.Count = 0;
  CmVar1ListColWidth.Count = 0;
  CmVar2ListColWidth.Count = 0;
  CmObjViewColWidth.Count = 0;
  CmVarViewColWidth.Count = 0;
  ScriptFileName.clear();
  UsbDriver = "tty";
  UsbTtyDevices.clear();
  SimEnabled = 0;
  SimBenchFile.clear();
}

int DAppPar::Load() {
  vexo::DxIniFile ini;
  {
    std::lock_guard<std::mutex> lock(IniFileLock);
    if (LoadIni(IniFileName, ini, LastErrorText) != vexo::FileOk) return vexo::FileError;
  }
  ReadFrom(ini);
  LastErrorText.clear();
  return vexo::FileOk;
}

void DAppPar::ReadFrom(const vexo::DxIniFile &ini) {
  DAppPar &n = *this;
  n.CmMsgBuffLen = ini.ReadInteger(SecApp, "CmMsgBuffLen", n.CmMsgBuffLen);
  n.CmObjViewMaxLen = ini.ReadInteger(SecApp, "CmObjViewMaxLen", n.CmObjViewMaxLen);
  n.CmVarViewMaxLen = ini.ReadInteger(SecApp, "CmVarViewMaxLen", n.CmVarViewMaxLen);
  n.CmsExpSizeIndicated = ini.ReadInteger(SecApp, "CmsExpSizeIndicated", n.CmsExpSizeIndicated);
  n.DebugLevel = ini.ReadInteger(SecApp, "DebugLevel", n.DebugLevel);

  n.StatusValid = ini.ReadBool(SecLast, "StatusValid", n.StatusValid);
  n.LastFocusedForm = ini.ReadString(SecLast, "LastFocusedForm", "");
  n.CmFileName = ini.ReadString(SecLast, "CmFileName", n.CmFileName);
  vexo::ParseColWidthList(ini.ReadString(SecLast, "CmObjListColWidth", "0 "), n.CmObjListColWidth);
  vexo::ParseColWidthList(ini.ReadString(SecLast, "CmVar1ListColWidth", "0 "), n.CmVar1ListColWidth);
  vexo::ParseColWidthList(ini.ReadString(SecLast, "CmVar2ListColWidth", "0 "), n.CmVar2ListColWidth);
  vexo::ParseColWidthList(ini.ReadString(SecLast, "CmObjViewColWidth", "0 "), n.CmObjViewColWidth);
  vexo::ParseColWidthList(ini.ReadString(SecLast, "CmVarViewColWidth", "0 "), n.CmVarViewColWidth);
  n.ScriptFileName = ini.ReadString(SecLast, "ScriptFileName", n.ScriptFileName);

  for (int i = 0; i < CanUsbCount; ++i) {
    const std::string sec = CanUsbSection(i);
    CanUsbSettings &u = n.CanUsb[i];
    u.Baudrate = ini.ReadInteger(sec, "Baudrate", u.Baudrate);
    u.TimeoutTX = ini.ReadInteger(sec, "TimeoutTX", u.TimeoutTX);
    u.TimeoutRX = ini.ReadInteger(sec, "TimeoutRX", u.TimeoutRX);
    u.TimeoutSdoWr = ini.ReadInteger(sec, "TimeoutSdoWr", u.TimeoutSdoWr);
    u.TimeoutSdoRd = ini.ReadInteger(sec, "TimeoutSdoRd", u.TimeoutSdoRd);
    u.UsbTimeoutRX = ini.ReadInteger(sec, "UsbTimeoutRX", u.UsbTimeoutRX);
    u.UsbTimeoutTX = ini.ReadInteger(sec, "UsbTimeoutTX", u.UsbTimeoutTX);
    u.UsbRxBufferSize = ini.ReadInteger(sec, "UsbRxBufferSize", u.UsbRxBufferSize);
    u.UsbTxBufferSize = ini.ReadInteger(sec, "UsbTxBufferSize", u.UsbTxBufferSize);
    u.Enabled = ini.ReadBool(sec, "Enabled", u.Enabled);
  }

  CanPpSettings &p = n.CanPp;
  p.Port = ini.ReadInteger(SecCanPp, "Port", 0);
  p.IoAddr = vexo::ParseIoAddr(ini.ReadString(SecCanPp, "IoAddr", "0x0000"));
  p.IoAddrECP = vexo::ParseIoAddr(ini.ReadString(SecCanPp, "IoAddrECP", "0x0000"));
  p.IrqNr = ini.ReadInteger(SecCanPp, "IrqNr", p.IrqNr);
  p.Mode = ini.ReadInteger(SecCanPp, "Mode", p.Mode);
  p.Baudrate = ini.ReadInteger(SecCanPp, "Baudrate", p.Baudrate);
  p.IoUserFlag = ini.ReadBool(SecCanPp, "IoUserFlag", p.IoUserFlag != 0) ? 1 : 0;
  p.TimeoutTX = ini.ReadInteger(SecCanPp, "TimeoutTX", p.TimeoutTX);
  p.TimeoutRX = ini.ReadInteger(SecCanPp, "TimeoutRX", p.TimeoutRX);
  p.TimeoutSdoWr = ini.ReadInteger(SecCanPp, "TimeoutSdoWr", p.TimeoutSdoWr);
  p.TimeoutSdoRd = ini.ReadInteger(SecCanPp, "TimeoutSdoRd", p.TimeoutSdoRd);
  p.Enabled = ini.ReadBool(SecCanPp, "Enabled", p.Enabled);

  SerialSettings &s = n.Serial;
  s.ComNr = ini.ReadInteger(SecSerial, "ComNr", s.ComNr);
  s.Baudrate = ini.ReadInteger(SecSerial, "Baudrate", s.Baudrate);
  s.DataBits = ini.ReadInteger(SecSerial, "DataBits", s.DataBits);
  s.StopBits = ini.ReadInteger(SecSerial, "StopBits", s.StopBits);
  s.Parity = ini.ReadInteger(SecSerial, "Parity", s.Parity);
  s.FlowXonXoff = ini.ReadBool(SecSerial, "FlowXonXoff", s.FlowXonXoff != 0) ? 1 : 0;
  s.Enabled = ini.ReadBool(SecSerial, "Enabled", s.Enabled != 0) ? 1 : 0;
  s.TimeoutSp = ini.ReadInteger(SecSerial, "TimeoutSp", s.TimeoutSp);
  s.TimeoutGp = ini.ReadInteger(SecSerial, "TimeoutGp", s.TimeoutGp);
  s.PortName = ini.ReadString(SecSerial, "PortName", s.PortName);

  n.UsbTimeoutSdoWr = ini.ReadInteger(SecUsb, "TimeoutSdoWr", n.UsbTimeoutSdoWr);
  n.UsbTimeoutSdoRd = ini.ReadInteger(SecUsb, "TimeoutSdoRd", n.UsbTimeoutSdoRd);
  n.UsbDriver = ini.ReadString(SecUsb, "Driver", n.UsbDriver);
  n.UsbTtyDevices = ini.ReadString(SecUsb, "TtyDevices", n.UsbTtyDevices);

  n.SimEnabled = ini.ReadBool(SecSim, "Enabled", n.SimEnabled != 0) ? 1 : 0;
  n.SimBenchFile = ini.ReadString(SecSim, "BenchFile", n.SimBenchFile);
}

int DAppPar::Save() {
  std::lock_guard<std::mutex> lock(IniFileLock);
  vexo::DxIniFile ini;
  if (LoadIni(IniFileName, ini, LastErrorText) != vexo::FileOk) return vexo::FileError;
  WriteTo(ini);
  if (ini.SaveFile(IniFileName, &LastErrorText) != vexo::FileOk) return vexo::FileError;
  LastErrorText.clear();
  return vexo::FileOk;
}

void DAppPar::WriteTo(vexo::DxIniFile &ini) const {
  ini.WriteInteger(SecApp, "CmMsgBuffLen", CmMsgBuffLen);
  ini.WriteInteger(SecApp, "CmObjViewMaxLen", CmObjViewMaxLen);
  ini.WriteInteger(SecApp, "CmVarViewMaxLen", CmVarViewMaxLen);
  ini.WriteInteger(SecApp, "CmsExpSizeIndicated", CmsExpSizeIndicated);

  ini.WriteBool(SecLast, "StatusValid", StatusValid);
  ini.WriteString(SecLast, "LastFocusedForm", LastFocusedForm);
  ini.WriteString(SecLast, "CmFileName", CmFileName);
  ini.WriteString(SecLast, "CmObjListColWidth", vexo::FormatColWidthList(CmObjListColWidth));
  ini.WriteString(SecLast, "CmVar1ListColWidth", vexo::FormatColWidthList(CmVar1ListColWidth));
  ini.WriteString(SecLast, "CmVar2ListColWidth", vexo::FormatColWidthList(CmVar2ListColWidth));
  ini.WriteString(SecLast, "CmObjViewColWidth", vexo::FormatColWidthList(CmObjViewColWidth));
  ini.WriteString(SecLast, "CmVarViewColWidth", vexo::FormatColWidthList(CmVarViewColWidth));
  ini.WriteString(SecLast, "ScriptFileName", ScriptFileName);

  for (int i = 0; i < CanUsbCount; ++i) {
    const std::string sec = CanUsbSection(i);
    const CanUsbSettings &u = CanUsb[i];
    ini.WriteInteger(sec, "Baudrate", u.Baudrate);
    ini.WriteInteger(sec, "TimeoutTX", u.TimeoutTX);
    ini.WriteInteger(sec, "TimeoutRX", u.TimeoutRX);
    ini.WriteInteger(sec, "TimeoutSdoWr", u.TimeoutSdoWr);
    ini.WriteInteger(sec, "TimeoutSdoRd", u.TimeoutSdoRd);
    ini.WriteInteger(sec, "UsbTimeoutRX", u.UsbTimeoutRX);
    ini.WriteInteger(sec, "UsbTimeoutTX", u.UsbTimeoutTX);
    ini.WriteInteger(sec, "UsbRxBufferSize", u.UsbRxBufferSize);
    ini.WriteInteger(sec, "UsbTxBufferSize", u.UsbTxBufferSize);
    ini.WriteBool(sec, "Enabled", u.Enabled);
  }

  ini.WriteInteger(SecCanPp, "Port", CanPp.Port);
  ini.WriteString(SecCanPp, "IoAddr", FormatIoAddr(CanPp.IoAddr));
  ini.WriteString(SecCanPp, "IoAddrECP", FormatIoAddr(CanPp.IoAddrECP));
  ini.WriteInteger(SecCanPp, "IrqNr", CanPp.IrqNr);
  ini.WriteInteger(SecCanPp, "Mode", CanPp.Mode);
  ini.WriteInteger(SecCanPp, "Baudrate", CanPp.Baudrate);
  ini.WriteBool(SecCanPp, "IoUserFlag", CanPp.IoUserFlag != 0);
  ini.WriteInteger(SecCanPp, "TimeoutTX", CanPp.TimeoutTX);
  ini.WriteInteger(SecCanPp, "TimeoutRX", CanPp.TimeoutRX);
  ini.WriteInteger(SecCanPp, "TimeoutSdoWr", CanPp.TimeoutSdoWr);
  ini.WriteInteger(SecCanPp, "TimeoutSdoRd", CanPp.TimeoutSdoRd);
  ini.WriteBool(SecCanPp, "Enabled", CanPp.Enabled);

  ini.WriteInteger(SecSerial, "ComNr", Serial.ComNr);
  ini.WriteInteger(SecSerial, "Baudrate", Serial.Baudrate);
  ini.WriteInteger(SecSerial, "DataBits", Serial.DataBits);
  ini.WriteInteger(SecSerial, "StopBits", Serial.StopBits);
  ini.WriteInteger(SecSerial, "Parity", Serial.Parity);
  ini.WriteBool(SecSerial, "FlowXonXoff", Serial.FlowXonXoff != 0);
  ini.WriteBool(SecSerial, "Enabled", Serial.Enabled != 0);
  ini.WriteInteger(SecSerial, "TimeoutSp", Serial.TimeoutSp);
  ini.WriteInteger(SecSerial, "TimeoutGp", Serial.TimeoutGp);
  ini.WriteString(SecSerial, "PortName", Serial.PortName);

  ini.WriteInteger(SecUsb, "TimeoutSdoWr", UsbTimeoutSdoWr);
  ini.WriteInteger(SecUsb, "TimeoutSdoRd", UsbTimeoutSdoRd);
  ini.WriteString(SecUsb, "Driver", UsbDriver);
  ini.WriteString(SecUsb, "TtyDevices", UsbTtyDevices);

  ini.WriteBool(SecSim, "Enabled", SimEnabled != 0);
  ini.WriteString(SecSim, "BenchFile", SimBenchFile);
}

bool DAppPar::SameHardwareSettings(const DAppPar &o) const {
  for (int i = 0; i < CanUsbCount; ++i)
    if (!(CanUsb[i] == o.CanUsb[i])) return false;
  return CanPp == o.CanPp && Serial == o.Serial && UsbTimeoutSdoWr == o.UsbTimeoutSdoWr &&
         UsbTimeoutSdoRd == o.UsbTimeoutSdoRd && CmMsgBuffLen == o.CmMsgBuffLen &&
         CmObjViewMaxLen == o.CmObjViewMaxLen && CmVarViewMaxLen == o.CmVarViewMaxLen &&
         CmsExpSizeIndicated == o.CmsExpSizeIndicated && UsbDriver == o.UsbDriver &&
         UsbTtyDevices == o.UsbTtyDevices && SimEnabled == o.SimEnabled && SimBenchFile == o.SimBenchFile;
}

bool DAppPar::ReadFormShowing(const std::string &formName) const {
  return ReadIniInt(SecLast, formName + "Showing", 0) != 0;
}

int DAppPar::WriteFormShowing(const std::string &formName, bool showing) const {
  return WriteIniInt(SecLast, formName + "Showing", showing ? 1 : 0);
}

int32_t DAppPar::ReadIniInt(const std::string &section, const std::string &key, int32_t def) const {
  std::lock_guard<std::mutex> lock(IniFileLock);
  vexo::DxIniFile ini;
  if (LoadIni(IniFileName, ini, LastErrorText) != vexo::FileOk) return def;
  return ini.ReadInteger(section, key, def);
}

std::string DAppPar::ReadIniString(const std::string &section, const std::string &key,
                                   const std::string &def) const {
  std::lock_guard<std::mutex> lock(IniFileLock);
  vexo::DxIniFile ini;
  if (LoadIni(IniFileName, ini, LastErrorText) != vexo::FileOk) return def;
  return ini.ReadString(section, key, def);
}

int DAppPar::WriteIniInt(const std::string &section, const std::string &key, int32_t value) const {
  return WriteIniString(section, key, std::to_string(value));
}

int DAppPar::WriteIniString(const std::string &section, const std::string &key,
                            const std::string &value) const {
  std::lock_guard<std::mutex> lock(IniFileLock);
  vexo::DxIniFile ini;
  if (LoadIni(IniFileName, ini, LastErrorText) != vexo::FileOk) return vexo::FileError;
  ini.WriteString(section, key, value);
  return ini.SaveFile(IniFileName, &LastErrorText) == vexo::FileOk ? vexo::FileOk : vexo::FileError;
}
