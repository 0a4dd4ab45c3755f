/*
 * Main window of the CAN monitor. It shows the engine's CAN objects in one list and the variables
 * of the selected object in a second list with a value editor; a status pane, a status lamp and
 * status-bar labels show messages, bus load and recording state. The engine (DCanMonitor) reports
 * every change back through the view set in the constructor (ObjectAdded, VariableChanged,
 * SetBusy, ...), and the window mirrors those calls into its two item models. User actions go the
 * other way, through engine calls such as AddObject or UpdateVariable, so the lists change only
 * through the notifications. SelObj, ListMode, VarFocus, BusyDepth and Loading are the shared
 * state, and UpdateActionStates recomputes the actions' enabled states from them after nearly
 * every change. Dialogs and file choosers run through function members set in the constructor, and
 * two timers drive the engine's periodic work and the recording and bus-load labels.
 */
#include "canmon/Form_can_monitor.h"

#include "base/App_tr.h"
#include "base/App_util.h"
#include "base/File_util.h"
#include "base/Ini_file.h"
#include "can/Can_monitor_status.h"
#include "can/Sdo_client.h"
#include "canmon/Can_monitor_models.h"
#include "canmon/Form_dbc_import.h"
#include "canmon/Form_edit_dialogs.h"
#include "canmon/Form_log_rx.h"
#include "canopen/Form_canopen.h"
#include "controls/App_gui_util.h"
#include "controls/Dx_edit.h"
#include "core/App_bus_stats.h"
#include "plot/Form_plot.h"
#include "shell/Form_control_center.h"
#include "trace/Form_trace.h"

#include <QAction>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <cstring>

namespace {

// Ini section for the window's own keys: geometry, the on-line transmit flag and the initial
// directories of the file dialogs.
const char *const FormSection = "TFormCanMonitor";
// Section and key in DockFile under which the base64 dock and tool bar state is kept.
const char *const LayoutSection = "Layout";
const char *const LayoutKey = "State";
// AddStatusLine removes the oldest items until at most this many remain, so the status pane keeps
// the newest 1001 lines.
constexpr int StatusMaxLines = 1001;

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string &text) {
  return QString::fromStdString(text);
}

// Builds a flat tree view that serves as a multi-column list: no root decoration, rows of one
// height, and a selection of exactly one whole row.
QTreeView *ListView(QWidget *parent, const char *name) {
  auto *view = new QTreeView(parent);
  view->setObjectName(QLatin1String(name));
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setAllColumnsShowFocus(true);
  return view;
}

// Sets only as many columns as the stored list, ColWidthMax and the model all allow. For example,
// Count 5 on a three-column model sets columns 0 to 2. A width of zero or less is skipped, so that
// column keeps the view's own width. The view must already have a model.
void ApplyWidths(QTreeView *view, const ColWidthList &widths) {
  const int n = std::min({widths.Count, ColWidthMax, view->model()->columnCount()});
  for (int c = 0; c < n; ++c)
    if (widths.Width[c] > 0) view->setColumnWidth(c, widths.Width[c]);
}

// The list is value-initialised, so unused slots stay zero, and ApplyWidths skips zero widths when
// they are read back.
ColWidthList TakeWidths(const QTreeView *view) {
  ColWidthList list{};
  list.Count = std::min(view->model()->columnCount(), ColWidthMax);
  for (int c = 0; c < list.Count; ++c)
    list.Width[c] = view->columnWidth(c);
  return list;
}

} // namespace

