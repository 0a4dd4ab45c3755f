#pragma once
// DAppPar: every persistent setting of the program and the one ini file that holds them.
//
// Ownership and threads: the control center owns the one instance and hands references to the
// components it creates. Fields are written on the GUI thread only (load, the hardware dialog's
// confirmed copy, shutdown); other threads read fields that do not change while they run. The file
// accessors (Load, Save, the "Showing" flags and the window-state sections) serialise on one
// process-wide lock, IniFileLock in App_par.cpp, because they all rewrite the same file.
//
// Every failure is an integer code (0 success, vexo::FileError when the file cannot be read or
// written); the object keeps the values it had, and LastError() tells why for the message box.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vexo {
class DxIniFile;
}

struct CanUsbSettings {
  int32_t Baudrate;  // bit-rate index 0 (10 kBit/s) .. 8 (1 MBit/s)
  int32_t TimeoutTX; // milliseconds
  int32_t TimeoutRX;
  int32_t TimeoutSdoWr;
  int32_t TimeoutSdoRd;
  int32_t UsbTimeoutRX;
  int32_t UsbTimeoutTX;
  int32_t UsbRxBufferSize;
  int32_t UsbTxBufferSize;
  bool Enabled;
  bool operator==(const CanUsbSettings &) const = default;
};

struct CanPpSettings {
  int32_t Port;   // 0 automatic, 1..3 LPT1..LPT3
  int32_t IoAddr; // 0 automatic
  int32_t IoAddrECP;
  int32_t IrqNr;      // 0 automatic
  int32_t Mode;       // 0 SPP, 1 EPP, 2 PS2, 3 detect
  int32_t Baudrate;   // bit-rate index
  int32_t IoUserFlag; // used as a bool: addresses entered by the user
  int32_t TimeoutTX;
  int32_t TimeoutRX;
  int32_t TimeoutSdoWr;
  int32_t TimeoutSdoRd;
  bool Enabled;
  bool operator==(const CanPpSettings &) const = default;
};

// [CAN-Linux]: a SocketCAN network interface or a serial-line (slcan) adapter.
struct CanLinuxSettings {
  bool Enabled;
  std::string Driver;  // "socketcan" or "slcan"
  std::string Device;  // interface name (can0) or tty path
  int32_t Bitrate;     // kBit/s (slcan sets it; SocketCAN only reports the interface's own)
  int32_t ListenOnly;  // used as a bool
  int32_t TtyBaudrate; // slcan: the tty's own rate
  int32_t FlowControl; // slcan: 0 none, 1 RTS/CTS
  int32_t TimeStamps;  // slcan: used as a bool, the adapter's time stamps (Z1)
  int32_t TimeoutTX;   // ms a transmit may wait
  int32_t TimeoutRX;   // ms an exchange waits for its answer by default
  bool operator==(const CanLinuxSettings &) const = default;
};

struct SerialSettings {
  int32_t ComNr;
  int32_t Baudrate;
  int32_t DataBits;
  int32_t StopBits;
  int32_t Parity;
  int32_t FlowXonXoff; // used as a bool
  int32_t Enabled;     // used as a bool
  int32_t TimeoutSp;
  int32_t TimeoutGp;
  // Linux: a device path (/dev/ttyUSB0, a pty); wins over ComNr when not empty.
  std::string PortName;
  bool operator==(const SerialSettings &) const = default;
};

constexpr int ColWidthMax = 20;

struct ColWidthList {
  int32_t Count; // stored as read; consumers use at most ColWidthMax widths
  int32_t Width[ColWidthMax];
  bool operator==(const ColWidthList &) const = default;
};

constexpr int CanUsbCount = 16;

// The bit-rate table of the settings (index 0..8); nullptr outside.
const char *BaudrateText(int index);

class DAppPar {
public:
  // Resolves the settings file with ResolveIniPath(""), sets the defaults, then loads.
  DAppPar();
  // Same with a given file (tests, the hardware dialog's copy, tools). With load false only the
  // defaults are set.
  explicit DAppPar(const std::string &iniFileName, bool load = true);
  DAppPar(const DAppPar &) = default;
  DAppPar &operator=(const DAppPar &) = default;
  virtual ~DAppPar() = default;

