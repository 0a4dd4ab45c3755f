#include "shell/Form_control_center.h"

#include "base/App_debug.h"
#include "base/App_par.h"
#include "base/App_util.h"
#include "base/File_util.h"
#include "base/Ini_file.h"
#include "shell/App_cmd_line.h"
#include "shell/App_gui_util.h"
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
#include <QStatusBar>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

namespace {

const char *LayoutSection = "Layout";
const char *LayoutKey = "State";
const char *FormSection = "TFormControlCenter";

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

TFormControlCenter::TFormControlCenter(const QString &iniFileName, QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FormControlCenter"));
  setWindowTitle(tr("Vexo - Control Center"));
  setWindowIcon(TrayIconImage(1));
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);

  Closing_ = false;
  FirstActivation_ = true;
  AppPar_ = iniFileName.isEmpty() ? std::make_unique<DAppPar>()
                                  : std::make_unique<DAppPar>(iniFileName.toStdString());
  // The docking layout lives in a companion file: beside a settings file given explicitly, else
  // wherever the settings search finds it.
  DockFile_ = iniFileName.isEmpty() ? ResolveIniPath("_dock_control_center")
                                    : CompanionIniPath(iniFileName, "_dock_control_center");
  if (!AppPar_->LastError().empty())
    AppMessageBox(tr("The settings could not be read:\n%1").arg(QString::fromStdString(AppPar_->LastError())),
                  MbIconError);
  SetDebugLevel(AppPar_->DebugLevel);
  DebugPrintLevel("Application Start: AppDebugLevel = %d\n", AppPar_->DebugLevel);

  Magnet_ = new TDxFormMagnet(this);
  Magnet_->AddWindow(this);
  CreateActions();
  CreatePanes();
  CreateTray();
  UpdateActionVisibility();
  auto *version = new QLabel(QStringLiteral("Vexo ") + QString::fromStdString(GetFileVersionText()), this);
  version->setObjectName(QStringLiteral("LblStatusVersion"));
  version->setContentsMargins(6, 0, 6, 0);
  statusBar()->addPermanentWidget(version);

  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(AppPar_->ReadIniString(FormSection, "Geometry", "")));
  if (geometry.isEmpty() || !restoreGeometry(geometry)) resize(760, 420);
  LoadDockLayout();
  ShowConfigSummary();
}

TFormControlCenter::~TFormControlCenter() {
  SaveDockLayout();
  // Modules go in reverse creation order while AppPar still exists: later modules use earlier ones.
  while (!Modules_.empty())
    Modules_.pop_back();
}

void TFormControlCenter::CreateActions() {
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
  for (int i = 0; i < 3; ++i) {
    auto go = [this, i] { ActivateWindow(SwitchWindows_[i], true); };
    connect(switches[i].first, &QAction::triggered, this, go);
    connect(switches[i].second, &QAction::triggered, this, go);
  }
  connect(ActionConfigHw, &QAction::triggered, this, &TFormControlCenter::ActionConfigHwExecute);
  connect(ActionAbout, &QAction::triggered, this, &TFormControlCenter::ActionAboutExecute);
  connect(ActionJoinSession, &QAction::triggered, this,
          [] { StartSupportPython(SupportJoinStatement(vexo::CurrentLanguage())); });
  connect(ActionExitSession, &QAction::triggered, this, [] { StartSupportPython(SupportExitStatement()); });
  connect(ActionPrgExit, &QAction::triggered, this, &QWidget::close);

  ToolBar_ = addToolBar(tr("Main"));
  ToolBar_->setObjectName(QStringLiteral("ToolBarMain"));
  ToolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolBar_->setIconSize(QSize(20, 20));
  ToolBar_->addAction(ActionActivateScript);
  ToolBar_->addAction(ActionActivateCanMonitor);
  ToolBar_->addAction(ActionActivateTerminal);
  ToolBar_->addAction(ActionConfigHw);

  auto *supportMenu = new QMenu(this);
  supportMenu->addAction(ActionJoinSession);
  supportMenu->addAction(ActionExitSession);
  ActionExitSession->setVisible(false); // present for the support desk, not offered to users
  SupportButton_ = new QToolButton(this);
  SupportButton_->setObjectName(QStringLiteral("SubmenuSupport"));
  SupportButton_->setText(tr("&Support"));
  SupportButton_->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  SupportButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SupportButton_->setPopupMode(QToolButton::InstantPopup);
  SupportButton_->setMenu(supportMenu);
  ToolBar_->addWidget(SupportButton_);

  ActionAboutShort_ = new QAction(ActionAbout->icon(), tr("&About ..."), this);
  ActionAboutShort_->setObjectName(QStringLiteral("ActionAboutShort"));
  connect(ActionAboutShort_, &QAction::triggered, ActionAbout, &QAction::trigger);
  ToolBar_->addAction(ActionAboutShort_);
}

