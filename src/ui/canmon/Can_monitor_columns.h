#pragma once
// The column widths of the CAN monitor window: its object list, its variable list in the two modes
// (RX and SDO variables, each with its own table) and the two RX logs. The window keeps the tables;
// this helper holds the one table of their defaults (DefaultMonitorColumns) and moves them to and
// from the settings fields (CmObjListColWidth, CmVar1ListColWidth, CmVar2ListColWidth,
// CmObjViewColWidth, CmVarViewColWidth).

#include "base/App_par.h"

struct DCanMonitorColumns {
  ColWidthList ObjList; // object list
  ColWidthList RxVar;   // variable list in RX mode: VarName Type Byte(s) Factor Offset MIN MAX Status Value
  ColWidthList SdoVar;  // variable list in SDO mode: VarName Index Subindex Type TxValue RxValue Status
  ColWidthList ObjView; // RX-object log
  ColWidthList VarView; // RX-variable log
  bool operator==(const DCanMonitorColumns &) const = default;
};
constexpr int CmRxVarColumns = 9;
constexpr int CmSdoVarColumns = 7;

// Every list's default widths: what a window shows before the settings hold any.
DCanMonitorColumns DefaultMonitorColumns();

// Into the settings; at most ColWidthMax widths per list.
void StoreMonitorColumns(const DCanMonitorColumns &columns, DAppPar &par);
// From the settings: the object list and the logs take the stored lists (count clamped to
// ColWidthMax), or keep their defaults when the settings hold no width for them; the two variable
// tables keep their defaults and take the stored widths only for entries that are real columns of
// theirs.
DCanMonitorColumns RestoreMonitorColumns(const DAppPar &par);
