#pragma once
// TFormCanMonitor: the CAN monitor window over the monitor engine (DCanMonitor). Three docked panes
// (the objects, the variables of the selected object, the status lines), menus, tool bars, the
// variable list's context menu and a status bar. It wires widgets to the engine: every change of the
// lists goes through the engine, which tells the window (DCanMonitorView) what to show. The window
// owns the two RX logs the engine feeds. In the program the application core's timer drives the
// engine's tick (Timer1Timer) and the window's own 50 ms timer stays stopped; a window shown on an
// engine of its own (tests, tools) runs the tick with that timer.
//
// Threads: GUI thread only (the engine's owner thread). Status lines printed on other threads (the
// script thread) arrive through a queued call.

#include "base/App_par.h"
#include "can/Can_monitor.h"
#include "canmon/Can_monitor_columns.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <string>

class QAction;
class QDialog;
class QDockWidget;
class QLabel;
class QListWidget;
class QMenu;
class QToolBar;
class QTreeView;
class TCanObjModel;
class TCanVarModel;
class TDxEdit;
class TFormCanopen;
class TFormControlCenter;
class TFormEditObj;
class TFormEditVarRx;
class TFormEditVarSdo;
class TFormLogObjRx;
class TFormLogVarRx;
class TPlotWindows;

class TFormCanMonitor : public QMainWindow, public DCanMonitorView {
  Q_OBJECT

public:
  // The View menu's "CANopen network" window, created on first use (it lives as long as this one).
  TFormCanopen *ShowCanopen();
  TFormCanopen *FormCanopen = nullptr;
  // dockFile: the companion ini that keeps the dock layout (empty: not kept).
  TFormCanMonitor(DCanMonitor &monitor, DAppPar &par, const std::string &dockFile = std::string(),
                  QWidget *parent = nullptr);
  ~TFormCanMonitor() override;

  // The control center's actions (Modules menu, About, Configuration, Exit); optional.
  void SetControlCenter(TFormControlCenter *controlCenter);
  // Runs before "&Configuration" hands over to the control center: the configuration dialog opens
  // on the CAN page when asked from here.
  void SetConfigPreselect(std::function<void()> preselect) { ConfigPreselect = std::move(preselect); }

  DCanMonitor &Monitor;
  QTimer Timer1;
  std::function<void()> ConfigPreselect;

  // Panes
  QDockWidget *DockObjects = nullptr;
  QDockWidget *DockVariables = nullptr;
  QDockWidget *DockStatus = nullptr;
  QTreeView *ListViewObj = nullptr;
  QTreeView *ListViewVar = nullptr;
  QListWidget *ListBoxStatus = nullptr;
  TCanObjModel *ObjModel = nullptr;
  TCanVarModel *VarModel = nullptr;
  QToolBar *ToolBarMain = nullptr;
  QToolBar *ToolBarVar = nullptr;
  TDxEdit *EditValue = nullptr;
  QLabel *LblValue = nullptr;
  QLabel *LblActiveInterface = nullptr;
  QMenu *PopupVar = nullptr;

  // Owned windows and dialogs
  TFormLogObjRx *LogObjRx = nullptr;
  TFormLogVarRx *LogVarRx = nullptr;
  TFormEditObj *DlgEditObj = nullptr;
  TFormEditVarRx *DlgEditVarRx = nullptr;
  TFormEditVarSdo *DlgEditVarSdo = nullptr;
  // The plot windows (View, "Plot"; the variable list's "Plot").
  TPlotWindows *Plots = nullptr;

  // Actions
  QAction *ActionNew = nullptr, *ActionOpen = nullptr, *ActionSave = nullptr, *ActionSaveAs = nullptr;
  QAction *ActionExit = nullptr;
  QAction *ActionViewObjRx = nullptr, *ActionViewVarRx = nullptr;
  QAction *ActionObjNew = nullptr, *ActionObjEdit = nullptr, *ActionObjCopy = nullptr,
          *ActionObjDelete = nullptr;
  QAction *ActionVarNew = nullptr, *ActionVarEdit = nullptr, *ActionVarCopy = nullptr,
          *ActionVarDelete = nullptr;
  QAction *ActionMoveUp = nullptr, *ActionMoveDown = nullptr;
  QAction *ActionRx = nullptr, *ActionTx = nullptr;
  QAction *ActionConfig = nullptr, *ActionAbout = nullptr;
  QAction *ActionTxEqRx = nullptr, *ActionTest1 = nullptr, *ActionTest2 = nullptr;
  QAction *ActionOnlineTx = nullptr;
  QAction *ActionViewPlot = nullptr, *ActionVarPlot = nullptr;
  QAction *ActionRecord = nullptr; // checked while a recording runs, whoever started it
  QLabel *LblRecording = nullptr;  // the running recording's file, frames, size and drops
  QLabel *LblBusStats = nullptr;   // the interface in use over the last second; all open ones as tooltip
  // The status log's error state: red after an ERROR line or a failed opening of the interfaces
  // (the parallel port's included), green otherwise.
  QLabel *PanelStatus = nullptr;
  bool StatusPanelRed() const { return StatusShownError; }
  QTimer RecordTimer;