// Construction order matters: the logs and dialogs exist before the panes that refer to them, and
// the engine is connected only after every widget it reports into exists.
TFormCanMonitor::TFormCanMonitor(DCanMonitor &monitor, DAppPar &par, const std::string &dockFile,
                                 QWidget *parent)
    : QMainWindow(parent), Monitor(monitor), Par(par), DockFile(dockFile) {
  setObjectName(QStringLiteral("FormCanMonitor"));
  BaseCaption = tr("Vexo - CAN-Monitor");
  Columns = DefaultMonitorColumns();
  // Default dialog runner: modal exec, and true only when the dialog was accepted. RunDialog and
  // ImportDbc go through this member.
  ExecDialog = [](QDialog *dialog) { return dialog->exec() == QDialog::Accepted; };
  // Returns the chosen path, or an empty string when the dialog is cancelled or returns no file. A
  // save starts in SaveDir and appends ".cm" to a name without a suffix. An open starts in OpenDir
  // and accepts only an existing file.
  AskFileName = [this](bool save) {
    QFileDialog dialog(this, save ? tr("Save the CAN-Monitor file") : tr("Open the CAN-Monitor file"),
                       save ? SaveDir : OpenDir,
                       save ? tr("CAN-Monitor file (*.cm);;All files (*)") : tr("CAN-Monitor file (*.cm)"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save)
      dialog.setDefaultSuffix(QStringLiteral("cm"));
    else
      dialog.setFileMode(QFileDialog::ExistingFile);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  };

  // Same pattern as AskFileName for DBC files. Callers treat an empty result as "do nothing".
  AskDbcFileName = [this](bool save) {
    QFileDialog dialog(this, save ? tr("Export as DBC file") : tr("Import a DBC file"),
                       save ? SaveDir : OpenDir, tr("DBC file (*.dbc);;All files (*)"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save)
      dialog.setDefaultSuffix(QStringLiteral("dbc"));
    else
      dialog.setFileMode(QFileDialog::ExistingFile);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  };

  // Always a save dialog that starts in SaveDir, with "log" as the default suffix until another
  // filter is picked.
  AskRecordFile = [this] {
    QFileDialog dialog(this, tr("Record the CAN traffic"), SaveDir,
                       tr("candump log (*.log);;Vector ASC (*.asc);;PEAK TRC (*.trc);;Vector BLF (*.blf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("log"));
    // The format follows the extension: a name without one gets the chosen filter's.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
      // For a filter ending in "(*.blf)", star points at the "*" and mid(star + 2, 3) yields
      // "blf". Every filter here has a three-letter extension, so the fixed length of 3 is enough.
      const int star = filter.indexOf(QLatin1String("*."));
      if (star >= 0) dialog.setDefaultSuffix(filter.mid(star + 2, 3));
    });
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  };

  // Both receive logs keep this window as parent, which owns them, but the Qt::Window flag makes
  // each one a separate top-level window.
  LogObjRx = new TFormLogObjRx(this);
  LogVarRx = new TFormLogVarRx(this);
  for (QWidget *log : {static_cast<QWidget *>(LogObjRx), static_cast<QWidget *>(LogVarRx)})
    log->setWindowFlag(Qt::Window);
  DlgEditObj = new TFormEditObj(this);
  DlgEditVarRx = new TFormEditVarRx(this);
  DlgEditVarSdo = new TFormEditVarSdo(this);

  // Plots must exist before CreateActions, which connects actions to it.
  Plots = new TPlotWindows(Monitor, Par, this);
  // CreateActions runs first because CreatePanes and CreateMenus place the actions on tool bars,
  // popups and menus.
  CreateActions();
  CreatePanes();
  CreateMenus();
  // These are the default widths from DefaultMonitorColumns; RestoreSettings replaces them later
  // with the stored ones.
  LogObjRx->SetColumnWidths(Columns.ObjView);
  LogVarRx->SetColumnWidths(Columns.VarView);
  resize(980, 640);
  PrepareForm(this);

  // From here on the engine calls this window's notification methods; the destructor removes the
  // view again.
  Monitor.SetView(this);
  // The variable list's latest values take the variable log's place and pass every frame on to it.
  VarModel->Values().SetNext(&LogVarRx->Log());
  // Object frames go straight to the object log; variable frames go to the variable model's value
  // store, which forwards them as the comment above says.
  Monitor.SetRxLogs(&LogObjRx->Log(), &VarModel->Values());
  // Replays the lines the engine already holds, so messages logged before this window existed also
  // appear; IsErrorLine decides which lines are shown in red.
  for (const std::string &line : Monitor.StatusLines())
    AddStatusLine(Q(line), DxStatusLog::IsErrorLine("%s", line));
  ShowStatusError(Monitor.StatusIsError());
  // The listener copies the change into plain values and queues the update, so the widgets are
  // touched only later from this window's event loop, whichever thread raised the change. The
  // lambda holds copies, not the change reference.
  StatusListener = Monitor.Status().AddListener([this](const DxStatusChange &change) {
    const bool hasLine = change.HasLine;
    const QString line = Q(change.Line);
    const bool error = change.Error;
    QMetaObject::invokeMethod(
        this,
        [this, hasLine, line, error] {
          if (hasLine) AddStatusLine(line, error);
          ShowStatusError(error);
        },
        Qt::QueuedConnection);
  });
  // Shows the current interface at once instead of waiting for the engine's next report.
  ActiveInterfaceText(Monitor.ActiveInterface());

  // Every 50 ms the engine's periodic work (Timer1Timer) runs on the GUI thread.
  Timer1.setInterval(50);
  connect(&Timer1, &QTimer::timeout, this, [this] { Monitor.Timer1Timer(); });
  Timer1.start();
  // Every 250 ms the recording label and bus statistics are refreshed. The direct calls after
  // start() fill both labels before the first tick.
  RecordTimer.setInterval(250);
  connect(&RecordTimer, &QTimer::timeout, this, [this] {
    UpdateRecording();
    UpdateBusStats();
  });
  RecordTimer.start();
  UpdateRecording();
  UpdateBusStats();

  // Starts in mode 0, the mode used when no object is selected, which also sets the dock title and
  // the single-column width.
  SwitchVarListMode(0);
  UpdateCaption();
  UpdateActionStates();
}

// Stops the timers and detaches the status listener, the view and the receive logs, so the engine
// no longer calls into this window or its child logs once they are gone.
TFormCanMonitor::~TFormCanMonitor() {
  Timer1.stop();
  RecordTimer.stop();
  Monitor.Status().RemoveListener(StatusListener);
  Monitor.SetView(nullptr);
  Monitor.SetRxLogs(nullptr, nullptr);
}

// The CANopen window is created once and reused; every call shows it as its own top-level window,
// raises it and returns it.
TFormCanopen *TFormCanMonitor::ShowCanopen() {
  if (FormCanopen == nullptr) FormCanopen = new TFormCanopen(Monitor, Par, this);
  FormCanopen->setWindowFlag(Qt::Window);
  FormCanopen->show();
  FormCanopen->raise();
  return FormCanopen;
}

// Adds the control center's module-switch actions to the Modules menu, which is found by the
// object name CreateMenus gave it. A null control center only clears the pointer.
void TFormCanMonitor::SetControlCenter(TFormControlCenter *controlCenter) {
  ControlCenter = controlCenter;
  if (ControlCenter == nullptr) return;
  auto *modules = menuBar()->findChild<QMenu *>(QStringLiteral("MenuModules"));
  if (modules != nullptr) {
    modules->addAction(ControlCenter->ActionSwitchToControlCenter);
    modules->addAction(ControlCenter->ActionSwitchToScript);
    modules->addAction(ControlCenter->ActionSwitchToTerminal);
  }
}

// ---------------------------------------------------------------------------------------------
// Building the window

void TFormCanMonitor::CreateActions() {
  // QStyle::SP_CustomBase serves as the marker for "no icon"; any other standard pixmap gives the
  // action that icon. An empty hint leaves the tooltip at Qt's default, the action text.
  const auto make = [this](const char *name, const QString &text, const QString &hint,
                           QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
    auto *a = icon == QStyle::SP_CustomBase ? new QAction(text, this)
                                            : new QAction(style()->standardIcon(icon), text, this);
    a->setObjectName(QLatin1String(name));
    if (!hint.isEmpty()) a->setToolTip(hint);
    return a;
  };
  ActionNew = make("ActionNew", tr("&New"), tr("New"), QStyle::SP_FileIcon);
  ActionOpen = make("ActionOpen", tr("&Open"), tr("Open"), QStyle::SP_DialogOpenButton);
  ActionSave = make("ActionSave", tr("&Save"), tr("Save"), QStyle::SP_DialogSaveButton);
  ActionSaveAs = make("ActionSaveAs", tr("S&ave as ..."), tr("Save as ..."), QStyle::SP_DriveFDIcon);
  ActionExit = make("ActionExit", tr("&Exit"), tr("Exit Program"), QStyle::SP_DialogCloseButton);
  ActionViewPlot = make("ActionViewPlot", tr("&Plot"), tr("A new plot window"));
  ActionVarPlot = make("ActionVarPlot", tr("Plot"), tr("Plot the variable"));
  connect(ActionViewPlot, &QAction::triggered, this, [this] { Plots->NewWindow(); });
  connect(Plots, &TPlotWindows::Edited, this, [this] { UpdateActionStates(); }); // Save enabled
  // Plots the selected variable of the selected object; with no variable selected nothing happens.
  connect(ActionVarPlot, &QAction::triggered, this, [this] {
    if (SelectedVariable() >= 0) Plots->PlotVariable(SelObj, SelectedVariable());
  });
  ActionNew->setShortcut(QKeySequence::New);
  ActionOpen->setShortcut(QKeySequence::Open);
  ActionSave->setShortcut(QKeySequence::Save);
  ActionViewObjRx =
      make("ActionViewObjRx", tr("Received CAN-&Objects"), QString(), QStyle::SP_FileDialogListView);
  ActionViewVarRx =
      make("ActionViewVarRx", tr("Received CAN-&Variables"), QString(), QStyle::SP_FileDialogContentsView);
  ActionObjNew = make("ActionObjNew", tr("&New"), tr("New CAN-Object"), QStyle::SP_FileDialogNewFolder);
  ActionObjEdit = make("ActionObjEdit", tr("&Edit"), tr("Edit CAN-Object"));
  ActionObjCopy = make("ActionObjCopy", tr("&Copy"), tr("Copy CAN-Object"));
  ActionObjDelete = make("ActionObjDelete", tr("&Delete"), tr("Delete CAN-Object"), QStyle::SP_TrashIcon);
  ActionVarNew = make("ActionVarNew", tr("&New"), tr("New CAN-Variable"));
  ActionVarEdit = make("ActionVarEdit", tr("&Edit"), tr("Edit CAN-Variable"));
  ActionVarCopy = make("ActionVarCopy", tr("&Copy"), tr("Copy CAN-Variable"));
  ActionVarDelete = make("ActionVarDelete", tr("&Delete"), tr("Delete CAN-Variable"));
  ActionMoveUp = make("ActionMoveUp", tr("Move &up"), tr("Move up"), QStyle::SP_ArrowUp);
  ActionMoveDown = make("ActionMoveDown", tr("Move &down"), tr("Move down"), QStyle::SP_ArrowDown);
  ActionRx = make("ActionRx", tr("&Receive"), tr("Receive"), QStyle::SP_ArrowLeft);
  ActionTx = make("ActionTx", tr("&Transmit"), tr("Transmit"), QStyle::SP_ArrowRight);
  ActionRx->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  ActionTx->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  ActionConfig = make("ActionConfig", tr("&Configuration"), QString(), QStyle::SP_ComputerIcon);
  ActionAbout = make("ActionAbout", tr("&About ..."), tr("About the Vexo"));
  ActionTxEqRx = make("ActionTxEqRx", tr("TxValue = RxValue"), QString());
  ActionTest1 = make("ActionTest1", tr("Test1"), tr("Pass the object's frame to the receive path"));
  ActionTest2 = make("ActionTest2", tr("Test2"), QString());
  ActionTest2->setVisible(false);
  // When checked, EditValueEnter also transmits the edited value after storing it.
  ActionOnlineTx =
      make("ActionOnlineTx", tr("on-line Transmit"), tr("Transmit the value when Enter is pressed"));
  ActionOnlineTx->setCheckable(true);
  {
    // A red dot, as recorders show it; the style has no such icon.
    QPixmap dot(16, 16);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(210, 30, 30));
    painter.setPen(QColor(120, 0, 0));
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    painter.end();
    ActionRecord = new QAction(QIcon(dot), tr("&Record..."), this);
    ActionRecord->setObjectName(QStringLiteral("ActionRecord"));
    ActionRecord->setToolTip(tr("Record every received and transmitted frame into a trace file"));
    // Checkable so the menu and tool bar show whether a recording runs; UpdateRecording sets the
    // check from the recording's state, not from the click.
    ActionRecord->setCheckable(true);
  }

  connect(ActionNew, &QAction::triggered, this, &TFormCanMonitor::ActionNewExecute);
  connect(ActionOpen, &QAction::triggered, this, &TFormCanMonitor::ActionOpenExecute);
  connect(ActionSave, &QAction::triggered, this, &TFormCanMonitor::ActionSaveExecute);
  connect(ActionSaveAs, &QAction::triggered, this, &TFormCanMonitor::ActionSaveAsExecute);
  // Exit closes the control center rather than this window; without a control center the action
  // does nothing.
  connect(ActionExit, &QAction::triggered, this, [this] {
    if (ControlCenter != nullptr) ControlCenter->close();
  });
  connect(ActionViewObjRx, &QAction::triggered, this, [this] {
    LogObjRx->show();
    LogObjRx->raise();
  });
  connect(ActionViewVarRx, &QAction::triggered, this, [this] {
    LogVarRx->show();
    LogVarRx->raise();
  });
  connect(ActionObjNew, &QAction::triggered, this, &TFormCanMonitor::ActionObjNewExecute);
  connect(ActionObjEdit, &QAction::triggered, this, &TFormCanMonitor::ActionObjEditExecute);
  connect(ActionObjCopy, &QAction::triggered, this, &TFormCanMonitor::ActionObjCopyExecute);
  connect(ActionObjDelete, &QAction::triggered, this, &TFormCanMonitor::ActionObjDeleteExecute);
  connect(ActionVarNew, &QAction::triggered, this, &TFormCanMonitor::ActionVarNewExecute);
  connect(ActionVarEdit, &QAction::triggered, this, &TFormCanMonitor::ActionVarEditExecute);
  connect(ActionVarCopy, &QAction::triggered, this, &TFormCanMonitor::ActionVarCopyExecute);
  connect(ActionVarDelete, &QAction::triggered, this, &TFormCanMonitor::ActionVarDeleteExecute);
  connect(ActionMoveUp, &QAction::triggered, this, [this] { MoveElement(true); });
  connect(ActionMoveDown, &QAction::triggered, this, [this] { MoveElement(false); });
  connect(ActionRx, &QAction::triggered, this, &TFormCanMonitor::ActionRxExecute);
  connect(ActionTx, &QAction::triggered, this, &TFormCanMonitor::ActionTxExecute);
  // Runs the ConfigPreselect hook when one is set and then triggers the control center's hardware
  // configuration; without a control center or that action nothing happens.
  connect(ActionConfig, &QAction::triggered, this, [this] {
    if (ControlCenter == nullptr || ControlCenter->ActionConfigHw == nullptr) return;
    if (ConfigPreselect) ConfigPreselect();
    ControlCenter->ActionConfigHw->trigger();
  });
  connect(ActionAbout, &QAction::triggered, this, [this] {
    if (ControlCenter != nullptr && ControlCenter->ActionAbout != nullptr)
      ControlCenter->ActionAbout->trigger();
  });
  connect(ActionTxEqRx, &QAction::triggered, this, &TFormCanMonitor::ActionTxEqRxExecute);
  connect(ActionTest1, &QAction::triggered, this, &TFormCanMonitor::ActionTest1Execute);
  connect(ActionRecord, &QAction::triggered, this, &TFormCanMonitor::ActionRecordExecute);
  // ActionTest2 is hidden and sits in no menu or tool bar; CreateMenus only adds it to the
  // window's actions.
  connect(ActionTest2, &QAction::triggered, this, [this] {
    if (ControlCenter != nullptr) ControlCenter->ActionSwitchToControlCenter->trigger();
  });
}

// Builds three docks (objects, variables with a value tool bar, status) and the status-bar
// widgets. The object names set here are the keys restoreState uses to find docks and tool bars,
// so renaming one drops its saved layout.
void TFormCanMonitor::CreatePanes() {
  setDockNestingEnabled(true);
  ListViewObj = ListView(this, "ListViewObj");
  ObjModel = new TCanObjModel(Monitor, this);
  ListViewObj->setModel(ObjModel);
  // The object list is never edited in place; changes go through the edit dialog.
  ListViewObj->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ApplyWidths(ListViewObj, Columns.ObjList);
  DockObjects = new QDockWidget(tr("CAN Objects"), this);
  DockObjects->setObjectName(QStringLiteral("DockObjects"));
  DockObjects->setWidget(ListViewObj);
  addDockWidget(Qt::TopDockWidgetArea, DockObjects);

  ListViewVar = ListView(this, "ListViewVar");
  VarModel = new TCanVarModel(Monitor, this);
  ListViewVar->setModel(VarModel);
  // In-place editing starts on the platform's edit key or on a click on an already selected row;
  // the model decides which cells accept it.
  ListViewVar->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  ListViewVar->setContextMenuPolicy(Qt::CustomContextMenu);
  // A parentless inner main window hosts the value tool bar above the variable list. Qt::Widget
  // keeps it embedded, and setWidget on the dock reparents it, so the dock owns it.
  auto *varPane = new QMainWindow(nullptr);
  varPane->setObjectName(QStringLiteral("PaneVariables"));
  ToolBarVar = new QToolBar(tr("Value"), varPane);
  ToolBarVar->setObjectName(QStringLiteral("ToolBarValue"));
  ToolBarVar->setMovable(false);
  LblValue = new QLabel(tr("  Value  "), ToolBarVar);
  EditValue = new TDxEdit(ToolBarVar);
  EditValue->setObjectName(QStringLiteral("EditValue"));
  EditValue->setMinimumWidth(160);
  ToolBarVar->addWidget(LblValue);
  ToolBarVar->addWidget(EditValue);
  ToolBarVar->addAction(ActionOnlineTx);
  ToolBarVar->addSeparator();
  ToolBarVar->addAction(ActionRx);
  ToolBarVar->addAction(ActionTx);
  varPane->addToolBar(ToolBarVar);
  varPane->setCentralWidget(ListViewVar);
  varPane->setWindowFlags(Qt::Widget);
  DockVariables = new QDockWidget(tr("RX-Object Variables"), this);
  DockVariables->setObjectName(QStringLiteral("DockVariables"));
  DockVariables->setWidget(varPane);
  addDockWidget(Qt::TopDockWidgetArea, DockVariables);
  // Puts the variables dock below the objects dock inside the top area.
  splitDockWidget(DockObjects, DockVariables, Qt::Vertical);

  ListBoxStatus = new QListWidget(this);
  ListBoxStatus->setObjectName(QStringLiteral("ListBoxStatus"));
  ListBoxStatus->setUniformItemSizes(true);
  DockStatus = new QDockWidget(tr("Status"), this);
  DockStatus->setObjectName(QStringLiteral("DockStatus"));
  DockStatus->setWidget(ListBoxStatus);
  addDockWidget(Qt::BottomDockWidgetArea, DockStatus);
  // Initial heights in pixels of the object, variable and status docks; a restored dock layout
  // replaces them.
  resizeDocks({DockObjects, DockVariables, DockStatus}, {220, 220, 110}, Qt::Vertical);

  // Only docks: an empty central area would take space between them.
  auto *central = new QWidget(this);
  central->setMaximumSize(0, 0);
  setCentralWidget(central);

  PopupVar = new QMenu(this);
  PopupVar->setObjectName(QStringLiteral("PopupVar"));
  PopupVar->addAction(ActionVarEdit);
  PopupVar->addAction(ActionVarPlot);
  PopupVar->addAction(ActionTxEqRx);
  PopupVar->addSeparator();
  PopupVar->addAction(ActionRx);
  PopupVar->addAction(ActionTx);
  // The requested position is in viewport coordinates, so it is mapped to global coordinates
  // before the popup opens.
  connect(ListViewVar, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { PopupVar->popup(ListViewVar->viewport()->mapToGlobal(pos)); });

  // Selection changes in either list feed SelObj, ListMode and the action states.
  connect(ListViewObj->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ObjSelectionChanged(); });
  connect(ListViewVar->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { VarSelectionChanged(); });
  // A double-click opens the edit dialog only when the action is enabled, that is with an object
  // selected and no busy operation.
  connect(ListViewObj, &QAbstractItemView::doubleClicked, this, [this] {
    if (ActionObjEdit->isEnabled()) ActionObjEditExecute();
  });
  connect(ListViewVar, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
    if (index.isValid() && ActionVarEdit->isEnabled()) ActionVarEditExecute();
  });
  // In-place toggles and renames in the models can change what the actions allow, so the states
  // are recomputed.
  connect(ObjModel, &TCanObjModel::ActiveToggled, this, [this] { UpdateActionStates(); });
  connect(VarModel, &TCanVarModel::ActiveToggled, this, [this] { UpdateActionStates(); });
  connect(VarModel, &TCanVarModel::Renamed, this, [this] { UpdateActionStates(); });
  connect(EditValue, &QLineEdit::returnPressed, this, &TFormCanMonitor::EditValueEnter);
  // The filter tracks which list had focus last (VarFocus) and handles the Enter keys in both
  // lists.
  ListViewObj->installEventFilter(this);
  ListViewVar->installEventFilter(this);

  // A small coloured lamp: ShowStatusError paints it green or red through the palette, which shows
  // only because autoFillBackground is on.
  PanelStatus = new QLabel(this);
  PanelStatus->setObjectName(QStringLiteral("PanelStatus"));
  PanelStatus->setFixedSize(40, 16);
  PanelStatus->setAutoFillBackground(true);
  statusBar()->addPermanentWidget(PanelStatus);
  LblActiveInterface = new QLabel(this);
  LblActiveInterface->setObjectName(QStringLiteral("LblActiveInterface"));
  statusBar()->addPermanentWidget(LblActiveInterface);
  LblBusStats = new QLabel(this);
  LblBusStats->setObjectName(QStringLiteral("LblBusStats"));
  statusBar()->addPermanentWidget(LblBusStats);
  // Hidden until a recording runs. As a normal widget it sits at the left of the status bar; the
  // permanent widgets sit at the right.
  LblRecording = new QLabel(this);
  LblRecording->setObjectName(QStringLiteral("LblRecording"));
  LblRecording->setVisible(false);
  statusBar()->addWidget(LblRecording);
}

