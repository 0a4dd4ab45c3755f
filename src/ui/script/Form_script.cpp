/*
 * Implements the Python script window: a TFrameEdit of script tabs in the centre, with two tabbed
 * dock panes below it, Output and Messages, and the actions that run, pause, continue, stop,
 * syntax-check or pytest the active script through a DScriptRunner. The runner sends text back
 * through two sinks into the panes and reports each state change to ShowRunState. ShowRunState
 * sets the status panel, the tray icon and the Allow flags, and UpdateActions combines those flags
 * with the editor's state on every edit and every 100 ms. When a run fails, the Messages pane is
 * scanned for the first line DxParseErrorLocation can read and the editor jumps there. Enter, the
 * arrow keys or a click in that pane jump to the line at the caret.
 */
#include <Python.h> // Py_GetVersion, Py_GetPlatform: static texts, no interpreter lock needed

#include "script/Form_script.h"

#include "base/App_par.h"
#include "base/File_util.h"
#include "base/Ini_file.h"
#include "controls/App_gui_util.h"
#include "edit/Edit_status.h"
#include "editor/Dlg_edit_search_replace.h"
#include "editor/Frame_edit.h"
#include "editor/Frame_edit_py.h"
#include "script/Script_pytest.h"
#include "shell/Form_control_center.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QThread>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

namespace {

// Both names are the same text but live in different files: FormSection keys go into the
// application's ini through DAppPar, DockSection into a separate companion ini that holds only the
// dock layout.
const char *const FormSection = "TFormScript";
const char *const DockSection = "TFormScript";
const char *const DockKey = "DockLayout";

// Background of the Messages pane only; the Output pane keeps the palette's default.
const QColor PaneBack(240, 251, 255);
// Full-width background of the Messages line whose error location the editor is showing.
const QColor ErrorLineColor(Qt::yellow);

// One look per shown run state: which of Run, Pause, Continue and Stop may be enabled, the status
// panel colour, the untranslated state text (marked with QT_TR_NOOP, translated when shown) and
// the tray icon index handed to the control center.
struct DRunStateLook {
  bool Run, Pause, Continue, Stop;
  QColor Colour;
  const char *Text;
  int TrayIndex;
};

} // namespace

TFormScript::TFormScript(vexo::GuiDispatcher &gui, DScriptContext &context, DAppPar *par,
                         TFormControlCenter *cc, const std::string &programPath, const std::string &pythonDir,
                         QWidget *parent)
    : QMainWindow(parent), Par(par), ControlCenter(cc), Context(context) {
  setObjectName(QStringLiteral("FormScript"));
  setWindowTitle(tr("Vexo - Python Script"));
  PrepareForm(this);

  // The search dialog must exist before InitEditFrame, which receives it.
  SearchDialog = new TDlgEditSearchReplace(this);
  FrameEditScript = new TFrameEdit(this);
  setCentralWidget(FrameEditScript);
  FrameEditScript->InitEditFrame(par, SearchDialog);
  // Activates the window only while it is visible, so a hidden script window is not brought up by
  // an editor pane.
  FrameEditScript->OnActivatePane = [this] {
    if (isVisible()) activateWindow();
  };
  FrameEditScript->OnChanged = [this] { UpdateActions(); };

  // Order matters: CreatePanes and CreateMenus put the actions made here into tool bars and menus,
  // and LoadDockLayout comes last because restoreState matches docks and tool bars by the object
  // names given in the steps before it.
  CreateActions();
  CreatePanes();
  CreateMenus();
  LoadDockLayout();

  PanelRunStatus = new QLabel(this);
  PanelRunStatus->setObjectName(QStringLiteral("PanelRunStatus"));
  PanelRunStatus->setFixedSize(40, 16);
  PanelRunStatus->setAutoFillBackground(true);
  PanelRunStatusText = new QLabel(this);
  PanelRunStatusText->setObjectName(QStringLiteral("PanelRunStatusText"));
  // Leaves room for ten wide characters, so changing state texts do not resize the permanent part
  // of the status bar.
  PanelRunStatusText->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMMMM")));
  // Permanent: the hints of menus and tool buttons take the bar's left part and never hide the
  // run state.
  statusBar()->addPermanentWidget(PanelRunStatus);
  statusBar()->addPermanentWidget(PanelRunStatusText);

  // The sinks receive text for the Output and Messages panes; their bool argument is ignored by
  // both handlers.
  ScriptRunner = std::make_unique<DScriptRunner>(
      gui, context, programPath, pythonDir,
      DScriptOutputSinks{[this](const std::string &t, bool s) { WriteOutput(t, s); },
                         [this](const std::string &t, bool s) { WriteMessages(t, s); }});
  ScriptRunner->SetStateHandler([this](int state, int result) { ShowRunState(state, result); });
  // Ends the application with exit code 0 when the result was 0 and 1 otherwise, but only while
  // the control center still reports run-file mode; ActionStopExecute clears that mode.
  ScriptRunner->SetOnRunFileEnd([this](int result) {
    // The user may have brought up a window or pressed Stop meanwhile: then the program stays.
    if (ControlCenter && ControlCenter->RunFileMode()) QCoreApplication::exit(result == 0 ? 0 : 1);
  });
  // Starts in the idle look: Run allowed, the others off, green panel.
  ShowRunState(RunStateIdle, 0);

  // Polls the editor state every 100 ms in addition to OnChanged, so actions follow changes the
  // editor does not report.
  IdleTimer.setInterval(100);
  connect(&IdleTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
  IdleTimer.start();
  // When the application becomes active again the editor checks its open files against the disk.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive) FrameEditScript->CheckFilesChanged();
  });
  // Wide enough for the tool bars in every language: a German caption would otherwise push the
  // syntax check into the overflow.
  int barsWidth = 0;
  // Sums the size hints of the top tool bars; for example, bars of 950 pixels give a width of 974,
  // while anything below 876 keeps the 900 minimum.
  for (const QToolBar *bar : findChildren<QToolBar *>())
    if (toolBarArea(const_cast<QToolBar *>(bar)) == Qt::TopToolBarArea) barsWidth += bar->sizeHint().width();
  resize(std::max(900, barsWidth + 24), 700);
}

