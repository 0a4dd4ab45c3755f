/*
 * Keeps the monitor's object list together with a parallel vector of keys, and loads and saves the
 * list through DProjData. Every edit goes through EditList, which checks the arguments, runs the
 * change under ListLock, sets Modified and only then tells the view. Each insertion draws a fresh
 * key from NextKey and keeps ObjectKeys index-aligned with ObjectList. A receive thread can
 * therefore hold the key and index that Match returned and find the same object later through
 * IndexOfKey, even after moves or deletes. Load and save results are printed to the status log,
 * and the reason for a failure is kept in FileErrorText.
 */
#include "can/Can_object_list.h"

#include "base/App_tr.h"
#include "can/Can_monitor_status.h"
#include "can/Proj_data.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Taking ListLock makes the clearing wait for any Match still scanning the list on a receive
// thread.
DCanObjectList::~DCanObjectList() {
  std::lock_guard<std::mutex> lock(ListLock);
  ObjectList.clear();
  ObjectKeys.clear();
}

// NextKey starts at 1 and only counts up, so 0 is never the key of a listed object and can mean
// "no object".
uint64_t DCanObjectList::KeyAt(int index) const {
  return ValidObject(index) ? ObjectKeys[static_cast<size_t>(index)] : 0;
}

// The hint is tried first, so an object that has not moved is found without a search. Example: key
// 7 was at hint 3, then object 1 was deleted; slot 3 now holds another key, and the linear search
// finds key 7 at index 2.
int DCanObjectList::IndexOfKey(uint64_t key, int32_t hint) const {
  if (hint >= 0 && hint < static_cast<int32_t>(ObjectKeys.size()) &&
      ObjectKeys[static_cast<size_t>(hint)] == key)
    return hint;
  const auto it = std::find(ObjectKeys.begin(), ObjectKeys.end(), key);
  return it == ObjectKeys.end() ? -1 : static_cast<int>(it - ObjectKeys.begin());
}

// The lock covers only the scan, so the returned index may be stale by the time the caller uses
// it; the key is what stays valid, and the index serves as the hint for IndexOfKey.
bool DCanObjectList::Match(const ICanRxObj_t &frame, uint64_t &key, int32_t &index) const {
  std::lock_guard<std::mutex> lock(ListLock);
  const int found = MatchReceivedFrame(ObjectList, frame);
  if (found < 0) return false;
  key = ObjectKeys[static_cast<size_t>(found)];
  index = found;
  return true;
}

// ---------------------------------------------------------------------------------------------
// List operations: each checks its arguments against the list, changes it under ListLock, marks
// the list modified and tells the view, in that order.

template <typename Change, typename Tell>
bool DCanObjectList::EditList(bool valid, bool marksModified, Change &&change, Tell &&tell) {
  // Invalid arguments return false before the lock is taken, with no change, no Modified and no
  // view call.
  if (!valid) return false;
  bool changed;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    changed = change();
  }
  // A change that reports false (a value already set) still counts as success, but it sets neither
  // Modified nor tells the view.
  if (!changed) return true;
  if (marksModified) Modified.store(true);
  // The lock scope has already closed here, so a view callback never runs while ListLock is held.
  if (ViewSink != nullptr) tell(*ViewSink);
  return true;
}

namespace {
// Used by the toggles and the rename, whose display the caller updates itself.
constexpr auto TellNothing = [](DCanMonitorView &) {};
} // namespace

bool DCanObjectList::ValidVariable(int objIndex, int varIndex) const {
  return ValidObject(objIndex) && varIndex >= 0 &&
         varIndex < static_cast<int>(ObjectList[static_cast<size_t>(objIndex)].Variables.size());
}

int DCanObjectList::AddObject(const DCanObj &object) {
  DCanObj copy;
  CopyObject(copy, object);
  copy.Variables.clear();
  // The index is read before the push, so it equals the position the new object will take.
  copy.LogRow = -1; // a copy has no log row yet: sharing its source's would mix their values
  const int index = ObjectCount();
  EditList(
      true, true,
      [&] {
        ObjectList.push_back(std::move(copy));
        ObjectKeys.push_back(NextKey++);
        return true;
      },
      [&](DCanMonitorView &view) { view.ObjectAdded(index); });
  return index;
}

bool DCanObjectList::UpdateObject(int index, const DCanObj &object) {
  return EditList(
      ValidObject(index), true,
      [&] {
        CopyObject(ObjectList[static_cast<size_t>(index)], object);
        return true;
      },
      [&](DCanMonitorView &view) { view.ObjectChanged(index); });
}

bool DCanObjectList::DeleteObject(int index) {
  return EditList(
      ValidObject(index), true,
      [&] {
        // Both vectors are erased at the same index to keep them aligned; the removed key is never
        // issued again.
        ObjectList.erase(ObjectList.begin() + index);
        ObjectKeys.erase(ObjectKeys.begin() + index);
        return true;
      },
      [&](DCanMonitorView &view) { view.ObjectDeleted(index); });
}