// Builds the menus and the main tool bar from the actions. The Modules menu gets an object name so
// SetControlCenter can find it later.
void TFormCanMonitor::CreateMenus() {
  QMenu *file = menuBar()->addMenu(tr("&File"));
  file->addActions({ActionNew, ActionOpen, ActionSave, ActionSaveAs});
  file->addSeparator();
  QAction *openTrace =
      file->addAction(tr("Open &Trace..."), this, [this] { TFormTrace::OpenWindow(Monitor, Par, this); });
  openTrace->setObjectName(QStringLiteral("ActionOpenTrace"));
  file->addSeparator();
  // A cancelled chooser, or no chooser at all, gives an empty path and nothing is imported; the
  // export below works the same way.
  ActionImportDbc = file->addAction(tr("&Import DBC..."), this, [this] {
    const QString path = AskDbcFileName ? AskDbcFileName(false) : QString();
    if (!path.isEmpty()) ImportDbc(path);
  });
  ActionImportDbc->setObjectName(QStringLiteral("ActionImportDbc"));
  ActionExportDbc = file->addAction(tr("E&xport DBC..."), this, [this] {
    const QString path = AskDbcFileName ? AskDbcFileName(true) : QString();
    if (!path.isEmpty()) ExportDbc(path);
  });
  ActionExportDbc->setObjectName(QStringLiteral("ActionExportDbc"));
  file->addSeparator();
  file->addAction(ActionExit);
  QMenu *view = menuBar()->addMenu(tr("&View"));
  view->addActions({ActionViewObjRx, ActionViewVarRx});
  view->addSeparator();
  view->addAction(ActionViewPlot);
  view->addAction(tr("CANopen &network"), this, [this] { ShowCanopen(); })
      ->setObjectName(QStringLiteral("ActionCanopen"));
  QMenu *object = menuBar()->addMenu(tr("&Object"));
  object->addActions({ActionObjNew, ActionObjEdit, ActionObjCopy, ActionObjDelete});
  QMenu *variable = menuBar()->addMenu(tr("&Variable"));
  variable->addActions({ActionVarNew, ActionVarEdit, ActionVarCopy, ActionVarDelete});
  QMenu *element = menuBar()->addMenu(tr("&Element"));
  element->addActions({ActionMoveUp, ActionMoveDown});
  QMenu *action = menuBar()->addMenu(tr("A&ction"));
  action->addActions({ActionRx, ActionTx});
  action->addSeparator();
  action->addAction(ActionRecord);
  // A developer's check of the receive path: reachable, but not on the tool bar.
  action->addSeparator();
  action->addAction(ActionTest1);
  QMenu *options = menuBar()->addMenu(tr("O&ptions"));
  options->addAction(ActionConfig);
  QMenu *modules = menuBar()->addMenu(tr("&Modules"));
  modules->setObjectName(QStringLiteral("MenuModules"));
  QMenu *help = menuBar()->addMenu(tr("&Help"));
  help->addAction(ActionAbout);
  // Added to the window only, so ActionTest2 appears in no menu.
  addAction(ActionTest2);

  // ToolBarMain carries an object name so the saved dock state can restore its position.
  ToolBarMain = addToolBar(tr("Main"));
  ToolBarMain->setObjectName(QStringLiteral("ToolBarMain"));
  ToolBarMain->setIconSize(QSize(20, 20));
  ToolBarMain->addActions({ActionNew, ActionOpen, ActionSave, ActionSaveAs});
  ToolBarMain->addSeparator();
  ToolBarMain->addActions({ActionViewObjRx, ActionViewVarRx});
  ToolBarMain->addSeparator();
  ToolBarMain->addActions({ActionObjNew, ActionObjDelete, ActionMoveUp, ActionMoveDown});
  ToolBarMain->addSeparator();
  ToolBarMain->addActions({ActionRx, ActionTx});
  ToolBarMain->addSeparator();
  ToolBarMain->addAction(ActionRecord);
}