TFormScript::~TFormScript() {
  // The timer stops first so UpdateActions cannot run during teardown; the dock layout is saved
  // while the docks still exist, and OnChanged is cleared before the editors close so closing them
  // calls nothing back into this half-destroyed window.
  IdleTimer.stop();
  SaveDockLayout();
  FrameEditScript->OnChanged = nullptr;
  FrameEditScript->CloseAllUnasked();
  ScriptRunner.reset(); // stops a running script and ends the thread before the panes go
}

void TFormScript::CreateActions() {
  // SP_CustomBase serves as the "no icon" marker; every action gets the same text as its tool tip
  // and status tip.
  auto make = [this](const char *name, const QString &caption, const QString &hint,
                     QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
    auto *a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    if (icon != QStyle::SP_CustomBase) a->setIcon(style()->standardIcon(icon));
    return a;
  };
  ActionScriptNew = make("ActionScriptNew", tr("&New"), tr("New script"), QStyle::SP_FileIcon);
  ActionScriptOpen = make("ActionScriptOpen", tr("&Open"), tr("Open script"), QStyle::SP_DialogOpenButton);
  ActionScriptSave = make("ActionScriptSave", tr("&Save"), tr("Save script"), QStyle::SP_DialogSaveButton);
  ActionScriptSaveAs = make("ActionScriptSaveAs", tr("S&ave as ..."), tr("Save script as ..."));
  ActionSyntaxCheck =
      make("ActionSyntaxCheck", tr("Synta&x check"), tr("Check syntax"), QStyle::SP_DialogApplyButton);
  ActionRun = make("ActionRun", tr("&Run"), tr("Run script"), QStyle::SP_MediaPlay);
  ActionRunAsTest = make("ActionRunAsTest", tr("Run as &test"), tr("Run the script's tests with pytest"));
  ActionPause = make("ActionPause", tr("&Pause"), tr("Pause script"), QStyle::SP_MediaPause);
  ActionContinue =
      make("ActionContinue", tr("&Continue"), tr("Continue script"), QStyle::SP_MediaSeekForward);
  ActionStop = make("ActionStop", tr("&Stop"), tr("Stop script"), QStyle::SP_MediaStop);
  ActionEditUndo = make("ActionEditUndo", tr("&Undo"), tr("Undo"), QStyle::SP_ArrowBack);
  ActionEditRedo = make("ActionEditRedo", tr("&Redo"), tr("Redo"), QStyle::SP_ArrowForward);
  ActionStdOutClear =
      make("ActionStdOutClear", tr("Clear"), tr("Clear output"), QStyle::SP_DialogResetButton);
  ActionErrOutClear =
      make("ActionErrOutClear", tr("Clear"), tr("Clear messages"), QStyle::SP_DialogResetButton);
  ActionOutAutoswitch = make("ActionOutAutoswitch", tr("Auto"), tr("Auto switch to messages: ON/OFF"));
  ActionOutAutoswitch->setCheckable(true);
  ActionOutAutoswitch->setChecked(true);
  ActionEditFind = make("ActionEditFind", tr("&Find ..."), tr("Find text"));
  ActionEditReplace = make("ActionEditReplace", tr("R&eplace ..."), tr("Replace text"));
  ActionEditFindNext = make("ActionEditFindNext", tr("Find &next"), tr("Find the next occurrence"));
  // The editor answers these keys itself while it has the focus; the menu shows them and serves
  // them from anywhere else in the window.
  ActionEditFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  ActionEditReplace->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  ActionEditFindNext->setShortcut(QKeySequence(Qt::Key_F3));
  ActionPrgExit = make("ActionPrgExit", tr("&Exit"), tr("Exit program"));
  ActionAbout = make("ActionAbout", tr("&About ..."), tr("About the Vexo"));

  // Open and Save each answer two key combinations.
  ActionScriptOpen->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_O), QKeySequence(Qt::CTRL | Qt::Key_F3)});
  ActionScriptSave->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_F2)});
  ActionRun->setShortcut(QKeySequence(Qt::Key_F5));
  ActionPause->setShortcut(QKeySequence(Qt::Key_F6));
  ActionEditUndo->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Backspace));
  // These shortcuts work while this window is active, wherever the focus is inside it.
  for (QAction *a : {ActionScriptOpen, ActionScriptSave, ActionRun, ActionPause, ActionEditUndo})
    a->setShortcutContext(Qt::WindowShortcut);

  connect(ActionScriptNew, &QAction::triggered, this, [this] { FrameEditScript->NewEdit(true, true); });
  connect(ActionScriptOpen, &QAction::triggered, this, [this] { FrameEditScript->OpenWithDialog(); });
  connect(ActionScriptSave, &QAction::triggered, this, [this] { FrameEditScript->SaveActive(); });
  connect(ActionScriptSaveAs, &QAction::triggered, this, [this] { FrameEditScript->SaveActiveAs(); });
  connect(ActionSyntaxCheck, &QAction::triggered, this, [this] { ActionSyntaxCheckExecute(); });
  connect(ActionRun, &QAction::triggered, this, [this] { ActionRunExecute(); });
  connect(ActionRunAsTest, &QAction::triggered, this, [this] { ActionRunAsTestExecute(); });
  connect(ActionPause, &QAction::triggered, this, [this] { ScriptRunner->Pause(); });
  connect(ActionContinue, &QAction::triggered, this, [this] { ScriptRunner->Continue(); });
  connect(ActionStop, &QAction::triggered, this, [this] { ActionStopExecute(); });
  connect(ActionEditUndo, &QAction::triggered, this, [this] { FrameEditScript->UndoActive(); });
  connect(ActionEditRedo, &QAction::triggered, this, [this] { FrameEditScript->RedoActive(); });
  // Acts on the active editor only; with no tab open the search actions do nothing.
  const auto search = [this](bool replace, bool again) {
    if (TFrameEditPy *e = FrameEditScript->ActiveEditor()) e->SearchReplace(replace, again, false, false);
  };
  connect(ActionEditFind, &QAction::triggered, this, [search] { search(false, false); });
  connect(ActionEditReplace, &QAction::triggered, this, [search] { search(true, false); });
  connect(ActionEditFindNext, &QAction::triggered, this, [search] { search(false, true); });
  // Clears both the runner's output store for the Output pane and the view itself.
  connect(ActionStdOutClear, &QAction::triggered, this, [this] {
    ScriptRunner->Output().Clear(::PaneOutput);
    SeStdOut->ClearAll();
  });
  connect(ActionErrOutClear, &QAction::triggered, this, [this] { ActionErrOutClearExecute(); });
  // Exit closes the control center, not only this window.
  connect(ActionPrgExit, &QAction::triggered, this, [this] {
    if (ControlCenter) ControlCenter->close();
  });
  // About is forwarded to the control center's action when both exist; otherwise it does nothing.
  connect(ActionAbout, &QAction::triggered, this, [this] {
    if (ControlCenter && ControlCenter->ActionAbout) ControlCenter->ActionAbout->trigger();
  });
}

