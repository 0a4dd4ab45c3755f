/*
 * Hosts the script editors as tabs: every entry of Tabs has one tab of TabBar and one page of
 * PanelEdit, all at the same index, and Active is that index or -1 when no tab is shown. A tab's
 * Hint is its absolute path, or "- no name - N" for a new script, and is what FindTab, the status
 * line and the stored session compare and show. Opening, saving and closing go through OpenFile,
 * SaveEdit and CloseEdit, which ask through the AskOpenFileName, AskSaveFileName and AskSaveList
 * callables and message boxes. InitEditFrame must hand over Par before the settings and session
 * calls do anything, and LoadEditStatus must run before SaveEditStatus writes, so an empty start
 * cannot wipe the stored session.
 */
#include "editor/Frame_edit.h"

#include "base/App_par.h"
#include "controls/App_gui_util.h"
#include "edit/Edit_status.h"
#include "editor/Form_save_list.h"
#include "editor/Frame_edit_py.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const char *const FrameSection = "TFrameEdit";
const char *const StatusSection = "EditLastStatus";

// A 13x13 rounded square for the tab: reddish while the script is shown as modified, greenish
// otherwise.
QIcon TabIcon(bool modified) {
  QPixmap pm(13, 13);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(96, 96, 96));
  p.setBrush(modified ? QColor(230, 60, 40) : QColor(120, 190, 90));
  p.drawRoundedRect(1, 1, 10, 10, 2, 2);
  p.end();
  return QIcon(pm);
}

// File names that differ in letter case are different files on this system.
bool SamePath(const QString &a, const QString &b) {
  return a == b;
}

} // namespace

QString TFrameEdit::NoNameText() {
  return tr("- no name -");
}

