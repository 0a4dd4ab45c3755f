#include "can/Can_monitor.h"

#include "base/App_debug.h"
#include "base/App_tr.h"
#include "can/Proj_data.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A status text from a format marked for translation, in the chosen language.
std::string FormatTextV(const char *format, va_list args) {
  return DxStatusLog::FormatV(AppTrFormat("DCanMonitor", format).c_str(), args);
}

std::string FormatText(const char *format, ...) VEXO_PRINTF_FORMAT(1, 2);
std::string FormatText(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}

constexpr size_t StatusMaxLines = 1001;
// Upper bound for CmMsgBuffLen: a hand-edited setting must not make the allocation fail.
constexpr int32_t RingMaxEntries = 1 << 22;

ICanRxObj_t RecordOf(const DCanObj &obj) {
  ICanRxObj_t r{};
  r.Marker = CanMarkerDefault;
  r.Id = (obj.CobIdExtd ? CanIdExtendedFlag : 0u) | (obj.CobId & 0xF3FFFFFFu);
  r.Flags = 0;
  r.Dlc = static_cast<uint8_t>(std::min<int>(obj.Dlen & 0xFF, 8));
  r.TimeStamp = 0;
  return r;
}

} // namespace

DCanMonitor::DCanMonitor(DAppPar &par, std::unique_ptr<DCanInterface> usb, std::unique_ptr<DCanInterface> pp)
    : AppPar(par), UsbIf(std::move(usb)), PpIf(std::move(pp)),
      RxRing(std::clamp<int32_t>(par.CmMsgBuffLen, 1, RingMaxEntries), DxRingOverflow::DropOldest),
      StatusLog(StatusMaxLines) {}

DCanMonitor::~DCanMonitor() {
  std::lock_guard<std::recursive_mutex> sdo(SdoMutex);
  Alive.store(false);
  ViewSink = nullptr;
  ReportSink = nullptr;
  ObjLog = nullptr;
  VarLog = nullptr;
  CloseInterfaces();
  // The interfaces call no handler after they were closed, and their handler hooks go with them.
  if (UsbIf) UsbIf->SetRxHandler(nullptr, nullptr);
  if (PpIf) PpIf->SetRxHandler(nullptr, nullptr);
  std::lock_guard<std::mutex> lock(ListLock);
  ObjectList.clear();
  ObjectKeys.clear();
}

void DCanMonitor::SetRxLogs(DCanRxLog *objectLog, DCanRxLog *variableLog) {
  ObjLog = objectLog;
  VarLog = variableLog;
  if (ObjLog != nullptr) ObjLog->SetObjectList(&ObjectList);
  if (VarLog != nullptr) VarLog->SetObjectList(&ObjectList);
}

// ---------------------------------------------------------------------------------------------
// Interfaces

DCanInterface *DCanMonitor::InterfaceInUse() const {
  if (UsbOpen.load() && UsbIf) return UsbIf.get();
  if (PpOpen.load() && PpIf) return PpIf.get();
  return nullptr;
}

void DCanMonitor::Report(const std::string &line) {
  if (ReportSink != nullptr) ReportSink->ReportLine(line);
}

void DCanMonitor::SetActiveText(const std::string &text) {
  std::lock_guard<std::mutex> lock(ActiveMutex);
  ActiveText = text;
}

std::string DCanMonitor::ActiveInterface() const {
  std::lock_guard<std::mutex> lock(ActiveMutex);
  return ActiveText;
}

