// The program's start-up steps, one line per window or data module at its place in the order.
#include "shell/App_startup.h"

#include "base/App_debug.h"
#include "base/App_util.h"
#include "can/Can_monitor.h"
#include "comm/Can_interf_usb.h"
#include "comm/Dmo_com_asi.h"
#include "comm/Dmo_interf_can_usb.h"
#include "script/Pym_can.h"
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
  explicit TWindowModule(std::unique_ptr<QWidget> window) : Window_(std::move(window)) {}
  QWidget *Window() override { return Window_.get(); }

private:
  std::unique_ptr<QWidget> Window_;
};

// The serial port at its place, opened with the "Serial-Interface" settings and reopened after the
// hardware configuration changed. In simulation mode a [Serial] device of the bench runs on a pty
// and the port opens that instead (the settings keep their own port).
class TComAsiModule : public TAppModule {
public:
  TComAsiModule(DAppContext &ctx) : Par_(ctx.AppPar), Cc_(ctx.ControlCenter) {
    Com_ = std::make_unique<TDmoComAsi>();
    Com_->SetErrorReport(
        [](const std::string &text) { AppMessageBox(QString::fromStdString(text), MbIconError); });
    ctx.ComAsi = Com_.get();
    Open();
    Cc_.SetReopenSerialHandler([this] {
      Com_->ClosePort();
      Open();
    });
  }
  ~TComAsiModule() override {
    Cc_.SetReopenSerialHandler(nullptr);
    Com_->ClosePort();
  }
  void Close() override { Com_->ClosePort(); }

private:
  void Open() {
    SerialSettings settings = Par_.Serial;
    if (Par_.SimEnabled) StartSimDevice();
    if (SimDevice_) {
      settings.PortName = SimDevice_->Path();
      settings.Enabled = 1;
    }
    Com_->OpenPort(settings);
  }
  void StartSimDevice() {
    if (SimDevice_) return;
    std::string text = DxSimBench::DefaultBenchText(), name = "built-in bench";
    const std::string &file = Par_.SimBenchFile;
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
      Cc_.AddStatusLine(QStringLiteral("ERROR: ") + QString::fromStdString(device->Error()));
      return;
    }
    SimDevice_ = std::move(device);
  }

  DAppPar &Par_;
  TFormControlCenter &Cc_;
  std::unique_ptr<DxSimSerialPty> SimDevice_; // declared before the port: closed after it
  std::unique_ptr<TDmoComAsi> Com_;
};

// The terminal window on the serial port, reached through the control center's "&Terminal".
class TTerminalModule : public TAppModule {
public:
  TTerminalModule(DAppContext &ctx)
      : Cc_(ctx.ControlCenter), Form_(std::make_unique<TFormTerminal>(ctx.ComAsi)) {
    Cc_.SetSwitchWindow(TFormControlCenter::SwitchTerminal, Form_.get());
  }
  ~TTerminalModule() override { Cc_.SetSwitchWindow(TFormControlCenter::SwitchTerminal, nullptr); }
  QWidget *Window() override { return Form_.get(); }
  void StoreSettings(DAppPar &par) override { Form_->StoreSettings(par); }
  void RestoreSettings(const DAppPar &par) override { Form_->RestoreSettings(par); }

private:
  TFormControlCenter &Cc_;
  std::unique_ptr<TFormTerminal> Form_;
};

