#pragma once
// DCanMonitor: the CAN monitor engine behind the monitor window. It owns the object list, the
// receive ring, the SDO lock and the CAN interfaces in use; it receives, matches and applies frames,
// transmits objects, serves the scripts (open, close, baud rate, frames, SDO through the host
// interface) and keeps the monitor's status lines.
//
// Creating it (the shell, at the monitor's place in the start-up order):
//   DCanMonitor monitor(appPar, std::make_unique<TCanInterfUsb>(usbManager), nullptr /* no pp yet */);
//   monitor.SetView(&window);            // optional: rows, status pane, status bar
//   monitor.SetReport(&controlCenter);   // optional: control center status list and summary
//   monitor.SetScriptMsgHook(&PushScriptMessage);
//   monitor.Start();                     // OpenInterfaces(no reopen, verbose)
//   ... a 50 ms timer on the GUI thread calls monitor.Timer1Timer() ...
//
// Threads and locks:
// - Owner thread (the GUI thread; in tests the test thread): construction and destruction, Start,
//   OpenInterfaces, CloseInterfaces, Timer1Timer, every list operation, LoadFile and SaveFile,
//   StoreSettings, RestoreSettings, the SDO object operations, and the Set* wiring calls. The owner
//   reads the object list without a lock (it is the only thread that changes it).
// - Script thread: IsOpened, SetBaudrate, TransmitObject (with its own temporary object) and the SDO
//   transfers (DSdoHost), concurrently with the owner.
// - Receive threads (any number): ReceiveHandler, through the handler installed in the interfaces.
// - `ListLock` guards every change of the object list and of object and variable fields against
//   ReceiveHandler, which matches under it: a change and a running handler never overlap.
// - `RingLock` guards RxRing (entries, indices, count, dropped frames); held for one entry copy.
// - `SdoLockM` (re-entrant) is held for every SDO transfer and by the destructor, which so waits
//   for a transfer still running on the script thread.
// - `StatusMutex` guards the status lines and the status colour.
// - PpOpen, UsbOpen, Modified, LastAbortCode and the script hook are atomics.
// Lock order: ListLock before RingLock; nothing is locked while a view, report or log is called,
// except by the owner thread's own operations (which call them from the owner thread).

#include "base/App_debug.h"
#include "base/App_par.h"
#include "can/Can_interface.h"
#include "can/Can_obj.h"
#include "can/Sdo_client.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Column width tables of the monitor's lists, kept by the engine so they persist through
// StoreSettings/RestoreSettings; the window reads and fills them.
struct DCanMonitorColumns {
  ColWidthList ObjList; // object list
  ColWidthList RxVar;   // variable list in RX mode: VarName Type Byte(s) Factor Offset MIN MAX Status
  ColWidthList SdoVar;  // variable list in SDO mode: VarName Index Subindex Type TxValue RxValue Status
};
constexpr int CmRxVarColumns = 8;
constexpr int CmSdoVarColumns = 7;
DCanMonitorColumns DefaultMonitorColumns();

// An RX log (objects or variables): takes applied objects batch by batch.
class DCanRxLog {
public:
  virtual ~DCanRxLog() = default;
  virtual void LogObject(DCanObj &object) = 0;
  virtual void EndBatch() = 0;
  virtual void SetMaxLineCount(int lines) {}
  virtual ColWidthList ColumnWidths() const { return ColWidthList{}; }
  virtual void SetColumnWidths(const ColWidthList &widths) {}
};

// The monitor window. Every call comes on the owner thread.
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
  virtual void StatusLine(const std::string &line) {} // appended to the "Status" pane
  virtual void StatusColour(bool error) {}            // red (error) or green status panel
  virtual void ActiveInterfaceText(const std::string &text) {}
  virtual void SetBusy(bool busy) {}                   // disabled while SDO object operations run
  virtual void FileChanged(const std::string &path) {} // caption and Modified
  // StoreSettings asks the window to put its current widths into the tables.
  virtual void CollectColumnWidths(DCanMonitorColumns &columns) {}
  // RestoreSettings: the tables changed, rebuild the columns.
  virtual void ColumnWidthsRestored(const DCanMonitorColumns &columns) {}
};