int DCanMonitor::OpenInterfaces(bool reopen, bool verbose) {
  if (IsOpened() && !reopen) return 0;

  // Parallel port.
  std::string line;
  int ppCode = CanResultNoInterface;
  if (PpIf) {
    ppCode = PpIf->Open(reopen);
    if (ppCode == 0 && !PpIf->IsOpen())
      ppCode = CanResultNoInterface; // an interface that is disabled carries no traffic
    if (ppCode == 0) PpIf->SetRxHandler(&DCanMonitor::ReceiveHandlerFn, this);
    if (ppCode == 0)
      line =
          FormatText(VEXO_TR_NOOP("DCanMonitor", "OK: CAN-ParallelPort interface was initialized (Mode=%s)."),
                     PpIf->ModeText().c_str());
    else
      line = FormatText(VEXO_TR_NOOP("DCanMonitor", "INFO: CAN-ParallelPort - %s"),
                        PpIf->ErrorText(ppCode).c_str());
    if (verbose) SetActiveText(PpIf->ConfigLine());
  } else {
    line = AppTr("DCanMonitor", "INFO: CAN-ParallelPort - not available");
  }
  PpOpen.store(ppCode == 0);
  if (verbose) {
    StatusPrint("%s", line.c_str());
    Report(line);
    StatusLog.SetError(ppCode != 0);
  }

  // CAN-USB interface 0.
  int usbCode = CanResultNoInterface;
  if (UsbIf) {
    usbCode = UsbIf->Open(reopen);
    if (usbCode == 0 && !UsbIf->IsOpen()) usbCode = CanResultNoInterface;
    if (usbCode == 0) UsbIf->SetRxHandler(&DCanMonitor::ReceiveHandlerFn, this);
  }
  UsbOpen.store(usbCode == 0);
  if (verbose) {
    line = UsbOpen.load() ? AppTr("DCanMonitor", "OK: CAN-USB interface was initialized.")
                          : AppTr("DCanMonitor", "INFO: CAN-USB - not found");
    StatusPrint("%s", line.c_str());
    Report(line);

    const std::string active =
        UsbOpen.load() ? "Active-interface=Quarnet-USB" : (PpIf ? PpIf->ConfigLine() : "");
    SetActiveText(active);
    if (ViewSink != nullptr) ViewSink->ActiveInterfaceText(active);
    if (ReportSink != nullptr) ReportSink->ShowConfigSummary();
  }
  return IsOpened() ? 0 : CanResultNoneOpened;
}

void DCanMonitor::CloseInterfaces() {
  PpOpen.store(false);
  UsbOpen.store(false);
  if (PpIf) PpIf->Close();
  if (UsbIf) UsbIf->Close();
}

int DCanMonitor::SetBaudrate(int code) {
  if (UsbOpen.load() && UsbIf) return UsbIf->SetBaudCode(code);
  if (PpOpen.load() && PpIf) return PpIf->SetBaudCode(code);
  return CanResultNotOpen;
}

int DCanMonitor::TransmitObject(DCanObj &object, bool verbose) {
  ICanRxObj_t request = RecordOf(object);
  DCanInterface *iface = InterfaceInUse();
  int rc;
  if (object.Dir == DirTx) {
    std::memcpy(request.Data, object.Buf, request.Dlc);
    rc = iface != nullptr ? iface->CanTx(request) : CanResultNoInterface;
    if (verbose) {
      if (rc != 0)
        StatusPrint(VEXO_TR_NOOP("DCanMonitor", "ERROR: Timeout at transmition of the CAN-Object \"%s\"."),
                    object.Name.c_str());
      else
        StatusPrint(VEXO_TR_NOOP("DCanMonitor", "OK: CAN-Object \"%s\" was transmited."),
                    object.Name.c_str());
    }
    return rc;
  }

  request.Flags = CanFlagRemote;
  ICanRxObj_t answer = RecordOf(object);
  rc = iface != nullptr ? iface->CanTxRx(request, answer, -1) : CanResultNoInterface;
  if (rc == 0) {
    object.Dlen = std::min<uint16_t>(answer.Dlc, 8);
    std::memcpy(object.Buf, answer.Data, object.Dlen);
  }
  if (verbose) {
    switch (rc) {
    case 0:
      StatusPrint(VEXO_TR_NOOP("DCanMonitor", "OK: CAN-Object \"%s\" was received on request."),
                  object.Name.c_str());
      break;
    case SdoResultLibTxTimeout:
    case SdoResultTxTimeout:
    case CanResultNoInterface: // no usable interface: reported like a transmit timeout
      StatusPrint(VEXO_TR_NOOP("DCanMonitor", "ERROR: Timeout at transmition of the remote frame \"%s\"."),
                  object.Name.c_str());
      break;
    case SdoResultLibTimeout:
    case CanResultUsbTimeout:
    case -19:
      StatusPrint(VEXO_TR_NOOP("DCanMonitor", "ERROR: Timeout at receiving remote frame \"%s\"."),
                  object.Name.c_str());
      break;
    default:
      break;
    }
  }
  return rc;
}

