/*
 * Implements the main window that holds the program together. It owns the start-up modules, shows
 * the status log and the configuration summary in two dock panes, offers the actions in a toolbar
 * and a tray menu, and runs shutdown. Other parts plug in through setters (switch windows, about
 * box, configuration dialog, run-file handler, USB, bus-statistics and parallel-port providers),
 * and each setter stores its value and, where the actions depend on it, updates their visibility.
 * Modules are asked and closed in reverse creation order. Last status and geometry go to the
 * settings object, and the dock layout goes to a companion file.
 */
#include "shell/Form_control_center.h"

#include "base/App_debug.h"
#include "base/App_par.h"
#include "base/App_util.h"
#include "base/File_util.h"
#include "base/Ini_file.h"
#include "controls/App_gui_util.h"
#include "core/App_cmd_line.h"
#include "shell/Dlg_about.h"
#include "shell/Dx_form_magnet.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <cstdio>

namespace {

// The dock layout is stored in its own file under this section and key. The window geometry goes
// to the main settings under FormSection.
const char *LayoutSection = "Layout";
const char *LayoutKey = "State";
const char *FormSection = "TFormControlCenter";

// Draws one badge: a rounded square shaded from a lighter to a darker fill, a darker border at
// least one pixel wide, and a V stroke scaled with the size. At size 32 the margin is about 1.9,
// the border 1 pixel and the stroke about 4.2.
QPixmap BadgePixmap(int size, const QColor &fill, const QColor &letter) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal m = size * 0.06;
  QRectF r(m, m, size - 2 * m, size - 2 * m);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, fill.lighter(130));
  g.setColorAt(1, fill.darker(115));
  p.setPen(QPen(fill.darker(160), qMax(1.0, size / 32.0)));
  p.setBrush(g);
  p.drawRoundedRect(r, size * 0.2, size * 0.2);
  // A "V" drawn as a stroke so it stays crisp at every size.
  QPainterPath v;
  v.moveTo(size * 0.28, size * 0.28);
  v.lineTo(size * 0.5, size * 0.74);
  v.lineTo(size * 0.72, size * 0.28);
  p.setPen(QPen(letter, size * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(v);
  return pm;
}

} // namespace

// The index picks the fill, and any index outside 0 to 4 draws like 0. Index 2 gets a dark letter,
// all others a white one. Each call paints five sizes into one icon.
QIcon TFormControlCenter::TrayIconImage(int index) {
  static const QColor fills[] = {QColor(128, 128, 128), QColor(0, 128, 0), QColor(230, 190, 0),
                                 QColor(0, 70, 200), QColor(210, 0, 0)};
  const QColor fill = fills[(index >= 0 && index < 5) ? index : 0];
  const QColor letter = index == 2 ? QColor(40, 40, 40) : QColor(Qt::white);
  QIcon icon;
  for (int s : {16, 22, 32, 48, 64})
    icon.addPixmap(BadgePixmap(s, fill, letter));
  return icon;
}

// These settings belong to the caller, and the window keeps only a pointer to them.
TFormControlCenter::TFormControlCenter(DAppSettings &settings, QWidget *parent)
    : QMainWindow(parent), Settings(&settings) {
  Init();
}

// Here the window owns settings read from the given file, and Settings points at that owned
// object.
TFormControlCenter::TFormControlCenter(const QString &iniFileName, QWidget *parent)
    : QMainWindow(parent), OwnSettings(std::make_unique<DAppSettings>(iniFileName.toStdString())),
      Settings(OwnSettings.get()) {
  Init();
}

// The order matters. The actions exist before the toolbar, tray and visibility update use them,
// and the panes exist before the dock layout is restored and the summary is drawn.
void TFormControlCenter::Init() {
  setObjectName(QStringLiteral("FormControlCenter"));
  setWindowTitle(tr("Vexo - Control Center"));
  setWindowIcon(TrayIconImage(1));
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);

  // Both flags are set here, so either constructor starts with the same state.
  CloseStarted = false;
  FirstActivationDue = true;
  // The docking layout lives in a companion file: beside a settings file given explicitly, else
  // wherever the settings search finds it.
  DockFile = Settings->CompanionIniPath("_dock_control_center");

  // The control center is the magnet's first window. Later windows that show without a place of
  // their own are put beside it.
  Magnet = new TDxFormMagnet(this);
  Magnet->AddWindow(this);
  CreateActions();
  CreatePanes();
  CreateTray();
  UpdateActionVisibility();
  auto *version = new QLabel(QStringLiteral("Vexo ") + QString::fromStdString(GetFileVersionText()), this);
  version->setObjectName(QStringLiteral("LblStatusVersion"));
  version->setContentsMargins(6, 0, 6, 0);
  statusBar()->addPermanentWidget(version);

  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(AppPar().ReadIniString(FormSection, "Geometry", "")));
  // A missing or unusable geometry falls back to 760 by 420.
  if (geometry.isEmpty() || !restoreGeometry(geometry)) resize(760, 420);
  LoadDockLayout();
  ShowConfigSummary();
  // A simulated bench given as an override is named in the status bar from the start.
  if (Settings->SimulationOverride()) ShowSimulationBench();
}

