/*
 * Loads, saves and compares the application's settings in an INI file. Each settings record is
 * described by a table of DParField rows, and the generic walkers DefaultsOf, ReadOf, WriteOf and
 * SameHardwareOf drive defaults, loading, saving and hardware comparison from those tables. The
 * constructor first zeroes the column widths, then applies defaults, then loads if asked. Every
 * file access takes IniFileLock and re-reads the file from disk, and a missing file counts as
 * empty. Saving writes the table fields into the document just read, so keys outside the tables
 * keep what the file held.
 */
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

// These are section names. The CAN-USB adapters do not use a fixed name; CanUsbSection builds one
// per adapter.
const char *const SecApp = "Application";
const char *const SecLast = "AppLastStatus";
const char *const SecCanPp = "CAN-Interface";
const char *const SecSerial = "Serial-Interface";
const char *const SecUsb = "USB-Interface";
const char *const SecSim = "Simulation";
const char *const SecCanLinux = "CAN-Linux";

// Adapters are numbered from 1 in the file, so i = 0 gives "CAN-USB-Interface1".
std::string CanUsbSection(int i) {
  return "CAN-USB-Interface" + std::to_string(i + 1);
}

// Only the low 16 bits are written. For example, 0x12345 is written as "0x2345" and -1 as
// "0xFFFF".
std::string FormatIoAddr(int32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v) & 0xFFFFu);
  return buf;
}

// Reads the file into `ini`. A missing file gives an empty document and success.
int LoadIni(const std::string &path, vexo::DxIniFile &ini, std::string &error) {
  // Mapping FileMissing to FileOk means a first run with no file reads nothing and keeps every
  // value as it is. Save then creates the file.
  int rc = ini.LoadFile(path, &error);
  if (rc == vexo::FileMissing) return vexo::FileOk;
  return rc;
}

} // namespace

// Valid indices run from 0 to 8, and 8 gives "1 MBit/s". Any other index returns nullptr, so
// callers must check for it.
const char *BaudrateText(int index) {
  static const char *const Texts[] = {"10 kBit/s",  "20 kBit/s",  "50 kBit/s",  "100 kBit/s", "125 kBit/s",
                                      "250 kBit/s", "500 kBit/s", "800 kBit/s", "1 MBit/s"};
  if (index < 0 || index > 8) return nullptr;
  return Texts[index];
}

// The count is written unchanged even when it exceeds ColWidthMax. Only the first ColWidthMax
// widths follow it.
std::string vexo::FormatColWidthList(const ColWidthList &list) {
  std::string s = std::to_string(list.Count);
  int n = list.Count < ColWidthMax ? list.Count : ColWidthMax;
  for (int i = 0; i < n; ++i)
    s += " " + std::to_string(list.Width[i]);
  return s;
}

// The appended blank guarantees that find always succeeds. For "3 40 50", Count becomes 3,
// Width[0] = 40 and Width[1] = 50, and the loop stops because the text has run out, so Width[2]
// keeps its old value. An unparsable count gives 0, and an unparsable width gives 50.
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

