/*
 * Default, store and restore column widths for the CAN monitor's lists, between a
 * DCanMonitorColumns value and the DAppPar settings fields. Defaults come from one table of
 * literal widths. Storing clamps each list's count. Restoring starts from the defaults: three
 * lists are replaced by any non-empty stored list, while the two variable tables only have their
 * leading widths overwritten, up to their real column count.
 */
#include "canmon/Can_monitor_columns.h"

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

// Bounds Count to 0..ColWidthMax so a stored or loaded list never claims more widths than the
// array holds.
ColWidthList Clamped(ColWidthList list) {
  list.Count = std::clamp(list.Count, 0, ColWidthMax);
  return list;
}

// A stored list, or the default when the settings hold no width for that list.
ColWidthList StoredOr(const ColWidthList &stored, const ColWidthList &fallback) {
  // A count of zero or below means nothing was stored, so the defaults are kept.
  return stored.Count > 0 ? Clamped(stored) : fallback;
}

void ApplyStoredWidths(ColWidthList &table, const ColWidthList &stored, int columns) {
  // Copies at most the table's own column count. Example: a stored count of 12 for the RX table
  // copies at most 9 widths and keeps any remaining defaults; a negative count copies none.
  const int n = std::min({std::max(stored.Count, 0), ColWidthMax, columns});
  for (int i = 0; i < n; ++i)
    table.Width[i] = stored.Width[i];
}

} // namespace

DCanMonitorColumns DefaultMonitorColumns() {
  DCanMonitorColumns columns{};
  columns.ObjList = Widths({210, 100, 110, 60, 55, 200});
  columns.RxVar = Widths({220, 60, 60, 70, 70, 80, 80, 110, 120});
  columns.SdoVar = Widths({220, 70, 70, 60, 100, 100, 230});
  columns.ObjView = Widths({210, 140, 110, 70, 200});
  columns.VarView = Widths({240, 140, 110, 70});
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
  columns.ObjList = StoredOr(par.CmObjListColWidth, columns.ObjList);
  ApplyStoredWidths(columns.RxVar, par.CmVar1ListColWidth, CmRxVarColumns);
  ApplyStoredWidths(columns.SdoVar, par.CmVar2ListColWidth, CmSdoVarColumns);
  columns.ObjView = StoredOr(par.CmObjViewColWidth, columns.ObjView);
  columns.VarView = StoredOr(par.CmVarViewColWidth, columns.VarView);
  return columns;
}