// The listener is removed first, so the log no longer calls into this window while it is being
// taken apart.
TFormControlCenter::~TFormControlCenter() {
  StatusLog.RemoveListener(StatusListener);
  SaveDockLayout();
  // Modules go in reverse creation order while AppPar still exists: later modules use earlier ones.
  while (!ModuleList.empty())
    ModuleList.pop_back();
}

void TFormControlCenter::CreateActions() {
  // make builds an action owned by this window and named for lookup. The default SP_CustomBase
  // means the action gets no icon.
  auto make = [this](const QString &name, const QString &text,
                     QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
    auto *a = new QAction(text, this);
    a->setObjectName(name);
    if (icon != QStyle::SP_CustomBase) a->setIcon(style()->standardIcon(icon));
    return a;
  };
  ActionActivateControlCenter = make(QStringLiteral("ActionActivateControlCenter"), tr("&Control Center"));
  ActionActivateScript =
      make(QStringLiteral("ActionActivateScript"), tr("&Python Script"), QStyle::SP_FileIcon);
  ActionActivateCanMonitor =
      make(QStringLiteral("ActionActivateCanMonitor"), tr("CAN &Monitor"), QStyle::SP_FileDialogDetailedView);
  ActionActivateTerminal =
      make(QStringLiteral("ActionActivateTerminal"), tr("&Terminal"), QStyle::SP_ComputerIcon);
  ActionConfigSw = make(QStringLiteral("ActionConfigSw"), tr("&Software"));
  ActionConfigSw->setEnabled(false);
  ActionConfigHw = make(QStringLiteral("ActionConfigHw"), tr("&Configuration"), QStyle::SP_DriveHDIcon);
  ActionAbout = make(QStringLiteral("ActionAbout"), tr("&About Vexo ..."), QStyle::SP_MessageBoxInformation);
  ActionJoinSession = make(QStringLiteral("ActionJoinSession"), tr("&Join Session"));
  ActionExitSession = make(QStringLiteral("ActionExitSession"), tr("E&xit Session"));
  ActionSwitchToControlCenter = make(QStringLiteral("ActionSwitchToControlCenter"), tr("&Control Center"));
  ActionSwitchToScript =
      make(QStringLiteral("ActionSwitchToScript"), tr("&Python Script"), QStyle::SP_FileIcon);
  ActionSwitchToCanMonitor =
      make(QStringLiteral("ActionSwitchToCanMonitor"), tr("CAN &Monitor"), QStyle::SP_FileDialogDetailedView);
  ActionSwitchToTerminal =
      make(QStringLiteral("ActionSwitchToTerminal"), tr("&Terminal"), QStyle::SP_ComputerIcon);
  ActionPrgExit = make(QStringLiteral("ActionPrgExit"), tr("&Exit"));

  connect(ActionActivateControlCenter, &QAction::triggered, this, [this] { ActivateWindow(this, false); });
  connect(ActionSwitchToControlCenter, &QAction::triggered, this, [this] { ActivateWindow(this, false); });
  const std::pair<QAction *, QAction *> switches[] = {{ActionActivateScript, ActionSwitchToScript},
                                                      {ActionActivateCanMonitor, ActionSwitchToCanMonitor},
                                                      {ActionActivateTerminal, ActionSwitchToTerminal}};
  // The three pairs map to SwitchWindows by index: 0 script, 1 CAN monitor, 2 terminal. The lambda
  // reads the array only when triggered, so a window set later is found.
  for (int i = 0; i < 3; ++i) {
    auto go = [this, i] { ActivateWindow(SwitchWindows[i], true); };
    connect(switches[i].first, &QAction::triggered, this, go);
    connect(switches[i].second, &QAction::triggered, this, go);
  }
  connect(ActionConfigHw, &QAction::triggered, this, &TFormControlCenter::ActionConfigHwExecute);
  connect(ActionAbout, &QAction::triggered, this, &TFormControlCenter::ActionAboutExecute);
  // The join runs in a separate python3 process. A failure is reported in a warning box, with the
  // process's standard error text appended when there is any.
  connect(ActionJoinSession, &QAction::triggered, this, [] {
    StartSupportPython(SupportJoinStatement(vexo::CurrentLanguage()), [](const QString &why) {
      AppMessageBox(tr("The support session could not be joined.") +
                        (why.isEmpty() ? QString() : QStringLiteral("\n\n") + why),
                    MbIconWarning | MbSetForeground);
    });
  });
  // No failure callback is passed, so the exit statement is started detached and nothing is
  // reported back.
  connect(ActionExitSession, &QAction::triggered, this, [] { StartSupportPython(SupportExitStatement()); });
  // Exit closes the window through closeEvent, so modules can still refuse.
  connect(ActionPrgExit, &QAction::triggered, this, &QWidget::close);

  ToolBarMain = addToolBar(tr("Main"));
  ToolBarMain->setObjectName(QStringLiteral("ToolBarMain"));
  ToolBarMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolBarMain->setIconSize(QSize(20, 20));
  ToolBarMain->addAction(ActionActivateScript);
  ToolBarMain->addAction(ActionActivateCanMonitor);
  ToolBarMain->addAction(ActionActivateTerminal);
  ToolBarMain->addAction(ActionConfigHw);

  auto *supportMenu = new QMenu(this);
  supportMenu->addAction(ActionJoinSession);
  supportMenu->addAction(ActionExitSession);
  ActionExitSession->setVisible(false); // present for the support desk, not offered to users
  SubmenuSupport = new QToolButton(this);
  SubmenuSupport->setObjectName(QStringLiteral("SubmenuSupport"));
  SubmenuSupport->setText(tr("&Support"));
  SubmenuSupport->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  SubmenuSupport->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SubmenuSupport->setPopupMode(QToolButton::InstantPopup);
  SubmenuSupport->setMenu(supportMenu);
  ToolBarMain->addWidget(SubmenuSupport);

  // A shorter toolbar copy of About that triggers the full action, so one handler serves both.
  ActionAboutShort = new QAction(ActionAbout->icon(), tr("&About ..."), this);
  ActionAboutShort->setObjectName(QStringLiteral("ActionAboutShort"));
  connect(ActionAboutShort, &QAction::triggered, ActionAbout, &QAction::trigger);
  ToolBarMain->addAction(ActionAboutShort);
}