// strtoll with base 0 accepts decimal, "0x" hex and leading-zero octal. For example, "0x378" gives
// 888. Trailing text, an out-of-range value, a negative number or anything above INT32_MAX all
// give 0, and only the first 510 characters are looked at.
int32_t vexo::ParseIoAddr(const std::string &text) {
  std::string s = text.substr(0, 510);
  if (s.empty()) return 0;
  errno = 0;
  char *end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (end == s.c_str() || *end != '\0' || errno != 0 || v < 0 || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

// The search order is as follows. First a .Vexo directory in workDir, or the file itself in
// workDir; both are used only if they already exist. Next home's .Vexo, created if needed, or the
// home directory itself. Next a .Vexo directory beside the executable, also created if needed.
// Last, the executable's path without its extension. For exe "/opt/vexo/vexo" with an empty
// suffix, the name is "vexo.ini".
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

// If HOME is unset, homeDir is empty and the home candidates are skipped.
std::string ResolveIniPath(const std::string &suffix) {
  std::error_code ec;
  std::string cwd = fs::current_path(ec).string();
  const char *home = std::getenv("HOME");
  return vexo::ResolveIniPathIn(vexo::ExePath(), cwd, home ? home : "", suffix);
}

DAppPar::DAppPar() : DAppPar(ResolveIniPath(""), true) {}

DAppPar::DAppPar(const std::string &iniFileName, bool load) : IniFileName(iniFileName) {
  // DefaultsOf sets only Count for column widths and never the widths themselves, so without this
  // zeroing they would be left uninitialised.
  for (ColWidthList *list :
       {&CmObjListColWidth, &CmVar1ListColWidth, &CmVar2ListColWidth, &CmObjViewColWidth, &CmVarViewColWidth})
    std::memset(list->Width, 0, sizeof list->Width);
  SetDefaults();
  if (load) Load();
}

namespace {

// One table per settings record: section, key, member, default and kind of every field. Defaults,
// load, save and SameHardwareSettings all walk these tables, so a new setting is one new row.
enum class ParKind {
  Int,       // int32_t, decimal
  Bool,      // bool, "0"/"1"
  Flag,      // int32_t used as a bool: read as a bool, stored as 0/1
  Text,      // std::string
  IoAddr,    // int32_t written as "0x%04X", read as a C literal with automatic base
  ColWidths, // ColWidthList, "count w1 w2 ..."; defaults set only the count
};

// These flags are bits and can be combined; AddrField, for instance, uses ParHardware together
// with ParFixedDefault.
enum ParFlags : unsigned {
  ParPlain = 0,
  ParHardware = 1,    // compared by SameHardwareSettings
  ParReadOnly = 2,    // read, never written
  ParFixedDefault = 4 // a missing key gives the default instead of keeping the value
};

// Only the member pointer that matches Kind is set and used. DefaultInt holds the default for Int,
// Flag, IoAddr and Bool (as 0 or 1), and DefaultText holds it for Text.
template <class Record> struct DParField {
  const char *Section; // nullptr: the record's own section (the CAN-USB adapters)
  const char *Key;
  ParKind Kind;
  unsigned Flags;
  int32_t DefaultInt;
  const char *DefaultText;
  int32_t Record::*Int = nullptr;
  bool Record::*Bool = nullptr;
  std::string Record::*Text = nullptr;
  ColWidthList Record::*Widths = nullptr;
};

// The Int, Flag, Bool and Text helpers default to ParHardware. A row therefore counts in
// SameHardwareSettings unless other flags are given.
template <class R>
constexpr DParField<R> IntField(const char *sec, const char *key, int32_t R::*m, int32_t def,
                                unsigned flags = ParHardware) {
  DParField<R> f{sec, key, ParKind::Int, flags, def, ""};
  f.Int = m;
  return f;
}
template <class R>
constexpr DParField<R> FlagField(const char *sec, const char *key, int32_t R::*m, int32_t def,
                                 unsigned flags = ParHardware) {
  DParField<R> f{sec, key, ParKind::Flag, flags, def, ""};
  f.Int = m;
  return f;
}
// Addresses default to 0, and a missing key always gives that default rather than keeping the
// current value.
template <class R> constexpr DParField<R> AddrField(const char *sec, const char *key, int32_t R::*m) {
  DParField<R> f{sec, key, ParKind::IoAddr, ParHardware | ParFixedDefault, 0, ""};
  f.Int = m;
  return f;
}
template <class R>
constexpr DParField<R> BoolField(const char *sec, const char *key, bool R::*m, bool def,
                                 unsigned flags = ParHardware) {
  DParField<R> f{sec, key, ParKind::Bool, flags, def ? 1 : 0, ""};
  f.Bool = m;
  return f;
}
template <class R>
constexpr DParField<R> TextField(const char *sec, const char *key, std::string R::*m,
                                 unsigned flags = ParHardware, const char *def = "") {
  DParField<R> f{sec, key, ParKind::Text, flags, 0, def};
  f.Text = m;
  return f;
}
// Column widths are never compared by SameHardwareSettings.
template <class R> constexpr DParField<R> WidthsField(const char *sec, const char *key, ColWidthList R::*m) {
  DParField<R> f{sec, key, ParKind::ColWidths, ParFixedDefault, 0, ""};
  f.Widths = m;
  return f;
}

using U = CanUsbSettings;
// These rows have no section of their own. ReadFrom and WriteTo pass CanUsbSection(i) for each
// adapter.
const DParField<U> CanUsbFields[] = {
    IntField<U>(nullptr, "Baudrate", &U::Baudrate, 4),
    IntField<U>(nullptr, "TimeoutTX", &U::TimeoutTX, 200),
    IntField<U>(nullptr, "TimeoutRX", &U::TimeoutRX, 200),
    IntField<U>(nullptr, "TimeoutSdoWr", &U::TimeoutSdoWr, 200),
    IntField<U>(nullptr, "TimeoutSdoRd", &U::TimeoutSdoRd, 200),
    IntField<U>(nullptr, "UsbTimeoutRX", &U::UsbTimeoutRX, 300),
    IntField<U>(nullptr, "UsbTimeoutTX", &U::UsbTimeoutTX, 300),
    IntField<U>(nullptr, "UsbRxBufferSize", &U::UsbRxBufferSize, 16384),
    IntField<U>(nullptr, "UsbTxBufferSize", &U::UsbTxBufferSize, 4096),
    BoolField<U>(nullptr, "Enabled", &U::Enabled, true),
};

using P = CanPpSettings;
const DParField<P> CanPpFields[] = {
    IntField<P>(SecCanPp, "Port", &P::Port, 0, ParHardware | ParFixedDefault),
    AddrField<P>(SecCanPp, "IoAddr", &P::IoAddr),
    AddrField<P>(SecCanPp, "IoAddrECP", &P::IoAddrECP),
    IntField<P>(SecCanPp, "IrqNr", &P::IrqNr, 0),
    IntField<P>(SecCanPp, "Mode", &P::Mode, 3),
    IntField<P>(SecCanPp, "Baudrate", &P::Baudrate, 4),
    FlagField<P>(SecCanPp, "IoUserFlag", &P::IoUserFlag, 0),
    IntField<P>(SecCanPp, "TimeoutTX", &P::TimeoutTX, 200),
    IntField<P>(SecCanPp, "TimeoutRX", &P::TimeoutRX, 200),
    IntField<P>(SecCanPp, "TimeoutSdoWr", &P::TimeoutSdoWr, 200),
    IntField<P>(SecCanPp, "TimeoutSdoRd", &P::TimeoutSdoRd, 200),
    BoolField<P>(SecCanPp, "Enabled", &P::Enabled, true),
};

using S = SerialSettings;
const DParField<S> SerialFields[] = {
    IntField<S>(SecSerial, "ComNr", &S::ComNr, 1),
    IntField<S>(SecSerial, "Baudrate", &S::Baudrate, 9600),
    IntField<S>(SecSerial, "DataBits", &S::DataBits, 8),
    IntField<S>(SecSerial, "StopBits", &S::StopBits, 1),
    IntField<S>(SecSerial, "Parity", &S::Parity, 0),
    FlagField<S>(SecSerial, "FlowXonXoff", &S::FlowXonXoff, 1),
    FlagField<S>(SecSerial, "Enabled", &S::Enabled, 0),
    IntField<S>(SecSerial, "TimeoutSp", &S::TimeoutSp, 500),
    IntField<S>(SecSerial, "TimeoutGp", &S::TimeoutGp, 500),
    TextField<S>(SecSerial, "PortName", &S::PortName),
};

using L = CanLinuxSettings;
const DParField<L> CanLinuxFields[] = {
    BoolField<L>(SecCanLinux, "Enabled", &L::Enabled, false),
    TextField<L>(SecCanLinux, "Driver", &L::Driver, ParHardware, "socketcan"),
    TextField<L>(SecCanLinux, "Device", &L::Device, ParHardware, "can0"),
    IntField<L>(SecCanLinux, "Bitrate", &L::Bitrate, 125),
    FlagField<L>(SecCanLinux, "ListenOnly", &L::ListenOnly, 0),
    IntField<L>(SecCanLinux, "TtyBaudrate", &L::TtyBaudrate, 115200),
    IntField<L>(SecCanLinux, "FlowControl", &L::FlowControl, 0),
    FlagField<L>(SecCanLinux, "TimeStamps", &L::TimeStamps, 0),
    IntField<L>(SecCanLinux, "TimeoutTX", &L::TimeoutTX, 200),
    IntField<L>(SecCanLinux, "TimeoutRX", &L::TimeoutRX, 200),
};

using A = DAppPar;
// DebugLevel is read but never saved. The remaining Application rows are hardware by default,
// while the AppLastStatus rows are not.
const DParField<A> AppFields[] = {
    IntField<A>(SecApp, "CmMsgBuffLen", &A::CmMsgBuffLen, 10240),
    IntField<A>(SecApp, "CmObjViewMaxLen", &A::CmObjViewMaxLen, 1000),
    IntField<A>(SecApp, "CmVarViewMaxLen", &A::CmVarViewMaxLen, 1000),
    IntField<A>(SecApp, "CmsExpSizeIndicated", &A::CmsExpSizeIndicated, 1),
    IntField<A>(SecApp, "DebugLevel", &A::DebugLevel, 0, ParReadOnly),

    BoolField<A>(SecLast, "StatusValid", &A::StatusValid, false, ParPlain),
    TextField<A>(SecLast, "LastFocusedForm", &A::LastFocusedForm, ParFixedDefault),
    TextField<A>(SecLast, "CmFileName", &A::CmFileName, ParPlain),
    WidthsField<A>(SecLast, "CmObjListColWidth", &A::CmObjListColWidth),
    WidthsField<A>(SecLast, "CmVar1ListColWidth", &A::CmVar1ListColWidth),
    WidthsField<A>(SecLast, "CmVar2ListColWidth", &A::CmVar2ListColWidth),
    WidthsField<A>(SecLast, "CmObjViewColWidth", &A::CmObjViewColWidth),
    WidthsField<A>(SecLast, "CmVarViewColWidth", &A::CmVarViewColWidth),
    TextField<A>(SecLast, "ScriptFileName", &A::ScriptFileName, ParPlain),
};

// Linux additions, written after the interface sections.
const DParField<A> AppLinuxFields[] = {
    IntField<A>(SecUsb, "TimeoutSdoWr", &A::UsbTimeoutSdoWr, 500),
    IntField<A>(SecUsb, "TimeoutSdoRd", &A::UsbTimeoutSdoRd, 500),
    TextField<A>(SecUsb, "Driver", &A::UsbDriver, ParHardware, "tty"),
    TextField<A>(SecUsb, "TtyDevices", &A::UsbTtyDevices),

    FlagField<A>(SecSim, "Enabled", &A::SimEnabled, 0),
    TextField<A>(SecSim, "BenchFile", &A::SimBenchFile),
    TextField<A>(SecApp, "ActiveCanInterface", &A::ActiveCanInterface),
};

// These defaults are applied by SetDefaults before any load, so ReadOf falls back on them for keys
// missing from the file.
template <class R, size_t N> void DefaultsOf(const DParField<R> (&fields)[N], R &rec) {
  for (const auto &f : fields) {
    switch (f.Kind) {
    case ParKind::Int:
    case ParKind::Flag:
    case ParKind::IoAddr:
      rec.*f.Int = f.DefaultInt;
      break;
    case ParKind::Bool:
      rec.*f.Bool = f.DefaultInt != 0;
      break;
    case ParKind::Text:
      rec.*f.Text = f.DefaultText;
      break;
    case ParKind::ColWidths:
      (rec.*f.Widths).Count = 0; // the widths themselves are left as they are
      break;
    }
  }
}

// A missing key keeps the record's current value unless the row is ParFixedDefault, in which case
// the row's default is used.
template <class R, size_t N>
void ReadOf(const DParField<R> (&fields)[N], const vexo::DxIniFile &ini, const std::string &ownSection,
            R &rec) {
  for (const auto &f : fields) {
    const std::string sec = f.Section ? f.Section : ownSection;
    const bool fixed = (f.Flags & ParFixedDefault) != 0;
    switch (f.Kind) {
    case ParKind::Int:
      rec.*f.Int = ini.ReadInteger(sec, f.Key, fixed ? f.DefaultInt : rec.*f.Int);
      break;
    case ParKind::Flag:
      // Any nonzero flag is stored as 1, so a later comparison of flags cannot differ on 1 against
      // 2.
      rec.*f.Int = ini.ReadBool(sec, f.Key, fixed ? f.DefaultInt != 0 : rec.*f.Int != 0) ? 1 : 0;
      break;
    case ParKind::IoAddr:
      // A missing key reads as the formatted default, which parses back to 0. An unparsable value
      // also becomes 0, whatever the record held before.
      rec.*f.Int = vexo::ParseIoAddr(ini.ReadString(sec, f.Key, FormatIoAddr(f.DefaultInt)));
      break;
    case ParKind::Bool:
      rec.*f.Bool = ini.ReadBool(sec, f.Key, fixed ? f.DefaultInt != 0 : rec.*f.Bool);
      break;
    case ParKind::Text:
      rec.*f.Text = ini.ReadString(sec, f.Key, fixed ? std::string(f.DefaultText) : rec.*f.Text);
      break;
    case ParKind::ColWidths:
      // A missing key reads as "0 ", which sets Count to 0 and leaves the widths alone.
      vexo::ParseColWidthList(ini.ReadString(sec, f.Key, "0 "), rec.*f.Widths);
      break;
    }
  }
}

// Read-only rows are skipped, so their keys in the file are left exactly as they were.
template <class R, size_t N>
void WriteOf(const DParField<R> (&fields)[N], vexo::DxIniFile &ini, const std::string &ownSection,
             const R &rec) {
  for (const auto &f : fields) {
    if (f.Flags & ParReadOnly) continue;
    const std::string sec = f.Section ? f.Section : ownSection;
    switch (f.Kind) {
    case ParKind::Int:
      ini.WriteInteger(sec, f.Key, rec.*f.Int);
      break;
    case ParKind::Flag:
      ini.WriteBool(sec, f.Key, rec.*f.Int != 0);
      break;
    case ParKind::IoAddr:
      ini.WriteString(sec, f.Key, FormatIoAddr(rec.*f.Int));
      break;
    case ParKind::Bool:
      ini.WriteBool(sec, f.Key, rec.*f.Bool);
      break;
    case ParKind::Text:
      ini.WriteString(sec, f.Key, rec.*f.Text);
      break;
    case ParKind::ColWidths:
      ini.WriteString(sec, f.Key, vexo::FormatColWidthList(rec.*f.Widths));
      break;
    }
  }
}

// Only ParHardware rows are compared, and the first difference returns false.
template <class R, size_t N> bool SameHardwareOf(const DParField<R> (&fields)[N], const R &a, const R &b) {
  for (const auto &f : fields) {
    if (!(f.Flags & ParHardware)) continue;
    switch (f.Kind) {
    case ParKind::Int:
    case ParKind::Flag:
    case ParKind::IoAddr:
      if (a.*f.Int != b.*f.Int) return false;
      break;
    case ParKind::Bool:
      if (a.*f.Bool != b.*f.Bool) return false;
      break;
    case ParKind::Text:
      if (a.*f.Text != b.*f.Text) return false;
      break;
    case ParKind::ColWidths:
      if (!(a.*f.Widths == b.*f.Widths)) return false;
      break;
    }
  }
  return true;
}

} // namespace

// Defaults are applied to every adapter record and to the other records.
void DAppPar::SetDefaults() {
  for (auto &u : CanUsb)
    DefaultsOf(CanUsbFields, u);
  DefaultsOf(CanPpFields, CanPp);
  DefaultsOf(SerialFields, Serial);
  DefaultsOf(CanLinuxFields, CanLinux);
  DefaultsOf(AppFields, *this);
  DefaultsOf(AppLinuxFields, *this);
}

// The lock is held only while the file is read; parsing happens afterwards. If reading fails,
// every value stays unchanged and LastErrorText holds the reason.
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

// Every non-adapter row names its own section, so an empty ownSection is never used for them.
void DAppPar::ReadFrom(const vexo::DxIniFile &ini) {
  ReadOf(AppFields, ini, "", *this);
  for (int i = 0; i < CanUsbCount; ++i)
    ReadOf(CanUsbFields, ini, CanUsbSection(i), CanUsb[i]);
  ReadOf(CanPpFields, ini, "", CanPp);
  ReadOf(SerialFields, ini, "", Serial);
  ReadOf(CanLinuxFields, ini, "", CanLinux);
  ReadOf(AppLinuxFields, ini, "", *this);
}

// The lock covers the whole sequence of reading, modifying and saving. A write from another thread
// in this process therefore cannot fall between the read and the save and be lost.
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
  WriteOf(AppFields, ini, "", *this);
  for (int i = 0; i < CanUsbCount; ++i)
    WriteOf(CanUsbFields, ini, CanUsbSection(i), CanUsb[i]);
  WriteOf(CanPpFields, ini, "", CanPp);
  WriteOf(SerialFields, ini, "", Serial);
  WriteOf(CanLinuxFields, ini, "", CanLinux);
  WriteOf(AppLinuxFields, ini, "", *this);
}

// Adapters are compared index by index, then the other records, stopping at the first difference.
bool DAppPar::SameHardwareSettings(const DAppPar &o) const {
  for (int i = 0; i < CanUsbCount; ++i)
    if (!SameHardwareOf(CanUsbFields, CanUsb[i], o.CanUsb[i])) return false;
  return SameHardwareOf(CanPpFields, CanPp, o.CanPp) && SameHardwareOf(SerialFields, Serial, o.Serial) &&
         SameHardwareOf(CanLinuxFields, CanLinux, o.CanLinux) && SameHardwareOf(AppFields, *this, o) &&
         SameHardwareOf(AppLinuxFields, *this, o);
}

// The key is formName followed by "Showing" in AppLastStatus; for example, "FormPlot" reads
// "FormPlotShowing". A missing key or an unreadable file gives false.
bool DAppPar::ReadFormShowing(const std::string &formName) const {
  return ReadIniInt(SecLast, formName + "Showing", 0) != 0;
}

int DAppPar::WriteFormShowing(const std::string &formName, bool showing) const {
  return WriteIniInt(SecLast, formName + "Showing", showing ? 1 : 0);
}

// The file is read on every call. If it cannot be loaded, def is returned and LastErrorText is
// set.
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

// The section is erased first, so keys not listed in entries disappear from the file.
int DAppPar::WriteIniSection(const std::string &section,
                             const std::vector<std::pair<std::string, std::string>> &entries) const {
  std::lock_guard<std::mutex> lock(IniFileLock);
  vexo::DxIniFile ini;
  if (LoadIni(IniFileName, ini, LastErrorText) != vexo::FileOk) return vexo::FileError;
  ini.EraseSection(section);
  for (const auto &[key, value] : entries)
    ini.WriteString(section, key, value);
  return ini.SaveFile(IniFileName, &LastErrorText) == vexo::FileOk ? vexo::FileOk : vexo::FileError;
}

// The value is stored as decimal text through WriteIniString, which takes the lock itself.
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