void TFormControlCenter::CreatePanes() {
  StatusList_ = new QListWidget(this);
  StatusList_->setObjectName(QStringLiteral("ListBoxStatus"));
  StatusList_->setAlternatingRowColors(true);
  StatusList_->setUniformItemSizes(true);
  DockStatus_ = new QDockWidget(tr("Status"), this);
  DockStatus_->setObjectName(QStringLiteral("DockPanelStatus"));
  DockStatus_->setWidget(StatusList_);
  DockStatus_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

  Infos_ = new QTextEdit(this);
  Infos_->setObjectName(QStringLiteral("RichEditInfos"));
  Infos_->setReadOnly(true);
  Infos_->setLineWrapMode(QTextEdit::NoWrap);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  Infos_->setFont(mono);
  Infos_->setTabStopDistance(QFontMetricsF(mono).horizontalAdvance(QLatin1Char(' ')) * 8);
  DockInfos_ = new QDockWidget(tr("Infos"), this);
  DockInfos_->setObjectName(QStringLiteral("DockPanelInfos"));
  DockInfos_->setWidget(Infos_);
  DockInfos_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

  // The panes fill the window; the status list takes the room the summary does not need.
  setCentralWidget(nullptr);
  addDockWidget(Qt::LeftDockWidgetArea, DockStatus_);
  addDockWidget(Qt::RightDockWidgetArea, DockInfos_);
  resizeDocks({DockInfos_}, {300}, Qt::Horizontal);
}

void TFormControlCenter::CreateTray() {
  TrayMenu_ = new QMenu(this);
  TrayMenu_->setObjectName(QStringLiteral("PopupMenuTray"));
  TrayMenu_->addAction(ActionSwitchToScript);
  TrayMenu_->addAction(ActionSwitchToCanMonitor);
  TrayMenu_->addAction(ActionSwitchToTerminal);
  auto *configHw = new QAction(ActionConfigHw->icon(), tr("Config &Hardware"), this);
  configHw->setObjectName(QStringLiteral("ActionConfigHwTray"));
  connect(configHw, &QAction::triggered, ActionConfigHw, &QAction::trigger);
  connect(ActionConfigHw, &QAction::changed, configHw,
          [this, configHw] { configHw->setVisible(ActionConfigHw->isVisible()); });
  TrayMenu_->addAction(configHw);
  TrayMenu_->addSeparator();
  TrayMenu_->addAction(ActionPrgExit);
  TrayMenu_->addSeparator();
  TrayMenu_->addAction(ActionAbout);

  Tray_ = new QSystemTrayIcon(this);
  Tray_->setObjectName(QStringLiteral("TrayIcon"));
  Tray_->setToolTip(tr("Vexo"));
  Tray_->setContextMenu(TrayMenu_);
  SetTrayIconIndex(1);
  connect(Tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) TrayIconDblClick();
  });
  // Without a notification area the hidden state still works; the icon just is not shown.
  if (QSystemTrayIcon::isSystemTrayAvailable()) Tray_->show();
}