  // Hooks for the file dialogs (save: true for Save as) and the modal dialogs; defaults run them.
  std::function<QString(bool save)> AskFileName;
  std::function<bool(QDialog *dialog)> ExecDialog;
  // The file a recording goes to (its extension picks the format); empty: cancelled.
  std::function<QString()> AskRecordFile;
  // DBC files: import (the message picker runs through ExecDialog) and export.
  QAction *ActionImportDbc = nullptr, *ActionExportDbc = nullptr;
  std::function<QString(bool save)> AskDbcFileName;
  bool ImportDbc(const QString &path);
  bool ExportDbc(const QString &path);

  int SelectedObject() const { return SelObj; }
  int SelectedVariable() const;
  int VarListMode() const { return ListMode; }
  // Which list the element operations address: the variable list when it had the focus last.
  bool VarListFocused() const { return VarFocus; }
  void SetVarListFocused(bool focused) { VarFocus = focused; }
  void SelectObject(int index);
  void SelectVariable(int index);

  void UpdateActionStates();
  void MoveElement(bool up);

  // File actions with their questions.
  void ActionNewExecute();
  void ActionOpenExecute();
  void ActionSaveExecute();
  void ActionSaveAsExecute();
  bool LoadFile(const QString &path);
  bool SaveTo(const QString &path);
  // The application's close query: false keeps the program running.
  bool CloseQuery();
  QStringList UnsavedDocuments() const;

  void ActionObjNewExecute();
  void ActionObjEditExecute();
  void ActionObjCopyExecute();
  void ActionObjDeleteExecute();
  void ActionVarNewExecute();
  void ActionVarEditExecute() { EditVariable(false); }
  void ActionVarCopyExecute() { EditVariable(true); }
  void ActionVarDeleteExecute();
  void ActionRxExecute();
  void ActionTxExecute() { Transmit(VarFocus ? SelectedVariable() : -1); }
  void ActionTxEqRxExecute();
  void ActionTest1Execute();
  // Starts a recording into a file the user picks, or ends the running one.
  void ActionRecordExecute();
  // The status bar's recording counter and the action's state; ends a recording that failed.
  void UpdateRecording();
  void UpdateBusStats();
  // The status line of a recording that ended with a failure; false (nothing said) without one.
  bool ReportRecordingFailure(const std::string &file, const DxTraceRecordResult &result);
  void EditValueEnter();

  // Column widths and form state.
  DCanMonitorColumns Columns;
  void StoreSettings(DAppPar &par);
  void RestoreSettings(const DAppPar &par);
  void SaveDockLayout();
  void LoadDockLayout();

  // --- DCanMonitorView ---
  void ObjectAdded(int index) override;
  void ObjectChanged(int index) override;
  void ObjectDeleted(int index) override;
  void ObjectsCleared() override;
  void ObjectsLoaded() override;
  void VariableAdded(int objIndex, int varIndex) override;
  void VariableChanged(int objIndex, int varIndex) override;
  void VariableDeleted(int objIndex, int varIndex) override;
  void VariableStatusChanged(int objIndex, int varIndex) override;
  void ActiveInterfaceText(const std::string &text) override;
  void SetBusy(bool busy) override;
  void FileChanged(const std::string &path) override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void CreateActions();
  void CreatePanes();
  void CreateMenus();
  void ObjSelectionChanged();
  void VarSelectionChanged();
  void SwitchVarListMode(int mode);
  void TakeVarColumnWidths();
  void ApplyVarColumnWidths();
  void RefillValueEdit();
  void EditVariable(bool copy);
  void Transmit(int varIndex);
  bool SaveCurrent();
  void AddStatusLine(const QString &line, bool error);
  void ShowStatusError(bool error);
  void UpdateCaption();
  bool RunDialog(QDialog *dialog);

  DAppPar &Par;
  std::string DockFile;
  TFormControlCenter *ControlCenter = nullptr;
  QString BaseCaption;
  QString OpenDir, SaveDir;
  int SelObj = -1;
  int ListMode = -1; // undefined at first, so that the first switch applies
  bool VarFocus = false;
  bool Loading = false;
  int BusyDepth = 0;
  int StatusListener = -1;
  bool StatusShownError = false;
  bool RecordingShown = false; // the last UpdateRecording saw a recording running
};