// The CAN-USB interface manager at its place, with the simulated bench in front of it when the
// settings (or --sim) choose the driver "sim". The manager is opened by the CAN monitor; its
// connection watch runs from a 1000 ms timer on the GUI thread.
class TInterfCanUsbModule : public TAppModule {
public:
  TInterfCanUsbModule(DAppContext &ctx) : Cc_(ctx.ControlCenter) {
    const DAppPar &par = ctx.AppPar;
    if (par.UsbDriver == "sim" || par.SimEnabled) LoadBench(par.SimBenchFile);
    Manager_ =
        std::make_unique<TDmoInterfCanUsb>(par, D2xxDriverFor(par, Bench_ ? Bench_->Driver() : nullptr));
    ctx.InterfCanUsb = Manager_.get();
    Cc_.SetUsbStateProvider([this](uint32_t &fw) {
      TDmoComCanUsb *con = Manager_->Connection(0);
      if (!con || !con->IsAlive()) return false;
      fw = con->GetFwVersion();
      return true;
    });
    Timer_.setInterval(1000);
    QObject::connect(&Timer_, &QTimer::timeout, [this] {
      if (Manager_->TimerEnabled()) Manager_->TimerCheckConnections();
    });
    Timer_.start();
  }
  ~TInterfCanUsbModule() override {
    Timer_.stop();
    Cc_.SetUsbStateProvider(nullptr);
    Manager_.reset(); // closes every connection before the simulated adapters go away
    Bench_.reset();
  }

private:
  void LoadBench(const std::string &file) {
    Bench_ = std::make_unique<DxSimBench>();
    // Without a bench file on disk the built-in bench (the same as the shipped example) is used.
    const bool useFile = !file.empty() && QFileInfo::exists(QString::fromStdString(file));
    const int rc = useFile ? Bench_->LoadFile(file) : Bench_->LoadDefault();
    if (rc != 0) {
      const QString why = QString::fromStdString(Bench_->Error());
      Cc_.AddStatusLine(QStringLiteral("ERROR: ") + why);
      AppMessageBox(QCoreApplication::translate("TFormControlCenter", "The bench file cannot be used:") +
                        QStringLiteral("\n\n") + why,
                    MbIconError);
      // Running on another bench than the one asked for would pass off wrong results: no
      // simulated adapter exists then, and every CAN operation reports it.
      Bench_.reset();
    }
  }

  TFormControlCenter &Cc_;
  std::unique_ptr<DxSimBench> Bench_;
  std::unique_ptr<TDmoInterfCanUsb> Manager_;
  QTimer Timer_;
};

// The CAN monitor engine at the monitor's place: its status lines go to the control center's
// "Status" pane, its 50 ms timer runs on the GUI thread. The monitor window, when it exists, takes
// the engine over as its view.
class TCanMonitorModule : public TAppModule, private DCanMonitorReport {
public:
  TCanMonitorModule(DAppContext &ctx) : Cc_(ctx.ControlCenter) {
    // CAN-USB interface 0 when the manager exists; the parallel-port interface is not built yet.
    std::unique_ptr<DCanInterface> usb;
    if (ctx.InterfCanUsb) usb = std::make_unique<TCanInterfUsb>(*ctx.InterfCanUsb);
    Monitor_ = std::make_unique<DCanMonitor>(ctx.AppPar, std::move(usb), nullptr);
    Monitor_->SetReport(this);
    Monitor_->SetScriptMsgHook(&PushScriptMessage);
    ctx.CanMonitor = Monitor_.get();
    Monitor_->Start();
    Timer_.setInterval(50);
    QObject::connect(&Timer_, &QTimer::timeout, [this] { Monitor_->Timer1Timer(); });
    Timer_.start();
    Cc_.SetReopenCanHandler([this] { Monitor_->OpenInterfaces(true, true); });
  }
  ~TCanMonitorModule() override {
    Cc_.SetReopenCanHandler(nullptr);
    Timer_.stop();
    Monitor_.reset(); // waits for a running SDO transfer, closes the interfaces
  }
  void StoreSettings(DAppPar &) override { Monitor_->StoreSettings(); }
  void RestoreSettings(const DAppPar &) override { Monitor_->RestoreSettings(); }

private:
  void ReportLine(const std::string &line) override { Cc_.AddStatusLine(QString::fromStdString(line)); }
  void ShowConfigSummary() override { Cc_.ShowConfigSummary(); }

