#pragma once
// The latest value of each variable of one object, for the monitor's variable list. The values are
// decoded frame by frame as the engine applies them, so a multiplexed variable keeps the value of
// the last frame that carried it even when later frames of the same tick did not, and a value the
// filter refuses is not taken (as in the RX-variable log). It takes the engine's variable-log place
// and passes every call on to the log it wraps, so the engine needs no second hook.
//
// Threads: the engine's owner thread (the GUI thread) only, like the RX logs.

#include "can/Can_monitor_view.h"

#include <cstdint>
#include <functional>
#include <vector>

class DCanVarValues : public DCanRxLog {
public:
  struct DValue {
    bool Valid = false; // a frame carried an accepted value
    double Value = 0;   // scaled
    int64_t Raw = 0;    // the value table's key
  };

  // The log every call goes on to (the RX-variable log), or nullptr.
  void SetNext(DCanRxLog *next) { Next = next; }
  // Watches the object at objIndex of the engine's list (-1: none) from now on; its values start
  // from its last received frame.
  void Watch(int objIndex);
  int Watched() const { return Index; }
  // The variable's latest value; nullptr before one arrived.
  const DValue *Value(int varIndex) const;
  // Called at the end of a tick that changed watched values, with the indexes of their variables
  // (ascending), so that a view repaints those cells alone.
  std::function<void(const std::vector<int> &varIndexes)> Changed;

  void LogObject(DCanObj &object) override;
  void EndBatch() override;
  void SetMaxLineCount(int lines) override;
  void RemoveRow(int row) override;
  void SetObjectList(DCanObjList *list) override;

private:
  // Decodes the object's current frame into the values, marking those that changed.
  void Take(DCanObj &object);

  DCanRxLog *Next = nullptr;
  DCanObjList *List = nullptr;
  int Index = -1;
  std::vector<DValue> Values;
  std::vector<char> Touched; // per variable: changed in the open tick
  bool Dirty = false;
};
