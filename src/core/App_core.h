#pragma once
// DAppCore: the program without its windows. It builds, from the settings, everything that is not a
// window, in this order: the output IPC server, the serial port (on the bench's simulated serial
// device when simulating), the simulated bench, the CAN-USB interface manager, the parallel-port
// interface and the CAN monitor engine on them, with the engine's tick and the connection watch on
// timers that are not widgets, and the script context that scripts reach all of it through. A run
// without windows ("--console") uses it alone; the windows receive it and observe or command it.
//
// Usage (main thread, with a QCoreApplication or QApplication):
//   DAppCore core(iniFileName);           // loads the settings
//   core.Settings().SetSimulationOverride(bench);   // --sim
//   core.Status().AddListener(...);      // optional: the control center's status pane
//   core.Build();                         // false: the start failed (StartError() tells why)
//   DScriptRunner &runner = core.CreateScriptHost(sinks, console);   // the script host
//   ...                                   // event loop
//   core.Close();                         // stops the script, the timers and the interfaces
//
// Threads and locks: every member is for the main thread (the thread of the event loop), apart
// from what each part's own header allows (the engine, the serial port, the script context).
// Status() is thread-safe (DxStatusLog).
//
// Lifetime: the script host goes first (it ends the script thread, so no script uses the context
// afterwards), then the context entries, the monitor engine with its interfaces, the manager and
// the bench, the serial port before the simulated device it is opened on, and the IPC server.

#include "base/Dx_status_log.h"
#include "can/Can_monitor.h"
#include "core/App_settings.h"
#include "core/App_stack.h"
#include "core/Gui_dispatcher_qt.h"
#include "script/Script_context.h"
#include "script/Script_output.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class DScriptRunner;
class DxSimSerialPty;
class TDmoComAsi;
class TDmoComServerAipc;
class TDmoInterfCanPp;
class TDmoInterfCanUsb;

class DAppCore : private DCanMonitorReport {
public:
  // Loads the settings (see DAppSettings); nothing else is built yet.
  explicit DAppCore(const std::string &iniFileName = std::string());
  ~DAppCore() override;
  DAppCore(const DAppCore &) = delete;
  DAppCore &operator=(const DAppCore &) = delete;

  DAppSettings &Settings() { return AppSettings; }
  DAppPar &Par() { return AppSettings.Par(); }
  // The program's status lines ("OK:", "INFO:", "ERROR:"): the monitor engine's reports, the
  // serial port's and the bench's errors. Without a listener the lines go to the debug log.
  DxStatusLog &Status() { return StatusLog; }
  TQtGuiDispatcher &Dispatcher() { return GuiDispatcher; }

  // Builds every part (see above) and opens the interfaces. False when the start could not give
  // what it was asked for (a bench file that cannot be used): StartError() tells why. With
  // goOnAfterFailure (the windows) the other parts are still built, and every CAN operation
  // reports the missing bench; without it (unattended runs) the build ends at the failure.
  bool Build(bool goOnAfterFailure = false);
  const QString &StartError() const { return StartErrorText; }

  // The parts (null before Build or when absent).
  DAppStack *Stack() { return AppStack.get(); }
  DCanMonitor *Monitor() { return AppStack ? AppStack->Monitor() : nullptr; }
  TDmoInterfCanUsb *UsbManager() { return AppStack ? AppStack->UsbManager() : nullptr; }
  TDmoInterfCanPp *PpInterface() { return PpIf; }
  // The Linux CAN interface (nullptr when simulating without a simulated slcan adapter).
  DInterfCanLinux *LinuxInterface() { return LinuxIf; }
  bool PpAvailable() const { return PpPresent; }
  TDmoComAsi *ComAsi() { return Com.get(); }
  // The serial port opened in place of the settings' one (the bench's device); empty: the settings'.
  std::string SerialPortInUse() const;
  TDmoComServerAipc *AipcServer() { return Aipc.get(); }
  DScriptContext &ScriptContext() { return Context; }

  // The script host of a run without windows: the script thread with its interpreter, writing to
  // sinks (called as DScriptRunner says, on the writing thread when console). Created once; the
  // core owns it. The script window wraps a runner of its own on the same context and dispatcher.
  DScriptRunner &CreateScriptHost(DScriptOutputSinks sinks, bool console);
  DScriptRunner *ScriptHost() { return Runner.get(); }

  // Applying a changed configuration: reopens the CAN interfaces, then the serial port.
  void ReopenCan();
  void ReopenSerial();
  // Called when the configuration summary should be shown anew (the engine reports a change).
  void SetConfigChanged(std::function<void()> handler) { ConfigChanged = std::move(handler); }

  // The engine's own settings (file, log sizes): at shutdown / at start.
  void StoreSettings();
  void RestoreSettings();

  // Shutdown: stops a running script, the timers, closes the serial port. Asks nothing.
  void Close();

private:
  void ReportLine(const std::string &line) override;
  void ShowConfigSummary() override;
  void AddStatusLine(const std::string &line);
  void OpenSerial();
  void StartSimSerialDevice();
  void Fail(const QString &why);

  DAppSettings AppSettings;
  TQtGuiDispatcher GuiDispatcher; // outlives the script host
  DxStatusLog StatusLog;
  QString StartErrorText;
  std::function<void()> ConfigChanged;

  std::unique_ptr<TDmoComServerAipc> Aipc;
  std::unique_ptr<DxSimSerialPty> SimSerial; // declared before the port: closed after it
  std::unique_ptr<TDmoComAsi> Com;
  std::unique_ptr<DAppStack> AppStack;
  TDmoInterfCanPp *PpIf = nullptr;    // owned by the monitor engine
  DInterfCanLinux *LinuxIf = nullptr; // owned by the monitor engine
  bool PpPresent = false;
  int MonitorStatusListener = -1;
  QTimer MonitorTick;
  QTimer ConnectionWatch;
  DScriptContext Context;
  std::unique_ptr<DScriptRunner> Runner; // declared last: goes first
};