// An empty Error means the recording succeeded. Otherwise the error is printed to the status log
// and true is returned, so callers print their success message only on false.
bool TFormCanMonitor::ReportRecordingFailure(const std::string &file, const DxTraceRecordResult &result) {
  if (result.Error.empty()) return false;
  CanMonitorPrint(Monitor.Status(), VEXO_TR_NOOP("DCanMonitor", "ERROR: Recording \"%s\": %s"), file.c_str(),
                  result.Error.c_str());
  return true;
}

// Toggles recording. A running recording is stopped and its counts of written and dropped frames
// are reported; otherwise a file is asked for and a recording starts.
void TFormCanMonitor::ActionRecordExecute() {
  DCanRecording &recording = Monitor.Recording();
  if (recording.Running()) {
    // Cleared before Stop so the next UpdateRecording does not take this stop for an unexpected
    // end and stop and report it a second time.
    RecordingShown = false;
    // The path is read before Stop is called, so the message uses the path as it was while
    // recording.
    const std::string file = recording.FilePath();
    const DxTraceRecordResult result = recording.Stop();
    if (!ReportRecordingFailure(file, result))
      CanMonitorPrint(
          Monitor.Status(),
          VEXO_TR_NOOP("DCanMonitor", "OK: Recording \"%s\" ended: %llu frames written, %llu dropped."),
          file.c_str(), static_cast<unsigned long long>(result.Written),
          static_cast<unsigned long long>(result.Dropped));
    UpdateRecording();
    return;
  }
  // Triggering the checkable action has already toggled its check mark; the UpdateRecording call
  // at the end sets it back from the real state, also when the dialog is cancelled.
  const QString path = AskRecordFile ? AskRecordFile() : QString();
  if (!path.isEmpty()) {
    // The directory is remembered even if the start then fails.
    SaveDir = QFileInfo(path).absolutePath();
    // A non-zero return means the start failed, and recording.Error() holds the reason.
    if (recording.Start(path.toStdString()) != 0)
      CanMonitorPrint(Monitor.Status(), VEXO_TR_NOOP("DCanMonitor", "ERROR: Recording \"%s\": %s"),
                      path.toStdString().c_str(), recording.Error().c_str());
    else
      CanMonitorPrint(Monitor.Status(), VEXO_TR_NOOP("DCanMonitor", "OK: Recording into \"%s\"."),
                      path.toStdString().c_str());
  }
  UpdateRecording();
}

// Runs from the 250 ms timer and after each record action. It keeps the action's check, text and
// label in step with the recording, and RecordingShown remembers what was last shown.
void TFormCanMonitor::UpdateRecording() {
  DCanRecording &recording = Monitor.Recording();
  const bool running = recording.Running();
  if (!running && RecordingShown) {
    // It ended without the action: a script stopped it, or the disk failed. A failure is told.
    const std::string file = recording.FilePath();
    // Stop is called here to collect the result of the ended recording; only an error is printed.
    ReportRecordingFailure(file, recording.Stop());
  }
  RecordingShown = running;
  ActionRecord->setChecked(running);
  ActionRecord->setText(running ? tr("Stop &Recording") : tr("&Record..."));
  LblRecording->setVisible(running);
  if (!running) return;
  const uint64_t dropped = recording.Dropped();
  // Example: a file "bus.log" with 12345 frames and 2,097,152 bytes reads "Recording bus.log:
  // 12,345 frames, 2,048 KB" in an English locale. The KB value is integer division, so the
  // remainder is cut off.
  QString text = tr("Recording %1: %2 frames, %3 KB")
                     .arg(QFileInfo(QString::fromStdString(recording.FilePath())).fileName())
                     .arg(QLocale().toString(static_cast<qulonglong>(recording.Written())))
                     .arg(QLocale().toString(static_cast<qulonglong>(recording.Bytes() / 1024)));
  if (dropped > 0) text += tr(", %1 dropped").arg(QLocale().toString(static_cast<qulonglong>(dropped)));
  LblRecording->setText(text);
  // Red text once any frame has been dropped; the empty style sheet returns to the default colour.
  LblRecording->setStyleSheet(dropped > 0 ? QStringLiteral("color: rgb(200, 0, 0);") : QString());
}

