#pragma once
// The two RX logs of the CAN monitor: TFormLogObjRx (received frames per object) and TFormLogVarRx
// (decoded values per variable). Each window shows the rows of a DCanRxLogRows (can/Can_rx_log.h),
// which the monitor engine feeds on its timer; the window hears one batch per tick.
//
// Threads: GUI thread only.

#include "base/App_par.h"
#include "can/Can_rx_log.h"

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QTreeView>

#include <functional>

class QAction;

// The rows of one log as a table: the caption, then the cells.
class TCanLogModel : public QAbstractTableModel, public DCanLogListener {
  Q_OBJECT

public:
  TCanLogModel(DCanRxLogRows &rows, QStringList captions, QTreeView *view, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void BeginAppend(int first, int last) override { beginInsertRows(QModelIndex(), first, last); }
  void EndAppend() override { endInsertRows(); }
  void BeginRemoveFront(int count) override { beginRemoveRows(QModelIndex(), 0, count - 1); }
  void EndRemoveFront() override { endRemoveRows(); }
  void BeginReset() override { beginResetModel(); }
  void EndReset() override { endResetModel(); }
  void RowsChanged(int first, int last) override;
  void ScrollToLast() override;

private:
  DCanRxLogRows &Rows;
  QStringList Captions;
  QTreeView *View;
};

class TFormLogRx : public QMainWindow {
  Q_OBJECT

public:
  ~TFormLogRx() override;

  DCanRxLogRows &Log() { return Rows; }
  QTreeView *ListView = nullptr;
  QAction *ActionSave = nullptr;
  QAction *ActionSaveAs = nullptr;
  QAction *ActionDeleteList = nullptr;
  QAction *ActionSetTimeOrigin = nullptr;
  QAction *ActionDeleteTimeOrigin = nullptr;
  QAction *ActionClearCounter = nullptr;
  QAction *ActionRecordAll = nullptr;
  QAction *ActionScroll = nullptr;
  QString FileName;

  // Asks for the save file; the default is the save dialog. Empty when cancelled.
  std::function<QString()> AskFileName;

  void ActionSaveExecute() { SaveLog(false); }
  void ActionSaveAsExecute() { SaveLog(true); }
  void ActionDeleteListExecute();
  void ActionSetTimeOriginExecute();
  void ActionDeleteTimeOriginExecute();
  void ActionClearCounterExecute();
  int SelectedRow() const;

  // Column widths (the monitor stores them) and the form state (section = class name).
  ColWidthList ColumnWidths() const;
  void SetColumnWidths(const ColWidthList &widths);
  void StoreSettings(DAppPar &par);
  void RestoreSettings(const DAppPar &par);

protected:
  TFormLogRx(DCanLogKind kind, const QString &objectName, QWidget *parent);
  void Build(const QString &caption, const QStringList &columns, const QString &saveTitle,
             const QString &saveFilter, const QString &extension);
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  void SaveLog(bool saveAs);
  void UpdateCaption();

  DCanRxLogRows Rows;
  TCanLogModel *Model = nullptr;
  QString BaseCaption, SaveTitle, SaveFilter, Extension, SaveDir;
};

class TFormLogObjRx : public TFormLogRx {
  Q_OBJECT
public:
  explicit TFormLogObjRx(QWidget *parent = nullptr);
};

class TFormLogVarRx : public TFormLogRx {
  Q_OBJECT
public:
  explicit TFormLogVarRx(QWidget *parent = nullptr);
};
