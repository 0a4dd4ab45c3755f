// The program's start-up steps, one line per window or data module at its place in the order.
#include "shell/App_startup.h"

#include "base/App_debug.h"
#include "base/App_util.h"
#include "can/Can_monitor.h"
#include "comm/Can_interf_usb.h"
#include "comm/Dmo_interf_can_usb.h"
#include "script/Pym_can.h"
#include "script/Script_runner.h"
#include "shell/App_cmd_line.h"
#include "shell/App_gui_util.h"
#include "shell/App_main.h"
#include "shell/Dlg_about.h"
#include "shell/Form_control_center.h"
#include "sim/Sim_bench.h"

#include <QCoreApplication>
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

// The CAN-USB interface manager at its place, with the simulated bench in front of it when the
// settings (or --sim) choose the driver "sim". The manager is opened by the CAN monitor; its
// connection watch runs from a 1000 ms timer on the GUI thread.
class TInterfCanUsbModule : public TAppModule {
public:
  TInterfCanUsbModule(DAppContext &ctx) : ControlCenter(ctx.ControlCenter) {
    const DAppPar &par = ctx.AppPar;
    if (par.UsbDriver == "sim" || par.SimEnabled) LoadBench(par.SimBenchFile, ctx);
    Manager = std::make_unique<TDmoInterfCanUsb>(par);
    ctx.InterfCanUsb = Manager.get();
    ControlCenter.SetUsbStateProvider([this](uint32_t &fw) {
      TDmoComCanUsb *con = Manager->Connection(0);
      if (!con || !con->IsAlive()) return false;
      fw = con->GetFwVersion();
      return true;
    });
    Timer.setInterval(1000);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      if (Manager->TimerEnabled()) Manager->TimerCheckConnections();
    });
    Timer.start();
  }
  ~TInterfCanUsbModule() override {
    Timer.stop();
    ControlCenter.SetUsbStateProvider(nullptr);
    Manager.reset(); // closes every connection before the simulated adapters go away
    Bench.reset();
  }

private:
  // An empty name is the built-in bench. A named file that cannot be used fails the start: running
  // on another bench than the one asked for would pass off wrong results.
  void LoadBench(const std::string &file, DAppContext &ctx) {
    Bench = std::make_unique<DxSimBench>();
    const QFileInfo info(QString::fromStdString(file));
    int rc = 0;
    QString why;
    if (file.empty()) {
      rc = Bench->LoadDefault();
    } else if (info.exists() && !info.isFile()) {
      rc = -1;
      why = QCoreApplication::translate("TFormControlCenter", "%1: not a bench file").arg(info.filePath());
    } else {
      rc = Bench->LoadFile(file);
    }
    if (rc != 0) {
      if (why.isEmpty()) why = QString::fromStdString(Bench->Error());
      ControlCenter.AddStatusLine(QStringLiteral("ERROR: ") + why);
      AppMessageBox(QCoreApplication::translate("TFormControlCenter", "The bench file cannot be used:") +
                        QStringLiteral("\n\n") + why,
                    MbIconError);
      ctx.StartFailed = true;
      // No simulated adapter exists then, and every CAN operation reports it.
      Bench.reset();
      return;
    }
    Bench->RegisterBackend();
  }

  TFormControlCenter &ControlCenter;
  std::unique_ptr<DxSimBench> Bench;
  std::unique_ptr<TDmoInterfCanUsb> Manager;
  QTimer Timer;
};

// The CAN monitor engine at the monitor's place: its status lines go to the control center's
// "Status" pane, its 50 ms timer runs on the GUI thread. The monitor window, when it exists, takes
// the engine over as its view.
class TCanMonitorModule : public TAppModule, private DCanMonitorReport {
public:
  TCanMonitorModule(DAppContext &ctx) : ControlCenter(ctx.ControlCenter) {
    // CAN-USB interface 0 when the manager exists; the parallel-port interface is not built yet.
    std::unique_ptr<DCanInterface> usb;
    if (ctx.InterfCanUsb) usb = std::make_unique<TCanInterfUsb>(*ctx.InterfCanUsb);
    Monitor = std::make_unique<DCanMonitor>(ctx.AppPar, std::move(usb), nullptr);
    Monitor->SetReport(this);
    Monitor->SetScriptMsgHook(&PushScriptMessage);
    ctx.CanMonitor = Monitor.get();
    Monitor->Start();
    Timer.setInterval(50);
    QObject::connect(&Timer, &QTimer::timeout, [this] { Monitor->Timer1Timer(); });
    Timer.start();
    ControlCenter.SetReopenCanHandler([this] { Monitor->OpenInterfaces(true, true); });
  }
  ~TCanMonitorModule() override {
    ControlCenter.SetReopenCanHandler(nullptr);
    Timer.stop();
    Monitor.reset(); // waits for a running SDO transfer, closes the interfaces
  }
  void StoreSettings(DAppPar &) override { Monitor->StoreSettings(); }
  void RestoreSettings(const DAppPar &) override { Monitor->RestoreSettings(); }

private:
  void ReportLine(const std::string &line) override {
    ControlCenter.AddStatusLine(QString::fromStdString(line));
  }
  void ShowConfigSummary() override { ControlCenter.ShowConfigSummary(); }

  TFormControlCenter &ControlCenter;
  std::unique_ptr<DCanMonitor> Monitor;
  QTimer Timer;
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
  TScriptHostModule(DAppContext &ctx) : ControlCenter(ctx.ControlCenter) {
    Context.AppPar.store(&ctx.AppPar);
    Context.CanMonitor.store(ctx.CanMonitor);
    Context.InterfCanUsb.store(ctx.InterfCanUsb);
    Runner = std::make_unique<DScriptRunner>(ctx.Dispatcher, Context, vexo::ExePath(), PythonDir());
    const bool console = ctx.CmdLine.Console;
    auto sink = [console](FILE *stream) -> OutputSink {
      return [console, stream](const std::string &text, bool) {
        if (console)
          WriteStream(stream, text);
        else
          DebugPrintLevel("%s", text.c_str());
      };
    };
    Runner->SetOutput(sink(stdout), sink(stderr));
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
  ~TScriptHostModule() override { ControlCenter.SetRunFileHandler(nullptr); }

  void Close() override {
    if (Runner->IsRunning()) Runner->Stop();
  }

private:
  void Run(const QString &file) {
    Runner->SetRunFileMode(RunFileMode);
    if (Runner->RunFile(false, file.toStdString()) == ScriptRunnerBusy)
      DebugPrint("Script run refused, another run is in progress: %s\n", file.toUtf8().constData());
  }

  TFormControlCenter &ControlCenter;
  DScriptContext Context;
  std::unique_ptr<DScriptRunner> Runner;
};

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
  registry.Register(StartupSlot::InterfCanUsb, QStringLiteral("InterfCanUsb"), CreateInterfCanUsb);
  registry.Register(StartupSlot::CanMonitor, QStringLiteral("CanMonitor"), CreateCanMonitor);
  registry.Register(StartupSlot::Script, QStringLiteral("ScriptHost"), CreateScriptHost);
  registry.Register(StartupSlot::About, QStringLiteral("FormAbout"), CreateAbout);
}