// Hidden while no interface is open; otherwise it shows the load the engine reports for the
// interface in use.
void TFormCanMonitor::UpdateBusStats() {
  const bool open = Monitor.IsOpened();
  LblBusStats->setVisible(open);
  if (!open) return;
  const DCanBusLoad load = Monitor.BusLoadInUse();
  LblBusStats->setText(BusLoadText(load));
  // Grows with its text and never shrinks back: the status bar does not jitter every second.
  LblBusStats->setMinimumWidth(std::max(LblBusStats->minimumWidth(), LblBusStats->sizeHint().width()));
  // Red as soon as the sum of error frames, overruns and lost frames is above zero.
  LblBusStats->setStyleSheet(load.ErrorFrames + load.Overruns + load.Lost > 0
                                 ? QStringLiteral("color: rgb(200, 0, 0);")
                                 : QString());
  LblBusStats->setToolTip(tr("Bus statistics of the last second:") + QLatin1Char('\n') +
                          BusStatsLines(Monitor).join(QLatin1Char('\n')));
}

// The item is created with the list as parent, which appends it. At 1001 items one more makes
// 1002, and the loop takes item 0 away; takeItem hands the item back, so it is deleted here.
void TFormCanMonitor::AddStatusLine(const QString &line, bool error) {
  auto *item = new QListWidgetItem(line, ListBoxStatus);
  if (error) item->setForeground(QColor(200, 0, 0));
  while (ListBoxStatus->count() > StatusMaxLines)
    delete ListBoxStatus->takeItem(0);
  ListBoxStatus->scrollToBottom();
}

// StatusShownError keeps the state that was last shown; the lamp is red for an error and dark
// green otherwise.
void TFormCanMonitor::ShowStatusError(bool error) {
  StatusShownError = error;
  QPalette pal = PanelStatus->palette();
  pal.setColor(QPalette::Window, error ? QColor(255, 0, 0) : QColor(0, 128, 0));
  PanelStatus->setPalette(pal);
  PanelStatus->setToolTip(error ? tr("Status: error") : tr("Status: ok"));
}

void TFormCanMonitor::UpdateCaption() {
  const std::string path = Monitor.FilePath();
  // Example: with no file the title is the base caption followed by " - [no name]", with the
  // translated text for "no name".
  setWindowTitle(BaseCaption + QStringLiteral(" - [") + (path.empty() ? tr("no name") : Q(path)) + "]");
}

