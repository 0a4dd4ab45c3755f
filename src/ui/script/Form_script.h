#pragma once
// TFormScript: the window in which scripts are edited, checked and run. The editor tabs
// (TFrameEdit) fill it; the "Output" pane shows what scripts print, the "Messages" pane their
// errors and the host's status texts. Run, pause, continue, stop and syntax check drive the script
// thread through the runner the window owns (DScriptRunner), and the run state shows in the status
// bar and in the control center's tray icon. A traceback line in the Messages pane leads to its
// line in the editor.
//
// Output panes: all text for them goes through the runner's output (DScriptOutput), which hands
// it to the GUI thread in batches at most every DScriptOutput::Period and bounds each pane to
// MaxPaneLines lines; the panes write each batch at once and keep as many lines, so a script
// printing as fast as it can neither freezes the window nor grows memory.
//
// Threads: GUI thread only, except AppendOutput. The runner calls the sinks and the state handler
// on the GUI thread.

#include "controls/Dx_output_views.h"
#include "script/Script_runner.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>

class DAppPar;
class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class TDlgEditSearchReplace;
class TEditCompletion;
class TFormControlCenter;
class TFrameEdit;

class TFormScript : public QMainWindow {
  Q_OBJECT
public:
  static constexpr int MaxPaneLines = static_cast<int>(DScriptOutput::MaxLines);

  // par: the settings (form state, edit status; may be null). cc: the control center for the tray
  // icon, exit, about and the window-switch actions (may be null).
  TFormScript(vexo::GuiDispatcher &gui, DScriptContext &context, DAppPar *par, TFormControlCenter *cc,
              const std::string &programPath, const std::string &pythonDir, QWidget *parent = nullptr);
  ~TFormScript() override;

  // The code completion popup of the editors (nullptr: none); it outlives the window or is unset.
  void SetCompletion(TEditCompletion *completion);

  // The panes other parts write to.
  enum PaneKind : int { PaneOutput = ::PaneOutput, PaneMessages = ::PaneMessages };
  // Any thread: appends text to a pane, behind what is on its way there.
  void AppendOutput(int kind, const QString &text);

  // Run or check the active tab (empty path) or a file; 0, also when refused because a run is in
  // progress (the user is told).
  int RunScript(bool syntaxOnly, const QString &filePath);
  // The command line's (and a second instance's) file: runs it here, ending the program at its end
  // while RunFileMode is set.
  void RunFileFromCommandLine(const QString &filePath);
  // The panes' sinks: write the text into the pane now (GUI thread).
  void WriteOutput(const std::string &text, bool fromScript);
  void WriteMessages(const std::string &text, bool fromScript);
  void ShowRunState(int state, int result);
  bool ParseErrorLocation(const QString &line, bool activate);
  void JumpToFirstError();
  void JumpToErrorAtCaret(bool activate);
  // Writes what is on its way to the panes now (the runner's output does it every period).
  void FlushPanes();
  // The idle handler: action states from the editor state and the run state.
  void UpdateActions();

  // Program shutdown: may the window close (unsaved scripts)? Then the close (once).
  bool CloseQuery();
  void FormClose();
  QStringList UnsavedDocuments() const;
  void StoreSettings(DAppPar &par) const;
  void RestoreSettings(const DAppPar &par);

  // Python tools: the command that starts each, or the missing piece's name (not found).
  void LaunchPythonTool(const QString &module, const QStringList &args);
  void OpenPythonConsole();
  void OpenPythonDocument(const QString &path);

  DScriptRunner &Runner() { return *ScriptRunner; }
  TFrameEdit *FrameEditScript = nullptr;
  TDlgEditSearchReplace *SearchDialog = nullptr;
  TDxSynEdit *SeStdOut = nullptr;
  TDxSynEdit *SeErrOut = nullptr;
  QDockWidget *DockPanelStdOut = nullptr;
  QDockWidget *DockPanelErrOut = nullptr;
  QLabel *PanelRunStatus = nullptr;
  QLabel *PanelRunStatusText = nullptr;

  QAction *ActionScriptNew = nullptr;
  QAction *ActionScriptOpen = nullptr;
  QAction *ActionScriptSave = nullptr;
  QAction *ActionScriptSaveAs = nullptr;
  QAction *ActionSyntaxCheck = nullptr;
  QAction *ActionRun = nullptr;
  QAction *ActionRunAsTest = nullptr;
  QAction *ActionPause = nullptr;
  QAction *ActionContinue = nullptr;
  QAction *ActionStop = nullptr;
  QAction *ActionEditUndo = nullptr;
  QAction *ActionEditRedo = nullptr;
  QAction *ActionEditFind = nullptr;
  QAction *ActionEditReplace = nullptr;
  QAction *ActionEditFindNext = nullptr;
  QAction *ActionStdOutClear = nullptr;
  QAction *ActionErrOutClear = nullptr;
  QAction *ActionOutAutoswitch = nullptr;
  QAction *ActionPrgExit = nullptr;
  QAction *ActionAbout = nullptr;

  int RunState() const { return ShownState; }
  int RunResult() const { return ShownResult; }
  QString StateText() const;
  QString CurrentScriptPath() const;
  bool ErrorLineHighlighted() const { return ErrorHighlight; }

  void ActionRunExecute();
  // Runs the active tab's file under pytest (saved first when modified): pytest's report in the
  // Output pane, a summary with each failure's location in the Messages pane; a run with failures
  // ends as an error and its first failure is shown as a traceback's would be.
  void ActionRunAsTestExecute();
  void ActionSyntaxCheckExecute();
  void ActionStopExecute();
  void ActionErrOutClearExecute();
  void ShowMessagesPane();
  void ShowOutputPane();

protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void CreateActions();
  void CreatePanes();
  void CreateMenus();
  void SetErrorHighlight(bool on);
  void LoadDockLayout();
  void SaveDockLayout();

  DAppPar *Par;
  TFormControlCenter *ControlCenter;
  DScriptContext &Context;
  bool TestRun = false; // the run in progress is a test run
  std::unique_ptr<DScriptRunner> ScriptRunner;
  QTimer IdleTimer;

  int ShownState = RunStateIdle;
  int ShownResult = 0;
  bool AllowRun = true, AllowPause = false, AllowContinue = false, AllowStop = false;
  bool FirstShow = true;
  bool Closed = false;
  bool ErrorHighlight = false;
  bool JumpAfterCheck = false;
  int ErrorLine = -1;
};