// The control center's side: its status list and configuration summary.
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
  // Waits for users taken through DCanMonitorRef and for a running SDO transfer, closes the
  // interfaces and frees the lists.
  ~DCanMonitor() override;
  DCanMonitor(const DCanMonitor &) = delete;
  DCanMonitor &operator=(const DCanMonitor &) = delete;

  // Wiring (owner thread, before Start or between ticks).
  void SetView(DCanMonitorView *view);
  void SetReport(DCanMonitorReport *report);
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
  // the answer). For temporary objects (scripts) and the owner's copies.
  int TransmitObject(DCanObj &object, bool verbose);
  // The TX/RX action on a listed object: transmits a copy, writes an answer back into the list.
  int TransmitListObject(int index, bool verbose);
  int PollInterfaceError();
  // Test1: passes the frame a listed object would send to ReceiveHandler as if received.
  int Test1(int index);

  // --- receive path ---
  void ReceiveHandler(const ICanRxObj_t *record);
  static void ReceiveHandlerFn(void *context, const ICanRxObj_t *record);
  // Applies at most 50 pending frames; the window's 50 ms timer calls it.
  void Timer1Timer();
  uint32_t RxPending() const;
  uint64_t RxDropped() const; // frames dropped because the ring was full
  size_t RxCapacity() const;

  // --- status ---
  void StatusPrint(const char *format, ...) VEXO_PRINTF_FORMAT(2, 3);
  std::vector<std::string> StatusLines() const;
  bool StatusIsError() const;
  std::string ActiveInterface() const;

  // --- list operations (owner thread) ---
  const DCanObjList &Objects() const { return ObjectList; }
  int ObjectCount() const { return static_cast<int>(ObjectList.size()); }
  int AddObject(const DCanObj &object); // returns the new index
  bool UpdateObject(int index, const DCanObj &object);
  bool DeleteObject(int index);
  void ClearObjects();
  int AddVariable(int objIndex, const DCanVar &variable); // new index or -1
  bool UpdateVariable(int objIndex, int varIndex, const DCanVar &variable);
  bool DeleteVariable(int objIndex, int varIndex);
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
  void SetFilePath(const std::string &path);
  bool IsModified() const { return Modified.load(); }
  void SetModified(bool modified) { Modified.store(modified); }

  // --- settings ---
  void StoreSettings();
  void RestoreSettings();
  DCanMonitorColumns &Columns() { return ColumnTables; }
  DAppPar &Par() { return AppPar; }
  DCanMonitorView *View() const { return ViewSink; }

  // --- DSdoHost ---
  int SdoTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override;
  int SdoTx(const ICanRxObj_t &frame) override;
  std::recursive_mutex &SdoLock() override { return SdoLockM; }
  int SdoExpSizeMode() const override { return AppPar.CmsExpSizeIndicated; }
  uint32_t LastAbortCode() const override { return LastAbort.load(); }
  void SetLastAbortCode(uint32_t code) override { LastAbort.store(code); }

private:
  friend class DCanMonitorRef;
  struct RxEntry {
    ICanRxObj_t Record;
    int32_t ObjIndex;
  };

  DCanInterface *InterfaceInUse() const;
  void Report(const std::string &line);
  void StatusPrintV(const char *format, va_list args);
  void MarkModified();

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
  std::string Path; // owner thread

  mutable std::mutex ListLock;
  DCanObjList ObjectList; // changed under ListLock by the owner thread

  mutable std::mutex RingLock;
  std::vector<RxEntry> RxRing; // guarded by RingLock, like the four below
  size_t RingWrite = 0;
  size_t RingRead = 0;
  size_t RingCount = 0;
  uint64_t RingDropped = 0;
  uint64_t RingDroppedShown = 0; // owner thread

  std::recursive_mutex SdoLockM;

  mutable std::mutex StatusMutex;
  std::deque<std::string> StatusList; // guarded by StatusMutex
  bool StatusError = false;           // guarded by StatusMutex
  std::string ActiveText;             // guarded by StatusMutex

  DCanMonitorColumns ColumnTables; // owner thread
  int Test1Counter = 0;            // owner thread
};

// How scripts (and anything outside the owner) reach the live engine: holding a reference keeps
// the engine from being destroyed until it is released. Never hold one across a hand-over to the
// GUI thread (RunOnGui): destruction runs on that thread and waits for every reference.
class DCanMonitorRef {
public:
  DCanMonitorRef(); // the live engine, or empty
  ~DCanMonitorRef();
  DCanMonitorRef(const DCanMonitorRef &) = delete;
  DCanMonitorRef &operator=(const DCanMonitorRef &) = delete;
  explicit operator bool() const { return Monitor != nullptr; }
  DCanMonitor *operator->() const { return Monitor; }
  DCanMonitor *Get() const { return Monitor; }

private:
  DCanMonitor *Monitor;
};
