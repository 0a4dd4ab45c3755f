#pragma once
// DCanMonitor: the CAN monitor engine behind the monitor window, the script modules and the
// application core. It is the composition of three parts, each usable and tested on its own:
// - DCanObjectList (Can_object_list.h): the object list, the identity of its objects, its data file,
// - DCanReceivePath (Can_receive_path.h): receive listeners, matching, the ring, and the tick that
//   applies frames to their objects and feeds the RX logs,
// - DCanInterfaces (Can_interfaces.h): the interfaces, transmit and remote requests, and the SDO
//   transfers (DSdoHost),
// plus the status log they share and the settings they keep. Callers keep using the engine's own
// operations, which forward to the part that does the job; the parts are reachable for the few
// callers that need one directly (a recorder registering a receive listener).
//
// Creating it (the application core):
//   DCanMonitor monitor(appPar, std::make_unique<TCanInterfUsb>(usbManager), nullptr /* no pp yet */);
//   monitor.SetView(&window);            // optional: rows, busy state, active interface, file
//   monitor.Status().AddListener(...);   // optional: the status pane and colour
//   monitor.SetReport(&controlCenter);   // optional: control center status list and summary
//   monitor.AddRxListener(&scriptContext.MsgBuffer);
//   scriptContext.CanMonitor = &monitor; // scripts reach it only through their context
//   monitor.Start();                     // OpenInterfaces(no reopen, verbose)
//   ... a 50 ms timer on the owner thread calls monitor.Timer1Timer() ...
//
// Threads and locks: those of the parts (see their headers). The owner thread (the GUI thread; in
// tests the test thread) constructs and destroys the engine and makes every call not named below;
// the script thread calls IsOpened, SetBaudrate, TransmitObject and the SDO transfers; receive
// threads reach only the receive path. The status log is thread-safe (DxStatusLog).
//
// Lifetime: scripts reach the engine through DScriptContext::CanMonitor. Whoever clears that entry
// (or destroys the context) first makes sure no script run is in progress; the program destroys the
// script host, which ends the script thread, before the monitor. The destructor still waits for an
// SDO transfer that some other thread started before the interfaces close.