void TFormControlCenter::CreatePanes() {
  ListBoxStatus = new QListWidget(this);
  ListBoxStatus->setObjectName(QStringLiteral("ListBoxStatus"));
  ListBoxStatus->setAlternatingRowColors(true);
  // A long line (German ones are) wraps within the pane instead of being cut, and its tooltip
  // shows it whole.
  ListBoxStatus->setWordWrap(true);
  ListBoxStatus->setResizeMode(QListView::Adjust);
  ListBoxStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DockPanelStatus = new QDockWidget(tr("Status"), this);
  DockPanelStatus->setObjectName(QStringLiteral("DockPanelStatus"));
  DockPanelStatus->setWidget(ListBoxStatus);
  // The pane shows the log: lines added on other threads reach it through a queued call.
  StatusListener = StatusLog.AddListener([this](const DxStatusChange &change) {
    // Only changes that carry a line are shown in the pane.
    if (!change.HasLine) return;
    const QString line = QString::fromStdString(change.Line);
    // On the GUI thread the line is added at once. From any other thread it is posted, and the
    // lambda holds its own copy of the line until the call runs.
    if (QThread::currentThread() == thread())
      AddStatusLineGui(line);
    else
      QMetaObject::invokeMethod(
          this, [this, line] { AddStatusLineGui(line); }, Qt::QueuedConnection);
  });
  DockPanelStatus->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

  RichEditInfos = new QTextEdit(this);
  RichEditInfos->setObjectName(QStringLiteral("RichEditInfos"));
  RichEditInfos->setReadOnly(true);
  RichEditInfos->setLineWrapMode(QTextEdit::NoWrap);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  RichEditInfos->setFont(mono);
  // Tab stops are eight space widths apart, so the summary's tab-separated columns line up in the
  // fixed font.
  RichEditInfos->setTabStopDistance(QFontMetricsF(mono).horizontalAdvance(QLatin1Char(' ')) * 8);
  DockPanelInfos = new QDockWidget(tr("Infos"), this);
  DockPanelInfos->setObjectName(QStringLiteral("DockPanelInfos"));
  DockPanelInfos->setWidget(RichEditInfos);
  DockPanelInfos->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

  // The panes fill the window; the status list takes the room the summary does not need.
  setCentralWidget(nullptr);
  addDockWidget(Qt::LeftDockWidgetArea, DockPanelStatus);
  addDockWidget(Qt::RightDockWidgetArea, DockPanelInfos);
  // The Infos pane starts 300 pixels wide, and the status list takes the remaining width.
  resizeDocks({DockPanelInfos}, {300}, Qt::Horizontal);
}

