// The program's start-up steps, one line per window or data module at its place in the order.
#include "shell/App_startup.h"

#include "base/App_util.h"
#include "can/Can_monitor.h"
#include "canmon/Form_can_monitor.h"
#include "canmon/Form_log_rx.h"
#include "comm/Dmo_com_server_aipc.h"
#include "comm/Dmo_interf_can_pp.h"
#include "comm/Dmo_interf_can_usb.h"
#include "config/Form_config_hw.h"
#include "controls/App_gui_util.h"
#include "core/App_bus_stats.h"
#include "core/App_core.h"
#include "editor/Form_autocompletion.h"
#include "editor/Frame_edit_py.h"
#include "script/Form_script.h"
#include "shell/Dlg_about.h"
#include "shell/Form_control_center.h"
#include "terminal/Form_terminal.h"

namespace {

// A module that is just one window the control center keeps until the program ends.
class TWindowModule : public TAppModule {
public:
  explicit TWindowModule(std::unique_ptr<QWidget> window) : Form(std::move(window)) {}
  QWidget *Window() override { return Form.get(); }

private:
  std::unique_ptr<QWidget> Form;
};

// The application core at its place: built here, with its status lines going to the control
// center's "Status" pane from the first one on, and the control center wired to observe and command
// it (summary, reopening after a new configuration). Its Close stops a script and the timers and
// closes the serial port at shutdown.
class TCoreModule : public TAppModule {
public:
  TCoreModule(DAppContext &ctx) : Core(ctx.Core), ControlCenter(ctx.ControlCenter) {
    for (const std::string &line : Core.Status().Lines())
      ControlCenter.AddStatusLine(QString::fromStdString(line));
    StatusListener = Core.Status().AddListener([cc = &ControlCenter](const DxStatusChange &change) {
      if (change.HasLine) cc->AddStatusLine(QString::fromStdString(change.Line));
    });
    Core.SetConfigChanged([cc = &ControlCenter] { cc->ShowConfigSummary(); });
    if (!Core.Stack() && !Core.Build(true)) ctx.StartFailed = true;
    ControlCenter.SetPpAvailable(Core.PpAvailable());
    if (TDmoInterfCanPp *pp = Core.PpInterface())
      ControlCenter.SetPpModeProvider([pp] { return pp->ModeInUse(); });
    if (TDmoInterfCanUsb *manager = Core.UsbManager())
      ControlCenter.SetUsbStateProvider([manager](uint32_t &fw) {
        TDmoComCanUsb *con = manager->Connection(0);
        if (!con || !con->IsAlive()) return false;
        fw = con->GetFwVersion();
        return true;
      });
    if (DCanMonitor *monitor = Core.Monitor())
      ControlCenter.SetBusStatsProvider([monitor] { return BusStatsLines(*monitor); });
    ControlCenter.SetSerialPortInUse(QString::fromStdString(Core.SerialPortInUse()));
    ControlCenter.SetReopenCanHandler([this] { Core.ReopenCan(); });
    ControlCenter.SetReopenSerialHandler([this] {
      Core.ReopenSerial();
      ControlCenter.SetSerialPortInUse(QString::fromStdString(Core.SerialPortInUse()));
    });
    ControlCenter.ShowConfigSummary(); // now with the interfaces' state
  }
  ~TCoreModule() override {
    ControlCenter.SetReopenSerialHandler(nullptr);
    ControlCenter.SetReopenCanHandler(nullptr);
    ControlCenter.SetUsbStateProvider(nullptr);
    ControlCenter.SetBusStatsProvider(nullptr);
    ControlCenter.SetPpModeProvider(nullptr);
    Core.SetConfigChanged(nullptr);
    Core.Status().RemoveListener(StatusListener);
  }
  void Close() override { Core.Close(); }

private:
  DAppCore &Core;
  TFormControlCenter &ControlCenter;
  int StatusListener = -1;
};

// The terminal window on the serial port, reached through the control center's "&Terminal".
class TTerminalModule : public TAppModule {
public:
  TTerminalModule(DAppContext &ctx)
      : ControlCenter(ctx.ControlCenter), Form(std::make_unique<TFormTerminal>(ctx.Core.ComAsi())) {
    ControlCenter.SetSwitchWindow(TFormControlCenter::SwitchTerminal, Form.get());
  }
  ~TTerminalModule() override { ControlCenter.SetSwitchWindow(TFormControlCenter::SwitchTerminal, nullptr); }
  QWidget *Window() override { return Form.get(); }
  void StoreSettings(DAppPar &par) override { Form->StoreSettings(par); }
  void RestoreSettings(const DAppPar &par) override { Form->RestoreSettings(par); }

private:
  TFormControlCenter &ControlCenter;
  std::unique_ptr<TFormTerminal> Form;
};

// A window another module's window owns (the CAN monitor's RX logs): a module of its own, so that
// it has its "Showing" flag and snaps like every other window. Its owner outlives it (modules go in
// reverse creation order) and keeps its settings.
class TOwnedWindowModule : public TAppModule {
public:
  explicit TOwnedWindowModule(QWidget *window) : Form(window) {}
  QWidget *Window() override { return Form; }

private:
  QWidget *Form;
};

// The CAN monitor window on the core's engine. The engine's tick runs on the core's timer; the
// window shows the engine's state and status lines and commands it.
class TCanMonitorModule : public TAppModule {
public:
  TCanMonitorModule(DAppContext &ctx) : ControlCenter(ctx.ControlCenter), Monitor(ctx.Core.Monitor()) {
    if (!Monitor) return;
    // The dock layout lives beside the settings file, or wherever the settings search finds it.
    Form = std::make_unique<TFormCanMonitor>(*Monitor, ctx.Core.Par(),
                                             ctx.Core.Settings().CompanionIniPath("_dock_can_monitor"));
    Form->Timer1.stop(); // the core's timer drives the engine's tick
    Form->SetControlCenter(&ControlCenter);
    if (TFormConfigHw *config = ctx.ConfigHw)
      Form->SetConfigPreselect([config] { config->PreselectCanPage(); });
    ControlCenter.SetSwitchWindow(TFormControlCenter::SwitchCanMonitor, Form.get());
    ctx.CanMonitor = Form.get();
  }
  ~TCanMonitorModule() override {
    ControlCenter.SetSwitchWindow(TFormControlCenter::SwitchCanMonitor, nullptr);
    Form.reset();
  }
  QWidget *Window() override { return Form.get(); }
  bool CloseQuery() override { return !Form || Form->CloseQuery(); }
  QStringList UnsavedDocuments() const override { return Form ? Form->UnsavedDocuments() : QStringList(); }
  void StoreSettings(DAppPar &par) override {
    if (!Form) return;
    Monitor->StoreSettings();
    Form->StoreSettings(par);
  }
  void RestoreSettings(const DAppPar &par) override {
    if (!Form) return;
    Form->RestoreSettings(par);
    Monitor->RestoreSettings();
  }

private:
  TFormControlCenter &ControlCenter;
  DCanMonitor *Monitor;
  std::unique_ptr<TFormCanMonitor> Form;
};

// The hardware configuration dialog, created once and shown by the control center's
// "&Configuration" on a fresh copy of the settings.
class TConfigHwModule : public TAppModule {
public:
  TConfigHwModule(DAppContext &ctx)
      : ControlCenter(ctx.ControlCenter),
        Form(std::make_unique<TFormConfigHw>(QString::fromStdString(ctx.Core.Par().IniFileName),
                                             &ctx.ControlCenter)) {
    ctx.ConfigHw = Form.get();
    ControlCenter.SetConfigDialog([form = Form.get()](DAppPar &copy) { return form->Execute(copy); });
    if (TDmoInterfCanUsb *manager = ctx.Core.UsbManager()) {
      // Identify runs on the GUI thread from this dialog: its pauses keep the windows alive (on a
      // script thread this is a plain sleep).
      manager->IdentifyDelay = [](int ms) { DelayWithMessages(uint16_t(ms)); };
      Form->SetCanUsbManager(manager);
    }
  }
  ~TConfigHwModule() override {
    Form->SetCanUsbManager(nullptr);
    ControlCenter.SetConfigDialog(nullptr);
  }
  QWidget *Window() override { return Form.get(); }

private:
  TFormControlCenter &ControlCenter;
  std::unique_ptr<TFormConfigHw> Form;
};

std::unique_ptr<TAppModule> CreateCore(DAppContext &ctx) {
  return std::make_unique<TCoreModule>(ctx);
}

std::unique_ptr<TAppModule> CreateConfigHw(DAppContext &ctx) {
  return std::make_unique<TConfigHwModule>(ctx);
}

std::unique_ptr<TAppModule> CreateTerminal(DAppContext &ctx) {
  return std::make_unique<TTerminalModule>(ctx);
}

std::unique_ptr<TAppModule> CreateCanMonitor(DAppContext &ctx) {
  return std::make_unique<TCanMonitorModule>(ctx);
}

std::unique_ptr<TAppModule> CreateLogObjRx(DAppContext &ctx) {
  if (!ctx.CanMonitor) return nullptr;
  return std::make_unique<TOwnedWindowModule>(ctx.CanMonitor->LogObjRx);
}

std::unique_ptr<TAppModule> CreateLogVarRx(DAppContext &ctx) {
  if (!ctx.CanMonitor) return nullptr;
  return std::make_unique<TOwnedWindowModule>(ctx.CanMonitor->LogVarRx);
}

// The script window at its place: it wraps the script runner on the core's script context, runs
// "/x FILE" and hand-overs, and is the control center's "&Python Script".
class TScriptWindowModule : public TAppModule {
public:
  TScriptWindowModule(DAppContext &ctx) : ControlCenter(ctx.ControlCenter) {
    // One completion popup for every script editor; its server starts now, so it is warm by the
    // first Ctrl+Space.
    Completion = std::make_unique<TFormAutocompletion>();
    Form = std::make_unique<TFormScript>(ctx.Core.Dispatcher(), ctx.Core.ScriptContext(), &ctx.Core.Par(),
                                         &ControlCenter, vexo::ExePath(), PythonDir());
    Form->SetCompletion(Completion.get());
    ControlCenter.SetSwitchWindow(TFormControlCenter::SwitchScript, Form.get());
    ControlCenter.SetRunFileHandler([this](const QString &file) { Form->RunFileFromCommandLine(file); });
    // Other processes' output (the output IPC server) goes into the window's panes.
    Aipc = ctx.Core.AipcServer();
    if (Aipc) {
      AipcSink.Form = Form.get();
      Aipc->SetSink(&AipcSink);
    }
  }
  ~TScriptWindowModule() override {
    if (Aipc) Aipc->SetSink(nullptr);
    ControlCenter.SetRunFileHandler(nullptr);
    ControlCenter.SetSwitchWindow(TFormControlCenter::SwitchScript, nullptr);
    Form->SetCompletion(nullptr);
    Form.reset();       // joins the script thread: no script uses the context after this
    Completion.reset(); // ends the completion server with its quit line
  }
  QWidget *Window() override { return Form.get(); }
  bool CloseQuery() override { return Form->CloseQuery(); }
  QStringList UnsavedDocuments() const override { return Form->UnsavedDocuments(); }
  void Close() override { Form->FormClose(); }
  void StoreSettings(DAppPar &par) override { Form->StoreSettings(par); }
  void RestoreSettings(const DAppPar &par) override { Form->RestoreSettings(par); }

private:
  struct TAipcToPanes : TDmoComServerAipc::Sink {
    TFormScript *Form = nullptr;
    void AipcOutput(AipcKind kind, const std::string &text) override {
      Form->AppendOutput(kind == AipcKindStderrClient ? TFormScript::PaneMessages : TFormScript::PaneOutput,
                         QString::fromStdString(text));
    }
  };