  TFormControlCenter &Cc_;
  std::unique_ptr<DCanMonitor> Monitor_;
  QTimer Timer_;
};

void WriteStream(FILE *stream, const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The script host at the script window's place: the script thread with its interpreter, and the
// control center's run operation for "/x FILE" and hand-overs. Without a script window the output
// goes to stdout/stderr in a console run and to the debug log otherwise. The script window, when
// it exists, takes this place and wraps the same runner.
class TScriptHostModule : public TAppModule {
public:
  TScriptHostModule(DAppContext &ctx) : Cc_(ctx.ControlCenter) {
    Context_.AppPar.store(&ctx.AppPar);
    Context_.CanMonitor.store(ctx.CanMonitor);
    Context_.InterfCanUsb.store(ctx.InterfCanUsb);
    Context_.ComAsi.store(ctx.ComAsi);
    Runner_ = std::make_unique<DScriptRunner>(ctx.Dispatcher, Context_, vexo::ExePath(), PythonDir());
    const bool console = ctx.CmdLine.Console;
    auto sink = [console](FILE *stream) -> OutputSink {
      return [console, stream](const std::string &text, bool) {
        if (console)
          WriteStream(stream, text);
        else
          DebugPrintLevel("%s", text.c_str());
      };
    };
    Runner_->SetOutput(sink(stdout), sink(stderr));
    Runner_->SetConsole(console);
    Runner_->SetStateHandler([this](int state, int result) {
      switch (state) {
      case RunStateRunning:
        Cc_.SetTrayIconIndex(2);
        break;
      case RunStatePausing:
        Cc_.SetTrayIconIndex(3);
        break;
      default:
        Cc_.SetTrayIconIndex(result == 0 ? 1 : 4);
        break;
      }
    });
    Runner_->SetOnRunFileEnd([](int result) {
      // The user may have brought up a window meanwhile: then the program stays open.
      if (RunFileMode) AppTerminate(result == 0 ? 0 : 1);
    });
    Cc_.SetRunFileHandler([this](const QString &file) { Run(file); });
  }
  ~TScriptHostModule() override { Cc_.SetRunFileHandler(nullptr); }

  void Close() override {
    if (Runner_->IsRunning()) Runner_->Stop();
  }

private:
  void Run(const QString &file) {
    Runner_->SetRunFileMode(RunFileMode);
    if (Runner_->RunFile(false, file.toStdString()) == ScriptRunnerBusy)
      DebugPrint("Script run refused, another run is in progress: %s\n", file.toUtf8().constData());
  }

  TFormControlCenter &Cc_;
  DScriptContext Context_;
  std::unique_ptr<DScriptRunner> Runner_;
};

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

std::unique_ptr<TAppModule> CreateScriptHost(DAppContext &ctx) {
  return std::make_unique<TScriptHostModule>(ctx);
}

std::unique_ptr<TAppModule> CreateAbout(DAppContext &ctx) {
  // Parented to the control center for centring; the module still owns it and deletes it first.
  auto about = std::make_unique<TFormAbout>(&ctx.ControlCenter);
  ctx.ControlCenter.SetAboutBox(about.get());
  return std::make_unique<TWindowModule>(std::move(about));
}

} // namespace

void RegisterAppModules(DStartupRegistry &registry) {
  registry.Register(StartupSlot::ComAsi, QStringLiteral("DmoComAsi"), CreateComAsi);
  registry.Register(StartupSlot::InterfCanUsb, QStringLiteral("InterfCanUsb"), CreateInterfCanUsb);
  registry.Register(StartupSlot::CanMonitor, QStringLiteral("CanMonitor"), CreateCanMonitor);
  registry.Register(StartupSlot::Script, QStringLiteral("ScriptHost"), CreateScriptHost);
  registry.Register(StartupSlot::Terminal, QStringLiteral("FormTerminal"), CreateTerminal);
  registry.Register(StartupSlot::About, QStringLiteral("FormAbout"), CreateAbout);
}
