// The monitor window's column widths in the settings.

#include "base/App_par.h"
#include "can/Can_monitor_columns.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string TempIni() {
  return (std::filesystem::temp_directory_path() / ("vexo_columns_" + std::to_string(::getpid()) + ".ini"))
      .string();
}

} // namespace

TEST(MonitorColumns, RoundTripThroughTheSettingsFile) {
  const std::string path = TempIni();
  DCanMonitorColumns columns = DefaultMonitorColumns();
  EXPECT_EQ(columns.RxVar.Count, CmRxVarColumns);
  EXPECT_EQ(columns.SdoVar.Count, CmSdoVarColumns);
  columns.ObjList.Count = 3;
  columns.ObjList.Width[2] = 77;
  columns.RxVar.Width[0] = 111;
  columns.SdoVar.Width[6] = 5;
  columns.ObjView.Count = 1;
  columns.ObjView.Width[0] = 99;
  columns.VarView.Count = 2;
  columns.VarView.Width[1] = 42;
  {
    DAppPar par(path, false);
    StoreMonitorColumns(columns, par);
    ASSERT_EQ(par.Save(), 0);
  }
  DAppPar loaded(path);
  EXPECT_EQ(RestoreMonitorColumns(loaded), columns);
  std::remove(path.c_str());
}

// Stored lists may come from an older or hand-edited file: a variable table takes widths only for
// its real columns and keeps its defaults for the rest; counts are kept within the table size.
TEST(MonitorColumns, StoredWidthsFillOnlyRealColumns) {
  DAppPar par(TempIni(), false);
  par.CmVar1ListColWidth = ColWidthList{};
  par.CmVar1ListColWidth.Count = 2;
  par.CmVar1ListColWidth.Width[0] = 10;
  par.CmVar1ListColWidth.Width[1] = 11;
  par.CmVar2ListColWidth = ColWidthList{};
  par.CmVar2ListColWidth.Count = 25;
  par.CmVar2ListColWidth.Width[6] = 5;
  par.CmVar2ListColWidth.Width[7] = 6;
  par.CmObjListColWidth.Count = 99;
  par.CmObjViewColWidth.Count = -4;

  const DCanMonitorColumns restored = RestoreMonitorColumns(par);
  const DCanMonitorColumns defaults = DefaultMonitorColumns();
  EXPECT_EQ(restored.RxVar.Count, CmRxVarColumns);
  EXPECT_EQ(restored.RxVar.Width[1], 11);
  EXPECT_EQ(restored.RxVar.Width[2], defaults.RxVar.Width[2]);
  EXPECT_EQ(restored.SdoVar.Count, CmSdoVarColumns);
  EXPECT_EQ(restored.SdoVar.Width[6], 5);
  EXPECT_EQ(restored.SdoVar.Width[7], 0);
  EXPECT_EQ(restored.ObjList.Count, ColWidthMax);
  EXPECT_EQ(restored.ObjView.Count, 0);
}
