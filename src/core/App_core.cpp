#include "core/App_core.h"

#include "base/App_debug.h"
#include "base/App_tr.h"
#include "base/App_util.h"
#include "comm/Dmo_com_asi.h"
#include "comm/Dmo_com_server_aipc.h"
#include "comm/Dmo_interf_can_pp.h"
#include "comm/Dmo_interf_can_usb.h"
#include "core/App_messages.h"
#include "script/Script_runner.h"
#include "sim/Sim_bench.h"
#include "sim/Sim_serial_device.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

DAppCore::DAppCore(const std::string &iniFileName) : AppSettings(iniFileName) {}

DAppCore::~DAppCore() {
  Close();
  // A script thread still ending finds the dispatcher closed, never destroyed.
  GuiDispatcher.Close();
  Runner.reset(); // joins the script thread: no script uses the context after this
  if (DCanMonitor *monitor = Monitor()) {
    monitor->SetReport(nullptr);
    monitor->Status().RemoveListener(MonitorStatusListener);
  }
  // The monitor closes its interfaces, the manager every connection, then the simulated adapters go.
  AppStack.reset();
  Com.reset(); // closes the port before the simulated device it is opened on goes
  SimSerial.reset();
  Aipc.reset();
}

bool DAppCore::Build(bool goOnAfterFailure) {
  // Processes the program starts find the output IPC server through VEXO_AIPC in their environment.
  Aipc = std::make_unique<TDmoComServerAipc>();
  if (Aipc->IsActive()) qputenv("VEXO_AIPC", QFile::encodeName(Aipc->SocketPath()));

  Com = std::make_unique<TDmoComAsi>();
  Com->SetErrorReport([this](const std::string &text) {
    // The program runs on without the port; the status list keeps the reason.
    AddStatusLine("ERROR: " + text);
    AppMessageBox(QString::fromStdString(text), MbIconError);
  });
  OpenSerial();

  DAppPar &par = Par();
  AppStack = std::make_unique<DAppStack>(par);
  if (par.SimulationOn()) {
    // No bench named: the built-in bench. A named file that cannot be used fails the start:
    // running on another bench than the one asked for would pass off wrong results.
    const std::string &file = par.SimBenchFile;
    const QFileInfo info(QString::fromStdString(file));
    if (!file.empty() && info.exists() && !info.isFile())
      Fail(QCoreApplication::translate("TFormControlCenter", "%1: not a bench file").arg(info.filePath()));
    else if (AppStack->LoadBench() != 0)
      Fail(QString::fromStdString(AppStack->BenchError()));
    // Unattended, the start ends here: the parts after it would only report on a start that
    // already failed.
    if (!StartErrorText.isEmpty() && !goOnAfterFailure) return false;
  }
  TDmoInterfCanUsb &manager = AppStack->CreateUsbManager();
  // CAN-USB interface 0 of the manager and the parallel-port interface (on the bench's emulated
  // port when simulating).
  auto pp = AppStack->CreatePpInterface();
  PpIf = pp.get();
  PpPresent = AppStack->PpAvailable();
  auto linuxIf = AppStack->CreateLinuxInterface();
  LinuxIf = linuxIf.get();
  DCanMonitor &monitor = AppStack->CreateMonitor(std::move(pp), std::move(linuxIf));
  monitor.SetReport(this);
  // The engine's own status lines, which its window shows, leave the same trace without one.
  MonitorStatusListener = monitor.Status().AddListener([](const DxStatusChange &change) {
    if (change.HasLine) DebugPrintLevel("%s\n", change.Line.c_str());
  });
  AppStack->Publish(Context);
  Context.ComAsi.store(Com.get());
  // A busy bus gets a tick before the next timer tick when the receive queue fills up half way:
  // the engine applies frames as fast as they come, not at a fixed rate per tick. The dispatcher
  // drops what is still queued when it closes at shutdown, before the engine goes.
  monitor.ReceivePath().SetBacklogHandler(
      [this, &monitor] { GuiDispatcher.Post([&monitor] { monitor.Timer1Timer(); }); });
  monitor.Start();

  MonitorTick.setInterval(50);
  QObject::connect(&MonitorTick, &QTimer::timeout, [&monitor] { monitor.Timer1Timer(); });
  MonitorTick.start();
  ConnectionWatch.setInterval(1000);
  QObject::connect(&ConnectionWatch, &QTimer::timeout, [&manager] {
    if (manager.TimerEnabled()) manager.TimerCheckConnections();
  });
  ConnectionWatch.start();
  return StartErrorText.isEmpty();
}

void DAppCore::Fail(const QString &why) {
  StartErrorText = why;
  AddStatusLine("ERROR: " + why.toStdString());
  AppMessageBox(QCoreApplication::translate("TFormControlCenter", "The bench file cannot be used:") +
                    QStringLiteral("\n\n") + why,
                MbIconError);
}

DScriptRunner &DAppCore::CreateScriptHost(DScriptOutputSinks sinks, bool console) {
  if (!Runner) {
    if (!AppStack) Context.AppPar.store(&Par()); // scripts without the rest still see the settings
    Runner = std::make_unique<DScriptRunner>(GuiDispatcher, Context, vexo::ExePath(), PythonDir(),
                                             std::move(sinks));
    Runner->SetConsole(console);
  }
  return *Runner;
}

std::string DAppCore::SerialPortInUse() const {
  return SimSerial ? SimSerial->Path() : std::string();
}

void DAppCore::OpenSerial() {
  SerialSettings settings = Par().Serial;
  if (Par().SimulationOn()) StartSimSerialDevice();
  if (SimSerial) {
    // The bench's serial device on its pty; the settings keep their own port.
    settings.PortName = SimSerial->Path();
    settings.Enabled = 1;
  }
  Com->OpenPort(settings);
}

void DAppCore::StartSimSerialDevice() {
  if (SimSerial) return;
  std::string text = DxSimBench::DefaultBenchText(), name = "built-in bench";
  const std::string &file = Par().SimBenchFile;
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
    AddStatusLine("ERROR: " + device->Error());
    return;
  }
  SimSerial = std::move(device);
}

void DAppCore::ReopenCan() {
  if (DCanMonitor *monitor = Monitor()) monitor->OpenInterfaces(true, true);
}

void DAppCore::ReopenSerial() {
  if (!Com) return;
  Com->ClosePort();
  OpenSerial();
}

void DAppCore::StoreSettings() {
  if (DCanMonitor *monitor = Monitor()) monitor->StoreSettings();
}

void DAppCore::RestoreSettings() {
  if (DCanMonitor *monitor = Monitor()) monitor->RestoreSettings();
}

void DAppCore::Close() {
  if (Runner && Runner->IsRunning()) Runner->Stop();
  MonitorTick.stop();
  ConnectionWatch.stop();
  if (Com) Com->ClosePort();
}

void DAppCore::ReportLine(const std::string &line) {
  AddStatusLine(line);
}

void DAppCore::ShowConfigSummary() {
  if (ConfigChanged) ConfigChanged();
}

void DAppCore::AddStatusLine(const std::string &line) {
  const bool error = DxStatusLog::IsErrorLine("%s", line);
  // Without a window the lines still leave a trace in the debug log; an unattended run's stderr
  // stays the script's.
  if (!StatusLog.Append(line, error)) DebugPrintLevel("%s\n", line.c_str());
}
