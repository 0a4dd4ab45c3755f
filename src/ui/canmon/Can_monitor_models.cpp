/*
 * Qt table models for the CAN monitor's object list and for the selected object's variables. Each
 * keeps its own row count (Shown), changed only through the Shown* calls, so views learn of
 * insertions and removals inside the begin/end notifications. Cell values are read from
 * DCanMonitor on demand. Check and rename edits are passed back to the monitor and reported
 * through signals. The variable model switches between three layouts by mode: none, RX and SDO. In
 * RX mode it shows the latest received values from its DCanVarValues, whose Changed callback
 * refreshes single cells.
 */
#include "canmon/Can_monitor_models.h"

#include <QCoreApplication>

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string &text) {
  return QString::fromStdString(text);
}

// QT_TRANSLATE_NOOP only marks these for translation extraction; Tr translates them at call time
// under the same "TFormCanMonitor" context.
const char *const ObjColumns[] = {
    QT_TRANSLATE_NOOP("TFormCanMonitor", "Name"),         QT_TRANSLATE_NOOP("TFormCanMonitor", "ID"),
    QT_TRANSLATE_NOOP("TFormCanMonitor", "max./mask ID"), QT_TRANSLATE_NOOP("TFormCanMonitor", "Type"),
    QT_TRANSLATE_NOOP("TFormCanMonitor", "Len"),          QT_TRANSLATE_NOOP("TFormCanMonitor", "Data")};

const char *const RxVarColumns[] = {
    QT_TRANSLATE_NOOP("TFormCanMonitor", "VarName"),    QT_TRANSLATE_NOOP("TFormCanMonitor", "Type"),
    QT_TRANSLATE_NOOP("TFormCanMonitor", "Byte(s)"),    QT_TRANSLATE_NOOP("TFormCanMonitor", "Factor (a)"),
    QT_TRANSLATE_NOOP("TFormCanMonitor", "Offset (b)"), QT_TRANSLATE_NOOP("TFormCanMonitor", "Filter MIN"),
    QT_TRANSLATE_NOOP("TFormCanMonitor", "Filter MAX"), QT_TRANSLATE_NOOP("TFormCanMonitor", "Status"),
    QT_TRANSLATE_NOOP("TFormCanMonitor", "Value")};

const char *const SdoVarColumns[] = {
    QT_TRANSLATE_NOOP("TFormCanMonitor", "VarName"),  QT_TRANSLATE_NOOP("TFormCanMonitor", "Index"),
    QT_TRANSLATE_NOOP("TFormCanMonitor", "Subindex"), QT_TRANSLATE_NOOP("TFormCanMonitor", "Type"),
    QT_TRANSLATE_NOOP("TFormCanMonitor", "TxValue"),  QT_TRANSLATE_NOOP("TFormCanMonitor", "RxValue"),
    QT_TRANSLATE_NOOP("TFormCanMonitor", "Status")};

QString Tr(const char *text) {
  return QCoreApplication::translate("TFormCanMonitor", text);
}

} // namespace

// Mode 0 yields one caption, the placeholder, to match the single column columnCount reports in
// that mode.
QStringList CanVarColumnCaptions(int mode) {
  QStringList out;
  if (mode == 1)
    for (const char *c : RxVarColumns)
      out << Tr(c);
  else if (mode == 2)
    for (const char *c : SdoVarColumns)
      out << Tr(c);
  else
    out << Tr(QT_TRANSLATE_NOOP("TFormCanMonitor", "- no CAN-objects selected -"));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Objects

TCanObjModel::TCanObjModel(DCanMonitor &monitor, QObject *parent)
    : QAbstractTableModel(parent), Monitor(monitor), Shown(monitor.ObjectCount()) {}

int TCanObjModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : Shown;
}

int TCanObjModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : 6;
}

QVariant TCanObjModel::data(const QModelIndex &index, int role) const {
  const int row = index.row();
  // Rows are checked against the monitor's current count as well, so a row the view still shows
  // after the list shrank yields an empty value.
  if (!index.isValid() || row >= Monitor.ObjectCount()) return {};
  const DCanObj &obj = Monitor.Objects()[static_cast<size_t>(row)];
  if (role == Qt::CheckStateRole && index.column() == 0) return obj.Active ? Qt::Checked : Qt::Unchecked;
  // A cell too narrow for its text shows all of it as a tooltip.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // Texts for all columns are built per call even though only one is returned.
  const DCanObjListTexts t = ObjectListTexts(obj);
  switch (index.column()) {
  case 0:
    return Q(t.Name);
  case 1:
    return Q(t.Id);
  case 2:
    return Q(t.MaxId);
  case 3:
    return Q(t.Type);
  case 4:
    return Q(t.Len);
  default:
    return Q(t.Data);
  }
}

