// The program's start-up steps, one line per window or data module at its place in the order.
#include "shell/App_startup.h"

#include "app/App_stack.h"
#include "base/App_debug.h"
#include "base/App_util.h"
#include "can/Can_monitor.h"
#include "canmon/Form_can_monitor.h"
#include "comm/Dmo_com_asi.h"
#include "comm/Dmo_com_server_aipc.h"
#include "comm/Dmo_interf_can_usb.h"
#include "config/Form_config_hw.h"
#include "editor/Form_autocompletion.h"
#include "script/Form_script.h"
#include "script/Script_runner.h"
#include "shell/App_cmd_line.h"
#include "shell/App_gui_util.h"
#include "shell/App_main.h"
#include "shell/Dlg_about.h"
#include "shell/Form_control_center.h"
#include "sim/Sim_bench.h"
#include "sim/Sim_serial_device.h"
#include "terminal/Form_terminal.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

// A module that is just one window the control center keeps until the program ends.
class TWindowModule : public TAppModule {
public:
  explicit TWindowModule(std::unique_ptr<QWidget> window) : Form(std::move(window)) {}
  QWidget *Window() override { return Form.get(); }

private:
  std::unique_ptr<QWidget> Form;
};

// The serial port at its place, opened with the "Serial-Interface" settings and reopened after the
// hardware configuration changed. In simulation mode a [Serial] device of the bench runs on a pty
// and the port opens that instead (the settings keep their own port). Opening and reopening go
// through Open only.
class TComAsiModule : public TAppModule {
public:
  TComAsiModule(DAppContext &ctx) : Par(ctx.AppPar), ControlCenter(ctx.ControlCenter) {
    Com = std::make_unique<TDmoComAsi>();
    Com->SetErrorReport([this](const std::string &text) {
      // The program runs on without the port; the status list keeps the reason.
      ControlCenter.AddStatusLine(QStringLiteral("ERROR: ") + QString::fromStdString(text));
      AppMessageBox(QString::fromStdString(text), MbIconError);
    });
    ctx.ComAsi = Com.get();
    Open();
    ControlCenter.SetReopenSerialHandler([this] {
      Com->ClosePort();
      Open();
    });
  }
  ~TComAsiModule() override {
    ControlCenter.SetReopenSerialHandler(nullptr);
    Com->ClosePort();
  }
  void Close() override { Com->ClosePort(); }

private:
  void Open() {
    SerialSettings settings = Par.Serial;
    if (Par.SimulationOn()) StartSimDevice();
    if (SimDevice) {
      settings.PortName = SimDevice->Path();
      settings.Enabled = 1;
    }
    ControlCenter.SetSerialPortInUse(SimDevice ? QString::fromStdString(SimDevice->Path()) : QString());
    Com->OpenPort(settings);
  }
  void StartSimDevice() {
    if (SimDevice) return;
    std::string text = DxSimBench::DefaultBenchText(), name = "built-in bench";
    const std::string &file = Par.SimBenchFile;
    if (!file.empty() && QFileInfo::exists(QString::fromStdString(file))) {
      QFile f(QString::fromStdString(file));
      if (!f.open(QIODevice::ReadOnly)) return; // the bench loader reports it
      text = f.readAll().toStdString();
      name = file;
    }
    DxSimSerialConfig config;
    bool present = false;
    std::string error;
    if (DxSimSerialConfig::FromBenchText(text, name, config, present, error) != 0 || !present) return;
    auto device = std::make_unique<DxSimSerialPty>(config);
    if (device->Plug() != 0) {
      ControlCenter.AddStatusLine(QStringLiteral("ERROR: ") + QString::fromStdString(device->Error()));
      return;
    }
    SimDevice = std::move(device);
  }

  DAppPar &Par;
  TFormControlCenter &ControlCenter;
  std::unique_ptr<DxSimSerialPty> SimDevice; // declared before the port: closed after it
  std::unique_ptr<TDmoComAsi> Com;
};