void DCanObjectList::ClearObjects() {
  EditList(
      true, true,
      [&] {
        ObjectList.clear();
        ObjectKeys.clear();
        return true;
      },
      [](DCanMonitorView &view) { view.ObjectsCleared(); });
}

// The copy is always active and has no log row. Its CobType is taken from the owning object inside
// the lock. The result stays -1 when objIndex is out of range.
int DCanObjectList::AddVariable(int objIndex, const DCanVar &variable) {
  DCanVar copy;
  CopyVariable(copy, variable);
  copy.Active = 1;
  copy.LogRow = -1;
  int varIndex = -1;
  EditList(
      ValidObject(objIndex), true,
      [&] {
        DCanObj &obj = ObjectList[static_cast<size_t>(objIndex)];
        copy.CobType = obj.CobType;
        obj.Variables.push_back(std::move(copy));
        varIndex = static_cast<int>(obj.Variables.size()) - 1;
        return true;
      },
      [&](DCanMonitorView &view) { view.VariableAdded(objIndex, varIndex); });
  return varIndex;
}

bool DCanObjectList::UpdateVariable(int objIndex, int varIndex, const DCanVar &variable) {
  return EditList(
      ValidVariable(objIndex, varIndex), true,
      [&] {
        CopyVariable(Variable(objIndex, varIndex), variable);
        return true;
      },
      [&](DCanMonitorView &view) { view.VariableChanged(objIndex, varIndex); });
}

bool DCanObjectList::DeleteVariable(int objIndex, int varIndex) {
  return EditList(
      ValidVariable(objIndex, varIndex), true,
      [&] {
        auto &vars = ObjectList[static_cast<size_t>(objIndex)].Variables;
        vars.erase(vars.begin() + varIndex);
        return true;
      },
      [&](DCanMonitorView &view) { view.VariableDeleted(objIndex, varIndex); });
}

// The false argument leaves Modified alone, because a status text is not saved data.
bool DCanObjectList::SetVariableStatus(int objIndex, int varIndex, const std::string &text) {
  return EditList(
      ValidVariable(objIndex, varIndex), false,
      [&] {
        Variable(objIndex, varIndex).StatusText = text;
        return true;
      },
      [&](DCanMonitorView &view) { view.VariableStatusChanged(objIndex, varIndex); });
}

// Without valueRead, the previous RxBuf and RxValueStr stay as they were and only the status text
// is replaced.
bool DCanObjectList::StoreSdoReadResult(int objIndex, int varIndex, const DCanVar &result, bool valueRead,
                                        const std::string &status) {
  return EditList(
      ValidVariable(objIndex, varIndex), true,
      [&] {
        DCanVar &var = Variable(objIndex, varIndex);
        if (valueRead) {
          std::memcpy(var.RxBuf, result.RxBuf, sizeof var.RxBuf);
          var.RxValueStr = result.RxValueStr;
        }
        var.StatusText = status;
        return true;
      },
      [&](DCanMonitorView &view) { view.VariableChanged(objIndex, varIndex); });
}

// Both positions must be valid, so moving index 0 up (other is -1) or the last one down returns
// -1. Example: index 2 moved up swaps with 1 and returns 1. The keys are swapped along with the
// objects, so a key keeps following its object.
int DCanObjectList::MoveObject(int index, bool up) {
  const int other = up ? index - 1 : index + 1;
  const bool moved = EditList(
      ValidObject(index) && ValidObject(other), true,
      [&] {
        std::swap(ObjectList[static_cast<size_t>(index)], ObjectList[static_cast<size_t>(other)]);
        std::swap(ObjectKeys[static_cast<size_t>(index)], ObjectKeys[static_cast<size_t>(other)]);
        return true;
      },
      [&](DCanMonitorView &view) {
        view.ObjectChanged(index);
        view.ObjectChanged(other);
      });
  return moved ? other : -1;
}

int DCanObjectList::MoveVariable(int objIndex, int varIndex, bool up) {
  const int other = up ? varIndex - 1 : varIndex + 1;
  const bool moved = EditList(
      ValidVariable(objIndex, varIndex) && ValidVariable(objIndex, other), true,
      [&] {
        std::swap(Variable(objIndex, varIndex), Variable(objIndex, other));
        return true;
      },
      [&](DCanMonitorView &view) {
        view.VariableChanged(objIndex, varIndex);
        view.VariableChanged(objIndex, other);
      });
  return moved ? other : -1;
}

// EditList returns true even when the flag already had that value; in that case Modified is not
// set.
bool DCanObjectList::SetObjectActive(int index, bool active) {
  return EditList(
      ValidObject(index), true,
      [&] {
        int32_t &flag = ObjectList[static_cast<size_t>(index)].Active;
        const int32_t value = active ? 1 : 0;
        if (flag == value) return false;
        flag = value;
        return true;
      },
      TellNothing);
}