int DCanMonitor::TransmitListObject(int index, bool verbose) {
  if (!ValidObject(index)) return CanResultNoInterface;
  // The exchange may take a while; work on a copy, and write the answer back to the same object
  // wherever it is then (the owner may change the list while a view event runs meanwhile).
  const uint64_t key = ObjectKeys[static_cast<size_t>(index)];
  DCanObj copy;
  CopyObject(copy, ObjectList[static_cast<size_t>(index)]);
  const int rc = TransmitObject(copy, verbose);
  if (rc != 0 || copy.Dir != DirRx) return rc;
  const int now = IndexOfKey(key, index);
  EditList(
      now >= 0, false,
      [&] {
        DCanObj &obj = ObjectList[static_cast<size_t>(now)];
        obj.Dlen = copy.Dlen;
        std::memcpy(obj.Buf, copy.Buf, sizeof obj.Buf);
        return true;
      },
      [&](DCanMonitorView &view) { view.ObjectChanged(now); });
  return rc;
}

int DCanMonitor::PollInterfaceError() {
  if (UsbOpen.load() || !PpIf) return 0;
  const int e = PpIf->GetError();
  if (e != 0) {
    StatusPrint(VEXO_TR_NOOP("DCanMonitor", "ERROR: [CAN] - %s"), PpIf->ErrorText(e).c_str());
    PpIf->ClearError();
  }
  return e;
}

int DCanMonitor::Test1(int index) {
  if (!ValidObject(index)) return -1;
  const DCanObj &obj = ObjectList[static_cast<size_t>(index)];
  ICanRxObj_t r = RecordOf(obj);
  std::memcpy(r.Data, obj.Buf, r.Dlc);
  ReceiveHandler(&r);
  ++Test1Counter;
  StatusPrint(VEXO_TR_NOOP("DCanMonitor", "TEST1: Data was \"transmited\"... (Counter=%d)"), Test1Counter);
  return 0;
}

int DCanMonitor::SdoTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) {
  DCanInterface *iface = InterfaceInUse();
  return iface != nullptr ? iface->CanTxRx(request, answer, waitMs) : CanResultNoInterface;
}

int DCanMonitor::SdoTx(const ICanRxObj_t &frame) {
  DCanInterface *iface = InterfaceInUse();
  return iface != nullptr ? iface->CanTx(frame) : CanResultNoInterface;
}

// ---------------------------------------------------------------------------------------------
// Receive path

void DCanMonitor::ReceiveHandlerFn(void *context, const ICanRxObj_t *record) {
  static_cast<DCanMonitor *>(context)->ReceiveHandler(record);
}

void DCanMonitor::ReceiveHandler(const ICanRxObj_t *record) {
  if (CanScriptMsgHook hook = ScriptHook.load()) hook(record);
  if (record == nullptr || !Alive.load()) return;
  RxEntry entry;
  std::memcpy(&entry.Record, record, sizeof(ICanRxObj_t));
  {
    std::lock_guard<std::mutex> lock(ListLock);
    const int index = MatchReceivedFrame(ObjectList, *record);
    if (index < 0) return;
    entry.ObjKey = ObjectKeys[static_cast<size_t>(index)];
    entry.ObjIndex = index;
  }
  RxRing.Push(entry);
}

int DCanMonitor::IndexOfKey(uint64_t key, int32_t hint) const {
  if (hint >= 0 && hint < static_cast<int32_t>(ObjectKeys.size()) &&
      ObjectKeys[static_cast<size_t>(hint)] == key)
    return hint;
  const auto it = std::find(ObjectKeys.begin(), ObjectKeys.end(), key);
  return it == ObjectKeys.end() ? -1 : static_cast<int>(it - ObjectKeys.begin());
}