// The terminal window on the serial port, reached through the control center's "&Terminal".
class TTerminalModule : public TAppModule {
public:
  TTerminalModule(DAppContext &ctx)
      : ControlCenter(ctx.ControlCenter), Form(std::make_unique<TFormTerminal>(ctx.ComAsi)) {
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

// The CAN-USB interface manager at its place, where the program's stack (DAppStack) begins: the
// simulated bench in front of the manager when the settings (or --sim) choose simulation, the
// manager on the driver the settings select. The monitor engine joins the stack at its own place.
// The manager is opened by the CAN monitor; its connection watch runs from a 1000 ms timer on the
// GUI thread. This module goes after the monitor's and the script host's, so the stack it owns
// outlives their use of it.
class TInterfCanUsbModule : public TAppModule {
public:
  TInterfCanUsbModule(DAppContext &ctx) : ControlCenter(ctx.ControlCenter), Stack(ctx.AppPar) {
    if (ctx.AppPar.SimulationOn()) LoadBench(ctx);
    TDmoInterfCanUsb &manager = Stack.CreateUsbManager();
    // Identify runs on the GUI thread from the configuration dialog: its pauses keep the windows
    // alive (on a script thread this is a plain sleep).
    manager.IdentifyDelay = [](int ms) { DelayWithMessages(uint16_t(ms)); };
    ConfigHw = ctx.ConfigHw;
    if (ConfigHw) ConfigHw->SetCanUsbManager(&manager);
    ctx.Stack = &Stack;
    ctx.InterfCanUsb = &manager;
    ControlCenter.SetUsbStateProvider([&manager](uint32_t &fw) {
      TDmoComCanUsb *con = manager.Connection(0);
      if (!con || !con->IsAlive()) return false;
      fw = con->GetFwVersion();
      return true;
    });
    Timer.setInterval(1000);
    QObject::connect(&Timer, &QTimer::timeout, [&manager] {
      if (manager.TimerEnabled()) manager.TimerCheckConnections();
    });
    Timer.start();
  }
  ~TInterfCanUsbModule() override {
    Timer.stop();
    if (ConfigHw) ConfigHw->SetCanUsbManager(nullptr);
    ControlCenter.SetUsbStateProvider(nullptr);
    // The stack goes now: the monitor closes its interfaces, the manager every connection, then
    // the simulated adapters go.
  }

private:
  // No bench named: the built-in bench. A named file that cannot be used fails the start: running
  // on another bench than the one asked for would pass off wrong results.
  void LoadBench(DAppContext &ctx) {
    const std::string &file = ctx.AppPar.SimBenchFile;
    const QFileInfo info(QString::fromStdString(file));
    QString why;
    if (!file.empty() && info.exists() && !info.isFile())
      why = QCoreApplication::translate("TFormControlCenter", "%1: not a bench file").arg(info.filePath());
    else if (Stack.LoadBench() != 0)
      why = QString::fromStdString(Stack.BenchError());
    if (why.isEmpty()) return;
    ControlCenter.AddStatusLine(QStringLiteral("ERROR: ") + why);
    AppMessageBox(QCoreApplication::translate("TFormControlCenter", "The bench file cannot be used:") +
                      QStringLiteral("\n\n") + why,
                  MbIconError);
    // No simulated adapter exists then, and every CAN operation reports it.
    ctx.StartFailed = true;
  }

  TFormControlCenter &ControlCenter;
  TFormConfigHw *ConfigHw = nullptr;
  DAppStack Stack;
  QTimer Timer;
};

// The CAN monitor at its place: the engine, created in the stack, and its window, which runs the
// engine's 50 ms timer and shows its status lines. The engine's reports go to the control center's
// "Status" pane.
class TCanMonitorModule : public TAppModule, private DCanMonitorReport {
public:
  TCanMonitorModule(DAppContext &ctx) : ControlCenter(ctx.ControlCenter) {
    // CAN-USB interface 0 of the stack's manager and the parallel-port interface (on the bench's
    // emulated port when simulating).
    auto pp = ctx.Stack->CreatePpInterface();
    TDmoInterfCanPp *ppIf = pp.get();
    Monitor = &ctx.Stack->CreateMonitor(std::move(pp));
    ControlCenter.SetPpAvailable(ctx.Stack->PpAvailable());
    ControlCenter.SetPpModeProvider([ppIf] { return ppIf->ModeInUse(); });
    Monitor->SetReport(this);
    ctx.CanMonitor = Monitor;
    // The dock layout lives beside the settings file, or wherever the settings search finds it.
    const std::string &ini = ctx.AppPar.IniFileName;
    Form = std::make_unique<TFormCanMonitor>(
        *Monitor, ctx.AppPar,
        ini.empty() ? ResolveIniPath("_dock_can_monitor")
                    : TFormControlCenter::CompanionIniPath(QString::fromStdString(ini), "_dock_can_monitor"));
    Form->SetControlCenter(&ControlCenter);
    if (TFormConfigHw *config = ctx.ConfigHw)
      Form->SetConfigPreselect([config] { config->PreselectCanPage(); });
    ControlCenter.SetSwitchWindow(TFormControlCenter::SwitchCanMonitor, Form.get());
    Monitor->Start();
    ControlCenter.SetReopenCanHandler([this] { Monitor->OpenInterfaces(true, true); });
  }
  ~TCanMonitorModule() override {
    ControlCenter.SetReopenCanHandler(nullptr);
    ControlCenter.SetPpModeProvider(nullptr);
    ControlCenter.SetSwitchWindow(TFormControlCenter::SwitchCanMonitor, nullptr);
    Form.reset();
    Monitor->SetReport(nullptr); // the engine itself goes with the stack
  }
  QWidget *Window() override { return Form.get(); }
  bool CloseQuery() override { return Form->CloseQuery(); }
  QStringList UnsavedDocuments() const override { return Form->UnsavedDocuments(); }
  void Close() override { Form->Timer1.stop(); }
  void StoreSettings(DAppPar &par) override {
    Monitor->StoreSettings();
    Form->StoreSettings(par);
  }
  void RestoreSettings(const DAppPar &par) override {
    Form->RestoreSettings(par);
    Monitor->RestoreSettings();
  }

private:
  void ReportLine(const std::string &line) override {
    ControlCenter.AddStatusLine(QString::fromStdString(line));
  }
  void ShowConfigSummary() override { ControlCenter.ShowConfigSummary(); }

  TFormControlCenter &ControlCenter;
  DCanMonitor *Monitor = nullptr;
  std::unique_ptr<TFormCanMonitor> Form;
};

void WriteStream(FILE *stream, const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// What scripts reach: the stack's interfaces and monitor when there is a stack, else the settings
// alone, and the serial line.
void PublishScriptContext(DAppContext &ctx, DScriptContext &context) {
  if (ctx.Stack)
    ctx.Stack->Publish(context);
  else
    context.AppPar.store(&ctx.AppPar);
  context.ComAsi.store(ctx.ComAsi);
}

// The script host at the script window's place: the script thread with its interpreter, and the
// control center's run operation for "/x FILE" and hand-overs. Without a script window the output
// goes to stdout/stderr in a console run and to the debug log otherwise. The script window, when
// it exists, takes this place and wraps the same runner.
class TScriptHostModule : public TAppModule {
public:
  TScriptHostModule(DAppContext &ctx) : ControlCenter(ctx.ControlCenter), Stack(ctx.Stack) {
    PublishScriptContext(ctx, Context);
    const bool console = ctx.CmdLine.Console;
    auto sink = [console](FILE *stream) -> OutputSink {
      return [console, stream](const std::string &text, bool) {
        if (console)
          WriteStream(stream, text);
        else
          DebugPrintLevel("%s", text.c_str());
      };
    };
    Runner = std::make_unique<DScriptRunner>(ctx.Dispatcher, Context, vexo::ExePath(), PythonDir(),
                                             DScriptOutputSinks{sink(stdout), sink(stderr)});
    // Other processes' output (the output IPC server) goes where the script's own goes.
    Aipc = ctx.AipcServer;
    if (Aipc) {
      AipcSink.Out = sink(stdout);
      AipcSink.Err = sink(stderr);
      Aipc->SetSink(&AipcSink);
    }
    Runner->SetConsole(console);
    Runner->SetStateHandler([this](int state, int result) {
      switch (state) {
      case RunStateRunning:
        ControlCenter.SetTrayIconIndex(2);
        break;
      case RunStatePausing:
        ControlCenter.SetTrayIconIndex(3);
        break;
      default:
        ControlCenter.SetTrayIconIndex(result == 0 ? 1 : 4);
        break;
      }
    });
    Runner->SetOnRunFileEnd([](int result) {
      // The user may have brought up a window meanwhile: then the program stays open.
      if (RunFileMode) AppTerminate(result == 0 ? 0 : 1);
    });
    ControlCenter.SetRunFileHandler([this](const QString &file) { Run(file); });
  }
  ~TScriptHostModule() override {
    if (Aipc) Aipc->SetSink(nullptr);
    ControlCenter.SetRunFileHandler(nullptr);
    Runner.reset(); // joins the script thread: no script uses the context after this
    if (Stack) Stack->Unpublish();
  }

  void Close() override {
    if (Runner->IsRunning()) Runner->Stop();
  }

private:
  void Run(const QString &file) {
    Runner->SetRunFileMode(RunFileMode);
    if (Runner->RunFile(false, file.toStdString()) == ScriptRunnerBusy)
      DebugPrint("Script run refused, another run is in progress: %s\n", file.toUtf8().constData());
  }

  struct TAipcToOutput : TDmoComServerAipc::Sink {
    OutputSink Out, Err;
    void AipcOutput(AipcKind kind, const std::string &text) override {
      (kind == AipcKindStderrClient ? Err : Out)(text, false);
    }
  };

  TFormControlCenter &ControlCenter;
  DAppStack *Stack;
  TDmoComServerAipc *Aipc = nullptr;
  TAipcToOutput AipcSink;
  DScriptContext Context;
  std::unique_ptr<DScriptRunner> Runner;
};

// The hardware configuration dialog, created once and shown by the control center's
// "&Configuration" on a fresh copy of the settings.
class TConfigHwModule : public TAppModule {
public:
  TConfigHwModule(DAppContext &ctx)
      : ControlCenter(ctx.ControlCenter),
        Form(std::make_unique<TFormConfigHw>(QString::fromStdString(ctx.AppPar.IniFileName),
                                             &ctx.ControlCenter)) {
    ctx.ConfigHw = Form.get();
    ControlCenter.SetConfigDialog([form = Form.get()](DAppPar &copy) { return form->Execute(copy); });
  }
  ~TConfigHwModule() override { ControlCenter.SetConfigDialog(nullptr); }
  QWidget *Window() override { return Form.get(); }

private:
  TFormControlCenter &ControlCenter;
  std::unique_ptr<TFormConfigHw> Form;
};

// The output IPC server: on for the program's whole life. Processes the program starts find it
// through VEXO_AIPC in their environment.
class TAipcServerModule : public TAppModule {
public:
  TAipcServerModule(DAppContext &ctx) : Server(std::make_unique<TDmoComServerAipc>()) {
    if (Server->IsActive()) qputenv("VEXO_AIPC", QFile::encodeName(Server->SocketPath()));
    ctx.AipcServer = Server.get();
  }

private:
  std::unique_ptr<TDmoComServerAipc> Server;
};

std::unique_ptr<TAppModule> CreateConfigHw(DAppContext &ctx) {
  return std::make_unique<TConfigHwModule>(ctx);
}

std::unique_ptr<TAppModule> CreateAipcServer(DAppContext &ctx) {
  return std::make_unique<TAipcServerModule>(ctx);
}

std::unique_ptr<TAppModule> CreateComAsi(DAppContext &ctx) {
  return std::make_unique<TComAsiModule>(ctx);
}

std::unique_ptr<TAppModule> CreateTerminal(DAppContext &ctx) {
  return std::make_unique<TTerminalModule>(ctx);
}

std::unique_ptr<TAppModule> CreateInterfCanUsb(DAppContext &ctx) {
  return std::make_unique<TInterfCanUsbModule>(ctx);
}

std::unique_ptr<TAppModule> CreateCanMonitor(DAppContext &ctx) {
  return std::make_unique<TCanMonitorModule>(ctx);
}

// The script window at its place: it owns the runner (as the host above does for console runs),
// runs "/x FILE" and hand-overs, and is the control center's "&Python Script".
class TScriptWindowModule : public TAppModule {
public:
  TScriptWindowModule(DAppContext &ctx) : ControlCenter(ctx.ControlCenter), Stack(ctx.Stack) {
    PublishScriptContext(ctx, Context);
    // One completion popup for every script editor; its server starts now, so it is warm by the
    // first Ctrl+Space.
    Completion = std::make_unique<TFormAutocompletion>();
    TFrameEditPy::SetCompletion(Completion.get());
    Form = std::make_unique<TFormScript>(ctx.Dispatcher, Context, &ctx.AppPar, &ControlCenter,
                                         vexo::ExePath(), PythonDir());
    ControlCenter.SetSwitchWindow(TFormControlCenter::SwitchScript, Form.get());
    ControlCenter.SetRunFileHandler([this](const QString &file) { Form->RunFileFromCommandLine(file); });
    // Other processes' output (the output IPC server) goes into the window's panes.
    Aipc = ctx.AipcServer;
    if (Aipc) {
      AipcSink.Form = Form.get();
      Aipc->SetSink(&AipcSink);
    }
  }
  ~TScriptWindowModule() override {
    if (Aipc) Aipc->SetSink(nullptr);
    ControlCenter.SetRunFileHandler(nullptr);
    ControlCenter.SetSwitchWindow(TFormControlCenter::SwitchScript, nullptr);
    Form.reset(); // joins the script thread: no script uses the context after this
    TFrameEditPy::SetCompletion(nullptr);
    Completion.reset(); // ends the completion server with its quit line
    if (Stack) Stack->Unpublish();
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
  DAppStack *Stack;
  TDmoComServerAipc *Aipc = nullptr;
  TAipcToPanes AipcSink;
  DScriptContext Context;
  std::unique_ptr<TFormAutocompletion> Completion;
  std::unique_ptr<TFormScript> Form;
};

std::unique_ptr<TAppModule> CreateScriptHost(DAppContext &ctx) {
  // Unattended runs ("--console") stay without windows.
  if (ctx.CmdLine.Console) return std::make_unique<TScriptHostModule>(ctx);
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
  registry.Register(StartupSlot::ConfigHw, QStringLiteral("FormConfigHw"), CreateConfigHw);
  registry.Register(StartupSlot::AipcServer, QStringLiteral("ComServerAipc"), CreateAipcServer);
  registry.Register(StartupSlot::ComAsi, QStringLiteral("DmoComAsi"), CreateComAsi);
  registry.Register(StartupSlot::InterfCanUsb, QStringLiteral("InterfCanUsb"), CreateInterfCanUsb);
  registry.Register(StartupSlot::CanMonitor, QStringLiteral("CanMonitor"), CreateCanMonitor);
  registry.Register(StartupSlot::Script, QStringLiteral("ScriptHost"), CreateScriptHost);
  registry.Register(StartupSlot::Terminal, QStringLiteral("FormTerminal"), CreateTerminal);
  registry.Register(StartupSlot::About, QStringLiteral("FormAbout"), CreateAbout);
}
