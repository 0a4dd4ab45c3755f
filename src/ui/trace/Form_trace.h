#pragma once
// TFormTrace: a trace file (candump log, ASC, TRC, BLF, or the monitor's saved RX-object log) as a
// table of millions of rows. The rows, their indexing, filter, find and go-to-time are the table's
// (trace/Trace_table.h); the window shows the rows the view asks for, polls the table's worker on a
// timer and replays the file or the filtered selection through the monitor's DCanReplay, whose
// progress it shows. Several trace windows may be open; they share the monitor's one replay.
//
// Threads: GUI thread only. The table's worker and the replay's player never touch the window: the
// timer reads their progress.

#include "base/App_par.h"
#include "can/Can_monitor.h"
#include "trace/Trace_table.h"

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTableWidget;

// The table's rows as a virtual model: only the rows a view paints are read.
class TTraceModel : public QAbstractTableModel {
  Q_OBJECT

public:
  TTraceModel(DTraceTable &table, QStringList captions, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Takes over the table's row count: appended rows as an insertion, anything else as a reset.
  void Grow();
  void ResetRows();
  void Repaint(); // every cell's text may have changed (time mode, object names)

private:
  DTraceTable &Table;
  QStringList Captions;
  int Shown = 0; // rows the views know
};

class TFormTrace : public QMainWindow {
  Q_OBJECT

public:
  TFormTrace(DCanMonitor &monitor, DAppPar &par, QWidget *parent = nullptr);
  ~TFormTrace() override;

  // The File menu's "Open Trace...": a new window for the file the user picks (nullptr when none
  // is picked).
  static TFormTrace *OpenWindow(DCanMonitor &monitor, DAppPar &par, QWidget *parent);
  // Asks for a trace file; the default is the open dialog. Empty when cancelled.
  static std::function<QString(QWidget *parent, const QString &dir)> AskFileName;

  // Opens `path` and starts indexing it; false (the reason shown) when it cannot be read.
  bool OpenFile(const QString &path);
  DTraceTable &Table() { return Trace; }
  TTraceModel *Model = nullptr;
  QTableView *Grid = nullptr;
  QAction *ActionOpen = nullptr;
  QAction *ActionRelativeHere = nullptr;
  QComboBox *ComboTimeMode = nullptr;
  QLineEdit *EditGoTime = nullptr;
  QLineEdit *EditFindId = nullptr, *EditFindData = nullptr;
  QPushButton *BtnGoTime = nullptr, *BtnFindNext = nullptr;
  QLineEdit *EditIdFrom = nullptr, *EditIdTo = nullptr, *EditMask = nullptr, *EditValue = nullptr;
  QComboBox *ComboChannel = nullptr;
  QPushButton *BtnApply = nullptr, *BtnClear = nullptr, *BtnCancel = nullptr;
  QProgressBar *Progress = nullptr;
  QLabel *LblStatus = nullptr;
  QGroupBox *GroupReplay = nullptr;
  QDoubleSpinBox *SpinSpeed = nullptr;
  QCheckBox *CheckLoop = nullptr, *CheckIncludeTx = nullptr;
  QTableWidget *ChannelMap = nullptr;
  QComboBox *ComboPlayWhat = nullptr;
  QPushButton *BtnPlay = nullptr, *BtnStop = nullptr;
  QProgressBar *ReplayProgress = nullptr;
  QLabel *LblReplay = nullptr;
  QTimer PollTimer;

  void ActionOpenExecute();
  void ApplyFilter();
  void ClearFilter();
  void GoToTime();
  void FindNext();
  void Play();
  void StopReplay();
  // One turn of the timer: the table's worker, then the replay.
  void PollTick();

  void StoreSettings(DAppPar &par);
  void RestoreSettings(const DAppPar &par);

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void CreateWidgets();
  void FillObjectNames();
  void FillChannels();
  void UpdateStatus();
  void UpdateReplay();
  void UpdateStates();
  void SelectRow(uint64_t row);
  void SetRelative(bool relative);
  void ShowError(const QString &text);
  uint64_t CurrentRow() const;
  DCanReplayOptions ReplayOptions() const;

  DCanMonitor &Monitor;
  DAppPar &Par;
  DTraceTable Trace;
  QString OpenDir;
  QString JobText;         // what the progress bar shows
  bool ReplayMine = false; // this window started the running replay
  bool Stored = false;     // the settings were written on close
};