void TFormControlCenter::UpdateActionVisibility() {
  QAction *activate[] = {ActionActivateScript, ActionActivateCanMonitor, ActionActivateTerminal};
  QAction *switchTo[] = {ActionSwitchToScript, ActionSwitchToCanMonitor, ActionSwitchToTerminal};
  for (int i = 0; i < 3; ++i) {
    activate[i]->setVisible(SwitchWindows_[i] != nullptr);
    switchTo[i]->setVisible(SwitchWindows_[i] != nullptr);
  }
  ActionConfigHw->setVisible(static_cast<bool>(ConfigDialog_));
  ActionAbout->setEnabled(About_ != nullptr);
  ActionAboutShort_->setEnabled(About_ != nullptr);
}

void TFormControlCenter::AddModule(const QString &name, std::unique_ptr<TAppModule> module) {
  ModuleNames_.append(name);
  if (QWidget *w = module->Window()) Magnet_->AddWindow(w);
  Modules_.push_back(std::move(module));
}

void TFormControlCenter::SetSwitchWindow(SwitchWindow which, QWidget *window) {
  SwitchWindows_[which] = window;
  UpdateActionVisibility();
}

void TFormControlCenter::SetAboutBox(TFormAbout *about) {
  About_ = about;
  UpdateActionVisibility();
}

void TFormControlCenter::SetConfigDialog(std::function<bool(DAppPar &)> exec) {
  ConfigDialog_ = std::move(exec);
  UpdateActionVisibility();
}

void TFormControlCenter::SetRunFileHandler(std::function<void(const QString &)> run) {
  RunFile_ = std::move(run);
}

void TFormControlCenter::SetUsbStateProvider(std::function<bool(uint32_t &)> provider) {
  UsbState_ = std::move(provider);
}

void TFormControlCenter::SetPpModeProvider(std::function<int()> provider) {
  PpMode_ = std::move(provider);
}

void TFormControlCenter::ActivateWindow(QWidget *window, bool clearRunFileMode) {
  if (clearRunFileMode) RunFileMode = false;
  if (!window) return;
  if (AppHidden_) ShowApplication();
  if (window->isMinimized())
    window->showNormal();
  else
    window->show();
  window->raise();
  window->activateWindow();
}

void TFormControlCenter::ActionConfigHwExecute() {
  if (!ConfigDialog_) return;
  DAppPar fresh(AppPar_->IniFileName);
  DAppPar copy(fresh);
  RunFileMode = false;
  if (!ConfigDialog_(copy)) return;
  if (copy.SameHardwareSettings(fresh)) return; // nothing changed: nothing saved, interfaces stay open
  const std::string ini = AppPar_->IniFileName;
  *AppPar_ = copy;
  AppPar_->IniFileName = ini;
  ApplyOverrides();
  if (SaveAppPar() != 0)
    AppMessageBox(
        tr("The settings could not be saved:\n%1").arg(QString::fromStdString(AppPar_->LastError())),
        MbIconError);
  if (ReopenCan_) ReopenCan_();
  if (ReopenSerial_) ReopenSerial_();
  ShowConfigSummary();
}

void TFormControlCenter::ActionAboutExecute() {
  if (About_) About_->exec();
}

void TFormControlCenter::ShowConfigSummary() {
  DConfigSummaryState st;
  st.Is64Bit = Is64BitWindows();
  st.PpModeInUse = PpMode_ ? PpMode_() : -1;
  uint32_t fw = 0;
  st.UsbConnected = UsbState_ && UsbState_(fw);
  st.UsbFwVersion = fw;
  const auto blocks = BuildConfigSummary(*AppPar_, st);

  Infos_->clear();
  QTextCursor cur(Infos_->document());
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
  Infos_->moveCursor(QTextCursor::Start);
}

std::vector<QWidget *> TFormControlCenter::ShowingFlagWindows() const {
  std::vector<QWidget *> windows;
  for (const auto &m : Modules_) {
    QWidget *w = m->Window();
    if (!w || w == this || m->SkipShowingFlag() || qobject_cast<QDialog *>(w)) continue;
    windows.push_back(w);
  }
  return windows;
}

