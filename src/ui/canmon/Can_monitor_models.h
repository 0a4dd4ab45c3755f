#pragma once
// Table models of the CAN monitor window over the engine's object list: the objects, and the
// variables of the selected object in the mode the window shows them. They read the engine's list
// directly (GUI thread, the list's owner) and keep their own row count, so that a view hears of a
// change only after the engine made it: the window calls the Shown* methods from the engine's view
// notifications.
//
// Threads: GUI thread only.

#include "can/Can_monitor.h"
#include "can/Can_var_values.h"

#include <QAbstractTableModel>
#include <QStringList>

// Captions of the variable list's columns per mode (translated when called).
QStringList CanVarColumnCaptions(int mode);

class TCanObjModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TCanObjModel(DCanMonitor &monitor, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;

  void ShownAdded(int row);
  void ShownChanged(int row);
  void ShownDeleted(int row);
  void ShownReset();

signals:
  void ActiveToggled();

private:
  DCanMonitor &Monitor;
  int Shown = 0;
};

class TCanVarModel : public QAbstractTableModel {
  Q_OBJECT

public:
  enum Column { ColName = 0 };
  explicit TCanVarModel(DCanMonitor &monitor, QObject *parent = nullptr);

  // 0 no object, 1 variables of a non-SDO object, 2 of an SDO object; resets the model.
  void SetObject(int objIndex, int mode);
  int Mode() const { return ListMode; }
  int ObjectIndex() const { return ObjIndex; }
  // Column of the "Status" cell in the current mode (-1 in mode 0); "TxValue" in mode 2.
  int StatusColumn() const;
  static constexpr int TxValueColumn = 4;
  // Mode 1: the latest received value of the variable (the value table's text, or the number with
  // the unit the RX-variable log shows).
  static constexpr int RxValueColumn = 8;
  // The latest values of the shown object's variables: the engine's variable log goes through it.
  DCanVarValues &Values() { return LatestValues; }

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;

  void ShownAdded(int row);
  void ShownChanged(int row, int column = -1);
  void ShownDeleted(int row);

signals:
  void ActiveToggled();
  void Renamed();

private:
  const DCanVar *Var(int row) const;
  QString Cell(const DCanVar &var, int column) const;

  DCanMonitor &Monitor;
  DCanVarValues LatestValues;
  int ObjIndex = -1;
  int ListMode = 0;
  int Shown = 0;
};