TFrameEdit::TFrameEdit(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FrameEditScript"));
  // Every action gets an object name and shows the same hint as tooltip and status tip.
  auto make = [this](const char *name, const QString &caption, const QString &hint) {
    auto *a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
  };
  ActionCloseActiveEdit =
      make("ActionCloseActiveEdit", tr("&Close active editor"), tr("Close active editor"));
  ActionCloseAllEdits = make("ActionCloseAllEdits", tr("Close &all editors"), tr("Close all editors"));
  ActionAutoSave = make("ActionAutoSave", tr("Auto save"), tr("Auto save on script run"));
  ActionAutoReload = make("ActionAutoReload", tr("Auto reload"), tr("Auto reload changed files"));
  ActionMoveLeft = make("ActionMoveLeft", tr("Move left"), tr("Move active edit left"));
  ActionMoveRight = make("ActionMoveRight", tr("Move right"), tr("Move active edit right"));
  ActionAutoSave->setCheckable(true);
  ActionAutoReload->setCheckable(true);
  const QStyle *st = style();
  ActionCloseActiveEdit->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
  ActionAutoSave->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
  ActionAutoReload->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
  ActionMoveLeft->setIcon(st->standardIcon(QStyle::SP_ArrowLeft));
  ActionMoveRight->setIcon(st->standardIcon(QStyle::SP_ArrowRight));
  connect(ActionCloseActiveEdit, &QAction::triggered, this, [this] { CloseActiveEdit(); });
  connect(ActionCloseAllEdits, &QAction::triggered, this, [this] { CloseAllEdits(); });
  connect(ActionMoveLeft, &QAction::triggered, this, [this] { MoveActiveEdit(true); });
  connect(ActionMoveRight, &QAction::triggered, this, [this] { MoveActiveEdit(false); });

  StatusFileName = new QLabel(this);
  StatusFileName->setObjectName(QStringLiteral("TBXStatusBarEditFileName"));
  StatusFileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  StatusFileName->setMinimumWidth(50);
  // Ignored width keeps a long path from widening the frame; Update elides the text to the label's
  // width instead.
  StatusFileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  StatusFileName->setContentsMargins(4, 1, 4, 1);

  ToolBarEditTabs = new QToolBar(this);
  ToolBarEditTabs->setObjectName(QStringLiteral("TBXToolbarEditTabs"));
  ToolBarEditTabs->setIconSize(QSize(16, 16));
  ToolBarEditTabs->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBarEditTabs->addAction(ActionAutoSave);
  ToolBarEditTabs->addAction(ActionAutoReload);
  ToolBarEditTabs->addAction(ActionCloseActiveEdit);
  ToolBarEditTabs->addSeparator();
  ToolBarEditTabs->addAction(ActionMoveLeft);
  ToolBarEditTabs->addAction(ActionMoveRight);
  ToolBarEditTabs->addSeparator();

  TabBar = new QTabBar(this);
  TabBar->setObjectName(QStringLiteral("TabBarEdit"));
  TabBar->setExpanding(false);
  TabBar->setDocumentMode(true);
  TabBar->setUsesScrollButtons(true);
  TabBar->setContextMenuPolicy(Qt::CustomContextMenu);
  // tabBarClicked reports -1 for a click beside the tabs; only a real tab is selected, with focus.
  connect(TabBar, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index >= 0) SelectEdit(index, true);
  });
  // The wheel and Left/Right move the tab bar's highlight by themselves: the highlighted tab is
  // the one edited, saved and run. The program's own changes come with the signals blocked.
  connect(TabBar, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0 && index != Active) SelectEdit(index, false);
  });
  connect(TabBar, &QTabBar::customContextMenuRequested, this, [this](const QPoint &pos) {
    QMenu menu(this);
    menu.addAction(ActionCloseActiveEdit);
    menu.addAction(ActionCloseAllEdits);
    menu.exec(TabBar->mapToGlobal(pos));
  });

  PanelEdit = new QStackedWidget(this);
  PanelEdit->setObjectName(QStringLiteral("TBXAlignmentPanelEdit"));
  PanelEdit->setAutoFillBackground(true);
  PanelEdit->setBackgroundRole(QPalette::Base);

  StatusPosition = new QLabel(this);
  StatusPosition->setObjectName(QStringLiteral("TBXStatusBarEditStatus"));
  StatusPosition->setAlignment(Qt::AlignCenter);
  StatusPosition->setFixedWidth(100);
  StatusPosition->setFrameShape(QFrame::StyledPanel);

  auto *tabsRow = new QHBoxLayout;
  tabsRow->setContentsMargins(0, 0, 0, 0);
  tabsRow->setSpacing(0);
  tabsRow->addWidget(ToolBarEditTabs);
  tabsRow->addWidget(TabBar, 1);
  auto *statusRow = new QHBoxLayout;
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->addStretch();
  statusRow->addWidget(StatusPosition);
  statusRow->addStretch();
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(StatusFileName);
  layout->addLayout(tabsRow);
  layout->addWidget(PanelEdit, 1);
  layout->addLayout(statusRow);

  const QString filter = tr("Python-Scripts (*.py);;Vexo executable scripts (*.pyx);;All files (*)");
  // The dialogs are reached through stored callables, so every open, save-as and save-list
  // question goes through these three members.
  AskOpenFileName = [this, filter](const QString &dir) {
    return QFileDialog::getOpenFileName(this, tr("Open the script file"), dir, filter);
  };
  AskSaveFileName = [this, filter](const QString &dir, const QString &preset) {
    QFileDialog dialog(this, tr("Save the script file"), dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("py"));
    // Without a preset name the dialog opens with the pattern "*.py".
    dialog.selectFile(preset.isEmpty() ? QStringLiteral("*.py") : preset);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  };
  AskSaveList = [this](const QStringList &names, QList<bool> &checked) {
    TFormSaveList dialog(this);
    // The list comes back where the user last put it.
    if (Par) RestoreFormPosition(&dialog, *Par, "TFormSaveList");
    const int answer = dialog.Execute(names, checked);
    if (Par) StoreFormPosition(&dialog, *Par, "TFormSaveList");
    return answer;
  };
  // With no tab yet, this disables both close actions and shows "L:---   C:---".
  Update();
}

TFrameEdit::~TFrameEdit() = default;

void TFrameEdit::InitEditFrame(DAppPar *par, TDlgEditSearchReplace *dialog) {
  Par = par;
  SearchDialog = dialog;
  // Editors made before this call get the search dialog here; later ones get it in NewEdit.
  for (const DTab &t : Tabs)
    t.Editor->SearchDialog = dialog;
  Update();
}

