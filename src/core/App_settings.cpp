#include "core/App_settings.h"

#include "base/App_debug.h"
#include "core/App_messages.h"

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <utility>

DAppSettings::DAppSettings(const std::string &iniFileName)
    : NamedFile(iniFileName),
      Settings(iniFileName.empty() ? std::make_unique<DAppPar>() : std::make_unique<DAppPar>(iniFileName)) {
  if (!Settings->LastError().empty())
    AppMessageBox(QCoreApplication::translate("TFormControlCenter", "The settings could not be read:\n%1")
                      .arg(QString::fromStdString(Settings->LastError())),
                  MbIconError);
  // VEXO_DEBUG=N asks for the debug output of one run without touching the settings.
  int level = Settings->DebugLevel;
  if (const char *env = std::getenv("VEXO_DEBUG"); env != nullptr && *env != '\0') level = std::atoi(env);
  SetDebugLevel(level);
  DebugPrintLevel("Application Start: AppDebugLevel = %d\n", level);
}

void DAppSettings::SetSimulationOverride(const std::string &benchFile) {
  SimOverride = true;
  SimBench = benchFile;
  ApplyOverrides();
}

void DAppSettings::ApplyOverrides() {
  if (!SimOverride) return;
  FileUsbDriver = Settings->UsbDriver;
  FileSimEnabled = Settings->SimEnabled;
  FileSimBench = Settings->SimBenchFile;
  Settings->UsbDriver = "sim";
  Settings->SimEnabled = 1;
  Settings->SimBenchFile = SimBench;
}

int DAppSettings::Load() {
  if (SimOverride) {
    // Load keeps a field's value for a key missing in the file: it must find the file's own choice
    // there, not this run's simulation, or the next save would write the simulation into the file.
    Settings->UsbDriver = FileUsbDriver;
    Settings->SimEnabled = FileSimEnabled;
    Settings->SimBenchFile = FileSimBench;
  }
  const int rc = Settings->Load();
  ApplyOverrides();
  return rc;
}

int DAppSettings::Save() {
  if (!SimOverride) return Settings->Save();
  // The file keeps the user's own driver choice; this run's simulation stays out of it.
  std::swap(Settings->UsbDriver, FileUsbDriver);
  std::swap(Settings->SimEnabled, FileSimEnabled);
  std::swap(Settings->SimBenchFile, FileSimBench);
  const int rc = Settings->Save();
  std::swap(Settings->UsbDriver, FileUsbDriver);
  std::swap(Settings->SimEnabled, FileSimEnabled);
  std::swap(Settings->SimBenchFile, FileSimBench);
  return rc;
}

void DAppSettings::Apply(const DAppPar &copy) {
  const std::string ini = Settings->IniFileName;
  *Settings = copy;
  Settings->IniFileName = ini;
  ApplyOverrides();
}

std::string DAppSettings::CompanionIniPath(const char *suffix) const {
  return NamedFile.empty() ? ResolveIniPath(suffix) : CompanionIniPath(NamedFile, suffix);
}

std::string DAppSettings::CompanionIniPath(const std::string &iniFileName, const char *suffix) {
  const std::filesystem::path file(iniFileName);
  return (file.parent_path() / (file.stem().string() + suffix + ".ini")).string();
}
