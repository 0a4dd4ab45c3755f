#pragma once
// TFormControlCenter: the main window. It shows the program's settings (the core's) and owns every
// window module created at start-up, shows the interface summary ("Infos") and the status lines of the CAN
// monitor
// ("Status"), switches between the program's windows, sits in the notification area, starts the
// support module, and chains the shutdown through the modules' close queries.
//
// Threads: GUI thread only, except AddStatusLine, which may be called from any thread (it queues the
// line to the GUI thread).

#include "base/Dx_status_log.h"
#include "core/App_settings.h"
#include "shell/App_startup.h"
#include "shell/Config_summary.h"

#include <QMainWindow>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DAppPar;
class QAction;
class QDockWidget;
class QListWidget;
class QMenu;
class QTextEdit;
class QToolBar;
class QToolButton;
class TFormAbout;
class TDxFormMagnet;

class TFormControlCenter : public QMainWindow {
  Q_OBJECT
public:
  // Works on the program's settings, restores the window geometry and dock layout, and shows the
  // summary. `settings` outlives the window.
  explicit TFormControlCenter(DAppSettings &settings, QWidget *parent = nullptr);
  // A control center on settings of its own, loaded from `iniFileName` (empty: the settings file
  // ResolveIniPath finds): for tests and tools that show the window without the program's core.
  explicit TFormControlCenter(const QString &iniFileName = QString(), QWidget *parent = nullptr);
  ~TFormControlCenter() override;

  DAppPar &AppPar() { return Settings->Par(); }
  DAppSettings &AppSettings() { return *Settings; }

  // Modules created by the start-up steps; destroyed in reverse order before AppPar.
  void AddModule(const QString &name, std::unique_ptr<TAppModule> module);
  const std::vector<std::unique_ptr<TAppModule>> &Modules() const { return ModuleList; }

  // The program's windows make their switch actions appear when they exist.
  enum SwitchWindow : int { SwitchScript = 0, SwitchCanMonitor = 1, SwitchTerminal = 2 };
  void SetSwitchWindow(SwitchWindow which, QWidget *window);
  void SetAboutBox(TFormAbout *about);
  // The hardware configuration dialog: runs it modally on a working copy, true on OK.
  void SetConfigDialog(std::function<bool(DAppPar &copy)> exec);
  // Applying a changed configuration: reopen the CAN interfaces, then the serial port.
  void SetReopenCanHandler(std::function<void()> reopen) { ReopenCan = std::move(reopen); }
  void SetReopenSerialHandler(std::function<void()> reopen) { ReopenSerial = std::move(reopen); }
  // The script window's run operation (hand-over of "/x FILE").
  void SetRunFileHandler(std::function<void(const QString &)> run);
  bool HasRunFileHandler() const { return static_cast<bool>(RunFileHandler); }
  // Runs a file with the script window's run operation; false when there is none.
  bool RunFile(const QString &fileName);
  // Interface state for the summary (first CAN-USB adapter; the CAN library's mode in use).
  void SetUsbStateProvider(std::function<bool(uint32_t &fwVersion)> provider);
  // The bus statistics lines of the summary (BusStatsLines of the monitor); refreshed every second
  // while the window shows. nullptr: no such block.
  void SetBusStatsProvider(std::function<QStringList()> provider);
  void SetPpModeProvider(std::function<int()> provider);
  // Whether the parallel-port interface can be used on this system (the summary says when not).
  void SetPpAvailable(bool available);
  // The serial port opened in place of the settings' one (the simulated bench's device), shown in
  // the summary; empty: the settings' port.
  void SetSerialPortInUse(const QString &port);

  // Simulation chosen on the command line: the CAN-USB driver becomes "sim" with this bench for
  // this run only. Re-applied after every load, kept out of the settings file.
  void SetSimulationOverride(const QString &benchFile);
  bool SimulationOverride() const { return Settings->SimulationOverride(); }

  // Run-file mode ("/x FILE"): while set, the end of the run ends the program. Cleared whenever
  // the user brings up a window or stops the run.
  bool RunFileMode() const { return RunFileModeOn; }
  void SetRunFileMode(bool on) { RunFileModeOn = on; }

  // Operations other windows use.
  void ShowConfigSummary();
  void RestoreLastStatus();
  void SaveLastStatus();
  void SetTrayIconIndex(int index); // 0 not started, 1 idle, 2 running, 3 pausing, 4 error
  int TrayIconIndex() const { return TrayIndex; }

  // The start-hidden option: hidden to the tray when the desktop has a notification area; without
  // one nothing could bring the program back, so the window is shown with a status line saying so.
  void HideAtStart();
  // Hidden to the tray: every window of the program is hidden and comes back with ShowApplication.
  void HideApplication();
  void ShowApplication();
  bool ApplicationHidden() const { return AppHidden; }

  // Arguments of a second start (GUI thread).
  void JvAppInstancesCmdLineReceived(const QStringList &args);
  void TrayIconDblClick();