void DCanMonitor::Timer1Timer() {
  const uint64_t dropped = RxRing.Dropped();
  if (dropped != RxDroppedShown) {
    RxDroppedShown = dropped;
    StatusPrint(VEXO_TR_NOOP("DCanMonitor", "ERROR: CAN receive buffer full, %llu frames dropped"),
                static_cast<unsigned long long>(dropped));
  }

  if (RxRing.Count() == 0) return;
  RxEntry entry;
  for (int n = 0; n < TickFrames && RxRing.Take(entry); ++n) {
    const int index = IndexOfKey(entry.ObjKey, entry.ObjIndex);
    if (index < 0) continue; // its object left the list meanwhile
    DCanObj &obj = ObjectList[static_cast<size_t>(index)];
    {
      std::lock_guard<std::mutex> lock(ListLock);
      obj.LastFrame = entry.Record;
      obj.RxValid = true;
      obj.RxCount++;
    }
    if (ObjLog != nullptr) ObjLog->LogObject(obj);
    if (VarLog != nullptr) VarLog->LogObject(obj);
  }
  if (ObjLog != nullptr) ObjLog->EndBatch();
  if (VarLog != nullptr) VarLog->EndBatch();
}

// ---------------------------------------------------------------------------------------------
// Status

void DCanMonitor::StatusPrint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The line in the chosen language; the English format decides whether it is an error line.
  std::string line = FormatTextV(format, args);
  va_end(args);
  const bool error = DxStatusLog::IsErrorLine(format, line);
  // Without a window the lines still leave a trace.
  if (!StatusLog.Append(line, error)) DebugPrint("%s\n", line.c_str());
}

// ---------------------------------------------------------------------------------------------
// List operations: each checks its arguments against the list, changes it under ListLock, marks
// the list modified and tells the view, in that order.

template <typename Change, typename Tell>
bool DCanMonitor::EditList(bool valid, bool marksModified, Change &&change, Tell &&tell) {
  if (!valid) return false;
  bool changed;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    changed = change();
  }
  if (!changed) return true;
  if (marksModified) Modified.store(true);
  if (ViewSink != nullptr) tell(*ViewSink);
  return true;
}

namespace {
constexpr auto TellNothing = [](DCanMonitorView &) {};
} // namespace

bool DCanMonitor::ValidVariable(int objIndex, int varIndex) const {
  return ValidObject(objIndex) && varIndex >= 0 &&
         varIndex < static_cast<int>(ObjectList[static_cast<size_t>(objIndex)].Variables.size());
}