QString TFrameEdit::TabCaption(int index) const {
  return TabBar->tabText(index);
}

TFrameEditPy *TFrameEdit::ActiveEditor() const {
  // Range-checked, so a stale Active after closing tabs yields no editor.
  return Active >= 0 && Active < TabCount() ? Tabs[size_t(Active)].Editor : nullptr;
}

int TFrameEdit::FindTab(const QString &path) const {
  for (int i = 0; i < TabCount(); ++i)
    if (SamePath(Tabs[size_t(i)].Hint, path)) return i;
  return -1;
}

QString TFrameEdit::PositionText() const {
  return StatusPosition->text();
}

QString TFrameEdit::FileNameText() const {
  return StatusFileName->toolTip();
}

bool TFrameEdit::AutoSave() const {
  return ActionAutoSave->isChecked();
}

bool TFrameEdit::AutoReload() const {
  return ActionAutoReload->isChecked();
}

void TFrameEdit::SetAutoSave(bool on) {
  ActionAutoSave->setChecked(on);
}

void TFrameEdit::SetAutoReload(bool on) {
  ActionAutoReload->setChecked(on);
}

void TFrameEdit::UpdateTabBar(int index) {
  const DTab &t = Tabs[size_t(index)];
  // No-name tabs show their whole hint, for example "- no name - 3"; files show only the name, for
  // example "/scripts/run.py" as "run.py". The full hint is always the tooltip.
  const QString caption = t.Hint.startsWith(NoNameText()) ? t.Hint : QFileInfo(t.Hint).fileName();
  TabBar->setTabText(index, caption);
  TabBar->setTabToolTip(index, t.Hint);
  TabBar->setTabIcon(index, TabIcon(t.ShownModified));
}

void TFrameEdit::Update() {
  const bool any = ActiveEditor() != nullptr;
  ActionCloseActiveEdit->setEnabled(any);
  ActionCloseAllEdits->setEnabled(any);
  const QString hint = any ? Tabs[size_t(Active)].Hint : QString();
  StatusFileName->setToolTip(hint);
  StatusFileName->setText(
      StatusFileName->fontMetrics().elidedText(hint, Qt::ElideMiddle, qMax(50, StatusFileName->width() - 8)));
  UpdatePosition();
  if (OnChanged) OnChanged();
}

void TFrameEdit::UpdatePosition() {
  TFrameEditPy *e = ActiveEditor();
  const int line = e ? e->CaretLine() + 1 : -1;
  const int column = e ? e->CaretColumn() + 1 : -1;
  // An unchanged position changes nothing, not even the error mark.
  if (line == LastLine && column == LastColumn) return;
  StatusPosition->setText(e ? QStringLiteral("L:%1   C:%2").arg(line).arg(column)
                            : QStringLiteral("L:---   C:---"));
  // Only a column change clears the error mark, so moving straight up or down keeps it.
  if (column != LastColumn) ClearErrorMark();
  LastLine = line;
  LastColumn = column;
}

void TFrameEdit::SelectEdit(int index, bool focus) {
  if (index < 0 || index >= TabCount()) return;
  Active = index;
  {
    // Blocked so the currentChanged handler does not run SelectEdit a second time for this same
    // index.
    const QSignalBlocker block(TabBar);
    TabBar->setCurrentIndex(index);
  }
  PanelEdit->setCurrentWidget(Tabs[size_t(index)].Editor);
  if (focus) {
    if (OnActivatePane) OnActivatePane();
    // Keyboard focus goes to the editor only when the frame is on screen.
    if (isVisible()) Tabs[size_t(index)].Editor->FocusEditor();
  }
  Update();
}

