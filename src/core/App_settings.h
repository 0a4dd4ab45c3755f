#pragma once
// DAppSettings: the program's settings (DAppPar) for one run, with this run's simulation choice
// from the command line kept out of the settings file: "--sim" makes the CAN-USB driver "sim" with
// its bench for this run only, re-applied after every load and swapped out for every save.
//
// Threads: the main thread changes it (load, save, a new configuration); other threads read
// DAppPar as its own header allows.

#include "base/App_par.h"

#include <memory>
#include <string>

class DAppSettings {
public:
  // Loads the settings from iniFileName, or from the file ResolveIniPath finds when it is empty,
  // and hands the debug level to the log. A file that cannot be read is reported in a message box
  // and the defaults are kept; LoadError() tells why.
  explicit DAppSettings(const std::string &iniFileName = std::string());
  DAppSettings(const DAppSettings &) = delete;
  DAppSettings &operator=(const DAppSettings &) = delete;

  DAppPar &Par() { return *Settings; }
  const DAppPar &Par() const { return *Settings; }
  std::string LoadError() const { return Settings->LastError(); }

  // Simulation chosen on the command line for this run.
  void SetSimulationOverride(const std::string &benchFile);
  bool SimulationOverride() const { return SimOverride; }
  const std::string &SimulationBench() const { return SimBench; }

  // Reloads from the file / saves to it, the run's simulation kept out of the file. 0 or -1
  // (LastError of Par() tells why).
  int Load();
  int Save();
  // A configuration the dialog accepted takes the place of the settings (same file).
  void Apply(const DAppPar &copy);

  // "<folder>/<stem><suffix>.ini" beside the settings file when one was named, else wherever the
  // settings search finds such a file.
  std::string CompanionIniPath(const char *suffix) const;
  static std::string CompanionIniPath(const std::string &iniFileName, const char *suffix);

private:
  void ApplyOverrides();

  std::string NamedFile; // empty: the settings file was searched for
  std::unique_ptr<DAppPar> Settings;
  bool SimOverride = false;
  std::string SimBench;
  std::string FileUsbDriver;
  int32_t FileSimEnabled = 0;
  std::string FileSimBench;
};