QVariant TCanObjModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 6) return {};
  return Tr(ObjColumns[section]);
}

Qt::ItemFlags TCanObjModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only the name column carries the active checkbox.
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool TCanObjModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  // Changes other than the check state of column 0 are refused.
  if (role != Qt::CheckStateRole || index.column() != 0 || index.row() >= Monitor.ObjectCount()) return false;
  const bool on = value.toInt() == Qt::Checked;
  Monitor.SetObjectActive(index.row(), on);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit ActiveToggled();
  return true;
}

// Call after the monitor has added the object at row, so the count and the data agree when the
// view asks.
void TCanObjModel::ShownAdded(int row) {
  beginInsertRows(QModelIndex(), row, row);
  ++Shown;
  endInsertRows();
}

void TCanObjModel::ShownChanged(int row) {
  if (row < 0 || row >= Shown) return;
  // Refreshes all six columns of the row.
  emit dataChanged(index(row, 0), index(row, 5));
}

void TCanObjModel::ShownDeleted(int row) {
  if (row < 0 || row >= Shown) return;
  beginRemoveRows(QModelIndex(), row, row);
  --Shown;
  endRemoveRows();
}

void TCanObjModel::ShownReset() {
  beginResetModel();
  Shown = Monitor.ObjectCount();
  endResetModel();
}

// ---------------------------------------------------------------------------------------------
// Variables

TCanVarModel::TCanVarModel(DCanMonitor &monitor, QObject *parent)
    : QAbstractTableModel(parent), Monitor(monitor) {
  // One cell at a time: the view repaints those cells alone (a range would repaint the whole list).
  LatestValues.Changed = [this](const std::vector<int> &rows) {
    // Updates are ignored outside RX mode, and rows at or beyond Shown are not reported to the
    // view.
    if (ListMode != 1) return;
    for (int row : rows)
      if (row < Shown) emit dataChanged(index(row, RxValueColumn), index(row, RxValueColumn));
  };
}

void TCanVarModel::SetObject(int objIndex, int mode) {
  beginResetModel();
  ListMode = mode;
  // Mode 0 always shows no object, whatever index is passed.
  ObjIndex = mode == 0 ? -1 : objIndex;
  Shown = (ObjIndex >= 0 && ObjIndex < Monitor.ObjectCount())
              ? static_cast<int>(Monitor.Objects()[static_cast<size_t>(ObjIndex)].Variables.size())
              : 0;
  // Latest values are tracked only in RX mode; -1 stops watching otherwise.
  LatestValues.Watch(ListMode == 1 ? ObjIndex : -1);
  endResetModel();
}

int TCanVarModel::StatusColumn() const {
  // Status is index 7 of the nine RX columns and index 6 of the seven SDO columns.
  return ListMode == 1 ? 7 : ListMode == 2 ? 6 : -1;
}

const DCanVar *TCanVarModel::Var(int row) const {
  if (ObjIndex < 0 || ObjIndex >= Monitor.ObjectCount() || row < 0) return nullptr;
  const auto &vars = Monitor.Objects()[static_cast<size_t>(ObjIndex)].Variables;
  return row < static_cast<int>(vars.size()) ? &vars[static_cast<size_t>(row)] : nullptr;
}

int TCanVarModel::rowCount(const QModelIndex &parent) const {
  // Mode 0 has no rows but still one column, so only the placeholder header shows.
  return parent.isValid() || ListMode == 0 ? 0 : Shown;
}

int TCanVarModel::columnCount(const QModelIndex &parent) const {
  if (parent.isValid()) return 0;
  return ListMode == 1 ? 9 : ListMode == 2 ? 7 : 1;
}

