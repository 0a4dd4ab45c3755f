/*
 * Builds default column widths for the monitor's lists and moves them to and from the settings:
 * storing clamps each list's count, while restoring takes the object list's and the views' widths
 * as stored but lays the two variable lists' stored widths over their defaults.
 */
#include "can/Can_monitor_columns.h"

#include <algorithm>
#include <initializer_list>

namespace {

ColWidthList Widths(std::initializer_list<int32_t> widths) {
  ColWidthList list{};
  list.Count = static_cast<int32_t>(widths.size());
  int i = 0;
  for (int32_t w : widths)
    list.Width[i++] = w;
  return list;
}

// Only Count is bounded to 0..ColWidthMax; the widths themselves pass unchanged.
ColWidthList Clamped(ColWidthList list) {
  list.Count = std::clamp(list.Count, 0, ColWidthMax);
  return list;
}

// Overwrites only the first n widths and keeps table.Count: a stored Count of 3 over the eight
// RX-variable defaults replaces 220, 60, 60 and keeps the other five; a negative Count copies
// nothing.
void ApplyStoredWidths(ColWidthList &table, const ColWidthList &stored, int columns) {
  const int n = std::min({std::max(stored.Count, 0), ColWidthMax, columns});
  for (int i = 0; i < n; ++i)
    table.Width[i] = stored.Width[i];
}

} // namespace

DCanMonitorColumns DefaultMonitorColumns() {
  DCanMonitorColumns columns{};
  columns.RxVar = Widths({220, 60, 60, 70, 70, 80, 80, 110});
  columns.SdoVar = Widths({220, 70, 70, 60, 100, 100, 230});
  return columns;
}

void StoreMonitorColumns(const DCanMonitorColumns &columns, DAppPar &par) {
  par.CmObjListColWidth = Clamped(columns.ObjList);
  par.CmVar1ListColWidth = Clamped(columns.RxVar);
  par.CmVar2ListColWidth = Clamped(columns.SdoVar);
  par.CmObjViewColWidth = Clamped(columns.ObjView);
  par.CmVarViewColWidth = Clamped(columns.VarView);
}

DCanMonitorColumns RestoreMonitorColumns(const DAppPar &par) {
  DCanMonitorColumns columns = DefaultMonitorColumns();
  columns.ObjList = Clamped(par.CmObjListColWidth);
  ApplyStoredWidths(columns.RxVar, par.CmVar1ListColWidth, CmRxVarColumns);
  ApplyStoredWidths(columns.SdoVar, par.CmVar2ListColWidth, CmSdoVarColumns);
  columns.ObjView = Clamped(par.CmObjViewColWidth);
  columns.VarView = Clamped(par.CmVarViewColWidth);
  return columns;
}