void TFormControlCenter::CreateTray() {
  TrayPopup = new QMenu(this);
  TrayPopup->setObjectName(QStringLiteral("PopupMenuTray"));
  TrayPopup->addAction(ActionSwitchToScript);
  TrayPopup->addAction(ActionSwitchToCanMonitor);
  TrayPopup->addAction(ActionSwitchToTerminal);
  auto *configHw = new QAction(ActionConfigHw->icon(), tr("Config &Hardware"), this);
  configHw->setObjectName(QStringLiteral("ActionConfigHwTray"));
  connect(configHw, &QAction::triggered, ActionConfigHw, &QAction::trigger);
  // The tray copy of Configuration follows the main action's visibility, which
  // UpdateActionVisibility sets from ConfigDialog.
  connect(ActionConfigHw, &QAction::changed, configHw,
          [this, configHw] { configHw->setVisible(ActionConfigHw->isVisible()); });
  TrayPopup->addAction(configHw);
  TrayPopup->addSeparator();
  TrayPopup->addAction(ActionPrgExit);
  TrayPopup->addSeparator();
  TrayPopup->addAction(ActionAbout);

  TrayIcon = new QSystemTrayIcon(this);
  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  TrayIcon->setToolTip(tr("Vexo"));
  TrayIcon->setContextMenu(TrayPopup);
  // Index 1 is the same badge the windows use as their icon.
  SetTrayIconIndex(1);
  connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    // Only a double click acts on the icon itself. Everything else is reached through the context
    // menu.
    if (r == QSystemTrayIcon::DoubleClick) TrayIconDblClick();
  });
  // Without a notification area the hidden state still works; the icon just is not shown.
  if (QSystemTrayIcon::isSystemTrayAvailable()) TrayIcon->show();
}

// Each switch action is visible only once its window is set, Configuration only with a dialog
// callback, and About is enabled only with a box. Every setter that changes one of these calls
// this.
void TFormControlCenter::UpdateActionVisibility() {
  QAction *activate[] = {ActionActivateScript, ActionActivateCanMonitor, ActionActivateTerminal};
  QAction *switchTo[] = {ActionSwitchToScript, ActionSwitchToCanMonitor, ActionSwitchToTerminal};
  for (int i = 0; i < 3; ++i) {
    activate[i]->setVisible(SwitchWindows[i] != nullptr);
    switchTo[i]->setVisible(SwitchWindows[i] != nullptr);
  }
  ActionConfigHw->setVisible(static_cast<bool>(ConfigDialog));
  ActionAbout->setEnabled(AboutBox != nullptr);
  ActionAboutShort->setEnabled(AboutBox != nullptr);
}

// A module's window joins the magnet, while a data module without a window is only kept.
// ModuleNames and ModuleList grow together in creation order.
void TFormControlCenter::AddModule(const QString &name, std::unique_ptr<TAppModule> module) {
  ModuleNames.append(name);
  if (QWidget *w = module->Window()) Magnet->AddWindow(w);
  ModuleList.push_back(std::move(module));
}

void TFormControlCenter::SetSwitchWindow(SwitchWindow which, QWidget *window) {
  // which indexes SwitchWindows directly, so it must be one of the three valid positions.
  SwitchWindows[which] = window;
  UpdateActionVisibility();
}

void TFormControlCenter::SetAboutBox(TFormAbout *about) {
  AboutBox = about;
  UpdateActionVisibility();
}

void TFormControlCenter::SetConfigDialog(std::function<bool(DAppPar &)> exec) {
  ConfigDialog = std::move(exec);
  UpdateActionVisibility();
}

void TFormControlCenter::SetRunFileHandler(std::function<void(const QString &)> run) {
  RunFileHandler = std::move(run);
}

void TFormControlCenter::SetUsbStateProvider(std::function<bool(uint32_t &)> provider) {
  UsbState = std::move(provider);
}