QString TCanVarModel::Cell(const DCanVar &var, int column) const {
  if (ListMode == 2) {
    switch (column) {
    case 0:
      return Q(var.Name);
    case 1:
      return Q(var.IndexStr);
    case 2:
      return Q(var.SubIndexStr);
    case 3:
      return QString::fromLatin1(DataTypeName(var.Type));
    case 4:
      return Q(var.ValueStr);
    case 5:
      return Q(var.RxValueStr);
    default:
      return Q(var.StatusText);
    }
  }
  switch (column) {
  case 0:
    return Q(var.Name);
  case 1:
    return QString::fromLatin1(DataTypeName(var.Type));
  case 2:
    return Q(var.MapStr);
  case 3:
    return Q(var.LinAStr);
  case 4:
    return Q(var.LinBStr);
  case 5:
    if (!var.FiltrActive) return QStringLiteral("-");
    // An exclusive filter shows "< min" and "> max" (values outside the range); an inclusive one
    // shows ">= min" and "<= max".
    return (var.FiltrExclusive ? QStringLiteral("< ") : QStringLiteral(">= ")) + Q(var.FiltrMinStr);
  case 6:
    if (!var.FiltrActive) return QStringLiteral("-");
    return (var.FiltrExclusive ? QStringLiteral("> ") : QStringLiteral("<= ")) + Q(var.FiltrMaxStr);
  default:
    return Q(var.StatusText);
  }
}

QVariant TCanVarModel::data(const QModelIndex &index, int role) const {
  const DCanVar *var = index.isValid() ? Var(index.row()) : nullptr;
  if (var == nullptr) return {};
  if (role == Qt::CheckStateRole && index.column() == 0) return var->Active ? Qt::Checked : Qt::Unchecked;
  // The RX value column comes from the latest-values store, not from Cell. A variable with no
  // received value yet shows an empty string.
  if (ListMode == 1 && index.column() == RxValueColumn &&
      (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
    const DCanVarValues::DValue *v = LatestValues.Value(index.row());
    return v == nullptr ? QString() : Q(RxVariableText(*var, v->Value, v->Raw));
  }
  // EditRole is answered only for the name, so the editor opens with the current name.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole || (role == Qt::EditRole && index.column() == 0))
    return Cell(*var, index.column());
  return {};
}

QVariant TCanVarModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  // Right-aligns the single placeholder caption of mode 0.
  if (role == Qt::TextAlignmentRole && ListMode == 0)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  if (role != Qt::DisplayRole) return {};
  const QStringList captions = CanVarColumnCaptions(ListMode);
  return section >= 0 && section < captions.size() ? captions[section] : QVariant();
}

Qt::ItemFlags TCanVarModel::flags(const QModelIndex &index) const {
  if (ListMode == 0) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only the name cell is checkable and editable; in mode 0 no cell is enabled.
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
  return f;
}

bool TCanVarModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!index.isValid() || index.column() != 0 || Var(index.row()) == nullptr) return false;
  if (role == Qt::CheckStateRole) {
    Monitor.SetVariableActive(ObjIndex, index.row(), value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit ActiveToggled();
    return true;
  }
  if (role == Qt::EditRole) {
    // The edit is always reported as handled, but the views and Renamed hear of it only when the
    // monitor accepted the new name.
    if (Monitor.RenameVariable(ObjIndex, index.row(), value.toString().toStdString())) {
      emit dataChanged(index, index);
      emit Renamed();
    }
    return true;
  }
  return false;
}

void TCanVarModel::ShownAdded(int row) {
  if (ListMode == 0) return;
  beginInsertRows(QModelIndex(), row, row);
  ++Shown;
  // Re-watching the same object discards stored values, because rows after the insertion now
  // belong to other variables.
  LatestValues.Watch(LatestValues.Watched()); // the rows moved: the values start again
  endInsertRows();
}

void TCanVarModel::ShownChanged(int row, int column) {
  if (row < 0 || row >= Shown) return;
  // A changed variable (its mapping, scaling, table) shows its value anew from the last frame.
  if (column < 0) LatestValues.Watch(LatestValues.Watched());
  const int first = column < 0 ? 0 : column;
  const int last = column < 0 ? columnCount() - 1 : column;
  emit dataChanged(index(row, first), index(row, last));
}

void TCanVarModel::ShownDeleted(int row) {
  if (row < 0 || row >= Shown) return;
  beginRemoveRows(QModelIndex(), row, row);
  --Shown;
  // As in ShownAdded, the stored values are keyed by row and would be off by one after a removal.
  LatestValues.Watch(LatestValues.Watched());
  endRemoveRows();
}