int TFrameEdit::NewEdit(bool newScript, bool focus) {
  DTab tab;
  // The counter only grows, so new scripts keep distinct names such as "- no name - 1" and "- no
  // name - 2" even after tabs are closed. A tab opened for a file starts with an empty Hint, which
  // OpenFile then sets.
  if (newScript) tab.Hint = NoNameText() + QLatin1Char(' ') + QString::number(++NewScriptCounter);
  tab.Editor = new TFrameEditPy(PanelEdit);
  tab.Editor->setObjectName(QStringLiteral("ScriptEdit_%1").arg(FrameCounter++));
  tab.Editor->SearchDialog = SearchDialog;
  tab.Editor->SetCompletion(CompletionPopup);
  tab.Editor->ClearText();
  tab.Editor->EmptyUndoBuffer();
  // The save point makes the empty new editor count as unmodified.
  tab.Editor->Sci(QsciScintillaBase::SCI_SETSAVEPOINT);
  PanelEdit->addWidget(tab.Editor);
  Tabs.push_back(tab);
  const int index = TabCount() - 1;
  {
    // Blocked because adding the first tab makes the tab bar emit currentChanged before the tab
    // has its caption and Tabs its editor in view.
    const QSignalBlocker block(TabBar);
    TabBar->addTab(QString());
  }
  UpdateTabBar(index);
  // Each editor reports caret moves, but only the active one updates the status position.
  connect(tab.Editor->Edit, &QsciScintillaBase::SCN_UPDATEUI, this, [this, editor = tab.Editor](int) {
    if (ActiveEditor() == editor) UpdatePosition();
  });
  SelectEdit(index, focus);
  return index;
}

void TFrameEdit::SetCompletion(TEditCompletion *completion) {
  CompletionPopup = completion;
  for (DTab &tab : Tabs)
    tab.Editor->SetCompletion(completion);
}

void TFrameEdit::SetDialogDirs(const QString &path) {
  OpenDir = SaveDir = QFileInfo(path).absolutePath();
}

int TFrameEdit::OpenFile(const QString &path, bool setDirectories, bool focus) {
  if (setDirectories) SetDialogDirs(path);
  const int existing = FindTab(path);
  // An already open file is only brought forward, with focus whatever focus says.
  if (existing >= 0) {
    SelectEdit(existing, true);
    return existing;
  }
  // Read first: a file that cannot be read opens no tab and says why.
  auto *probe = new TFrameEditPy;
  QString reason;
  const bool ok = probe->LoadFromFile(path, &reason);
  // The probe was only for the check; the tab's own editor reads the file again below.
  delete probe;
  if (!ok) {
    AppMessageBox(tr("The file \"%1\" cannot be opened:\n%2").arg(path, reason), MbIconError);
    return -1;
  }
  const int index = NewEdit(false, focus);
  DTab &tab = Tabs[size_t(index)];
  tab.Hint = path;
  if (!tab.Editor->LoadFromFile(path, &reason)) {
    // If the second read fails, the new tab is closed without a question and its neighbour is
    // selected.
    CloseEdit(index, true, false);
    AppMessageBox(tr("The file \"%1\" cannot be opened:\n%2").arg(path, reason), MbIconError);
    return -1;
  }
  UpdateTabBar(index);
  Update();
  return index;
}

void TFrameEdit::OpenWithDialog() {
  const QString path = AskOpenFileName ? AskOpenFileName(OpenDir) : QString();
  if (!path.isEmpty()) OpenFile(QFileInfo(path).absoluteFilePath(), true, true);
}

bool TFrameEdit::SaveEdit(int index, bool saveAs) {
  if (index < 0 || index >= TabCount()) return false;
  DTab &tab = Tabs[size_t(index)];
  QString path = tab.Hint;
  // A name is asked for when the tab has no path, still has a no-name caption, or Save As was
  // chosen. No-name tabs get no preset, and a cancelled dialog means nothing is saved.
  if (path.isEmpty() || path.contains(NoNameText()) || saveAs) {
    const QString preset = path.contains(NoNameText()) ? QString() : path;
    const QString chosen = AskSaveFileName ? AskSaveFileName(SaveDir, preset) : QString();
    if (chosen.isEmpty()) return false;
    path = QFileInfo(chosen).absoluteFilePath();
  }
  // Both the open and the save dialog then start in the saved file's folder.
  SetDialogDirs(path);
  QString reason;
  if (!tab.Editor->SaveToFile(path, &reason)) {
    AppMessageBox(tr("The script cannot be saved to \"%1\":\n%2").arg(path, reason), MbIconError);
    return false;
  }
  // Only a successful save renames the tab and clears its modified icon; after a failure Hint
  // stays as it was.
  tab.Hint = path;
  tab.ShownModified = false;
  UpdateTabBar(index);
  Update();
  return true;
}