bool DCanObjectList::SetVariableActive(int objIndex, int varIndex, bool active) {
  return EditList(
      ValidVariable(objIndex, varIndex), true,
      [&] {
        int32_t &flag = Variable(objIndex, varIndex).Active;
        const int32_t value = active ? 1 : 0;
        if (flag == value) return false;
        flag = value;
        return true;
      },
      TellNothing);
}

// The CanFlagNameChanged bit tells the RX log that it must show the new name.
bool DCanObjectList::RenameVariable(int objIndex, int varIndex, const std::string &name) {
  return EditList(
      ValidVariable(objIndex, varIndex), true,
      [&] {
        DCanVar &var = Variable(objIndex, varIndex);
        if (var.Name == name) return false;
        var.Name = name;
        var.Flags |= CanFlagNameChanged;
        return true;
      },
      TellNothing);
}

// ---------------------------------------------------------------------------------------------
// File

int DCanObjectList::LoadFile(const std::string &path) {
  // The file is read into local lists first, so a failed read leaves the current list and plots
  // untouched.
  DCanObjList loaded;
  DCanPlotList plots;
  DProjData file(path);
  file.SetPlots(&plots);
  // The short-circuit skips LoadObjects entirely for an empty path.
  if (path.empty() || file.LoadObjects(&loaded) != 0) {
    FileErrorText = path.empty() ? std::string("no file name") : file.LastError();
    CanMonitorPrint(StatusLog, VEXO_TR_NOOP("DCanMonitor", "ERROR: File \"%s\" can't be opened !"),
                    path.c_str());
    return -1;
  }
  FileErrorText.clear();
  SetFilePath(path);
  // ClearObjects marks the list modified and tells the view; the load itself passes false, and
  // Modified is reset to false at the end so the freshly loaded list counts as unchanged.
  ClearObjects();
  PlotList = std::move(plots);
  // The loaded objects are new ones: frames matched by the old list reach none of them.
  EditList(
      true, false,
      [&] {
        ObjectList = std::move(loaded);
        // Every loaded object gets a new key, so keys held from matches against the old list find
        // nothing.
        ObjectKeys.resize(ObjectList.size());
        for (uint64_t &key : ObjectKeys)
          key = NextKey++;
        return true;
      },
      [](DCanMonitorView &view) { view.ObjectsLoaded(); });
  CanMonitorPrint(StatusLog, VEXO_TR_NOOP("DCanMonitor", "OK: File \"%s\" was loaded."), path.c_str());
  Modified.store(false);
  if (ViewSink != nullptr) ViewSink->FileChanged(Path);
  return 0;
}

// The imported objects and variables get LogRow -1 because their rows do not exist in the RX logs
// yet. With replace, the clearing is a separate edit and tells the view ObjectsCleared first.
void DCanObjectList::ImportObjects(DCanObjList objects, bool replace) {
  if (replace) ClearObjects();
  EditList(
      true, true,
      [&] {
        for (DCanObj &o : objects) {
          o.LogRow = -1;
          for (DCanVar &v : o.Variables)
            v.LogRow = -1;
          ObjectList.push_back(std::move(o));
          ObjectKeys.push_back(NextKey++);
        }
        return true;
      },
      [](DCanMonitorView &view) { view.ObjectsLoaded(); });
}

int DCanObjectList::SaveFile(const std::string &path) {
  // An empty path returns success without touching the path, the file or Modified.
  if (path.empty()) return 0;
  SetFilePath(path);
  DProjData file(path);
  file.SetPlots(&PlotList);
  // ObjectList is read here without ListLock, because the owner thread is the only writer.
  if (file.SaveObjects(&ObjectList) != 0) {
    FileErrorText = file.LastError();
    // The list stays marked as changed: nothing of it reached the disk.
    CanMonitorPrint(StatusLog, VEXO_TR_NOOP("DCanMonitor", "ERROR: File \"%s\" can't be saved."),
                    path.c_str());
    return -1;
  }
  FileErrorText.clear();
  CanMonitorPrint(StatusLog, VEXO_TR_NOOP("DCanMonitor", "OK: File \"%s\" was saved."), path.c_str());
  Modified.store(false);
  if (ViewSink != nullptr) ViewSink->FileChanged(Path);
  return 0;
}

void DCanObjectList::SetFilePath(const std::string &path) {
  Path = path;
  if (ViewSink != nullptr) ViewSink->FileChanged(Path);
}

bool DCanObjectList::StoreRemoteAnswer(uint64_t key, int32_t hint, const DCanObj &answer) {
  // The lookup by key runs outside the lock, which is possible because only this owner thread
  // changes ObjectKeys. Only Dlen and Buf are copied from the answer, and Modified is not set.
  const int now = IndexOfKey(key, hint);
  return EditList(
      now >= 0, false,
      [&] {
        DCanObj &obj = ObjectList[static_cast<size_t>(now)];
        obj.Dlen = answer.Dlen;
        std::memcpy(obj.Buf, answer.Buf, sizeof obj.Buf);
        return true;
      },
      [&](DCanMonitorView &view) { view.ObjectChanged(now); });
}