int DCanMonitor::AddObject(const DCanObj &object) {
  DCanObj copy;
  CopyObject(copy, object);
  copy.Variables.clear();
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

bool DCanMonitor::UpdateObject(int index, const DCanObj &object) {
  return EditList(
      ValidObject(index), true,
      [&] {
        CopyObject(ObjectList[static_cast<size_t>(index)], object);
        return true;
      },
      [&](DCanMonitorView &view) { view.ObjectChanged(index); });
}

bool DCanMonitor::DeleteObject(int index) {
  return EditList(
      ValidObject(index), true,
      [&] {
        ObjectList.erase(ObjectList.begin() + index);
        ObjectKeys.erase(ObjectKeys.begin() + index);
        return true;
      },
      [&](DCanMonitorView &view) { view.ObjectDeleted(index); });
}

void DCanMonitor::ClearObjects() {
  EditList(
      true, true,
      [&] {
        ObjectList.clear();
        ObjectKeys.clear();
        return true;
      },
      [](DCanMonitorView &view) { view.ObjectsCleared(); });
}

int DCanMonitor::AddVariable(int objIndex, const DCanVar &variable) {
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

bool DCanMonitor::UpdateVariable(int objIndex, int varIndex, const DCanVar &variable) {
  return EditList(
      ValidVariable(objIndex, varIndex), true,
      [&] {
        CopyVariable(Variable(objIndex, varIndex), variable);
        return true;
      },
      [&](DCanMonitorView &view) { view.VariableChanged(objIndex, varIndex); });
}

bool DCanMonitor::DeleteVariable(int objIndex, int varIndex) {
  return EditList(
      ValidVariable(objIndex, varIndex), true,
      [&] {
        auto &vars = ObjectList[static_cast<size_t>(objIndex)].Variables;
        vars.erase(vars.begin() + varIndex);
        return true;
      },
      [&](DCanMonitorView &view) { view.VariableDeleted(objIndex, varIndex); });
}

bool DCanMonitor::SetVariableStatus(int objIndex, int varIndex, const std::string &text) {
  return EditList(
      ValidVariable(objIndex, varIndex), false,
      [&] {
        Variable(objIndex, varIndex).StatusText = text;
        return true;
      },
      [&](DCanMonitorView &view) { view.VariableStatusChanged(objIndex, varIndex); });
}

bool DCanMonitor::StoreSdoReadResult(int objIndex, int varIndex, const DCanVar &result, bool valueRead,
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

int DCanMonitor::MoveObject(int index, bool up) {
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

int DCanMonitor::MoveVariable(int objIndex, int varIndex, bool up) {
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

bool DCanMonitor::SetObjectActive(int index, bool active) {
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

bool DCanMonitor::SetVariableActive(int objIndex, int varIndex, bool active) {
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

bool DCanMonitor::RenameVariable(int objIndex, int varIndex, const std::string &name) {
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

int DCanMonitor::LoadFile(const std::string &path) {
  DCanObjList loaded;
  DProjData file(path);
  if (path.empty() || file.LoadObjects(&loaded) != 0) {
    FileErrorText = path.empty() ? std::string("no file name") : file.LastError();
    StatusPrint(VEXO_TR_NOOP("DCanMonitor", "ERROR: File \"%s\" can't be opened !"), path.c_str());
    return -1;
  }
  FileErrorText.clear();
  SetFilePath(path);
  ClearObjects();
  // The loaded objects are new ones: frames matched by the old list reach none of them.
  EditList(
      true, false,
      [&] {
        ObjectList = std::move(loaded);
        ObjectKeys.resize(ObjectList.size());
        for (uint64_t &key : ObjectKeys)
          key = NextKey++;
        return true;
      },
      [](DCanMonitorView &view) { view.ObjectsLoaded(); });
  StatusPrint(VEXO_TR_NOOP("DCanMonitor", "OK: File \"%s\" was loaded."), path.c_str());
  Modified.store(false);
  if (ViewSink != nullptr) ViewSink->FileChanged(Path);
  return 0;
}

int DCanMonitor::SaveFile(const std::string &path) {
  if (path.empty()) return 0;
  SetFilePath(path);
  DProjData file(path);
  if (file.SaveObjects(&ObjectList) != 0) {
    FileErrorText = file.LastError();
    // The list stays marked as changed: nothing of it reached the disk.
    StatusPrint(VEXO_TR_NOOP("DCanMonitor", "ERROR: File \"%s\" can't be saved."), path.c_str());
    return -1;
  }
  FileErrorText.clear();
  StatusPrint(VEXO_TR_NOOP("DCanMonitor", "OK: File \"%s\" was saved."), path.c_str());
  Modified.store(false);
  if (ViewSink != nullptr) ViewSink->FileChanged(Path);
  return 0;
}

void DCanMonitor::SetFilePath(const std::string &path) {
  Path = path;
  if (ViewSink != nullptr) ViewSink->FileChanged(Path);
}

// ---------------------------------------------------------------------------------------------
// Settings

void DCanMonitor::StoreSettings() {
  AppPar.CmFileName = Path;
}

void DCanMonitor::RestoreSettings() {
  if (!AppPar.CmFileName.empty()) LoadFile(AppPar.CmFileName);
  if (ObjLog != nullptr) ObjLog->SetMaxLineCount(AppPar.CmObjViewMaxLen);
  if (VarLog != nullptr) VarLog->SetMaxLineCount(AppPar.CmVarViewMaxLen);
}