#include "base/App_debug.h"
#include "base/App_par.h"
#include "base/Dx_status_log.h"
#include "can/Can_bus_stats.h"
#include "can/Can_interface.h"
#include "can/Can_interfaces.h"
#include "can/Can_monitor_view.h"
#include "can/Can_network.h"
#include "can/Can_obj.h"
#include "can/Can_object_list.h"
#include "can/Can_plot_values.h"
#include "can/Can_receive_path.h"
#include "can/Can_recording.h"
#include "can/Can_replay.h"
#include "can/Can_rx_listener.h"
#include "can/Sdo_client.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DCanMonitor : public DSdoHost {
public:
  // Either interface may be nullptr (absent). usb is CAN-USB interface 0, pp the parallel port.
  DCanMonitor(DAppPar &par, std::unique_ptr<DCanInterface> usb, std::unique_ptr<DCanInterface> pp,
              std::unique_ptr<DCanInterface> linuxIf = nullptr);
  // Waits for a running SDO transfer, closes the interfaces and frees the list.
  ~DCanMonitor() override;
  DCanMonitor(const DCanMonitor &) = delete;
  DCanMonitor &operator=(const DCanMonitor &) = delete;

  // --- the parts ---
  DCanObjectList &ObjectList() { return List; }
  DCanReceivePath &ReceivePath() { return Receive; }
  // Recording of every received frame into a trace file (any thread may start and stop it).
  DCanRecording &Recording() { return FrameRecording; }
  // A second recording, of one test case's traffic (the test bench's failing-test traces), so that
  // a test may use the recording above and a whole-run recording may go on meanwhile.
  DCanRecording &TestRecording() { return TestTrace; }
  DCanInterfaces &Interfaces() { return Ifaces; }
  // Replays a trace onto the interfaces (any thread may start and stop it).
  DCanReplay &Replay() { return FrameReplay; }
  // Frames, load and losses per interface over the last second (Can_bus_stats.h).
  DCanBusStats &BusStats() { return BusStatistics; }
  // Values scripts add to the plots (any thread pushes, the plots take).
  DCanPlotValues &PlotValues() { return ScriptPlotValues; }
  // The CANopen network the received frames show (any thread); updated on every tick.
  DCanNetwork &Network() { return Net; }

  // Wiring (owner thread, before Start or between ticks).
  void SetView(DCanMonitorView *view);
  void SetReport(DCanMonitorReport *report) { Ifaces.SetReport(report); }
  void SetRxLogs(DCanRxLog *objectLog, DCanRxLog *variableLog) { Receive.SetRxLogs(objectLog, variableLog); }
  void AddRxListener(DCanRxListener *listener) { Receive.AddListener(listener); }
  void RemoveRxListener(DCanRxListener *listener) { Receive.RemoveListener(listener); }

  // Window creation's last step: open the interfaces with reports.
  int Start() { return OpenInterfaces(false, true); }

  // --- interfaces ---
  int OpenInterfaces(bool reopen, bool verbose) { return Ifaces.OpenInterfaces(reopen, verbose); }
  void CloseInterfaces() { Ifaces.CloseInterfaces(); }
  bool IsOpened() const { return Ifaces.IsOpened(); }
  bool IsPpOpen() const { return Ifaces.IsPpOpen(); }
  bool IsUsbOpen() const { return Ifaces.IsUsbOpen(); }
  bool IsLinuxOpen() const { return Ifaces.IsLinuxOpen(); }
  int SetBaudrate(int code) { return Ifaces.SetBaudrate(code); }
  // Transmits a TX object or requests a remote frame for an RX object (filling Dlen and Buf with
  // the answer). For temporary objects (scripts) and the owner's copies; any thread.
  int TransmitObject(DCanObj &object, bool verbose) { return Ifaces.TransmitObject(object, verbose); }
  // The TX/RX action on a listed object: transmits a copy, writes an answer back into the list.
  int TransmitListObject(int index, bool verbose);
  int PollInterfaceError() { return Ifaces.PollInterfaceError(); }
  // Test1: passes the frame a listed object would send to the receive path as if received.
  int Test1(int index);

  // --- receive path ---
  void ReceiveHandler(const ICanRxObj_t *record) { Receive.ReceiveHandler(record); }
  // Applies every frame pending when it starts and feeds the RX logs; owner thread, on its timer.
  // Also samples the interfaces' overrun and loss counters for the bus statistics.
  void Timer1Timer();
  // Any thread: the bus statistics of that CanSource's interface at its bit rate, and of the
  // interface in use (all zero when none is open).
  DCanBusLoad BusLoad(uint8_t source) const;
  DCanBusLoad BusLoadInUse() const;
  uint32_t RxPending() const { return Receive.RxPending(); }
  uint64_t RxDropped() const { return Receive.RxDropped(); } // frames dropped because the ring was full
  size_t RxCapacity() const { return Receive.RxCapacity(); }

  // --- status ---
  // Appends to the status log; with nobody listening the line goes to the debug log.
  void StatusPrint(const char *format, ...) VEXO_PRINTF_FORMAT(2, 3);
  DxStatusLog &Status() { return StatusLog; }
  std::vector<std::string> StatusLines() const { return StatusLog.Lines(); }
  bool StatusIsError() const { return StatusLog.IsError(); }
  std::string ActiveInterface() const { return Ifaces.ActiveInterface(); }

  // --- list operations (owner thread; see DCanObjectList) ---
  const DCanObjList &Objects() const { return List.Objects(); }
  int ObjectCount() const { return List.ObjectCount(); }
  int AddObject(const DCanObj &object) { return List.AddObject(object); }
  bool UpdateObject(int index, const DCanObj &object) { return List.UpdateObject(index, object); }
  // Deleting an object or a variable takes its rows out of the RX logs as well.
  bool DeleteObject(int index);
  void ClearObjects() { List.ClearObjects(); }
  void ImportObjects(DCanObjList objects, bool replace) { List.ImportObjects(std::move(objects), replace); }
  int AddVariable(int objIndex, const DCanVar &variable) { return List.AddVariable(objIndex, variable); }
  bool UpdateVariable(int objIndex, int varIndex, const DCanVar &variable) {
    return List.UpdateVariable(objIndex, varIndex, variable);
  }
  bool DeleteVariable(int objIndex, int varIndex);
  bool SetVariableStatus(int objIndex, int varIndex, const std::string &text) {
    return List.SetVariableStatus(objIndex, varIndex, text);
  }
  int MoveObject(int index, bool up) { return List.MoveObject(index, up); }
  int MoveVariable(int objIndex, int varIndex, bool up) { return List.MoveVariable(objIndex, varIndex, up); }
  bool SetObjectActive(int index, bool active) { return List.SetObjectActive(index, active); }
  bool SetVariableActive(int objIndex, int varIndex, bool active) {
    return List.SetVariableActive(objIndex, varIndex, active);
  }
  bool RenameVariable(int objIndex, int varIndex, const std::string &name) {
    return List.RenameVariable(objIndex, varIndex, name);
  }
  bool StoreSdoReadResult(int objIndex, int varIndex, const DCanVar &result, bool valueRead,
                          const std::string &status) {
    return List.StoreSdoReadResult(objIndex, varIndex, result, valueRead, status);
  }

  // --- file ---
  int LoadFile(const std::string &path) { return List.LoadFile(path); }
  int SaveFile(const std::string &path) { return List.SaveFile(path); }
  std::string FilePath() const { return List.FilePath(); }
  const std::string &FileError() const { return List.FileError(); }
  void SetFilePath(const std::string &path) { List.SetFilePath(path); }
  bool IsModified() const { return List.IsModified(); }
  void SetModified(bool modified) { List.SetModified(modified); }

  // --- settings (the file and the logs' line counts; column widths are the window's) ---
  void StoreSettings();
  void RestoreSettings();
  DAppPar &Par() { return AppPar; }
  DCanMonitorView *View() const { return List.View(); }

  // --- DSdoHost: the interfaces' ---
  int SdoTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override {
    return Ifaces.SdoTxRx(request, answer, waitMs);
  }
  int SdoTx(const ICanRxObj_t &frame) override { return Ifaces.SdoTx(frame); }
  std::recursive_mutex &SdoLock() override { return Ifaces.SdoLock(); }
  int SdoExpSizeMode() const override { return Ifaces.SdoExpSizeMode(); }
  uint32_t LastAbortCode() const override { return Ifaces.LastAbortCode(); }
  void SetLastAbortCode(uint32_t code) override { Ifaces.SetLastAbortCode(code); }

private:
  DAppPar &AppPar;
  DxStatusLog StatusLog; // first: the parts print into it until they are gone
  DCanObjectList List;
  DCanReceivePath Receive;
  DCanRecording FrameRecording;   // a listener of Receive from construction to destruction
  DCanRecording TestTrace;        // likewise
  DCanBusStats BusStatistics;     // likewise
  DCanNetwork Net{StatusLog};     // likewise
  DCanInterfaces Ifaces;          // goes before the receive path, so no interface calls it any more
  DCanReplay FrameReplay{Ifaces}; // last: goes first, its thread transmits through Ifaces
  int Test1Counter = 0;           // owner thread
  DCanPlotValues ScriptPlotValues;
};
