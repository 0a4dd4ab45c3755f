#pragma once
// What the monitor engine tells the world outside it: the monitor window (DCanMonitorView), the
// control center (DCanMonitorReport) and the two RX logs (DCanRxLog). Each is optional, and each is
// called on the engine's owner thread only (the GUI thread; in tests the test thread).

#include "can/Can_obj.h"

#include <string>

// An RX log (objects or variables): takes applied objects batch by batch. Owner thread.
class DCanRxLog {
public:
  virtual ~DCanRxLog() = default;
  // Once per applied frame, with the frame in object.LastFrame and object.RxCount counted.
  virtual void LogObject(DCanObj &object) = 0;
  // Once per tick that applied frames: what the batch changed may be shown now.
  virtual void EndBatch() = 0;
  virtual void SetMaxLineCount(int lines) {}
  // The entity that owned the row (its LogRow) left the list: with one row per entity the row goes
  // too, and the rows after it move up. Owner thread, between ticks.
  virtual void RemoveRow(int row) {}
  // The engine's object list, whose entities' LogRow the log keeps (owner thread only).
  virtual void SetObjectList(DCanObjList *list) {}
};

// The monitor window. Status lines and the status colour are not here: the window listens to the
// engine's status log.
class DCanMonitorView {
public:
  virtual ~DCanMonitorView() = default;
  virtual void ObjectAdded(int index) {}
  virtual void ObjectChanged(int index) {}
  virtual void ObjectDeleted(int index) {}
  virtual void ObjectsCleared() {}
  virtual void ObjectsLoaded() {} // the whole list was replaced (file load)
  virtual void VariableAdded(int objIndex, int varIndex) {}
  virtual void VariableChanged(int objIndex, int varIndex) {}
  virtual void VariableDeleted(int objIndex, int varIndex) {}
  virtual void VariableStatusChanged(int objIndex, int varIndex) {}
  virtual void ActiveInterfaceText(const std::string &text) {}
  virtual void SetBusy(bool busy) {}                   // disabled while SDO object operations run
  virtual void FileChanged(const std::string &path) {} // caption and Modified
};

// The control center's side: its status list and configuration summary.
class DCanMonitorReport {
public:
  virtual ~DCanMonitorReport() = default;
  virtual void ReportLine(const std::string &line) = 0;
  virtual void ShowConfigSummary() = 0;
};
