#pragma once
// The start-up order of the program as a registry of "create this module now" steps. Each window or
// data module registers one step at its slot (in App_modules.cpp); the slots run in the fixed order
// below, so a module that lands later takes its place without touching the others.
//
// Threads: GUI thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class DAppPar;
class QWidget;
class TFormControlCenter;
class DAppStack;
class DCanMonitor;
class TDmoComAsi;
class TDmoInterfCanUsb;
class TDmoComServerAipc;
class TFormConfigHw;
struct DCmdLine;
namespace vexo {
class GuiDispatcher;
}

// Entry-point state shared with the script window. GUI thread only.
extern bool StartHidden;
extern bool RunFileMode; // cleared whenever the user brings up a window; while set, the end of the run ends
                         // the program
extern QString RunFileName;

enum class StartupSlot : int {
  ControlCenter = 0,
  ConfigHw,
  AipcServer,
  ComAsi,
  InterfCanPp,
  InterfCanUsb,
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

// What a step sees: the settings, the main window, the command line, and the services earlier steps
// created (null until then).
struct DAppContext {
  DAppPar &AppPar;
  TFormControlCenter &ControlCenter;
  const DCmdLine &CmdLine;
  vexo::GuiDispatcher &Dispatcher;
  DAppStack *Stack = nullptr; // the bench, the CAN-USB manager and the monitor engine
  DCanMonitor *CanMonitor = nullptr;
  TDmoInterfCanUsb *InterfCanUsb = nullptr;
  TDmoComAsi *ComAsi = nullptr;
  TFormConfigHw *ConfigHw = nullptr;       // the hardware configuration dialog
  TDmoComServerAipc *AipcServer = nullptr; // the output IPC server (its sink: the script window)
  // A step could not provide what the start asked for (a bench file that cannot be used): an
  // unattended run ends with status 2 instead of running the script; a windowed one reports it
  // and goes on.
  bool StartFailed = false;
};

using StartupStep = std::function<std::unique_ptr<TAppModule>(DAppContext &)>;

class DStartupRegistry {
public:
  // Adds a step at its slot; steps of one slot run in the order they were added.
  void Register(StartupSlot slot, const QString &name, StartupStep step);

  // Runs every step in slot order and hands the created modules to the control center. A step may
  // return nullptr (nothing to keep). An unattended run stops after a step that failed the start.
  // Returns the names of the steps in the order they ran.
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
