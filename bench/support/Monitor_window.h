#pragma once
// The CAN monitor window as the tick benchmarks measure it: shown offscreen over its engine, the
// first object selected, both RX logs open with "Record all" as asked, and the ticks left to the
// benchmark.

#include "canmon/Form_can_monitor.h"
#include "canmon/Form_log_rx.h"

#include <QAction>
#include <QApplication>

inline void ShowMonitorWithLogs(TFormCanMonitor &form, bool recordAll) {
  form.Timer1.stop(); // the benchmark runs the ticks
  form.resize(1000, 700);
  form.show();
  form.SelectObject(0);
  for (TFormLogRx *log :
       {static_cast<TFormLogRx *>(form.LogObjRx), static_cast<TFormLogRx *>(form.LogVarRx)}) {
    log->resize(700, 500);
    log->show();
    log->ActionRecordAll->setChecked(recordAll);
  }
  QApplication::processEvents();
}