bool TFrameEdit::SaveActive() {
  return SaveEdit(Active, false);
}

bool TFrameEdit::SaveActiveAs() {
  return SaveEdit(Active, true);
}

bool TFrameEdit::AskBeforeClose(int index, bool ask, bool focus) {
  DTab &tab = Tabs[size_t(index)];
  // An unmodified tab closes without any question.
  if (!tab.Editor->Modified()) return true;
  if (focus) SelectEdit(index, true);
  if (!ask) return true;
  const int answer =
      AppMessageBox(tab.Hint + tr("\n\nSave the changed Script-File ?"), MbYesNoCancel | MbIconQuestion);
  // Yes closes only if the save succeeds, so a cancelled save dialog keeps the tab. No closes
  // without saving, and Cancel keeps the tab.
  if (answer == IdYes) return SaveEdit(index, false);
  return answer == IdNo;
}

bool TFrameEdit::CloseEdit(int index, bool selectNeighbour, bool ask) {
  if (index < 0 || index >= TabCount()) return false;
  if (ask && !AskBeforeClose(index, true, true)) {
    Update();
    return false;
  }
  TFrameEditPy *editor = Tabs[size_t(index)].Editor;
  // The error mark is forgotten before the editor is deleted, so ClearErrorMark never reaches a
  // deleted editor.
  if (editor == ErrorEditor) {
    ErrorEditor = nullptr;
    ErrorMarkSet = false;
  }
  PanelEdit->removeWidget(editor);
  delete editor;
  Tabs.erase(Tabs.begin() + index);
  {
    const QSignalBlocker block(TabBar);
    TabBar->removeTab(index);
  }
  // Active is briefly -1 because the old index may now name another tab or lie past the end.
  Active = -1;
  if (selectNeighbour && TabCount() > 0) {
    // The tab that moved into the closed one's place is chosen, or the new last one. For example,
    // closing index 2 of three tabs selects index 1.
    SelectEdit(index < TabCount() ? index : TabCount() - 1, true);
  } else if (TabCount() > 0) {
    // Without selectNeighbour the same tab index is shown, but without focus and without
    // OnActivatePane.
    Active = std::min(index, TabCount() - 1);
    const QSignalBlocker block(TabBar);
    TabBar->setCurrentIndex(Active);
    PanelEdit->setCurrentWidget(Tabs[size_t(Active)].Editor);
  }
  Update();
  return true;
}

bool TFrameEdit::CloseActiveEdit() {
  return CloseEdit(Active, true, true);
}

bool TFrameEdit::CloseAllUnasked() {
  // The count is taken once and the last tab is closed each time, so the remaining tabs keep their
  // indexes.
  for (int n = TabCount(); n > 0; --n)
    CloseEdit(TabCount() - 1, false, false);
  return true;
}

bool TFrameEdit::QuerySaveModified() {
  QStringList names;
  // indexes maps each row of the save list back to its tab, because unmodified tabs are left out
  // of the list.
  std::vector<int> indexes;
  for (int i = 0; i < TabCount(); ++i)
    if (Tabs[size_t(i)].Editor->Modified()) {
      names << TabCaption(i);
      indexes.push_back(i);
    }
  if (names.isEmpty()) return true;
  // Every modified script starts ticked.
  QList<bool> checked(names.size(), true);
  // Without a save-list callable the answer counts as No: nothing is saved and the tabs may close.
  const int result = AskSaveList ? AskSaveList(names, checked) : IdNo;
  if (result == IdYes)
    for (int k = 0; k < names.size(); ++k)
      if (checked[k]) SaveEdit(indexes[size_t(k)], false);
  // Failed saves do not change the answer, so only Abort, or any answer other than Yes or No,
  // blocks closing.
  return result == IdYes || result == IdNo;
}

bool TFrameEdit::CloseAllEdits() {
  if (!QuerySaveModified()) return false;
  return CloseAllUnasked();
}