void TFormControlCenter::RestoreLastStatus() {
  if (LoadAppPar() != 0)
    AppMessageBox(tr("The settings could not be read:\n%1").arg(QString::fromStdString(AppPar_->LastError())),
                  MbIconError);
  if (!AppPar_->StatusValid || AppHidden_) return;
  for (QWidget *w : ShowingFlagWindows())
    SyncFormShowing(w, false, *AppPar_);
  for (const auto &m : Modules_)
    m->RestoreSettings(*AppPar_);
  StatusRestored_ = true;
}

void TFormControlCenter::SaveLastStatus() {
  AppPar_->StatusValid = true;
  // While hidden to the tray the windows that were showing count as showing.
  for (QWidget *w : ShowingFlagWindows()) {
    const bool showing =
        w->isVisible() ||
        (AppHidden_ && std::find(HiddenWindows_.begin(), HiddenWindows_.end(), w) != HiddenWindows_.end());
    AppPar_->WriteFormShowing(w->objectName().toStdString(), showing);
  }
  for (const auto &m : Modules_)
    m->StoreSettings(*AppPar_);
  QWidget *active = QApplication::activeWindow();
  AppPar_->LastFocusedForm = active ? active->objectName().toStdString() : std::string();
  AppPar_->WriteIniString(FormSection, "Geometry", saveGeometry().toBase64().toStdString());
  if (SaveAppPar() != 0)
    AppMessageBox(
        tr("The settings could not be saved:\n%1").arg(QString::fromStdString(AppPar_->LastError())),
        MbIconError);
}

void TFormControlCenter::SetTrayIconIndex(int index) {
  TrayIndex_ = index;
  Tray_->setIcon(TrayIconImage(index));
}

void TFormControlCenter::HideApplication() {
  if (AppHidden_) return;
  HiddenWindows_.clear();
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->isWindow() && !qobject_cast<QMenu *>(w)) {
      HiddenWindows_.push_back(w);
      w->hide();
    }
  }
  AppHidden_ = true;
}

void TFormControlCenter::ShowApplication() {
  const bool wasHidden = AppHidden_;
  AppHidden_ = false;
  if (wasHidden)
    for (QWidget *w : HiddenWindows_)
      if (w != this) w->show();
  HiddenWindows_.clear();
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

void TFormControlCenter::JvAppInstancesCmdLineReceived(const QStringList &args) {
  if (args.isEmpty()) {
    ShowApplication();
  } else if (IsRunFileHandOver(args)) {
    RunFile(args[1]);
  }
  // Any other argument count is ignored.
}

void TFormControlCenter::TrayIconDblClick() {
  RunFileMode = false;
  if (AppHidden_ || !isVisible())
    ShowApplication();
  else
    HideApplication();
  if (!StatusRestored_) RestoreLastStatus();
}

void TFormControlCenter::AddStatusLine(const QString &line) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, line] { AddStatusLineGui(line); }, Qt::QueuedConnection);
    return;
  }
  AddStatusLineGui(line);
}

void TFormControlCenter::AddStatusLineGui(const QString &line) {
  auto *item = new QListWidgetItem(line);
  if (line.startsWith(QLatin1String("ERROR:")))
    item->setForeground(QColor(200, 0, 0));
  else if (line.startsWith(QLatin1String("OK:")))
    item->setForeground(QColor(0, 128, 0));
  StatusList_->addItem(item);
  StatusList_->scrollToBottom();
}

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

bool TFormControlCenter::StartSupportPython(const QString &statement) {
  QProcess proc;
  proc.setProgram(QStringLiteral("python3"));
  proc.setArguments({QStringLiteral("-c"), statement});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString dir = QString::fromStdString(PythonDir());
  const QString old = env.value(QStringLiteral("PYTHONPATH"));
  env.insert(QStringLiteral("PYTHONPATH"), old.isEmpty() ? dir : dir + QLatin1Char(':') + old);
  proc.setProcessEnvironment(env);
  proc.setStandardInputFile(QProcess::nullDevice());
  proc.setStandardOutputFile(QProcess::nullDevice());
  proc.setStandardErrorFile(QProcess::nullDevice());
  const bool started = proc.startDetached();
  if (!started) DebugPrint("Support session: python3 could not be started\n");
  return started;
}

