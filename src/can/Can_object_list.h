#pragma once
// DCanObjectList: the monitor's list of CAN objects with their variables, the identity of each
// listed object, and the data file the list is loaded from and saved to (path, Modified).
//
// Every edit checks its arguments against the list (an index out of range changes nothing and
// returns false or -1), changes the list under ListLock, marks the list modified and then tells
// the view, in that order. Each listed object has a key that stays with it through moves and edits
// and that no later object gets again, so a frame matched earlier finds its object later (or none).
//
// Threads and locks:
// - Owner thread (the GUI thread; in tests the test thread): every edit, LoadFile, SaveFile, the
//   path and the view; it reads the list without a lock because only it changes the list.
// - Receive threads: Match only.
// - `ListLock` guards every change of ObjectList, of ObjectKeys and of the object fields Match
//   reads (identifiers, range, Active, Dir, CobType) against Match, which runs under it. It is
//   never held while the view runs. The fields a received frame writes (LastFrame, RxValid,
//   RxCount) and those of the RX logs (LogRow, Flags, the variables' decoded values and counters)
//   belong to the owner thread alone: no receive thread reads them, so they are written without it.
// - Modified is an atomic (scripts and the window read it).

#include "base/Dx_status_log.h"
#include "can/Can_monitor_view.h"
#include "can/Can_obj.h"
#include "can/Can_plot_config.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class DCanObjectList {
public:
  // Load and save lines go to status.
  explicit DCanObjectList(DxStatusLog &status) : StatusLog(status) {}
  ~DCanObjectList();
  DCanObjectList(const DCanObjectList &) = delete;
  DCanObjectList &operator=(const DCanObjectList &) = delete;

  void SetView(DCanMonitorView *view) { ViewSink = view; }
  DCanMonitorView *View() const { return ViewSink; }

  // --- reading (owner thread) ---
  const DCanObjList &Objects() const { return ObjectList; }
  // For the RX logs, which keep LogRow, Flags, RxCount and decoded values in the entities.
  DCanObjList &LogFields() { return ObjectList; }
  int ObjectCount() const { return static_cast<int>(ObjectList.size()); }
  bool ValidObject(int index) const { return index >= 0 && index < ObjectCount(); }
  bool ValidVariable(int objIndex, int varIndex) const;
  // Identity of a listed object; 0 for an index out of range.
  uint64_t KeyAt(int index) const;
  // Where the object with that key is now (hint: where it was): -1 when it left the list.
  int IndexOfKey(uint64_t key, int32_t hint) const;

  // --- receive threads ---
  // The first object in list order that accepts the frame: true with its key and index.
  bool Match(const ICanRxObj_t &frame, uint64_t &key, int32_t &index) const;

  // --- edits (owner thread) ---
  int AddObject(const DCanObj &object); // returns the new index
  bool UpdateObject(int index, const DCanObj &object);
  bool DeleteObject(int index);
  void ClearObjects();
  int AddVariable(int objIndex, const DCanVar &variable); // new index or -1
  bool UpdateVariable(int objIndex, int varIndex, const DCanVar &variable);
  bool DeleteVariable(int objIndex, int varIndex);
  // A status text is not a change of the data: Modified stays as it is.
  bool SetVariableStatus(int objIndex, int varIndex, const std::string &text);
  // Swaps with the neighbour; returns the new index, or -1 when it cannot move.
  int MoveObject(int index, bool up);
  int MoveVariable(int objIndex, int varIndex, bool up);
  bool SetObjectActive(int index, bool active);
  bool SetVariableActive(int objIndex, int varIndex, bool active);
  bool RenameVariable(int objIndex, int varIndex, const std::string &name);
  // The end of an SDO read of a listed variable: StatusText = status, and with valueRead also
  // RxBuf and RxValueStr from result; the row is refreshed and Modified set.
  bool StoreSdoReadResult(int objIndex, int varIndex, const DCanVar &result, bool valueRead,
                          const std::string &status);
  // Writes the answer of a remote request (Dlen, Buf) into the object with that key, wherever it is
  // now; false when it left the list.
  bool StoreRemoteAnswer(uint64_t key, int32_t hint, const DCanObj &answer);

  // Imported objects (a DBC database) in place of the list (replace) or after it; the list is then
  // modified. The imported objects are new ones, as a loaded file's.
  void ImportObjects(DCanObjList objects, bool replace);

  // --- file (owner thread) ---
  // Loads a data file in place of the list ("OK: File ... was loaded." / "ERROR: ... can't be
  // opened !"); a file that cannot be read leaves the list as it was. 0 or -1.
  int LoadFile(const std::string &path);
  // Saves the list to path, which becomes the file path. Modified is cleared only when the file
  // was written. An empty path does nothing. 0 or -1.
  int SaveFile(const std::string &path);
  std::string FilePath() const { return Path; }
  // Why the last LoadFile or SaveFile failed ("" after a success).
  const std::string &FileError() const { return FileErrorText; }
  void SetFilePath(const std::string &path);
  bool IsModified() const { return Modified.load(); }
  void SetModified(bool modified) { Modified.store(modified); }
  // The plot windows' configuration the data file carries: loaded with the file (LoadFile replaces
  // it), written with it. The plot windows set it before a save. Owner thread.
  const DCanPlotList &Plots() const { return PlotList; }
  void SetPlots(DCanPlotList plots) { PlotList = std::move(plots); }

private:
  template <typename Change, typename Tell>
  bool EditList(bool valid, bool marksModified, Change &&change, Tell &&tell);
  DCanVar &Variable(int objIndex, int varIndex) {
    return ObjectList[static_cast<size_t>(objIndex)].Variables[static_cast<size_t>(varIndex)];
  }

  DxStatusLog &StatusLog;
  DCanMonitorView *ViewSink = nullptr; // owner thread
  std::atomic<bool> Modified{false};
  std::string Path;          // owner thread
  std::string FileErrorText; // owner thread
  DCanPlotList PlotList;     // owner thread

  mutable std::mutex ListLock;
  DCanObjList ObjectList;           // changed by the owner thread under ListLock
  std::vector<uint64_t> ObjectKeys; // identity of each listed object; like ObjectList
  uint64_t NextKey = 1;             // owner thread
};