void TFormScript::CreatePanes() {
  // Each pane is a dock holding a nested QMainWindow (the Qt::Widget flag embeds it) so that it
  // can carry its own tool bar on the left beside a read-only TDxSynEdit.
  auto makePane = [this](const char *dockName, const QString &title, const char *viewName, QAction *clear,
                         QAction *extra) {
    auto *dock = new QDockWidget(title, this);
    dock->setObjectName(QString::fromLatin1(dockName));
    auto *holder = new QMainWindow(dock);
    holder->setWindowFlags(Qt::Widget);
    auto *view = new TDxSynEdit(holder);
    view->setObjectName(QString::fromLatin1(viewName));
    view->setReadOnly(true);
    view->setUndoRedoEnabled(false);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Caps the pane at MaxPaneLines blocks; QPlainTextEdit drops the oldest lines beyond that.
    view->setMaximumBlockCount(MaxPaneLines);
    QFont font(QStringLiteral("Courier New"));
    // Falls back to the system's fixed-pitch font when Courier New is not installed, then sets 10
    // pt either way.
    if (!FontInstalled(font.family())) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    view->setFont(font);
    // A tab advances three space widths.
    view->setTabStopDistance(3 * view->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    auto *bar = new QToolBar(holder);
    bar->setObjectName(QString::fromLatin1(dockName) + QStringLiteral("Tools"));
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addAction(clear);
    if (extra) bar->addAction(extra);
    holder->addToolBar(Qt::LeftToolBarArea, bar);
    holder->setCentralWidget(view);
    dock->setWidget(holder);
    addDockWidget(Qt::BottomDockWidgetArea, dock);
    return std::make_pair(dock, view);
  };
  // std::tie unpacks the dock and view pair returned by makePane into the members.
  std::tie(DockPanelStdOut, SeStdOut) =
      makePane("dxDockPanelStdOut", tr("Output"), "SeStdOut", ActionStdOutClear, nullptr);
  std::tie(DockPanelErrOut, SeErrOut) =
      makePane("dxDockPanelErrOut", tr("Messages"), "SeErrOut", ActionErrOutClear, ActionOutAutoswitch);
  // Replaces the tool tip that make set; the status tip keeps the short text.
  ActionOutAutoswitch->setToolTip(tr("Auto switch to messages: ON/OFF\n(e.g. on script error)"));
  // Tabified, only one pane shows at a time; ShowMessagesPane and ShowOutputPane raise theirs.
  tabifyDockWidget(DockPanelStdOut, DockPanelErrOut);
  QPalette pal = SeErrOut->palette();
  pal.setColor(QPalette::Base, PaneBack);
  SeErrOut->setPalette(pal);
  // Both the widget and its viewport are filtered: key events arrive at the widget, mouse events
  // at the viewport.
  SeErrOut->installEventFilter(this);
  SeErrOut->viewport()->installEventFilter(this);
  // The highlight is rebuilt from the current caret on every caret move, so while ErrorHighlight
  // is on it follows the caret's line.
  connect(SeErrOut, &QPlainTextEdit::cursorPositionChanged, this,
          [this] { SetErrorHighlight(ErrorHighlight); });
  // Gives the pane area an initial height of 220 pixels before any saved layout is restored.
  resizeDocks({DockPanelStdOut}, {220}, Qt::Vertical);
}

void TFormScript::CreateMenus() {
  QMenu *file = menuBar()->addMenu(tr("&File"));
  file->addActions({ActionScriptNew, ActionScriptOpen, ActionScriptSave, ActionScriptSaveAs});
  file->addSeparator();
  file->addAction(FrameEditScript->ActionCloseActiveEdit);
  file->addAction(FrameEditScript->ActionCloseAllEdits);
  file->addSeparator();
  file->addAction(ActionPrgExit);
  QMenu *edit = menuBar()->addMenu(tr("&Edit"));
  edit->addActions({ActionEditUndo, ActionEditRedo});
  edit->addSeparator();
  edit->addActions({ActionEditFind, ActionEditReplace, ActionEditFindNext});
  QMenu *script = menuBar()->addMenu(tr("&Script"));
  script->addActions({ActionRun, ActionPause, ActionContinue, ActionStop});
  script->addSeparator();
  script->addAction(ActionRunAsTest);
  script->addAction(ActionSyntaxCheck);

  QMenu *python = menuBar()->addMenu(tr("P&ython"));
  python->setObjectName(QStringLiteral("MenuPython"));
  // IDLE is started as the idlelib module of the system's python3.
  python->addAction(tr("Console-&GUI (IDLE)"), this,
                    [this] { LaunchPythonTool(QStringLiteral("idlelib"), {}); });
  python->addAction(tr("&Console"), this, [this] { OpenPythonConsole(); });
  python->addSeparator();
  python->addAction(tr("&Handbook"), this,
                    [] { vexo::OpenInBrowser(QUrl(QStringLiteral("https://docs.python.org/3.11/"))); });
  python->addAction(tr("Handbook (H&TML)"), this,
                    [this] { OpenPythonDocument(QStringLiteral("/usr/share/doc/python3/html/index.html")); });
  python->addAction(tr("Modules &documentation"), this,
                    [this] { LaunchPythonTool(QStringLiteral("pydoc"), {QStringLiteral("-b")}); });

  // The Modules menu and tool bar exist only with a control center; switch actions it does not
  // provide are skipped.
  if (ControlCenter) {
    QMenu *modules = menuBar()->addMenu(tr("&Modules"));
    QAction *switches[] = {ControlCenter->ActionSwitchToControlCenter,
                           ControlCenter->ActionSwitchToCanMonitor, ControlCenter->ActionSwitchToTerminal};
    auto *bar = addToolBar(tr("Modules"));
    bar->setObjectName(QStringLiteral("TBXToolbarModules"));
    for (QAction *a : switches)
      if (a) {
        modules->addAction(a);
        bar->addAction(a);
      }
  }
  QMenu *help = menuBar()->addMenu(tr("&Help"));
  help->addAction(ActionAbout);

  auto *bar = addToolBar(tr("Script"));
  bar->setObjectName(QStringLiteral("TBXToolbarScript"));
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->addActions({ActionScriptNew, ActionScriptOpen, ActionScriptSave});
  bar->addSeparator();
  bar->addActions({ActionRun, ActionPause, ActionContinue, ActionStop});
  bar->addSeparator();
  bar->addAction(ActionSyntaxCheck);
}

// --- output

void TFormScript::AppendOutput(int kind, const QString &text) {
  // Any kind other than PaneMessages goes to the runner's output pane; the text goes through the
  // runner's output store rather than straight into a view.
  ScriptRunner->Output().Write(kind == PaneMessages ? ::PaneMessages : ::PaneOutput, text.toStdString(),
                               false);
}

void TFormScript::WriteOutput(const std::string &text, bool) {
  SeStdOut->PutString(text);
}

void TFormScript::WriteMessages(const std::string &text, bool) {
  SeErrOut->PutString(text);
  // With Auto switch checked, every write to Messages brings that pane to the front.
  if (ActionOutAutoswitch->isChecked()) ShowMessagesPane();
}

void TFormScript::FlushPanes() {
  // Moves whatever the runner's output store still holds into the panes.
  ScriptRunner->Output().Flush();
}

void TFormScript::ShowMessagesPane() {
  DockPanelErrOut->show();
  DockPanelErrOut->raise();
}

void TFormScript::ShowOutputPane() {
  DockPanelStdOut->show();
  DockPanelStdOut->raise();
}

void TFormScript::ActionErrOutClearExecute() {
  // Clearing messages also drops the error highlight, since the line it marked is gone.
  ScriptRunner->Output().Clear(::PaneMessages);
  SeErrOut->ClearAll();
  SetErrorHighlight(false);
}

// --- runs

QString TFormScript::CurrentScriptPath() const {
  return QString::fromStdString(ScriptRunner->CurrentScriptPath());
}

int TFormScript::RunScript(bool syntaxOnly, const QString &filePath) {
  // Refuses a second run with a message box; every path returns 0.
  if (ScriptRunner->IsRunning()) {
    QApplication::alert(this);
    AppMessageBox(tr("A script is already running !\n\nPlease terminate the script first."),
                  MbIconInformation | MbSetForeground | MbTopmost);
    return 0;
  }
  // With auto-save on, every modified tab is saved before the run, not only the active one.
  if (FrameEditScript->AutoSave()) FrameEditScript->SaveAllModified();
  if (!filePath.isEmpty()) {
    // A given file runs by its absolute path; otherwise the active tab's text runs, with its path,
    // which is empty for a tab never saved.
    ScriptRunner->RunFile(syntaxOnly, QFileInfo(filePath).absoluteFilePath().toStdString());
    return 0;
  }
  QString path, text;
  FrameEditScript->GetActiveScript(path, text);
  ScriptRunner->RunText(syntaxOnly, text.toStdString(), path.toStdString());
  return 0;
}

void TFormScript::SetCompletion(TEditCompletion *completion) {
  FrameEditScript->SetCompletion(completion);
}

void TFormScript::RunFileFromCommandLine(const QString &filePath) {
  // Run-file mode is only changed while nothing runs; otherwise RunScript just tells the user.
  if (!ScriptRunner->IsRunning()) ScriptRunner->SetRunFileMode(ControlCenter && ControlCenter->RunFileMode());
  RunScript(false, filePath);
}

void TFormScript::ActionRunExecute() {
  // Clears the old error mark and the old messages and leaves run-file mode before starting, so a
  // failure of this run is the only one found afterwards.
  FrameEditScript->ClearErrorMark();
  ShowOutputPane();
  ActionErrOutClearExecute();
  ScriptRunner->SetRunFileMode(false);
  RunScript(false, QString());
}

void TFormScript::ActionRunAsTestExecute() {
  if (ScriptRunner->IsRunning()) {
    // Goes through RunScript only for its "already running" message.
    RunScript(false, QString()); // tells the user
    return;
  }
  FrameEditScript->ClearErrorMark();
  ActionErrOutClearExecute();
  QString path, text;
  FrameEditScript->GetActiveScript(path, text);
  // pytest reads the file: what the tab shows must be in it.
  bool present = false, modified = false, canUndo = false, canRedo = false;
  FrameEditScript->GetEditState(present, modified, canUndo, canRedo);
  // Saves when the tab is modified or has no file yet, then reads the path again because saving
  // can give the tab a new one.
  if (present && (modified || path.isEmpty()) && FrameEditScript->SaveActive())
    FrameEditScript->GetActiveScript(path, text);
  // Covers no tab, an unsaved tab (including a cancelled save) and a path that is not a regular
  // file.
  if (!present || path.isEmpty() || !QFileInfo(path).isFile()) {
    ShowMessagesPane();
    AppendOutput(PaneMessages, tr("Run as test: save the script to a file first.\n"));
    return;
  }
  ShowOutputPane();
  ScriptRunner->SetRunFileMode(false);
  const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
  // The fields in braces are the plugin's counts: a translation keeps them as they are.
  const DPytestSummaryTexts summary{
      tr("Test run: {passed} passed, {failed} failed, {errors} errors, {skipped} skipped").toStdString(),
      tr(", {xfailed} failed as expected").toStdString(), tr(", {xpassed} passed unexpectedly").toStdString(),
      tr(" (interrupted)").toStdString()};
  // TestRun is set only when the runner accepted the text, so ShowRunState maps the pytest exit
  // status only for runs that really started.
  if (ScriptRunner->RunText(false, PytestRunText({file}, &summary), file) == 0) TestRun = true;
}

void TFormScript::ActionSyntaxCheckExecute() {
  FrameEditScript->ClearErrorMark();
  ActionErrOutClearExecute();
  ShowMessagesPane();
  ScriptRunner->SetRunFileMode(false);
  // The check runs on the script thread: its first error is shown when it has finished.
  JumpAfterCheck = !ScriptRunner->IsRunning();
  RunScript(true, QString());
}

void TFormScript::ActionStopExecute() {
  // Clearing run-file mode keeps the run-file end handler from exiting the application after a
  // stop.
  if (ControlCenter) ControlCenter->SetRunFileMode(false);
  ScriptRunner->Stop();
}

void TFormScript::ShowRunState(int state, int result) {
  static const DRunStateLook idle{true, false, false, false, QColor(0, 128, 0), QT_TR_NOOP("Idle"), 1};
  static const DRunStateLook error{true, false, false, false, QColor(255, 0, 0), QT_TR_NOOP("Error"), 4};
  static const DRunStateLook running{false, true, false, true, QColor(255, 255, 0), QT_TR_NOOP("Running"), 2};
  static const DRunStateLook pausing{false, false, true, true, QColor(0, 0, 255), QT_TR_NOOP("Pausing"), 3};
  // A run the user stopped ended as asked: grey, the idle tray icon, and no error is looked for.
  static const DRunStateLook stopped{true, false, false, false, QColor(160, 160, 160), QT_TR_NOOP("Stopped"),
                                     1};
  // Any state other than running or pausing counts as finished.
  const bool finished = state != RunStateRunning && state != RunStatePausing;
  if (finished && TestRun) {
    // A test run succeeds as its tests do: failures are an error, an interruption a stop.
    TestRun = false;
    // pytest's exit code 5 means no tests were collected and counts as success like 0; an
    // interruption becomes a stop, and any other status becomes -1, for example status 1 (tests
    // failed) shows the red error look.
    const int status = PytestExitStatus(Context.ExitStatus.load(), result);
    result = status == 0 || status == 5 ? 0 : status == PytestExitInterrupted ? RunResultStopped : -1;
  }
  // Running and pausing are chosen by state; finished runs are chosen by result: 0 is idle,
  // RunResultStopped is stopped, anything else is an error.
  const DRunStateLook &look = state == RunStateRunning     ? running
                              : state == RunStatePausing   ? pausing
                              : result == 0                ? idle
                              : result == RunResultStopped ? stopped
                                                           : error;
  // A finished run is shown as idle together with its result; while running, the result is kept at
  // 0.
  ShownState = finished ? RunStateIdle : state;
  ShownResult = finished ? result : 0;
  AllowRun = look.Run;
  AllowPause = look.Pause;
  AllowContinue = look.Continue;
  AllowStop = look.Stop;
  QPalette pal = PanelRunStatus->palette();
  pal.setColor(QPalette::Window, look.Colour);
  PanelRunStatus->setPalette(pal);
  PanelRunStatusText->setText(tr(look.Text));
  if (ControlCenter) ControlCenter->SetTrayIconIndex(look.TrayIndex);
  UpdateActions();
  // Panes and error jumps are handled only once a run has finished.
  if (!finished) return;
  FlushPanes(); // the run's last messages are in the pane before an error is looked for
  // The syntax-check jump request is consumed by the first finished run, whether or not it failed.
  const bool jump = JumpAfterCheck;
  JumpAfterCheck = false;
  const bool failed = result != 0 && result != RunResultStopped;
  // A stopped run never jumps; a failure jumps with Auto switch on, and otherwise only after a
  // syntax check, without raising the pane.
  if (failed && ActionOutAutoswitch->isChecked()) {
    ShowMessagesPane();
    JumpToFirstError();
  } else if (jump && failed) {
    JumpToFirstError();
  }
}

void TFormScript::UpdateActions() {
  // Stop depends only on the run state, so a running script can be stopped even with every tab
  // closed; Syntax check and Run as test follow Run.
  bool present = false, modified = false, canUndo = false, canRedo = false;
  FrameEditScript->GetEditState(present, modified, canUndo, canRedo);
  ActionScriptSaveAs->setEnabled(present);
  ActionRun->setEnabled(present && AllowRun);
  ActionPause->setEnabled(present && AllowPause);
  ActionContinue->setEnabled(present && AllowContinue);
  ActionStop->setEnabled(AllowStop);
  ActionSyntaxCheck->setEnabled(ActionRun->isEnabled());
  ActionRunAsTest->setEnabled(ActionRun->isEnabled());
  ActionScriptSave->setEnabled(modified);
  ActionEditUndo->setEnabled(canUndo);
  for (QAction *a : {ActionEditFind, ActionEditReplace, ActionEditFindNext})
    a->setEnabled(present);
  ActionEditRedo->setEnabled(canRedo);
}

QString TFormScript::StateText() const {
  // Returns the translated text shown in the status panel.
  return PanelRunStatusText->text();
}

// --- error locations

bool TFormScript::ParseErrorLocation(const QString &line, bool activate) {
  std::string name;
  int lineNr = 0;
  // Returns false for lines without a readable location.
  if (!DxParseErrorLocation(line.toStdString(), name, lineNr)) return false;
  QString file = QString::fromStdString(name);
  // An empty file name or "<string>" (code run from text) means the script that is running or was
  // run last.
  if (file.isEmpty() || file == QStringLiteral("<string>")) file = CurrentScriptPath();
  if (activate) {
    if (isVisible()) activateWindow();
    FrameEditScript->setFocus();
  }
  FrameEditScript->ShowErrorLocation(file, lineNr - 1, activate);
  return true;
}

// The state is kept in ErrorHighlight so the caret-move handler can rebuild the selection at the
// new caret line.
void TFormScript::SetErrorHighlight(bool on) {
  ErrorHighlight = on;
  QList<QTextEdit::ExtraSelection> selections;
  if (on) {
    QTextEdit::ExtraSelection sel;
    sel.format.setBackground(ErrorLineColor);
    sel.format.setProperty(QTextFormat::FullWidthSelection, true);
    sel.cursor = SeErrOut->textCursor();
    sel.cursor.clearSelection();
    selections << sel;
  }
  SeErrOut->setExtraSelections(selections);
}

void TFormScript::JumpToFirstError() {
  FlushPanes();
  SetErrorHighlight(false);
  // Scans the pane from the top; the first parsable line gets the caret, the highlight and
  // ErrorLine. When none parses, the highlight stays off.
  for (QTextBlock b = SeErrOut->document()->begin(); b.isValid(); b = b.next()) {
    if (!ParseErrorLocation(b.text(), true)) continue;
    QTextCursor c(b);
    SeErrOut->setTextCursor(c);
    SetErrorHighlight(true);
    SeErrOut->viewport()->update();
    ErrorLine = b.blockNumber();
    return;
  }
}

void TFormScript::JumpToErrorAtCaret(bool activate) {
  const QTextBlock b = SeErrOut->textCursor().block();
  if (!b.isValid()) return;
  // Highlights the caret line before trying to parse it, so the caret line is highlighted even
  // when it names no location.
  SetErrorHighlight(true);
  SeErrOut->viewport()->update();
  ParseErrorLocation(b.text(), activate);
}

bool TFormScript::eventFilter(QObject *watched, QEvent *event) {
  if (watched == SeErrOut || watched == SeErrOut->viewport()) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent *>(event)->key();
      // Enter is consumed so the read-only view does not see it, and it moves the focus to the
      // editor.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        JumpToErrorAtCaret(true);
        return true;
      }
    } else if (event->type() == QEvent::KeyRelease) {
      const int key = static_cast<QKeyEvent *>(event)->key();
      // Arrows act on release, after the caret has moved, and leave the focus in the pane.
      if (key == Qt::Key_Up || key == Qt::Key_Down) JumpToErrorAtCaret(false);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      // Mouse clicks are not consumed, so the view still places the caret before the jump reads
      // it.
      JumpToErrorAtCaret(false);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// --- life cycle

void TFormScript::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // Runs only on the first show: restores the editor tabs and prints the Python version and
  // platform into Messages.
  if (!FirstShow) return;
  FirstShow = false;
  FrameEditScript->LoadEditStatus();
  ShowMessagesPane();
  AppendOutput(PaneMessages,
               tr("Python: Version %1 %2\n")
                   .arg(QString::fromUtf8(Py_GetVersion()), QString::fromUtf8(Py_GetPlatform())));
}

