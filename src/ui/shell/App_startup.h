#pragma once
// The start-up order of the windows as a registry of "create this module now" steps. Each window
// registers one step at its slot (in App_modules.cpp); the slots run in the fixed order below, so a
// window that lands later takes its place without touching the others. What is not a window is the
// application core's (core/App_core.h); its slot builds it and wires it to the control center.
//
// Threads: GUI thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class DAppCore;
class DAppPar;
class QWidget;
class TFormControlCenter;
class TFormCanMonitor;
class TFormConfigHw;
struct DCmdLine;

enum class StartupSlot : int {
  ControlCenter = 0,
  Core, // the application core: built and wired to the control center
  ConfigHw,
  CanMonitor,
  Script,
  LogObjRx,
  LogVarRx,
  DlgEditObj,
  DlgEditVarRx,
  DlgEditVarSdo,
  DlgEditVarTx,
  Terminal,
  About,
  SaveList,
  SearchReplace,
  Autocompletion,
  Count
};

// One window or data module created at start-up and destroyed at program end. The control center
// owns every module; it asks them in reverse creation order at shutdown (the script window before
// the CAN monitor).
class TAppModule {
public:
  virtual ~TAppModule() = default;

  // The module's top-level window (its object name is the component name used for the "Showing"
  // flag and LastFocusedForm), or nullptr for a data module.
  virtual QWidget *Window() { return nullptr; }

  // May refuse the shutdown (unsaved work); false keeps the program running.
  virtual bool CloseQuery() { return true; }
  // Documents with unsaved changes (file names, or a title for one never saved). A quit signal
  // cannot ask: it ends the program without CloseQuery, leaves these files as they are on disk and
  // names them on standard error.
  virtual QStringList UnsavedDocuments() const { return {}; }
  // Shutdown after every module agreed (or a quit signal): stop work, close interfaces. Asks
  // nothing.
  virtual void Close() {}

  // Last status: put state into the settings at shutdown / take it back at start.
  virtual void StoreSettings(DAppPar &par) {}
  virtual void RestoreSettings(const DAppPar &par) {}

  // A window that excludes itself from the "Showing" flags (the historic tag 9999).
  virtual bool SkipShowingFlag() const { return false; }
};

// What a step sees: the core (settings, interfaces, monitor engine, serial port, script context),
// the main window, the command line, and the windows earlier steps created (null until then).
struct DAppContext {
  DAppCore &Core;
  TFormControlCenter &ControlCenter;
  const DCmdLine &CmdLine;
  TFormConfigHw *ConfigHw = nullptr;     // the hardware configuration dialog
  TFormCanMonitor *CanMonitor = nullptr; // the CAN monitor window (owns the two RX logs)
  // The core could not provide what the start asked for (a bench file that cannot be used); the
  // windowed program reports it and goes on.
  bool StartFailed = false;
};

using StartupStep = std::function<std::unique_ptr<TAppModule>(DAppContext &)>;

class DStartupRegistry {
public:
  // Adds a step at its slot; steps of one slot run in the order they were added.
  void Register(StartupSlot slot, const QString &name, StartupStep step);

  // Runs every step in slot order and hands the created modules to the control center. A step may
  // return nullptr (nothing to keep). Returns the names of the steps in the order they ran.
  std::vector<QString> Run(DAppContext &ctx) const;

private:
  struct Entry {
    StartupSlot Slot;
    QString Name;
    StartupStep Step;
  };
  std::vector<Entry> Entries;
};

// The program's own steps, in one list (App_modules.cpp).
void RegisterAppModules(DStartupRegistry &registry);