void TFormControlCenter::SetBusStatsProvider(std::function<QStringList()> provider) {
  BusStats = std::move(provider);
  // The timer is created on the first call and afterwards only started or stopped. An empty
  // provider stops it.
  if (!BusStatsTimer) {
    BusStatsTimer = new QTimer(this);
    BusStatsTimer->setInterval(1000);
    connect(BusStatsTimer, &QTimer::timeout, this, [this] {
      // Only while someone can see it, and only when the figures changed: the pane keeps its place.
      if (!isVisible() || !BusStats || BusStats() == BusStatsShown) return;
      ShowConfigSummary();
    });
  }
  if (BusStats)
    BusStatsTimer->start();
  else
    BusStatsTimer->stop();
}

void TFormControlCenter::SetPpModeProvider(std::function<int()> provider) {
  PpMode = std::move(provider);
}

void TFormControlCenter::SetPpAvailable(bool available) {
  PpAvailable = available;
}

// When the program is hidden to the tray, all its hidden windows come back first. clearRunFileMode
// ends run-file mode even when window is null and nothing is shown.
void TFormControlCenter::ActivateWindow(QWidget *window, bool clearRunFileMode) {
  if (clearRunFileMode) RunFileModeOn = false;
  if (!window) return;
  if (AppHidden) ShowApplication();
  // showNormal brings a minimized window back. Otherwise show keeps the window's current state.
  if (window->isMinimized())
    window->showNormal();
  else
    window->show();
  window->raise();
  window->activateWindow();
}

// Works on a copy of settings freshly read from the file, so a cancelled dialog changes nothing.
// Only when the hardware settings differ are they applied, saved, the interfaces reopened and the
// summary redrawn.
void TFormControlCenter::ActionConfigHwExecute() {
  if (!ConfigDialog) return;
  DAppPar fresh(AppPar().IniFileName);
  DAppPar copy(fresh);
  RunFileModeOn = false;
  // false means the dialog was cancelled.
  if (!ConfigDialog(copy)) return;
  if (copy.SameHardwareSettings(fresh)) return; // nothing changed: nothing saved, interfaces stay open
  Settings->Apply(copy);
  // A failed save is reported, but the new settings stay applied and the interfaces are still
  // reopened.
  if (Settings->Save() != 0)
    AppMessageBox(
        tr("The settings could not be saved:\n%1").arg(QString::fromStdString(AppPar().LastError())),
        MbIconError);
  if (ReopenCan) ReopenCan();
  if (ReopenSerial) ReopenSerial();
  ShowConfigSummary();
}

void TFormControlCenter::ActionAboutExecute() {
  // exec blocks until the modal box is closed.
  if (AboutBox) AboutBox->exec();
}

void TFormControlCenter::SetSerialPortInUse(const QString &port) {
  SerialPortInUse = port;
}

// Collects what the providers report, rebuilds the blocks and rewrites the pane. An unset provider
// gives a default: mode -1, no USB adapter, or no statistics. BusStatsShown keeps the lines for
// the timer's change test.
void TFormControlCenter::ShowConfigSummary() {
  DConfigSummaryState st;
  st.Is64Bit = Is64BitWindows();
  st.PpAvailable = PpAvailable;
  st.PpModeInUse = PpMode ? PpMode() : -1;
  uint32_t fw = 0;
  // Without a provider UsbConnected is false, and fw stays 0 unless the provider sets it.
  st.UsbConnected = UsbState && UsbState(fw);
  st.UsbFwVersion = fw;
  st.SerialPortInUse = SerialPortInUse;
  st.BusStats = BusStats ? BusStats() : QStringList();
  BusStatsShown = st.BusStats;
  const auto blocks = BuildConfigSummary(AppPar(), st);

  // The scroll position is read before clearing and restored only on a redraw, so the first fill
  // starts at the top.
  const int scrolled = RichEditInfos->verticalScrollBar()->value();
  const bool refresh = !RichEditInfos->document()->isEmpty();
  RichEditInfos->clear();
  QTextCursor cur(RichEditInfos->document());
  QTextCharFormat heading;
  heading.setFontWeight(QFont::Bold);
  heading.setForeground(QColor(0, 128, 0));
  QTextCharFormat plain;
  plain.setFontWeight(QFont::Normal);
  plain.setForeground(palette().color(QPalette::Text));
  for (const auto &b : blocks) {
    cur.insertText(b.Heading, heading);
    cur.insertText(b.Body, plain);
  }
  // Moving the cursor to the start scrolls to the top. On a refresh, the saved position then takes
  // over.
  RichEditInfos->moveCursor(QTextCursor::Start);
  if (refresh) RichEditInfos->verticalScrollBar()->setValue(scrolled);
}