void TFormScript::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  // Coming back to the window puts the keys into the active script.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !SeErrOut->hasFocus() &&
      !SeStdOut->hasFocus())
    if (TFrameEditPy *e = FrameEditScript->ActiveEditor()) e->FocusEditor();
}

bool TFormScript::CloseQuery() {
  // True when the window may close: the user has saved or discarded every modified script.
  return FrameEditScript->QuerySaveModified();
}

void TFormScript::FormClose() {
  // Guarded by Closed so edit status is saved and a run is stopped only once.
  if (Closed) return;
  Closed = true;
  FrameEditScript->SaveEditStatus();
  if (ScriptRunner->IsRunning()) ScriptRunner->Stop();
}

QStringList TFormScript::UnsavedDocuments() const {
  QStringList list;
  // Lists the tab hint of each modified tab.
  for (int i = 0; i < FrameEditScript->TabCount(); ++i)
    if (FrameEditScript->Editor(i)->Modified()) list << FrameEditScript->TabHint(i);
  return list;
}

void TFormScript::StoreSettings(DAppPar &par) const {
  // The geometry is stored as base64 text in the application's ini; an empty or missing value on
  // restore leaves the current geometry.
  par.WriteIniString(FormSection, "Geometry", saveGeometry().toBase64().toStdString());
  FrameEditScript->StoreSettings();
  SearchDialog->StoreSettings(par);
}