bool TFormControlCenter::CloseQuery() {
  for (auto it = Modules_.rbegin(); it != Modules_.rend(); ++it)
    if (!(*it)->CloseQuery()) return false;
  return true;
}

void TFormControlCenter::closeEvent(QCloseEvent *event) {
  if (Closing_) {
    event->accept();
    return;
  }
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  Closing_ = true;
  SaveLastStatus();
  for (auto it = Modules_.rbegin(); it != Modules_.rend(); ++it)
    (*it)->Close();
  event->accept();
  emit Closed();
}

bool TFormControlCenter::event(QEvent *e) {
  if (e->type() == QEvent::WindowActivate && FirstActivation_) {
    FirstActivation_ = false;
    const QString name = QString::fromStdString(AppPar_->LastFocusedForm);
    if (!name.isEmpty() && name != objectName()) {
      for (const auto &m : Modules_) {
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
  if (ini.LoadFile(DockFile_) != vexo::FileOk) return;
  const QByteArray state =
      QByteArray::fromBase64(QByteArray::fromStdString(ini.ReadString(LayoutSection, LayoutKey, "")));
  if (!state.isEmpty()) restoreState(state); // a damaged layout is ignored by Qt and the default stays
}

void TFormControlCenter::SaveDockLayout() {
  const std::string &path = DockFile_;
  vexo::DxIniFile ini;
  ini.LoadFile(path);
  ini.WriteString(LayoutSection, LayoutKey, saveState().toBase64().toStdString());
  std::string reason;
  if (ini.SaveFile(path, &reason) != vexo::FileOk)
    DebugPrint("Dock layout not saved: %s: %s\n", path.c_str(), reason.c_str());
}

std::string TFormControlCenter::CompanionIniPath(const QString &iniFileName, const char *suffix) {
  const QFileInfo fi(iniFileName);
  return fi.dir()
      .filePath(fi.completeBaseName() + QLatin1String(suffix) + QStringLiteral(".ini"))
      .toStdString();
}

void TFormControlCenter::SetSimulationOverride(const QString &benchFile) {
  statusBar()->showMessage(tr("Simulated bench: %1").arg(QDir::toNativeSeparators(benchFile)));
  SimOverride_ = true;
  SimBench_ = benchFile.toStdString();
  ApplyOverrides();
}

void TFormControlCenter::ApplyOverrides() {
  if (!SimOverride_) return;
  FileUsbDriver_ = AppPar_->UsbDriver;
  FileSimEnabled_ = AppPar_->SimEnabled;
  FileSimBench_ = AppPar_->SimBenchFile;
  AppPar_->UsbDriver = "sim";
  AppPar_->SimEnabled = 1;
  AppPar_->SimBenchFile = SimBench_;
}

int TFormControlCenter::LoadAppPar() {
  const int rc = AppPar_->Load();
  ApplyOverrides();
  return rc;
}

int TFormControlCenter::SaveAppPar() {
  if (!SimOverride_) return AppPar_->Save();
  // The file keeps the user's own driver choice; this run's simulation stays out of it.
  std::swap(AppPar_->UsbDriver, FileUsbDriver_);
  std::swap(AppPar_->SimEnabled, FileSimEnabled_);
  std::swap(AppPar_->SimBenchFile, FileSimBench_);
  const int rc = AppPar_->Save();
  std::swap(AppPar_->UsbDriver, FileUsbDriver_);
  std::swap(AppPar_->SimEnabled, FileSimEnabled_);
  std::swap(AppPar_->SimBenchFile, FileSimBench_);
  return rc;
}

bool TFormControlCenter::RunFile(const QString &fileName) {
  if (!RunFile_) return false;
  RunFile_(fileName);
  return true;
}
