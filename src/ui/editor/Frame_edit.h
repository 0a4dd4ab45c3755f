#pragma once
// TFrameEdit: the script window's editor tabs. One tab per script, each with its own Python editor
// (TFrameEditPy); new, open, save, save as, close with the modified questions, auto save before
// runs, reload of files changed on disk, the error-line mark for the script window, and the open
// tabs with their caret positions remembered in the settings ("EditLastStatus") for the next start.
//
// A tab's identity is its hint: the file's full path, or "- no name - <n>" for a new script.
// Paths are compared exactly: names that differ in letter case are different files here.
//
// Dialogs go through replaceable functions (AskOpenFileName, AskSaveFileName, AskSaveList) and
// messages through AppMessageBox, so tests answer them.
//
// Threads: GUI thread only.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class DAppPar;
class QAction;
class QLabel;
class QStackedWidget;
class QTabBar;
class QToolBar;
class TDlgEditSearchReplace;
class TEditCompletion;
class TFrameEditPy;

class TFrameEdit : public QWidget {
  Q_OBJECT
public:
  explicit TFrameEdit(QWidget *parent = nullptr);
  ~TFrameEdit() override;

  // par: the settings file for the edit status and the frame's options (may be null: nothing is
  // stored). dialog: the shared search dialog handed to every editor.
  void InitEditFrame(DAppPar *par, TDlgEditSearchReplace *dialog);
  // The completion popup handed to every editor, those open now and those to come (nullptr: none).
  void SetCompletion(TEditCompletion *completion);

  int NewEdit(bool newScript, bool focus);
  void OpenWithDialog();
  // Returns the tab index, or -1 when the file could not be read (the user was told why).
  int OpenFile(const QString &path, bool setDirectories, bool focus);
  bool SaveActive();
  bool SaveActiveAs();
  bool CloseActiveEdit();
  bool CloseAllEdits();
  bool CloseAllUnasked();
  bool QuerySaveModified();
  void SaveAllModified();
  void CheckFilesChanged();
  void SaveEditStatus();
  void LoadEditStatus();
  void GetEditState(bool &present, bool &modified, bool &canUndo, bool &canRedo);
  bool GetActiveScript(QString &path, QString &text) const;
  void UndoActive();
  void RedoActive();
  void ShowErrorLocation(const QString &path, int line, bool focus);
  void ClearErrorMark();
  void MoveActiveEdit(bool left);
  void SelectEdit(int index, bool focus);

  TFrameEditPy *ActiveEditor() const;
  int ActiveIndex() const { return Active; }
  int TabCount() const { return int(Tabs.size()); }
  TFrameEditPy *Editor(int index) const { return Tabs[size_t(index)].Editor; }
  QString TabHint(int index) const { return Tabs[size_t(index)].Hint; }
  QString TabCaption(int index) const;
  bool TabShownModified(int index) const { return Tabs[size_t(index)].ShownModified; }
  int FindTab(const QString &path) const;
  QString PositionText() const;
  QString FileNameText() const;
  bool AutoSave() const;
  bool AutoReload() const;
  void SetAutoSave(bool on);
  void SetAutoReload(bool on);
  void StoreSettings() const;
  void RestoreSettings();

  QAction *ActionCloseActiveEdit = nullptr;
  QAction *ActionCloseAllEdits = nullptr;
  QAction *ActionAutoSave = nullptr;
  QAction *ActionAutoReload = nullptr;
  QAction *ActionMoveLeft = nullptr;
  QAction *ActionMoveRight = nullptr;

  // The file dialogs; empty result: cancelled.
  std::function<QString(const QString &dir)> AskOpenFileName;
  std::function<QString(const QString &dir, const QString &preset)> AskSaveFileName;
  // The "Save modified files ?" dialog: names with their ticks (written back on Yes); returns
  // IdYes, IdNo or IdAbort.
  std::function<int(const QStringList &names, QList<bool> &checked)> AskSaveList;
  // Called when the focus should go to the script pane (the window brings it to the front).
  std::function<void()> OnActivatePane;
  // Called after every change of the tabs (the window refreshes its actions).
  std::function<void()> OnChanged;

  static QString NoNameText();

private:
  struct DTab {
    QString Hint;
    TFrameEditPy *Editor = nullptr;
    bool ShownModified = false;
  };
  void Update();
  void UpdatePosition();
  void UpdateTabBar(int index);
  bool SaveEdit(int index, bool saveAs);
  bool AskBeforeClose(int index, bool ask, bool focus);
  bool CloseEdit(int index, bool selectNeighbour, bool ask);
  void SetDialogDirs(const QString &path);

  std::vector<DTab> Tabs;
  int Active = -1;
  int NewScriptCounter = 0;
  int FrameCounter = 0;
  int LastLine = -2;
  int LastColumn = -2;
  TFrameEditPy *ErrorEditor = nullptr;
  bool ErrorMarkSet = false;
  bool EditStatusRestored = false;
  QString OpenDir;
  QString SaveDir;
  DAppPar *Par = nullptr;
  TDlgEditSearchReplace *SearchDialog = nullptr;
  TEditCompletion *CompletionPopup = nullptr;

  QToolBar *ToolBarEditTabs = nullptr;
  QTabBar *TabBar = nullptr;
  QStackedWidget *PanelEdit = nullptr;
  QLabel *StatusFileName = nullptr;
  QLabel *StatusPosition = nullptr;
};