// FocusIn records which list was used last, and MoveElement and ActionRxExecute act on that list.
// Ctrl+Enter opens the focused list's edit dialog when allowed and is consumed even when not.
// Plain Enter in the variable list moves to the value editor with its text selected, but only
// while the editor is enabled.
bool TFormCanMonitor::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == ListViewObj) VarFocus = false;
    if (watched == ListViewVar) VarFocus = true;
  }
  if (event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && (key->modifiers() & Qt::ControlModifier)) {
      if (watched == ListViewObj && ActionObjEdit->isEnabled()) ActionObjEditExecute();
      if (watched == ListViewVar && ActionVarEdit->isEnabled()) ActionVarEditExecute();
      return true;
    }
    if (enter && watched == ListViewVar && EditValue->isEnabled()) {
      EditValue->setFocus();
      EditValue->selectAll();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Selection and modes

int TFormCanMonitor::SelectedVariable() const {
  // Gives -1 with no object or in mode 0; otherwise the row of the first selected item. Selection
  // is single, so there is at most one.
  if (SelObj < 0 || ListMode <= 0) return -1;
  const QModelIndexList rows = ListViewVar->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// An index out of range clears the selection. ObjSelectionChanged is also called directly because
// the selectionChanged signal fires only when the selection really changes, and a moved object may
// land on an already selected row.
void TFormCanMonitor::SelectObject(int index) {
  if (index < 0 || index >= ObjModel->rowCount()) {
    ListViewObj->selectionModel()->clearSelection();
    ObjSelectionChanged();
    return;
  }
  const QModelIndex idx = ObjModel->index(index, 0);
  ListViewObj->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
  ListViewObj->scrollTo(idx);
  ObjSelectionChanged();
}

void TFormCanMonitor::SelectVariable(int index) {
  if (index < 0 || index >= VarModel->rowCount()) {
    ListViewVar->selectionModel()->clearSelection();
  } else {
    const QModelIndex idx = VarModel->index(index, 0);
    ListViewVar->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    ListViewVar->scrollTo(idx);
  }
  VarSelectionChanged();
}

void TFormCanMonitor::ObjSelectionChanged() {
  const QModelIndexList rows = ListViewObj->selectionModel()->selectedRows();
  // A selected row past the engine's object count counts as no selection, so SelObj never indexes
  // past Objects().
  const int index = rows.isEmpty() || rows.first().row() >= Monitor.ObjectCount() ? -1 : rows.first().row();
  // The variable list is rebuilt only when the object changes: mode 2 for an SDO object, 1 for any
  // other object, 0 for none.
  if (index != SelObj) {
    SelObj = index;
    if (index < 0) {
      SwitchVarListMode(0);
    } else {
      const bool sdo = Monitor.Objects()[static_cast<size_t>(index)].CobType == CobTypeSdo;
      SwitchVarListMode(sdo ? 2 : 1);
    }
  }
  UpdateActionStates();
  RefillValueEdit();
}

void TFormCanMonitor::VarSelectionChanged() {
  UpdateActionStates();
  RefillValueEdit();
}

// Saves the variable list's widths into the slot of the current mode. Mode 0 has no slot, so its
// widths are not kept.
void TFormCanMonitor::TakeVarColumnWidths() {
  if (ListMode == 1) Columns.RxVar = TakeWidths(ListViewVar);
  if (ListMode == 2) Columns.SdoVar = TakeWidths(ListViewVar);
}

void TFormCanMonitor::ApplyVarColumnWidths() {
  if (ListMode == 1) ApplyWidths(ListViewVar, Columns.RxVar);
  if (ListMode == 2) ApplyWidths(ListViewVar, Columns.SdoVar);
  // Mode 0 has one column that fills the view: a 300-pixel-wide view gives 296, and an 80-pixel
  // view still gives 100.
  if (ListMode == 0) ListViewVar->setColumnWidth(0, std::max(ListViewVar->width() - 4, 100));
}

// When the mode changes, the widths of the mode being left are saved first, because
// TakeVarColumnWidths reads ListMode before the assignment below. The model is reloaded even for
// an unchanged mode, since the selected object may differ.
void TFormCanMonitor::SwitchVarListMode(int mode) {
  if (mode != ListMode) {
    TakeVarColumnWidths();
    DockVariables->setWindowTitle(mode == 0   ? tr("RX-Variables")
                                  : mode == 1 ? tr("RX-Object variables")
                                              : tr("SDO-Object variables"));
  }
  ListMode = mode;
  VarModel->SetObject(SelObj, mode);
  // The last column (the status of an SDO transfer, the filter) takes the room that is left, so
  // its text is not cut while there is room; a tooltip shows any cell in full.
  ListViewVar->header()->setStretchLastSection(true);
  ApplyVarColumnWidths();
}

// Loads the selected variable's value type and value text into the editor, or clears the editor
// when it is disabled or no variable is selected.
void TFormCanMonitor::RefillValueEdit() {
  const int v = SelectedVariable();
  if (!EditValue->isEnabled() || v < 0) {
    EditValue->SetValueType(0);
    EditValue->SetValue(QString());
    return;
  }
  const DCanVar &var = Monitor.Objects()[static_cast<size_t>(SelObj)].Variables[static_cast<size_t>(v)];
  EditValue->SetValueType(ValueTypeOfIndex(var.Type));
  EditValue->SetValue(Q(var.ValueStr));
}

void TFormCanMonitor::UpdateActionStates() {
  // LoadFile sets Loading, so the calls that the engine's notifications trigger during a load are
  // skipped; LoadFile calls this once afterwards.
  if (Loading) return;
  const bool obj = SelObj >= 0 && SelObj < Monitor.ObjectCount();
  // With no object there can be no selected variable, so a stale variable selection is dropped.
  if (!obj && ListViewVar->selectionModel()->hasSelection()) ListViewVar->selectionModel()->clearSelection();
  const DCanObj *o = obj ? &Monitor.Objects()[static_cast<size_t>(SelObj)] : nullptr;
  const bool sdo = o != nullptr && o->CobType == CobTypeSdo;
  const bool var = obj && SelectedVariable() >= 0;
  const bool open = Monitor.IsOpened();
  // BusyDepth above zero (see SetBusy) disables every action that changes data or starts a
  // transfer; the plot and Test1 actions stay available.
  const bool idle = BusyDepth == 0;
  ActionSave->setEnabled(!Monitor.FilePath().empty() && Monitor.IsModified());
  ActionObjEdit->setEnabled(obj && idle);
  ActionObjCopy->setEnabled(obj && idle);
  ActionObjDelete->setEnabled(obj && idle);
  // New, edit, copy, delete and TxValue = RxValue for variables are offered only when the selected
  // object's Dir is DirRx.
  const bool varNew = obj && o->Dir == DirRx;
  ActionVarNew->setEnabled(varNew && idle);
  const bool varEdit = varNew && var;
  ActionVarEdit->setEnabled(varEdit && idle);
  ActionVarCopy->setEnabled(varEdit && idle);
  ActionVarDelete->setEnabled(varEdit && idle);
  ActionTxEqRx->setEnabled(varEdit && idle);
  ActionVarPlot->setEnabled(varEdit);
  // One pair of move actions serves both lists; MoveElement picks the list from VarFocus.
  ActionMoveUp->setEnabled((obj || var) && idle);
  ActionMoveDown->setEnabled(ActionMoveUp->isEnabled());
  // Receive needs an SDO object on an open interface; transmit needs any object on an open
  // interface.
  ActionRx->setEnabled(obj && open && sdo && idle);
  ActionTx->setEnabled(obj && open && idle);
  ActionTest1->setEnabled(obj && !sdo);
  // The value editor is only for a selected variable of an SDO object while idle. Its content is
  // refilled or cleared only when that state flips, so frequent calls here do not overwrite text
  // being typed.
  const bool valueEdit = varEdit && sdo && idle;
  if (EditValue->isEnabled() != valueEdit) {
    EditValue->setEnabled(valueEdit);
    LblValue->setEnabled(valueEdit);
    ActionOnlineTx->setEnabled(valueEdit);
    if (valueEdit)
      RefillValueEdit();
    else {
      EditValue->SetValueType(0);
      EditValue->SetValue(QString());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Engine notifications

void TFormCanMonitor::ObjectAdded(int index) {
  // The new row is scrolled into view but not selected.
  ObjModel->ShownAdded(index);
  ListViewObj->scrollTo(ObjModel->index(index, 0));
  UpdateActionStates();
}

// The model is reloaded for the selected object, which can lose the variable selection, so the row
// that was selected before is selected again.
void TFormCanMonitor::ObjectChanged(int index) {
  ObjModel->ShownChanged(index);
  if (index == SelObj) {
    const int v = SelectedVariable();
    VarModel->SetObject(SelObj, ListMode);
    if (v >= 0) SelectVariable(v);
  }
  UpdateActionStates();
}

// The model removes the row first. ObjSelectionChanged then reads SelObj back from the view's
// selection, which covers a selected row that shifted up because an earlier object was deleted.
void TFormCanMonitor::ObjectDeleted(int index) {
  ObjModel->ShownDeleted(index);
  if (index == SelObj) {
    ListViewObj->selectionModel()->clearSelection();
    SelObj = -1;
    SwitchVarListMode(0);
  }
  ObjSelectionChanged();
}

// Reset of the model: nothing stays selected and the variable list returns to mode 0.
void TFormCanMonitor::ObjectsCleared() {
  ObjModel->ShownReset();
  SelObj = -1;
  SwitchVarListMode(0);
  ObjSelectionChanged();
}

// A loaded file is shown from scratch, like a clear, with nothing selected.
void TFormCanMonitor::ObjectsLoaded() {
  ObjectsCleared();
}

// Variable notifications reach the model only when they concern the object being shown; the action
// states are updated in every case.
void TFormCanMonitor::VariableAdded(int objIndex, int varIndex) {
  if (objIndex == SelObj) VarModel->ShownAdded(varIndex);
  UpdateActionStates();
}

void TFormCanMonitor::VariableChanged(int objIndex, int varIndex) {
  if (objIndex == SelObj) VarModel->ShownChanged(varIndex);
  UpdateActionStates();
}

void TFormCanMonitor::VariableDeleted(int objIndex, int varIndex) {
  if (objIndex == SelObj) VarModel->ShownDeleted(varIndex);
  VarSelectionChanged();
}

// Only the status cell of the row is refreshed.
void TFormCanMonitor::VariableStatusChanged(int objIndex, int varIndex) {
  if (objIndex != SelObj) return;
  VarModel->ShownChanged(varIndex, VarModel->StatusColumn());
  // An SDO transfer waits on this thread: the row shows "writing..." before the wait, not after.
  if (ListViewVar->isVisible()) ListViewVar->viewport()->repaint();
}

// Example: "Active-interface=X (not open)" becomes the translated "Active interface: X (not
// open)". Text without the prefix is shown unchanged.
void TFormCanMonitor::ActiveInterfaceText(const std::string &text) {
  // The engine's line keeps its fixed English form (scripts and logs read it); the window says it
  // in the user's language.
  QString shown = Q(text);
  const QString prefix = QStringLiteral("Active-interface=");
  const QString notOpen = QStringLiteral(" (not open)");
  if (shown.startsWith(prefix)) {
    shown = shown.mid(prefix.size());
    if (shown.endsWith(notOpen)) shown = tr("%1 (not open)").arg(shown.left(shown.size() - notOpen.size()));
    shown = tr("Active interface: %1").arg(shown);
  }
  LblActiveInterface->setText(shown);
  UpdateActionStates();
}

// A nesting counter: two SetBusy(true) calls need two SetBusy(false) calls before the actions come
// back. Extra false calls stop at zero instead of going negative.
void TFormCanMonitor::SetBusy(bool busy) {
  BusyDepth += busy ? 1 : -1;
  if (BusyDepth < 0) BusyDepth = 0;
  UpdateActionStates();
}

void TFormCanMonitor::FileChanged(const std::string &) {
  UpdateCaption();
  UpdateActionStates();
}

// ---------------------------------------------------------------------------------------------
// Element operations

void TFormCanMonitor::MoveElement(bool up) {
  if (SelObj < 0) return;
  if (!VarFocus) {
    const int moved = Monitor.MoveObject(SelObj, up);
    if (moved >= 0) SelectObject(moved);
    return;
  }
  const int v = SelectedVariable();
  if (v < 0) return;
  const int moved = Monitor.MoveVariable(SelObj, v, up);
  if (moved >= 0) SelectVariable(moved);
}

// Without an ExecDialog set, every dialog counts as cancelled.
bool TFormCanMonitor::RunDialog(QDialog *dialog) {
  return ExecDialog ? ExecDialog(dialog) : false;
}

// The engine adds the object and reports it through ObjectAdded; here the new row is only scrolled
// into view.
void TFormCanMonitor::ActionObjNewExecute() {
  DlgEditObj->ResetForNew();
  if (!RunDialog(DlgEditObj)) return;
  const int index = Monitor.AddObject(DlgEditObj->Obj);
  ListViewObj->scrollTo(ObjModel->index(index, 0));
}

void TFormCanMonitor::ActionObjEditExecute() {
  if (SelObj < 0) return;
  DlgEditObj->FillFrom(Monitor.Objects()[static_cast<size_t>(SelObj)]);
  if (!RunDialog(DlgEditObj)) return;
  Monitor.UpdateObject(SelObj, DlgEditObj->Obj);
}

// The dialog opens in copy mode. The object is added first and then each of the source's variables
// is added to the new index.
void TFormCanMonitor::ActionObjCopyExecute() {
  if (SelObj < 0) return;
  // The source index is kept in a local, so the loop reads the original object whatever the add
  // notifications do to SelObj.
  const int source = SelObj;
  DlgEditObj->FillFrom(Monitor.Objects()[static_cast<size_t>(source)], true);
  if (!RunDialog(DlgEditObj)) return;
  const int index = Monitor.AddObject(DlgEditObj->Obj);
  // Copies of the variables: the list may grow while adding, so each is copied before it is added.
  const size_t count = Monitor.Objects()[static_cast<size_t>(source)].Variables.size();
  for (size_t v = 0; v < count; ++v) {
    const DCanVar var = Monitor.Objects()[static_cast<size_t>(source)].Variables[v];
    Monitor.AddVariable(index, var);
  }
}

void TFormCanMonitor::ActionObjDeleteExecute() {
  if (SelObj >= 0) Monitor.DeleteObject(SelObj);
}

// An SDO object gets the SDO variable dialog. A receive object gets the RX variable dialog
// together with its Dlen. Any other object gets nothing.
void TFormCanMonitor::ActionVarNewExecute() {
  if (SelObj < 0) return;
  const DCanObj &obj = Monitor.Objects()[static_cast<size_t>(SelObj)];
  if (obj.CobType == CobTypeSdo) {
    DlgEditVarSdo->ResetForNew();
    if (RunDialog(DlgEditVarSdo)) Monitor.AddVariable(SelObj, DlgEditVarSdo->Var);
  } else if (obj.Dir == DirRx) {
    DlgEditVarRx->ResetForNew();
    DlgEditVarRx->SetObjectLength(obj.Dlen);
    if (RunDialog(DlgEditVarRx)) Monitor.AddVariable(SelObj, DlgEditVarRx->Var);
  }
}

// Shared by editing and copying. The dialog is chosen by the variable's own CobType, and by the
// object's Dir for the RX dialog. A copy is added as a new variable; an edit replaces variable v.
// result points at the dialog's Var, which stays valid after the dialog closes.
void TFormCanMonitor::EditVariable(bool copy) {
  const int v = SelectedVariable();
  if (SelObj < 0 || v < 0) return;
  const DCanObj &obj = Monitor.Objects()[static_cast<size_t>(SelObj)];
  const DCanVar &var = obj.Variables[static_cast<size_t>(v)];
  const DCanVar *result = nullptr;
  if (var.CobType == CobTypeSdo) {
    DlgEditVarSdo->FillFrom(var, copy);
    if (RunDialog(DlgEditVarSdo)) result = &DlgEditVarSdo->Var;
  } else if (obj.Dir == DirRx) {
    DlgEditVarRx->FillFrom(var, copy);
    DlgEditVarRx->SetObjectLength(obj.Dlen);
    if (RunDialog(DlgEditVarRx)) result = &DlgEditVarRx->Var;
  }
  if (result == nullptr) return;
  if (copy)
    Monitor.AddVariable(SelObj, *result);
  else
    Monitor.UpdateVariable(SelObj, v, *result);
  RefillValueEdit();
}

void TFormCanMonitor::ActionVarDeleteExecute() {
  const int v = SelectedVariable();
  if (SelObj >= 0 && v >= 0) Monitor.DeleteVariable(SelObj, v);
}

// Disabling the action guards against running it again while the synchronous SDO transfer waits.
// With focus on the object list, -1 is passed instead of a variable index. For other objects only
// the interface error is polled.
void TFormCanMonitor::ActionRxExecute() {
  if (SelObj < 0 || !Monitor.IsOpened() || !ActionRx->isEnabled()) return;
  ActionRx->setEnabled(false);
  if (Monitor.Objects()[static_cast<size_t>(SelObj)].CobType == CobTypeSdo)
    SdoReadObject(Monitor, SelObj, VarFocus ? SelectedVariable() : -1);
  // Interface errors raised during the transfer are collected into the status afterwards.
  Monitor.PollInterfaceError();
  ActionRx->setEnabled(true);
  UpdateActionStates();
}

// Transmit and the value editor are off during the transfer. An SDO object is written through
// SdoWriteObject with the given variable index; any other object is sent as a whole by
// TransmitListObject.
void TFormCanMonitor::Transmit(int varIndex) {
  if (SelObj < 0 || !Monitor.IsOpened()) return;
  ActionTx->setEnabled(false);
  EditValue->setEnabled(false);
  if (Monitor.Objects()[static_cast<size_t>(SelObj)].CobType == CobTypeSdo)
    SdoWriteObject(Monitor, SelObj, varIndex);
  else
    Monitor.TransmitListObject(SelObj, true);
  Monitor.PollInterfaceError();
  ActionTx->setEnabled(true);
  EditValue->setEnabled(true);
  UpdateActionStates();
}

void TFormCanMonitor::EditValueEnter() {
  const int v = SelectedVariable();
  if (SelObj < 0 || v < 0) return;
  // An invalid entry is reported on the editor and nothing is stored or sent.
  if (EditValue->CheckValue() != NumErrorNone) {
    ReportEditError(EditValue, true);
    return;
  }
  // The edit works on a copy of the listed variable: the entered value is encoded into the copy,
  // and the engine then replaces the variable with it.
  DCanVar var;
  CopyVariable(var, Monitor.Objects()[static_cast<size_t>(SelObj)].Variables[static_cast<size_t>(v)]);
  EncodeTxValue(var, EditValue->Value(), EditValue->text().toStdString());
  Monitor.UpdateVariable(SelObj, v, var);
  // UpdateVariable's notifications can change the selection and the enabled states, so both are
  // checked again before the on-line transmit.
  if (ActionOnlineTx->isChecked() && ActionOnlineTx->isEnabled() && SelObj >= 0 && SelectedVariable() >= 0)
    Transmit(SelectedVariable());
  // Focus returns to the list, so the next Enter there opens the editor again.
  ListViewVar->setFocus();
}

// Only in SDO mode: the last received buffer and text become the transmit value. When both already
// match, no update goes to the engine.
void TFormCanMonitor::ActionTxEqRxExecute() {
  const int v = SelectedVariable();
  if (ListMode != 2 || SelObj < 0 || v < 0) return;
  const DCanVar &listed = Monitor.Objects()[static_cast<size_t>(SelObj)].Variables[static_cast<size_t>(v)];
  if (listed.ValueStr != listed.RxValueStr || std::memcmp(listed.Buf, listed.RxBuf, sizeof listed.Buf) != 0) {
    DCanVar var;
    CopyVariable(var, listed);
    std::memcpy(var.Buf, var.RxBuf, sizeof var.Buf);
    var.ValueStr = var.RxValueStr;
    Monitor.UpdateVariable(SelObj, v, var);
  }
  RefillValueEdit();
}

void TFormCanMonitor::ActionTest1Execute() {
  // Runs only with objects present and one selected.
  if (Monitor.ObjectCount() > 0 && SelObj >= 0) Monitor.Test1(SelObj);
}

// ---------------------------------------------------------------------------------------------
// Files

void TFormCanMonitor::ActionNewExecute() {
  // Asks for confirmation, then clears the objects and forgets the file path, so the data has no
  // name until it is saved.
  if (AppMessageBox(tr("Create new empty data of CAN-Monitor ?"), MbOkCancel | MbIconQuestion) != IdOk)
    return;
  Monitor.ClearObjects();
  Monitor.SetFilePath(std::string());
  UpdateActionStates();
}

// With unsaved changes: Cancel stops, Yes must save successfully before the open dialog appears,
// and No goes on.
void TFormCanMonitor::ActionOpenExecute() {
  if (Monitor.IsModified()) {
    const int answer =
        AppMessageBox(tr("Save the changed data of CAN-Monitor ?"), MbYesNoCancel | MbIconQuestion);
    if (answer == IdCancel) return;
    // Unsaved changes are discarded only on No: a failed save keeps them.
    if (answer == IdYes && !SaveCurrent()) return;
  }
  const QString path = AskFileName ? AskFileName(false) : QString();
  if (!path.isEmpty()) LoadFile(path);
}

void TFormCanMonitor::ActionSaveExecute() {
  SaveCurrent();
}

void TFormCanMonitor::ActionSaveAsExecute() {
  const QString path = AskFileName ? AskFileName(true) : QString();
  if (!path.isEmpty()) SaveTo(path);
}

// A known path is saved in place. Otherwise a name is asked for, and a cancelled chooser returns
// false just like a failed save.
bool TFormCanMonitor::SaveCurrent() {
  const std::string path = Monitor.FilePath();
  if (!path.empty()) return SaveTo(Q(path));
  const QString chosen = AskFileName ? AskFileName(true) : QString();
  return !chosen.isEmpty() && SaveTo(chosen);
}

bool TFormCanMonitor::LoadFile(const QString &path) {
  // Both dialogs start next time in the folder of the file that was opened.
  OpenDir = SaveDir = QFileInfo(path).absolutePath();
  Loading = true;
  const int rc = Monitor.LoadFile(path.toStdString());
  Loading = false;
  // Plot windows are restored from the loaded configuration only after a successful load.
  if (rc == 0) Plots->RestoreConfigs();
  UpdateCaption();
  UpdateActionStates();
  if (rc != 0) {
    AppMessageBox(tr("The file \"%1\" cannot be opened:").arg(path) + QStringLiteral("\n\n") +
                      Q(Monitor.FileError()) + QStringLiteral("\n\n") + tr("The lists stay as they were."),
                  MbIconError);
    return false;
  }
  return true;
}

// Reads the DBC file, lets the user pick messages and whether to replace, converts the picks into
// objects and hands them to the engine. A file with no importable message is refused, showing its
// first recorded issue when there is one.
bool TFormCanMonitor::ImportDbc(const QString &path) {
  OpenDir = QFileInfo(path).absolutePath();
  DDbcDatabase db;
  std::string error;
  if (LoadDbcFile(path.toStdString(), db, &error) != 0) {
    AppMessageBox(tr("The DBC file \"%1\" cannot be read:").arg(path) + QStringLiteral("\n\n") + Q(error),
                  MbIconError);
    return false;
  }
  if (db.Messages.empty()) {
    QString text = tr("The DBC file \"%1\" holds no message the monitor can import.").arg(path);
    if (!db.Errors.empty()) text += QStringLiteral("\n\n") + Q(IssueText(db.Errors.front()));
    AppMessageBox(text, MbIconError);
    return false;
  }
  // The flag tells the dialog whether the monitor holds no objects yet.
  TFormDbcImport dialog(db, path, Monitor.ObjectCount() == 0, this);
  if (!ExecDialog(&dialog)) return false;
  DDbcImportSummary summary;
  DCanObjList objects = DbcToObjects(db, dialog.Picked(), summary);
  Monitor.ImportObjects(std::move(objects), dialog.Replace());
  UpdateCaption();
  UpdateActionStates();
  // The summary also gives the number of issues recorded while reading the file.
  AppMessageBox(DbcImportSummaryText(summary, static_cast<int>(db.Errors.size())), MbIconInformation,
                tr("Import DBC file"));
  return true;
}

// Converts every object to a DBC database, writes it, and shows the conversion summary only when
// the write succeeded.
bool TFormCanMonitor::ExportDbc(const QString &path) {
  SaveDir = QFileInfo(path).absolutePath();
  DDbcExportSummary summary;
  const DDbcDatabase db = ObjectsToDbc(Monitor.Objects(), summary);
  std::string error;
  if (SaveDbcFile(path.toStdString(), db, &error) != 0) {
    AppMessageBox(tr("The file \"%1\" cannot be saved:").arg(path) + QStringLiteral("\n\n") + Q(error),
                  MbIconError);
    return false;
  }
  AppMessageBox(DbcExportSummaryText(summary), MbIconInformation, tr("Export DBC file"));
  return true;
}

bool TFormCanMonitor::SaveTo(const QString &path) {
  if (path.isEmpty()) return false;
  OpenDir = SaveDir = QFileInfo(path).absolutePath();
  // The path is taken before SaveFile runs, so it can be put back after a failed save.
  const std::string previous = Monitor.FilePath();
  // Plot configurations are handed to the engine first, so they are part of the saved file.
  Plots->StoreConfigs();
  const int rc = Monitor.SaveFile(path.toStdString());
  if (rc != 0) {
    // Nothing was written: the window keeps naming the file the data came from.
    Monitor.SetFilePath(previous);
    AppMessageBox(tr("The file \"%1\" cannot be saved:").arg(path) + QStringLiteral("\n\n") +
                      Q(Monitor.FileError()) + QStringLiteral("\n\n") + tr("The changes are kept."),
                  MbIconError);
  }
  UpdateCaption();
  UpdateActionStates();
  return rc == 0;
}

// True lets the program close: either nothing is unsaved, the user chose No, or the save
// succeeded.
bool TFormCanMonitor::CloseQuery() {
  if (!Monitor.IsModified()) return true;
  const int answer =
      AppMessageBox(tr("Save the changed data of CAN-Monitor ?"), MbYesNoCancel | MbIconQuestion);
  if (answer == IdCancel) return false;
  if (answer == IdNo) return true;
  // A save that failed or was cancelled keeps the program running rather than losing the data.
  return SaveCurrent();
}

// Empty when nothing is unsaved; otherwise exactly one entry naming the file, or a "[no name]"
// label.
QStringList TFormCanMonitor::UnsavedDocuments() const {
  if (!Monitor.IsModified()) return {};
  const std::string path = Monitor.FilePath();
  return {path.empty() ? tr("CAN-Monitor data [no name]") : Q(path)};
}

// ---------------------------------------------------------------------------------------------
// Settings

void TFormCanMonitor::StoreSettings(DAppPar &par) {
  // The variable list's widths are stored only for the current mode; widths of a mode not visited
  // since the last switch are the ones kept in Columns.
  Columns.ObjList = TakeWidths(ListViewObj);
  TakeVarColumnWidths();
  Columns.ObjView = LogObjRx->ColumnWidths();
  Columns.VarView = LogVarRx->ColumnWidths();
  StoreMonitorColumns(Columns, par);
  // Geometry is stored as base64 text, and the on-line transmit flag as "1" or "0".
  par.WriteIniString(FormSection, "Geometry", saveGeometry().toBase64().toStdString());
  par.WriteIniString(FormSection, "OnlineTransmit", ActionOnlineTx->isChecked() ? "1" : "0");
  par.WriteIniString(FormSection, "OpenDialogInitialDir", OpenDir.toStdString());
  par.WriteIniString(FormSection, "SaveDialogInitialDir", SaveDir.toStdString());
  LogObjRx->StoreSettings(par);
  LogVarRx->StoreSettings(par);
  StoreFormPosition(DlgEditObj, par, "TFormEditObj");
  StoreFormPosition(DlgEditVarRx, par, "TFormEditVarRx");
  StoreFormPosition(DlgEditVarSdo, par, "TFormEditVarSdo");
  // The dock layout goes to its own file, not to par.
  SaveDockLayout();
}

void TFormCanMonitor::RestoreSettings(const DAppPar &par) {
  // Every width set is replaced; the variable list gets the widths of the mode it is in now.
  Columns = RestoreMonitorColumns(par);
  ApplyWidths(ListViewObj, Columns.ObjList);
  ApplyVarColumnWidths();
  LogObjRx->SetColumnWidths(Columns.ObjView);
  LogVarRx->SetColumnWidths(Columns.VarView);
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(par.ReadIniString(FormSection, "Geometry", "")));
  // An empty or missing value leaves the window at its current size and position.
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  ActionOnlineTx->setChecked(par.ReadIniString(FormSection, "OnlineTransmit", "0") == "1");
  OpenDir = Q(par.ReadIniString(FormSection, "OpenDialogInitialDir", ""));
  SaveDir = Q(par.ReadIniString(FormSection, "SaveDialogInitialDir", ""));
  LogObjRx->RestoreSettings(par);
  LogVarRx->RestoreSettings(par);
  RestoreFormPosition(DlgEditObj, par, "TFormEditObj");
  RestoreFormPosition(DlgEditVarRx, par, "TFormEditVarRx");
  RestoreFormPosition(DlgEditVarSdo, par, "TFormEditVarSdo");
  LoadDockLayout();
}

// With no dock file, a file that fails to load or an empty value, the default layout stays.
// restoreState matches docks and tool bars by their object names.
void TFormCanMonitor::LoadDockLayout() {
  if (DockFile.empty()) return;
  vexo::DxIniFile ini;
  if (ini.LoadFile(DockFile) != vexo::FileOk) return;
  const QByteArray state =
      QByteArray::fromBase64(QByteArray::fromStdString(ini.ReadString(LayoutSection, LayoutKey, "")));
  if (!state.isEmpty()) restoreState(state); // a damaged layout is ignored and the default stays
}

// The file is loaded first so its other keys survive the rewrite; a failed load just starts from
// an empty file. A failed save is only written to the debug output.
void TFormCanMonitor::SaveDockLayout() {
  if (DockFile.empty()) return;
  vexo::DxIniFile ini;
  ini.LoadFile(DockFile);
  ini.WriteString(LayoutSection, LayoutKey, saveState().toBase64().toStdString());
  std::string reason;
  if (ini.SaveFile(DockFile, &reason) != vexo::FileOk)
    DebugPrint("Dock layout not saved: %s: %s\n", DockFile.c_str(), reason.c_str());
}