  // Reads every key; a missing file leaves the values as they are and is not an error (returns 0).
  // Returns vexo::FileError when the file exists but cannot be read; the values stay unchanged.
  virtual int Load();
  // Writes every key except "DebugLevel" into the file, keeping everything else in it (comments,
  // unknown keys, other sections). Atomic. Refuses (FileError) to overwrite a file it cannot read,
  // so the other sections of an unreadable file are not lost.
  virtual int Save();
  virtual void SetDefaults();

  // The same reads and writes on an ini document in memory (Load and Save use them).
  void ReadFrom(const vexo::DxIniFile &ini);
  void WriteTo(vexo::DxIniFile &ini) const;

  // True when the hardware-related settings agree (not the debug level, not the last status).
  bool SameHardwareSettings(const DAppPar &other) const;

  // True when the CAN side runs on the simulated bench: "Enabled" in [Simulation], or the CAN-USB
  // driver "sim".
  bool SimulationOn() const { return SimEnabled != 0 || UsbDriver == "sim"; }

  // The "Showing" flag of a window, key <formName>"Showing" in section "AppLastStatus". Each call
  // opens the file, does its one read or write, and a write reaches the disk at once.
  bool ReadFormShowing(const std::string &formName) const;
  int WriteFormShowing(const std::string &formName, bool showing) const;

  // Window-state sections (named after the window class) and other keys of the same file, one read
  // or write per call like the "Showing" flags.
  int32_t ReadIniInt(const std::string &section, const std::string &key, int32_t def) const;
  std::string ReadIniString(const std::string &section, const std::string &key, const std::string &def) const;
  int WriteIniInt(const std::string &section, const std::string &key, int32_t value) const;
  int WriteIniString(const std::string &section, const std::string &key, const std::string &value) const;
  // Replaces a whole section by these keys and values, in this order (one read and one write):
  // keys a former write left and this one has not are gone.
  int WriteIniSection(const std::string &section,
                      const std::vector<std::pair<std::string, std::string>> &entries) const;

  const std::string &LastError() const { return LastErrorText; }

  // Field order as the settings file documents them.
  CanUsbSettings CanUsb[CanUsbCount];
  CanPpSettings CanPp;
  SerialSettings Serial;
  CanLinuxSettings CanLinux;
  int32_t UsbTimeoutSdoWr;
  int32_t UsbTimeoutSdoRd;
  int32_t CmMsgBuffLen;
  int32_t CmObjViewMaxLen;
  int32_t CmVarViewMaxLen;
  int32_t CmsExpSizeIndicated;
  int32_t DebugLevel; // read, never written
  bool StatusValid;
  std::string LastFocusedForm;
  std::string CmFileName;
  ColWidthList CmObjListColWidth;
  ColWidthList CmVar1ListColWidth;
  ColWidthList CmVar2ListColWidth;
  ColWidthList CmObjViewColWidth;
  ColWidthList CmVarViewColWidth;
  std::string ScriptFileName;
  std::string IniFileName; // never written to the file

  // Linux additions: the CAN-USB backend ("tty" real converters, "sim" the simulated bench), extra
  // tty device paths separated by ";", and the simulated bench.
  std::string UsbDriver;
  std::string UsbTtyDevices;
  int32_t SimEnabled;
  std::string SimBenchFile;
  // [Application] ActiveCanInterface: "usb", "parport", "linux", or empty for the first open one.
  std::string ActiveCanInterface;

private:
  mutable std::string LastErrorText;
};

namespace vexo {

// Width-list text forms of the settings file.
std::string FormatColWidthList(const ColWidthList &list);
void ParseColWidthList(const std::string &text, ColWidthList &list);
// "IoAddr"/"IoAddrECP": C literal with automatic base; trailing characters or a negative number
// give 0.
int32_t ParseIoAddr(const std::string &text);

} // namespace vexo

// Full path of the settings file (empty suffix) or of a companion file ("_dock_control_center",
// "_dock_script", "_dock_can_monitor"). Search order: a ".Vexo" folder in the working directory; the
// file itself in the working directory; "$HOME/.Vexo" (created on demand); $HOME; ".Vexo" beside
// the program (created on demand); the program path. File name: program name + suffix + ".ini".
std::string ResolveIniPath(const std::string &suffix);

namespace vexo {

// The same search with its inputs given (empty home: no home folder).
std::string ResolveIniPathIn(const std::string &exePath, const std::string &workDir,
                             const std::string &homeDir, const std::string &suffix);

} // namespace vexo