void TFrameEdit::SaveAllModified() {
  for (int i = 0; i < TabCount(); ++i)
    if (Tabs[size_t(i)].Editor->Modified()) SaveEdit(i, false);
}

void TFrameEdit::CheckFilesChanged() {
  if (!AutoReload()) return;
  for (int i = 0; i < TabCount(); ++i) {
    TFrameEditPy *e = Tabs[size_t(i)].Editor;
    // Tabs without a file, files gone from disk and files whose time still matches the editor's
    // are left alone.
    if (e->FileName.isEmpty()) continue;
    const QFileInfo info(e->FileName);
    if (!info.exists()) continue;
    if (info.lastModified() == e->FileTime) continue;
    // Unsaved edits are never dropped without asking; a "No" keeps the old time, so the question
    // comes back at the next activation.
    if (e->Modified() &&
        AppMessageBox(tr("File \"%1\" was changed on the disk, reload the file ?").arg(Tabs[size_t(i)].Hint),
                      MbYesNo | MbIconQuestion) != IdYes)
      continue;
    // An unmodified editor reloads without a question.
    QString reason;
    if (!e->LoadFromFile(e->FileName, &reason))
      AppMessageBox(tr("The file \"%1\" cannot be opened:\n%2").arg(e->FileName, reason), MbIconError);
  }
  Update();
}

void TFrameEdit::SaveEditStatus() {
  // Before LoadEditStatus has run, writing is skipped, so an early save cannot replace the stored
  // session with an empty one.
  if (!EditStatusRestored || !Par) return;
  // The section is written whole: entries of tabs closed since the last save go, and without an
  // active tab there is no "ActiveEdit" key at all.
  std::vector<std::pair<std::string, std::string>> entries;
  // A placeholder for the count, overwritten once the entries have been numbered.
  entries.emplace_back("OpenedEditsCount", "0");
  if (ActiveEditor()) entries.emplace_back("ActiveEdit", Tabs[size_t(Active)].Hint.toStdString());
  int n = 0;
  for (const DTab &t : Tabs) {
    if (!t.Editor) continue;
    // Each entry holds the tab's hint and its 0-based caret line and column, numbered without gaps
    // from 0.
    entries.emplace_back(
        "OpenedEdit" + std::to_string(n++),
        DxFormatEditStatusEntry(t.Hint.toStdString(), t.Editor->CaretLine(), t.Editor->CaretColumn()));
  }
  entries.front().second = std::to_string(n);
  Par->WriteIniSection(StatusSection, entries);
}