// Returns each module's window that takes part in the Showing flags. The control center itself,
// modules that opt out and dialogs are skipped.
std::vector<QWidget *> TFormControlCenter::ShowingFlagWindows() const {
  std::vector<QWidget *> windows;
  for (const auto &m : ModuleList) {
    QWidget *w = m->Window();
    if (!w || w == this || m->SkipShowingFlag() || qobject_cast<QDialog *>(w)) continue;
    windows.push_back(w);
  }
  return windows;
}

// A load error is shown, and restoring goes on only when the settings hold a valid last status and
// the program is not hidden. Otherwise LastStatusRestored stays false, and the next tray double
// click tries again.
void TFormControlCenter::RestoreLastStatus() {
  if (Settings->Load() != 0)
    AppMessageBox(tr("The settings could not be read:\n%1").arg(QString::fromStdString(AppPar().LastError())),
                  MbIconError);
  if (!AppPar().StatusValid || AppHidden) return;
  // Places and sizes first: a window shown before it has its place would be placed as a new one
  // (beside the control center), and a window manager may keep that place over a later restore.
  for (const auto &m : ModuleList)
    m->RestoreSettings(AppPar());
  for (QWidget *w : ShowingFlagWindows())
    SyncFormShowing(w, false, AppPar());
  LastStatusRestored = true;
}

// Writes the showing flags, each module's settings, the focused window's name and this window's
// geometry, then saves once. StatusValid marks the stored status as usable at the next start.
void TFormControlCenter::SaveLastStatus() {
  AppPar().StatusValid = true;
  // While hidden to the tray the windows that were showing count as showing.
  for (QWidget *w : ShowingFlagWindows()) {
    const bool showing = w->isVisible() || (AppHidden && std::find(HiddenWindows.begin(), HiddenWindows.end(),
                                                                   w) != HiddenWindows.end());
    AppPar().WriteFormShowing(w->objectName().toStdString(), showing);
  }
  for (const auto &m : ModuleList)
    m->StoreSettings(AppPar());
  QWidget *active = QApplication::activeWindow();
  // The name is empty when no window of the program is active.
  AppPar().LastFocusedForm = active ? active->objectName().toStdString() : std::string();
  AppPar().WriteIniString(FormSection, "Geometry", saveGeometry().toBase64().toStdString());
  if (Settings->Save() != 0)
    AppMessageBox(
        tr("The settings could not be saved:\n%1").arg(QString::fromStdString(AppPar().LastError())),
        MbIconError);
}

// Stores the index and repaints the tray icon with that badge.
void TFormControlCenter::SetTrayIconIndex(int index) {
  TrayIndex = index;
  TrayIcon->setIcon(TrayIconImage(index));
}

// Only the tray icon can bring a hidden program back. Without a notification area the window is
// shown instead, and a status line says why.
void TFormControlCenter::HideAtStart() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    HideApplication();
    return;
  }
  AddStatusLine(tr("INFO: No notification area on this desktop: the window stays visible."));
  show();
}

// Hides every visible top-level window except menus and remembers them. A second call while hidden
// returns early, so the remembered list is not replaced by an empty one.
void TFormControlCenter::HideApplication() {
  if (AppHidden) return;
  HiddenWindows.clear();
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->isWindow() && !qobject_cast<QMenu *>(w)) {
      HiddenWindows.push_back(w);
      w->hide();
    }
  }
  AppHidden = true;
}

