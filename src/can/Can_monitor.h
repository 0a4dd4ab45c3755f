#pragma once
// DCanMonitor: the CAN monitor engine behind the monitor window. It
// - opens and closes the CAN interfaces and picks the one that carries traffic,
// - transmits objects and requests remote frames, and carries the SDO transfers (DSdoHost),
// - receives: matches every frame against the object list and queues the accepted ones,
// - applies the queued frames to their objects on the owner's timer and feeds the RX logs,
// - owns the object list and its file, and changes the list on the window's behalf,
// - reports in its status log.
//
// Creating it (the shell, at the monitor's place in the start-up order):
//   DCanMonitor monitor(appPar, std::make_unique<TCanInterfUsb>(usbManager), nullptr /* no pp yet */);
//   monitor.SetView(&window);            // optional: rows, busy state, active interface, file
//   monitor.Status().AddListener(...);   // optional: the status pane and colour
//   monitor.SetReport(&controlCenter);   // optional: control center status list and summary
//   monitor.SetScriptMsgHook(&PushScriptMessage);
//   scriptContext.CanMonitor = &monitor; // scripts reach it only through their context
//   monitor.Start();                     // OpenInterfaces(no reopen, verbose)
//   ... a 50 ms timer on the GUI thread calls monitor.Timer1Timer() ...
//
// Threads and locks:
// - Owner thread (the GUI thread; in tests the test thread): construction and destruction, Start,
//   OpenInterfaces, CloseInterfaces, Timer1Timer, TransmitListObject, Test1, every list operation,
//   LoadFile and SaveFile, StoreSettings, RestoreSettings, the SDO object operations, and the Set*
//   wiring calls. Only the owner changes the object list, so it reads the list without a lock.
//   The view, the report and the RX logs are called on the owner thread only.
// - Script thread: IsOpened, SetBaudrate, TransmitObject (with its own temporary object, verbose or
//   not: its lines go to the status log, never to the view) and the SDO transfers (DSdoHost),
//   concurrently with the owner.
// - Receive threads (any number): ReceiveHandler, through the handler installed in the interfaces.
// - `ListLock` guards every change of the object list, of ObjectKeys and of object and variable
//   fields (including what Timer1Timer applies) against ReceiveHandler, which matches under it: a
//   change and a running handler never overlap. It is never held while a view, log or report runs.
// - RxRing has its own lock (DxRing), never held together with ListLock.
// - `SdoMutex` (re-entrant) is held for every SDO transfer and by the destructor, which so waits
//   for a transfer still running on the script thread.
// - The status log is thread-safe (DxStatusLog); `ActiveMutex` guards the active-interface text.
// - PpOpen, UsbOpen, Modified, LastAbort and the script hook are atomics.
//
// Lifetime: scripts reach the engine through DScriptContext::CanMonitor. Whoever clears that entry
// (or destroys the context) first makes sure no script run is in progress; the program destroys the
// script host, which ends the script thread, before the monitor. The destructor still takes SdoMutex,
// so an SDO transfer that some other thread started is finished before the interfaces close.

#include "base/App_debug.h"
#include "base/App_par.h"
#include "base/Dx_ring.h"
#include "base/Dx_status_log.h"
#include "can/Can_interface.h"
#include "can/Can_obj.h"
#include "can/Sdo_client.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// An RX log (objects or variables): takes applied objects batch by batch. Owner thread.
class DCanRxLog {
public:
  virtual ~DCanRxLog() = default;
  virtual void LogObject(DCanObj &object) = 0;
  virtual void EndBatch() = 0;
  virtual void SetMaxLineCount(int lines) {}
  // The engine's object list, whose entities' LogRow the log keeps (owner thread only).
  virtual void SetObjectList(DCanObjList *list) {}
};

// The monitor window. Every call comes on the owner thread. Status lines and the status colour
// are not here: the window listens to the engine's status log.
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

// The control center's side: its status list and configuration summary. Owner thread.
class DCanMonitorReport {
public:
  virtual ~DCanMonitorReport() = default;
  virtual void ReportLine(const std::string &line) = 0;
  virtual void ShowConfigSummary() = 0;
};

// Called for every received frame, before matching; set by the script side (PushScriptMessage).
using CanScriptMsgHook = void (*)(const ICanRxObj_t *record);

class DCanMonitor : public DSdoHost {
public:
  // Either interface may be nullptr (absent). usb is CAN-USB interface 0, pp the parallel port.
  DCanMonitor(DAppPar &par, std::unique_ptr<DCanInterface> usb, std::unique_ptr<DCanInterface> pp);
  // Waits for a running SDO transfer, closes the interfaces and frees the list.
  ~DCanMonitor() override;
  DCanMonitor(const DCanMonitor &) = delete;
  DCanMonitor &operator=(const DCanMonitor &) = delete;

  // Wiring (owner thread, before Start or between ticks).
  void SetView(DCanMonitorView *view) { ViewSink = view; }
  void SetReport(DCanMonitorReport *report) { ReportSink = report; }
  void SetRxLogs(DCanRxLog *objectLog, DCanRxLog *variableLog);
  void SetScriptMsgHook(CanScriptMsgHook hook) { ScriptHook.store(hook); }

  // Window creation's last step: open the interfaces with reports.
  int Start() { return OpenInterfaces(false, true); }

