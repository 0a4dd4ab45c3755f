#include "can/Can_monitor.h"

#include "base/App_tr.h"
#include "can/Can_monitor_status.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr size_t StatusMaxLines = 1001;
} // namespace

DCanMonitor::DCanMonitor(DAppPar &par, std::unique_ptr<DCanInterface> usb, std::unique_ptr<DCanInterface> pp,
                         std::unique_ptr<DCanInterface> linuxIf)
    : AppPar(par), StatusLog(StatusMaxLines), List(StatusLog), Receive(List, StatusLog, par.CmMsgBuffLen),
      Ifaces(par, std::move(usb), std::move(pp), StatusLog, std::move(linuxIf)) {
  std::array<void *, CanSourceCount> contexts{};
  for (int i = 0; i < CanSourceCount; ++i)
    contexts[static_cast<size_t>(i)] = Receive.SourceContext(static_cast<uint8_t>(i));
  Ifaces.SetReceiver(&DCanReceivePath::ReceiveHandlerFn, contexts);
  Receive.AddListener(&FrameRecording);
  Receive.AddListener(&TestTrace);
  Receive.AddListener(&BusStatistics);
  Receive.AddListener(&Net);
  Net.SetTransmit([this](const ICanRxObj_t &frame) { return Ifaces.TransmitFrame(frame, CanSourceUnknown); });
  // Transmitted frames go into a recording on the receive path's clock, marked as transmitted;
  // the other listeners (the scripts' message buffer) see what the bus brought only. They load
  // the bus as much as received ones.
  Ifaces.SetTransmitTap([this](const ICanRxObj_t &frame, uint8_t source) {
    BusStatistics.CountTransmitted(frame, source);
    if (!FrameRecording.Running() && !TestTrace.Running()) return;
    DCanRxFrame stamped = Receive.Stamp(frame, source);
    stamped.Tx = true;
    FrameRecording.FrameReceived(stamped);
    TestTrace.FrameReceived(stamped);
  });
}

DCanMonitor::~DCanMonitor() {
  FrameReplay.Stop(); // its thread transmits through the interfaces that close below
  FrameReplay.Wait();
  Receive.Stop();
  Ifaces.Shutdown();
  Receive.RemoveListener(&FrameRecording);
  Receive.RemoveListener(&BusStatistics);
  Receive.RemoveListener(&TestTrace);
  Receive.RemoveListener(&Net);
  FrameRecording.Stop(); // a recording still running is completed, its file closed properly
  TestTrace.Stop();
}

void DCanMonitor::Timer1Timer() {
  Receive.Timer1Timer();
  for (uint8_t source : {CanSourceUsb, CanSourceParallelPort, CanSourceLinux})
    if (const DCanInterface *iface = Ifaces.InterfaceOf(source))
      BusStatistics.SampleCounters(source, iface->OverrunTotal(), iface->LostTotal());
  Net.Update();
}

DCanBusLoad DCanMonitor::BusLoad(uint8_t source) const {
  return BusStatistics.Measure(source, Ifaces.BitRateKbit(source));
}

DCanBusLoad DCanMonitor::BusLoadInUse() const {
  const uint8_t source = Ifaces.SourceInUse();
  if (source == CanSourceUnknown) return DCanBusLoad{};
  return BusLoad(source);
}

void DCanMonitor::SetView(DCanMonitorView *view) {
  List.SetView(view);
  Ifaces.SetView(view);
}

void DCanMonitor::StatusPrint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  CanMonitorPrintV(StatusLog, format, args);
  va_end(args);
}

bool DCanMonitor::DeleteObject(int index) {
  if (!List.ValidObject(index)) return false;
  const DCanObj &obj = List.Objects()[static_cast<size_t>(index)];
  const int objectRow = obj.LogRow;
  std::vector<int> variableRows;
  for (const DCanVar &var : obj.Variables)
    if (var.LogRow >= 0) variableRows.push_back(var.LogRow);
  if (!List.DeleteObject(index)) return false;
  if (DCanRxLog *log = Receive.ObjectLog(); log != nullptr && objectRow >= 0) log->RemoveRow(objectRow);
  // From the last row up: each removal moves only the rows after it.
  std::sort(variableRows.rbegin(), variableRows.rend());
  if (DCanRxLog *log = Receive.VariableLog())
    for (int row : variableRows)
      log->RemoveRow(row);
  return true;
}

bool DCanMonitor::DeleteVariable(int objIndex, int varIndex) {
  if (!List.ValidVariable(objIndex, varIndex)) return false;
  const int row =
      List.Objects()[static_cast<size_t>(objIndex)].Variables[static_cast<size_t>(varIndex)].LogRow;
  if (!List.DeleteVariable(objIndex, varIndex)) return false;
  if (DCanRxLog *log = Receive.VariableLog(); log != nullptr && row >= 0) log->RemoveRow(row);
  return true;
}

int DCanMonitor::TransmitListObject(int index, bool verbose) {
  if (!List.ValidObject(index)) return CanResultNoInterface;
  // The exchange may take a while; work on a copy, and write the answer back to the same object
  // wherever it is then (the owner may change the list while a view event runs meanwhile).
  const uint64_t key = List.KeyAt(index);
  DCanObj copy;
  CopyObject(copy, List.Objects()[static_cast<size_t>(index)]);
  const int rc = Ifaces.TransmitObject(copy, verbose);
  if (rc != 0 || copy.Dir != DirRx) return rc;
  List.StoreRemoteAnswer(key, index, copy);
  return rc;
}

int DCanMonitor::Test1(int index) {
  if (!List.ValidObject(index)) return -1;
  const DCanObj &obj = List.Objects()[static_cast<size_t>(index)];
  ICanRxObj_t r = DCanInterfaces::FrameOf(obj);
  std::memcpy(r.Data, obj.Buf, r.Dlc);
  Receive.ReceiveHandler(&r);
  ++Test1Counter;
  StatusPrint(VEXO_TR_NOOP("DCanMonitor", "TEST1: Data was \"transmited\"... (Counter=%d)"), Test1Counter);
  return 0;
}

void DCanMonitor::StoreSettings() {
  AppPar.CmFileName = List.FilePath();
}

void DCanMonitor::RestoreSettings() {
  if (!AppPar.CmFileName.empty()) List.LoadFile(AppPar.CmFileName);
  if (DCanRxLog *log = Receive.ObjectLog()) log->SetMaxLineCount(AppPar.CmObjViewMaxLen);
  if (DCanRxLog *log = Receive.VariableLog()) log->SetMaxLineCount(AppPar.CmVarViewMaxLen);
}