// The remembered windows are shown only if the program was hidden. The control center is skipped
// in that loop and is then always shown, restored, raised and activated.
void TFormControlCenter::ShowApplication() {
  const bool wasHidden = AppHidden;
  AppHidden = false;
  if (wasHidden)
    for (QWidget *w : HiddenWindows)
      if (w != this) w->show();
  HiddenWindows.clear();
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

// An empty argument list only brings the program forward. A run-file hand-over runs args[1].
void TFormControlCenter::JvAppInstancesCmdLineReceived(const QStringList &args) {
  if (args.isEmpty()) {
    ShowApplication();
  } else if (IsRunFileHandOver(args)) {
    RunFile(args[1]);
  }
  // Any other argument count is ignored.
}

// A double click ends run-file mode and toggles between hidden and shown. Any double click that
// finds no restored status also restores it.
void TFormControlCenter::TrayIconDblClick() {
  RunFileModeOn = false;
  if (AppHidden || !isVisible())
    ShowApplication();
  else
    HideApplication();
  if (!LastStatusRestored) RestoreLastStatus();
}

// The line goes through the shared log, which marks errors and feeds the pane through the
// listener. The list itself is not touched here.
void TFormControlCenter::AddStatusLine(const QString &line) {
  std::string text = line.toStdString();
  const bool error = DxStatusLog::IsErrorLine("%s", text);
  StatusLog.Append(std::move(text), error);
}

// Colours each item by its prefix: ERROR: red, OK: green. It drops the oldest items beyond the
// log's MaxLines, so with a limit of 500 the 501st line removes the first.
void TFormControlCenter::AddStatusLineGui(const QString &line) {
  auto *item = new QListWidgetItem(line);
  item->setToolTip(line);
  if (line.startsWith(QLatin1String("ERROR:")))
    item->setForeground(QColor(200, 0, 0));
  else if (line.startsWith(QLatin1String("OK:")))
    item->setForeground(QColor(0, 128, 0));
  ListBoxStatus->addItem(item);
  while (static_cast<size_t>(ListBoxStatus->count()) > StatusLog.MaxLines())
    delete ListBoxStatus->takeItem(0);
  ListBoxStatus->scrollToBottom();
}

// Only de and en are passed as a language. Any other code calls Support_Join without one.
QString TFormControlCenter::SupportJoinStatement(const QString &language) {
  if (language == QLatin1String("de"))
    return QStringLiteral("from qz.cmdutil import *; Support_Join(language='de')");
  if (language == QLatin1String("en"))
    return QStringLiteral("from qz.cmdutil import *; Support_Join(language='en')");
  return QStringLiteral("from qz.cmdutil import *; Support_Join()");
}

QString TFormControlCenter::SupportExitStatement() {
  return QStringLiteral("from qz.cmdutil import *; Support_Exit()");
}

// Runs python3 -c with the statement, puts the program's Python directory in front of PYTHONPATH,
// and discards standard input and output. Without a failure callback it starts detached and
// returns at once. With one, the callback hears of a failed start, a non-zero exit, a crash, or
// any standard error output.
bool TFormControlCenter::StartSupportPython(const QString &statement,
                                            std::function<void(const QString &why)> onFailure) {
  // The process object is parented to the application, not to this window.
  auto *proc = new QProcess(qApp);
  proc->setProgram(QStringLiteral("python3"));
  proc->setArguments({QStringLiteral("-c"), statement});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString dir = QString::fromStdString(PythonDir());
  const QString old = env.value(QStringLiteral("PYTHONPATH"));
  // For example, directory /opt/py and PYTHONPATH /usr/lib/x give /opt/py:/usr/lib/x. An empty
  // PYTHONPATH gives just the directory.
  env.insert(QStringLiteral("PYTHONPATH"), old.isEmpty() ? dir : dir + QLatin1Char(':') + old);
  proc->setProcessEnvironment(env);
  proc->setStandardInputFile(QProcess::nullDevice());
  proc->setStandardOutputFile(QProcess::nullDevice());
  if (!onFailure) {
    proc->setStandardErrorFile(QProcess::nullDevice());
    const bool started = proc->startDetached();
    // A detached process runs on its own, so the QProcess object is deleted right away.
    delete proc;
    if (!started) DebugPrint("Support session: python3 could not be started\n");
    return started;
  }
  connect(proc, &QProcess::finished, proc, [proc, onFailure](int code, QProcess::ExitStatus status) {
    // The support functions return their status to nobody under -c: what they write to standard
    // error ("no support session is configured") is the sign that nothing opened.
    const QString why = QString::fromLocal8Bit(proc->readAllStandardError()).trimmed();
    if (code != 0 || status != QProcess::NormalExit || !why.isEmpty()) onFailure(why);
    proc->deleteLater();
  });
  proc->start();
  // Waits up to five seconds for the start. The finished handler runs later on the GUI thread.
  if (proc->waitForStarted(5000)) return true;
  DebugPrint("Support session: python3 could not be started\n");
  // Disconnecting keeps the finished handler from calling onFailure as well.
  proc->disconnect();
  proc->deleteLater();
  onFailure(tr("python3 could not be started."));
  return false;
}

// Asks modules from the last created to the first. The first refusal stops the asking, so earlier
// modules are not asked.
bool TFormControlCenter::CloseQuery() {
  for (auto it = ModuleList.rbegin(); it != ModuleList.rend(); ++it)
    if (!(*it)->CloseQuery()) return false;
  return true;
}

// Once shutdown has begun, a close is accepted without asking again. Otherwise a refusal keeps the
// program running, and on agreement the status is saved before the modules close.
void TFormControlCenter::closeEvent(QCloseEvent *event) {
  if (CloseStarted) {
    event->accept();
    return;
  }
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  CloseStarted = true;
  SaveLastStatus();
  CloseSequence();
  event->accept();
}

// Closes the modules in reverse creation order, then emits Closed.
void TFormControlCenter::CloseSequence() {
  for (auto it = ModuleList.rbegin(); it != ModuleList.rend(); ++it)
    (*it)->Close();
  emit Closed();
}

// Collected in creation order for the quit-signal message.
QStringList TFormControlCenter::UnsavedDocuments() const {
  QStringList documents;
  for (const auto &m : ModuleList)
    documents += m->UnsavedDocuments();
  return documents;
}

// The quit-signal path skips CloseQuery, sends messages to standard error and names unsaved
// documents there. It saves the status only when asked, then runs the same close sequence as a
// normal close.
void TFormControlCenter::QuitWithoutQuestions(bool saveStatus) {
  if (CloseStarted) return;
  CloseStarted = true; // a close event arriving meanwhile must not ask either
  // Nobody is there to answer: from here on every message (a settings file that cannot be written,
  // a module's report) goes to standard error.
  vexo::SetMessageBoxHandler(vexo::ConsoleMessageBox);
  const QStringList unsaved = UnsavedDocuments();
  if (!unsaved.isEmpty()) {
    const QByteArray line = (tr("Vexo: ended by a quit signal; unsaved changes were not saved: %1")
                                 .arg(unsaved.join(QStringLiteral(", "))) +
                             QLatin1Char('\n'))
                                .toUtf8();
    // The line is written straight to stderr and flushed before shutdown continues.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
  }
  if (saveStatus) SaveLastStatus();
  CloseSequence();
}

// Only on the first activation, the window focused last at shutdown is raised, if it is visible
// and not the control center. The call is queued so that it runs after this activation has
// finished.
bool TFormControlCenter::event(QEvent *e) {
  if (e->type() == QEvent::WindowActivate && FirstActivationDue) {
    FirstActivationDue = false;
    const QString name = QString::fromStdString(AppPar().LastFocusedForm);
    if (!name.isEmpty() && name != objectName()) {
      for (const auto &m : ModuleList) {
        QWidget *w = m->Window();
        if (w && w->objectName() == name && w->isVisible()) {
          QMetaObject::invokeMethod(
              w,
              [w] {
                w->raise();
                w->activateWindow();
              },
              Qt::QueuedConnection);
          break;
        }
      }
    }
  }
  return QMainWindow::event(e);
}

void TFormControlCenter::LoadDockLayout() {
  vexo::DxIniFile ini;
  // A missing or unreadable file leaves Qt's default layout.
  if (ini.LoadFile(DockFile) != vexo::FileOk) return;
  const QByteArray state =
      QByteArray::fromBase64(QByteArray::fromStdString(ini.ReadString(LayoutSection, LayoutKey, "")));
  if (!state.isEmpty()) restoreState(state); // a damaged layout is ignored by Qt and the default stays
}

// The file is loaded first, so other entries in it are written back unchanged. A failed save is
// only logged as a debug line.
void TFormControlCenter::SaveDockLayout() {
  const std::string &path = DockFile;
  vexo::DxIniFile ini;
  ini.LoadFile(path);
  ini.WriteString(LayoutSection, LayoutKey, saveState().toBase64().toStdString());
  std::string reason;
  if (ini.SaveFile(path, &reason) != vexo::FileOk)
    DebugPrint("Dock layout not saved: %s: %s\n", path.c_str(), reason.c_str());
}

// Stores the bench in the settings and names it in the status bar.
void TFormControlCenter::SetSimulationOverride(const QString &benchFile) {
  Settings->SetSimulationOverride(benchFile.toStdString());
  ShowSimulationBench();
}

void TFormControlCenter::ShowSimulationBench() {
  const QString bench = QString::fromStdString(Settings->SimulationBench());
  // The path is shown with the platform's native separators.
  statusBar()->showMessage(tr("Simulated bench: %1").arg(QDir::toNativeSeparators(bench)));
}

// Returns false when no handler is set. Otherwise the handler runs and true is returned, whatever
// the handler does.
bool TFormControlCenter::RunFile(const QString &fileName) {
  if (!RunFileHandler) return false;
  RunFileHandler(fileName);
  return true;
}