void TFormScript::RestoreSettings(const DAppPar &par) {
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(par.ReadIniString(FormSection, "Geometry", "")));
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  FrameEditScript->RestoreSettings();
  SearchDialog->RestoreSettings(par);
}

void TFormScript::LoadDockLayout() {
  // Without DAppPar there is no ini name, so no layout is loaded or saved; an unreadable companion
  // file keeps the default layout.
  if (!Par) return;
  vexo::DxIniFile ini;
  const std::string path = DAppSettings::CompanionIniPath(Par->IniFileName, "_dock_script");
  if (ini.LoadFile(path) != vexo::FileOk) return;
  const QByteArray state =
      QByteArray::fromBase64(QByteArray::fromStdString(ini.ReadString(DockSection, DockKey, "")));
  if (!state.isEmpty()) restoreState(state);
}

void TFormScript::SaveDockLayout() {
  if (!Par) return;
  const std::string path = DAppSettings::CompanionIniPath(Par->IniFileName, "_dock_script");
  vexo::DxIniFile ini;
  // Loads the file first so other keys in it survive; a failed load just starts from an empty
  // file.
  ini.LoadFile(path);
  ini.WriteString(DockSection, DockKey, saveState().toBase64().toStdString());
  ini.SaveFile(path);
}

// --- Python tools

