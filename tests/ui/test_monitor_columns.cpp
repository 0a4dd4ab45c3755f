// The monitor window's column widths: their one table of defaults and the settings.

#include "base/App_par.h"
#include "canmon/Can_monitor_columns.h"

#include <QtTest>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string TempIni() {
  return (std::filesystem::temp_directory_path() / ("vexo_columns_" + std::to_string(::getpid()) + ".ini"))
      .string();
}

} // namespace

class TestMonitorColumns : public QObject {
  Q_OBJECT

private slots:
  void roundTripThroughTheSettingsFile() {
    const std::string path = TempIni();
    DCanMonitorColumns columns = DefaultMonitorColumns();
    QCOMPARE(columns.RxVar.Count, CmRxVarColumns);
    QCOMPARE(columns.SdoVar.Count, CmSdoVarColumns);
    // Lists as the window takes them from its views: only the shown columns' widths.
    columns.ObjList = ColWidthList{};
    columns.ObjView = ColWidthList{};
    columns.VarView = ColWidthList{};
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
      QCOMPARE(par.Save(), 0);
    }
    DAppPar loaded(path);
    QVERIFY(RestoreMonitorColumns(loaded) == columns);
    std::remove(path.c_str());
  }

  // Stored lists may come from an older or hand-edited file, or be missing: a variable table takes
  // widths only for its real columns and keeps its defaults for the rest; counts are kept within
  // the table size; a list the settings hold no width for keeps its defaults.
  void storedWidthsFillOnlyRealColumns() {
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
    par.CmVarViewColWidth = ColWidthList{};

    const DCanMonitorColumns restored = RestoreMonitorColumns(par);
    const DCanMonitorColumns defaults = DefaultMonitorColumns();
    QCOMPARE(restored.RxVar.Count, CmRxVarColumns);
    QCOMPARE(restored.RxVar.Width[1], 11);
    QCOMPARE(restored.RxVar.Width[2], defaults.RxVar.Width[2]);
    QCOMPARE(restored.SdoVar.Count, CmSdoVarColumns);
    QCOMPARE(restored.SdoVar.Width[6], 5);
    QCOMPARE(restored.SdoVar.Width[7], 0);
    QCOMPARE(restored.ObjList.Count, ColWidthMax);
    QVERIFY(restored.ObjView == defaults.ObjView);
    QVERIFY(restored.VarView == defaults.VarView);
    QVERIFY(defaults.ObjView.Count > 0 && defaults.VarView.Count > 0 && defaults.ObjList.Count > 0);
  }
};

QTEST_GUILESS_MAIN(TestMonitorColumns)
#include "test_monitor_columns.moc"