  // --- interfaces ---
  int OpenInterfaces(bool reopen, bool verbose);
  void CloseInterfaces();
  bool IsOpened() const { return PpOpen.load() || UsbOpen.load(); }
  bool IsPpOpen() const { return PpOpen.load(); }
  bool IsUsbOpen() const { return UsbOpen.load(); }
  int SetBaudrate(int code);
  // Transmits a TX object or requests a remote frame for an RX object (filling Dlen and Buf with
  // the answer). For temporary objects (scripts) and the owner's copies; any thread.
  int TransmitObject(DCanObj &object, bool verbose);
  // The TX/RX action on a listed object: transmits a copy, writes an answer back into the list.
  int TransmitListObject(int index, bool verbose);
  int PollInterfaceError();
  // Test1: passes the frame a listed object would send to ReceiveHandler as if received.
  int Test1(int index);

  // --- receive path ---
  // Accepted frames are queued with the identity of the object they matched: a frame reaches that
  // object wherever the list moved it meanwhile, or nobody once the object is gone (deleted,
  // cleared, replaced by a load). A full queue drops its oldest frame and counts it.
  void ReceiveHandler(const ICanRxObj_t *record);
  static void ReceiveHandlerFn(void *context, const ICanRxObj_t *record);
  // Applies at most FramesPerTick() pending frames (50 unless set); the window's 50 ms timer calls
  // it. The window raises the limit so that a saturated bus does not overrun the ring.
  void Timer1Timer();
  void SetFramesPerTick(int frames) { TickFrames = frames < 1 ? 1 : frames; }
  int FramesPerTick() const { return TickFrames; }
  uint32_t RxPending() const { return RxRing.Count(); }
  uint64_t RxDropped() const { return RxRing.Dropped(); } // frames dropped because the ring was full
  size_t RxCapacity() const { return RxRing.Capacity(); }

  // --- status ---
  // Appends to the status log; with nobody listening the line goes to the debug log.
  void StatusPrint(const char *format, ...) VEXO_PRINTF_FORMAT(2, 3);
  DxStatusLog &Status() { return StatusLog; }
  std::vector<std::string> StatusLines() const { return StatusLog.Lines(); }
  bool StatusIsError() const { return StatusLog.IsError(); }
  std::string ActiveInterface() const;

  // --- list operations (owner thread) ---
  // Index arguments out of range change nothing and return false (or -1).
  const DCanObjList &Objects() const { return ObjectList; }
  int ObjectCount() const { return static_cast<int>(ObjectList.size()); }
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

  // --- file ---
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

  // --- settings (the file and the logs' line counts; column widths are the window's) ---
  void StoreSettings();
  void RestoreSettings();
  DAppPar &Par() { return AppPar; }
  DCanMonitorView *View() const { return ViewSink; }

  // --- DSdoHost ---
  int SdoTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override;
  int SdoTx(const ICanRxObj_t &frame) override;
  std::recursive_mutex &SdoLock() override { return SdoMutex; }
  int SdoExpSizeMode() const override { return AppPar.CmsExpSizeIndicated; }
  uint32_t LastAbortCode() const override { return LastAbort.load(); }
  void SetLastAbortCode(uint32_t code) override { LastAbort.store(code); }

private:
  struct RxEntry {
    ICanRxObj_t Record;
    uint64_t ObjKey;  // identity of the object the frame matched
    int32_t ObjIndex; // where it was then: looked at first
  };

  DCanInterface *InterfaceInUse() const;
  void Report(const std::string &line);
  void SetActiveText(const std::string &text);
  int IndexOfKey(uint64_t key, int32_t hint) const; // owner thread; -1 when gone
  template <typename Change, typename Tell>
  bool EditList(bool valid, bool marksModified, Change &&change, Tell &&tell);
  bool ValidObject(int index) const { return index >= 0 && index < ObjectCount(); }
  bool ValidVariable(int objIndex, int varIndex) const;
  DCanVar &Variable(int objIndex, int varIndex) {
    return ObjectList[static_cast<size_t>(objIndex)].Variables[static_cast<size_t>(varIndex)];
  }

  DAppPar &AppPar;
  std::unique_ptr<DCanInterface> UsbIf;
  std::unique_ptr<DCanInterface> PpIf;

  DCanMonitorView *ViewSink = nullptr;     // owner thread
  DCanMonitorReport *ReportSink = nullptr; // owner thread
  DCanRxLog *ObjLog = nullptr;             // owner thread
  DCanRxLog *VarLog = nullptr;             // owner thread
  std::atomic<CanScriptMsgHook> ScriptHook{nullptr};

  std::atomic<bool> PpOpen{false};
  std::atomic<bool> UsbOpen{false};
  std::atomic<bool> Alive{true}; // cleared first at destruction: the handler stops matching
  std::atomic<uint32_t> LastAbort{0};
  std::atomic<bool> Modified{false};
  std::string Path;          // owner thread
  std::string FileErrorText; // owner thread

  mutable std::mutex ListLock;
  DCanObjList ObjectList;           // changed by the owner thread under ListLock
  std::vector<uint64_t> ObjectKeys; // identity of each listed object; like ObjectList
  uint64_t NextKey = 1;             // owner thread

  DxRing<RxEntry> RxRing;      // its own lock
  uint64_t RxDroppedShown = 0; // owner thread

  std::recursive_mutex SdoMutex;

  DxStatusLog StatusLog;
  mutable std::mutex ActiveMutex;
  std::string ActiveText; // guarded by ActiveMutex

  int Test1Counter = 0; // owner thread
  int TickFrames = 50;  // owner thread
};