void TFormScript::LaunchPythonTool(const QString &module, const QStringList &args) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  bool found = !python.isEmpty();
  if (found) {
    // A module that is not installed (IDLE is a package of its own) is named as not found.
    QProcess probe;
    // The probe exits with 1 when find_spec finds no such module and 0 when it does; a probe that
    // crashes or takes more than 5 s counts as not found.
    probe.start(python,
                {QStringLiteral("-c"), QStringLiteral("import importlib.util, sys; "
                                                      "sys.exit(importlib.util.find_spec('%1') is None)")
                                           .arg(module)});
    found =
        probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
  }
  // A failed start gets the same message as a missing module; it names python3 when no interpreter
  // was found, otherwise the full "-m" command.
  if (!found ||
      !QProcess::startDetached(python, QStringList{QStringLiteral("-m"), module} + args, QDir::homePath()))
    AppMessageBox(
        tr("File '%1' not found !")
            .arg(python.isEmpty() ? QStringLiteral("python3") : python + QStringLiteral(" -m ") + module),
        MbIconError | MbSetForeground | MbTopmost);
}

void TFormScript::OpenPythonConsole() {
  // Tries the terminals in order, each running python3 through -e in the home directory; the first
  // that starts wins.
  static const char *const terminals[] = {"x-terminal-emulator", "gnome-terminal", "konsole",
                                          "xfce4-terminal", "xterm"};
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  for (const char *t : terminals) {
    const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(t));
    if (exe.isEmpty() || python.isEmpty()) continue;
    if (QProcess::startDetached(exe, {QStringLiteral("-e"), python}, QDir::homePath())) return;
  }
  // The message names python3 when no interpreter was found, otherwise x-terminal-emulator for a
  // missing terminal.
  AppMessageBox(
      tr("File '%1' not found !")
          .arg(python.isEmpty() ? QStringLiteral("python3") : QStringLiteral("x-terminal-emulator")),
      MbIconError | MbSetForeground | MbTopmost);
}

void TFormScript::OpenPythonDocument(const QString &path) {
  // The local HTML handbook opens in the browser only when the file exists; otherwise an error box
  // names the path.
  if (!QFileInfo::exists(path))
    AppMessageBox(tr("File '%1' not found !").arg(path), MbIconError | MbSetForeground | MbTopmost);
  else
    vexo::OpenInBrowser(QUrl::fromLocalFile(path));
}