void TFrameEdit::LoadEditStatus() {
  if (Par) {
    const int count = Par->ReadIniInt(StatusSection, "OpenedEditsCount", 0);
    for (int i = 0; i < count; ++i) {
      const std::string entry = Par->ReadIniString(StatusSection, "OpenedEdit" + std::to_string(i), "");
      std::string path;
      int line = 0, column = 0;
      // Empty or unreadable entries, paths that are no longer files and files that fail to open
      // are skipped; the remaining ones still open.
      if (entry.empty() || !DxParseEditStatusEntry(entry, path, line, column)) continue;
      const QString file = QString::fromStdString(path);
      if (!QFileInfo(file).isFile()) continue;
      // setDirectories is false, so the dialog folders read from the settings are kept.
      const int index = OpenFile(file, false, true);
      if (index < 0) continue;
      TFrameEditPy *e = Tabs[size_t(index)].Editor;
      // The caret goes to the line's start plus the column, cut off at the text's end. For
      // example, a line starting at 40 with column 7 gives 47, and with a text length of 45 the
      // caret lands at 45. A line past the end gives a negative start, and the caret stays where
      // it is.
      const long start = e->Sci(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
      if (start >= 0)
        e->GotoPos(int(std::min<long>(start + column, e->Sci(QsciScintillaBase::SCI_GETLENGTH))));
    }
    if (count != 0) {
      const QString active = QString::fromStdString(Par->ReadIniString(StatusSection, "ActiveEdit", ""));
      const int index = active.isEmpty() ? -1 : FindTab(active);
      if (index >= 0) SelectEdit(index, true);
    }
  }
  // Set even without Par, so SaveEditStatus is allowed from now on.
  EditStatusRestored = true;
}

void TFrameEdit::GetEditState(bool &present, bool &modified, bool &canUndo, bool &canRedo) {
  TFrameEditPy *e = ActiveEditor();
  if (!e) {
    present = modified = canUndo = canRedo = false;
    return;
  }
  present = true;
  modified = e->Modified();
  canUndo = e->CanUndo();
  canRedo = e->CanRedo();
  // Polling the state also refreshes the caret position and brings the tab's modified icon in line
  // with the editor.
  UpdatePosition();
  DTab &tab = Tabs[size_t(Active)];
  if (tab.ShownModified != modified) {
    tab.ShownModified = modified;
    UpdateTabBar(Active);
  }
}

bool TFrameEdit::GetActiveScript(QString &path, QString &text) const {
  TFrameEditPy *e = ActiveEditor();
  if (!e) return false;
  // For a new script the path is its no-name caption, not a file.
  path = Tabs[size_t(Active)].Hint;
  text = e->Text();
  return true;
}

void TFrameEdit::UndoActive() {
  if (TFrameEditPy *e = ActiveEditor()) e->Undo();
}

void TFrameEdit::RedoActive() {
  if (TFrameEditPy *e = ActiveEditor()) e->Redo();
}

void TFrameEdit::ShowErrorLocation(const QString &path, int line, bool focus) {
  const int existing = FindTab(path);
  // A file without a tab is opened first; when it is not a file or cannot be opened, nothing is
  // marked.
  if (existing >= 0)
    SelectEdit(existing, focus);
  else if (!QFileInfo(path).isFile() || OpenFile(path, false, focus) < 0)
    return;
  TFrameEditPy *e = ActiveEditor();
  if (!e) return;
  if (focus) e->FocusEditor();
  e->GotoLine(line);
  // Run before the mark is set: moving the caret to the line changes the column, and the resulting
  // UpdatePosition would otherwise clear the new mark at once.
  UpdatePosition();
  e->MarkLine(line, true);
  // The marked editor is remembered so the next column change, or closing that tab, removes the
  // mark.
  ErrorEditor = e;
  ErrorMarkSet = true;
}

void TFrameEdit::ClearErrorMark() {
  if (ErrorEditor && ErrorMarkSet) {
    ErrorMarkSet = false;
    ErrorEditor->MarkLine(0, false);
  }
  ErrorEditor = nullptr;
}

void TFrameEdit::MoveActiveEdit(bool left) {
  const int index = Active;
  if (index < 0) return;
  const int other = left ? index - 1 : index + 1;
  if (other < 0 || other >= TabCount()) return;
  // Only Tabs entries are swapped and both tabs relabelled; the stacked pages keep their order
  // because editors are shown by widget, not by index.
  std::swap(Tabs[size_t(index)], Tabs[size_t(other)]);
  UpdateTabBar(index);
  UpdateTabBar(other);
  // The moved tab stays selected at its new index, without moving the focus.
  SelectEdit(other, false);
}

void TFrameEdit::StoreSettings() const {
  if (!Par) return;
  Par->WriteIniString(FrameSection, "OpenDialogInitialDir", OpenDir.toStdString());
  Par->WriteIniString(FrameSection, "SaveDialogInitialDir", SaveDir.toStdString());
  Par->WriteIniInt(FrameSection, "AutoSave", AutoSave() ? 1 : 0);
  Par->WriteIniInt(FrameSection, "AutoReload", AutoReload() ? 1 : 0);
}

void TFrameEdit::RestoreSettings() {
  if (!Par) return;
  // Missing keys mean the current folder for both dialogs and both switches off.
  OpenDir = QString::fromStdString(Par->ReadIniString(FrameSection, "OpenDialogInitialDir", "."));
  SaveDir = QString::fromStdString(Par->ReadIniString(FrameSection, "SaveDialogInitialDir", "."));
  SetAutoSave(Par->ReadIniInt(FrameSection, "AutoSave", 0) != 0);
  SetAutoReload(Par->ReadIniInt(FrameSection, "AutoReload", 0) != 0);
}