  // The shutdown of a quit signal: no close query and no question; the last status is stored (unless
  // `saveStatus` is false: unattended runs leave the settings alone), every module closes, documents
  // with unsaved changes stay as they are on disk and are named on standard error, and Closed is
  // emitted. Message boxes go to standard error from then on. Does nothing once the close sequence
  // has started.
  void QuitWithoutQuestions(bool saveStatus = true);
  // Every module's unsaved documents, in module order.
  QStringList UnsavedDocuments() const;

  // A status line of the CAN monitor; "OK:", "INFO:" and "ERROR:" lines are coloured. Any thread.
  void AddStatusLine(const QString &line);
  // The lines of the "Status" pane (bounded; the pane keeps as many).
  DxStatusLog &Status() { return StatusLog; }

  QListWidget *StatusList() const { return ListBoxStatus; }
  QTextEdit *InfosMemo() const { return RichEditInfos; }
  bool StatusRestored() const { return LastStatusRestored; }
  bool Closing() const { return CloseStarted; }
  bool FirstActivation() const { return FirstActivationDue; }

  // The support statement for a language ("de", "en", other) or for leaving the session.
  static QString SupportJoinStatement(const QString &language);
  static QString SupportExitStatement();
  // Starts python3 -c "<statement>" with the Python folder on its module path; not waited for.
  // With onFailure, its end is watched instead: when it could not start, ends with a non-zero
  // status or wrote to standard error, onFailure gets that text (GUI thread), so the user is told.
  static bool StartSupportPython(const QString &statement,
                                 std::function<void(const QString &why)> onFailure = {});

  // Actions (other windows put the switch actions on their own toolbars).
  QAction *ActionActivateControlCenter = nullptr;
  QAction *ActionActivateScript = nullptr;
  QAction *ActionActivateCanMonitor = nullptr;
  QAction *ActionActivateTerminal = nullptr;
  QAction *ActionConfigSw = nullptr;
  QAction *ActionConfigHw = nullptr;
  QAction *ActionAbout = nullptr;
  QAction *ActionJoinSession = nullptr;
  QAction *ActionExitSession = nullptr;
  QAction *ActionSwitchToControlCenter = nullptr;
  QAction *ActionSwitchToScript = nullptr;
  QAction *ActionSwitchToCanMonitor = nullptr;
  QAction *ActionSwitchToTerminal = nullptr;
  QAction *ActionPrgExit = nullptr;

  QMenu *TrayMenu() const { return TrayPopup; }
  QSystemTrayIcon *Tray() const { return TrayIcon; }
  static QIcon TrayIconImage(int index);

signals:
  // The close sequence has run; the program ends.
  void Closed();

protected:
  void closeEvent(QCloseEvent *event) override;
  bool event(QEvent *event) override;

private:
  void CreateActions();
  void CreatePanes();
  void CreateTray();
  void UpdateActionVisibility();
  void ActivateWindow(QWidget *window, bool clearRunFileMode);
  void ActionConfigHwExecute();
  void ActionAboutExecute();
  bool CloseQuery();
  void CloseSequence();
  std::vector<QWidget *> ShowingFlagWindows() const;
  void LoadDockLayout();
  void SaveDockLayout();
  void AddStatusLineGui(const QString &line);
  void Init();
  void ShowSimulationBench();

  std::unique_ptr<DAppSettings> OwnSettings; // only when constructed from a file name
  DAppSettings *Settings = nullptr;
  TDxFormMagnet *Magnet = nullptr;
  std::string DockFile;
  std::vector<std::unique_ptr<TAppModule>> ModuleList;
  QStringList ModuleNames;

  QWidget *SwitchWindows[3] = {nullptr, nullptr, nullptr};
  TFormAbout *AboutBox = nullptr;
  std::function<bool(DAppPar &)> ConfigDialog;
  std::function<void()> ReopenCan;
  std::function<void()> ReopenSerial;
  std::function<void(const QString &)> RunFileHandler;
  std::function<bool(uint32_t &)> UsbState;
  std::function<int()> PpMode;
  std::function<QStringList()> BusStats;
  QStringList BusStatsShown; // the lines the summary shows now
  QTimer *BusStatsTimer = nullptr;
  bool PpAvailable = false;
  QString SerialPortInUse;

  QToolBar *ToolBarMain = nullptr;
  QToolButton *SubmenuSupport = nullptr;
  QAction *ActionAboutShort = nullptr;
  QDockWidget *DockPanelStatus = nullptr;
  QDockWidget *DockPanelInfos = nullptr;
  QListWidget *ListBoxStatus = nullptr;
  DxStatusLog StatusLog;
  int StatusListener = -1;
  QTextEdit *RichEditInfos = nullptr;
  QSystemTrayIcon *TrayIcon = nullptr;
  QMenu *TrayPopup = nullptr;
  int TrayIndex = 1;

  bool RunFileModeOn = false;
  bool FirstActivationDue = true;
  bool LastStatusRestored = false;
  bool CloseStarted = false;
  bool AppHidden = false;
  std::vector<QWidget *> HiddenWindows;
};
