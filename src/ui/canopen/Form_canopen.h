#pragma once
// TFormCanopen: the "CANopen network" window. One row per node the monitor's network model knows
// (can/Can_network.h): id, name, NMT state, heartbeat measured and configured, age of the last
// heartbeat, guarding, error register and last EMCY; a node whose heartbeat is overdue is red. NMT
// commands go to the selected node or to all; the selected node's EMCY history and, once an EDS or
// DCF file is assigned to it, its object dictionary as a tree by name, whose entries are read and
// written by SDO and added to the monitor as SDO variables (can/Can_canopen.h does the work). The
// node's dictionary is saved as a DCF file with the values read from the node. Node guarding is
// switched per node, with the node's guard time.
//
// Settings (section [TFormCanopen]): geometry, the folder of the last file dialog, and each node's
// assigned file (EdsNodes=1,5 and Eds1=path ...), so the assignments come back with the window.
//
// Threads: GUI thread only. The model is updated by the monitor's tick; the window reads it on its
// own timer. SDO transfers run on the GUI thread, as the monitor window's do.

#include "base/App_par.h"
#include "can/Can_eds.h"
#include "can/Can_monitor.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <utility>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TFormCanopen : public QMainWindow {
  Q_OBJECT

public:
  TFormCanopen(DCanMonitor &monitor, DAppPar &par, QWidget *parent = nullptr);
  ~TFormCanopen() override;

  // Asks for an EDS/DCF file (default: the open dialog); empty when cancelled. Tests replace it.
  static std::function<QString(QWidget *parent, const QString &dir)> AskEdsFile;
  // Asks for a node id to add (default: an input dialog); 0 when cancelled.
  static std::function<int(QWidget *parent)> AskNodeId;
  // Asks where to save a DCF file, proposing `suggested` (default: the save dialog); empty when
  // cancelled.
  static std::function<QString(QWidget *parent, const QString &suggested)> AskDcfFile;

  // Reads the model into the table and the selected node's panes.
  void Refresh();
  // The node of the selected row; 0 when none.
  int SelectedNode() const;
  void SelectNode(int node);
  // NMT command to the selected node, or to all with ActionAllNodes checked.
  void SendNmt(uint8_t command);
  // Assigns the file to the selected node (its name then comes from the file). False when the file
  // cannot be read at all; a file with errors is assigned and its errors are listed.
  bool AssignEds(int node, const QString &path);
  const DCanEds *EdsOf(int node) const;
  // Saves the node's dictionary as a DCF: its file's objects, the values read from the node (or
  // read back after a write) as configured values, the node id and name, the bus's bit rate. False when the
  // node has no file or the file cannot be written (the status bar says why).
  bool SaveDcf(int node, const QString &path);
  // Node guarding for the selected node on or off, with the guard time of the spin box.
  void SetGuarding(bool on);
  // Reads name and heartbeat time of the selected node by SDO.
  void ReadNodeInfo();
  // The dictionary's selected entries: read them, write the value field to the current one, add
  // them to the monitor.
  void ReadSelectedEntries();
  void WriteCurrentEntry();
  void AddSelectedToMonitor();
  // Makes the dictionary item of index/subindex the current one, alone or (add) beside the
  // selection so far.
  bool SelectEntry(uint16_t index, uint8_t sub, bool add = false);
  QString EntryValueText(uint16_t index, uint8_t sub) const;

  QAction *ActionStart = nullptr, *ActionStop = nullptr, *ActionPreOp = nullptr;
  QAction *ActionResetNode = nullptr, *ActionResetComm = nullptr, *ActionAllNodes = nullptr;
  QAction *ActionReadInfo = nullptr, *ActionGuarding = nullptr, *ActionAssignEds = nullptr;
  QAction *ActionAddNode = nullptr, *ActionClear = nullptr, *ActionSaveDcf = nullptr;
  QSpinBox *SpinGuardTime = nullptr; // the selected node's guard time, ms
  QTableWidget *NodeTable = nullptr;
  QTabWidget *Tabs = nullptr;
  QTableWidget *EmcyTable = nullptr;
  QTreeWidget *DictTree = nullptr;
  QLineEdit *EditValue = nullptr;
  QPushButton *BtnRead = nullptr, *BtnWrite = nullptr, *BtnAdd = nullptr;
  QLabel *LblCounts = nullptr;
  QLabel *LblEdsErrors = nullptr;
  QTimer RefreshTimer;

  void StoreSettings();
  void RestoreSettings();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void CreateWidgets();
  void FillDictionary();
  void UpdateActions();
  void ShowResult(const QString &text, bool error);
  // Keeps a value read from the node for the DCF (an empty one forgets the entry's).
  void KeepValue(int node, const DEdsEntry &entry, const std::string &value);
  QTreeWidgetItem *ItemOf(uint16_t index, uint8_t sub) const;

  DCanMonitor &Monitor;
  DAppPar &Par;
  std::map<int, std::unique_ptr<DCanEds>> EdsFiles; // by node
  // By node: the values read, as the DCF holds them, by index and subindex.
  std::map<int, std::map<std::pair<uint16_t, uint8_t>, std::string>> ReadValues;
  std::map<int, int> GuardTimes; // by node: the guard time chosen for it
  int GuardShownNode = -1;       // node whose guard time the spin box shows
  int DictNode = -1;             // node whose dictionary the tree shows
  int EmcyShownNode = -1;
  size_t EmcyShownCount = 0;
  int64_t EmcyShownNewest = 0;
  QString OpenDir;
  bool Stored = false;
};