  TFormControlCenter &ControlCenter;
  TDmoComServerAipc *Aipc = nullptr;
  TAipcToPanes AipcSink;
  std::unique_ptr<TFormAutocompletion> Completion;
  std::unique_ptr<TFormScript> Form;
};

std::unique_ptr<TAppModule> CreateScriptWindow(DAppContext &ctx) {
  return std::make_unique<TScriptWindowModule>(ctx);
}

std::unique_ptr<TAppModule> CreateAbout(DAppContext &ctx) {
  // Parented to the control center for centring; the module still owns it and deletes it first.
  auto about = std::make_unique<TFormAbout>(&ctx.ControlCenter);
  ctx.ControlCenter.SetAboutBox(about.get());
  return std::make_unique<TWindowModule>(std::move(about));
}

} // namespace

void RegisterAppModules(DStartupRegistry &registry) {
  registry.Register(StartupSlot::Core, QStringLiteral("Core"), CreateCore);
  registry.Register(StartupSlot::ConfigHw, QStringLiteral("FormConfigHw"), CreateConfigHw);
  registry.Register(StartupSlot::CanMonitor, QStringLiteral("CanMonitor"), CreateCanMonitor);
  registry.Register(StartupSlot::Script, QStringLiteral("FormScript"), CreateScriptWindow);
  registry.Register(StartupSlot::LogObjRx, QStringLiteral("FormLogObjRx"), CreateLogObjRx);
  registry.Register(StartupSlot::LogVarRx, QStringLiteral("FormLogVarRx"), CreateLogVarRx);
  registry.Register(StartupSlot::Terminal, QStringLiteral("FormTerminal"), CreateTerminal);
  registry.Register(StartupSlot::About, QStringLiteral("FormAbout"), CreateAbout);
}
