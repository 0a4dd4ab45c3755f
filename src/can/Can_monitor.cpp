#include "can/Can_monitor.h"

#include "base/App_debug.h"
#include "can/Proj_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr size_t StatusMaxLines = 1001;
constexpr int FramesPerTick = 50;
// Upper bound for CmMsgBuffLen: a hand-edited setting must not make the allocation fail.
constexpr int32_t RingMaxEntries = 1 << 22;

// The live engine for DCanMonitorRef: one registered instance and the number of references.
std::mutex RegistryMutex;
std::condition_variable RegistryCond;
DCanMonitor *RegisteredMonitor = nullptr; // guarded by RegistryMutex
int RegisteredUsers = 0;                  // guarded by RegistryMutex

ColWidthList Widths(std::initializer_list<int32_t> w) {
  ColWidthList l{};
  l.Count = static_cast<int32_t>(w.size());
  int i = 0;
  for (int32_t v : w)
    l.Width[i++] = v;
  return l;
}

// Copies stored widths into a table, only for entries that are real columns of that table.
void ApplyStoredWidths(ColWidthList &table, const ColWidthList &stored, int columns) {
  const int n = std::min({std::max(stored.Count, 0), ColWidthMax, columns});
  for (int i = 0; i < n; ++i)
    table.Width[i] = stored.Width[i];
}

ColWidthList Clamped(ColWidthList l) {
  l.Count = std::clamp(l.Count, 0, ColWidthMax);
  return l;
}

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

DCanMonitorColumns DefaultMonitorColumns() {
  DCanMonitorColumns c{};
  c.ObjList = ColWidthList{};
  c.RxVar = Widths({220, 60, 60, 70, 70, 80, 80, 110});
  c.SdoVar = Widths({220, 70, 70, 60, 100, 100, 230});
  return c;
}

DCanMonitor::DCanMonitor(DAppPar &par, std::unique_ptr<DCanInterface> usb, std::unique_ptr<DCanInterface> pp)
    : AppPar(par), UsbIf(std::move(usb)), PpIf(std::move(pp)), ColumnTables(DefaultMonitorColumns()) {
  const int32_t entries = std::clamp<int32_t>(par.CmMsgBuffLen, 1, RingMaxEntries);
  RxRing.assign(static_cast<size_t>(entries), RxEntry{});
  std::lock_guard<std::mutex> lock(RegistryMutex);
  if (RegisteredMonitor == nullptr) RegisteredMonitor = this;
}

DCanMonitor::~DCanMonitor() {
  {
    // Scripts can no longer reach the engine; wait for those that hold it.
    std::unique_lock<std::mutex> lock(RegistryMutex);
    if (RegisteredMonitor == this) {
      RegisteredMonitor = nullptr;
      RegistryCond.wait(lock, [] { return RegisteredUsers == 0; });
    }
  }
  std::lock_guard<std::recursive_mutex> sdo(SdoLockM);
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
}

void DCanMonitor::SetView(DCanMonitorView *view) {
  ViewSink = view;
}
void DCanMonitor::SetReport(DCanMonitorReport *report) {
  ReportSink = report;
}
void DCanMonitor::SetRxLogs(DCanRxLog *objectLog, DCanRxLog *variableLog) {
  ObjLog = objectLog;
  VarLog = variableLog;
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
      line = "OK: CAN-ParallelPort interface was initialized (Mode=" + PpIf->ModeText() + ").";
    else
      line = "INFO: CAN-ParallelPort - " + PpIf->ErrorText(ppCode);
    if (verbose) {
      std::lock_guard<std::mutex> lock(StatusMutex);
      ActiveText = PpIf->ConfigLine();
    }
  } else {
    line = "INFO: CAN-ParallelPort - not available";
  }
  PpOpen.store(ppCode == 0);
  if (verbose) {
    StatusPrint("%s", line.c_str());
    Report(line);
    {
      std::lock_guard<std::mutex> lock(StatusMutex);
      StatusError = ppCode != 0;
    }
    if (ViewSink != nullptr) ViewSink->StatusColour(ppCode != 0);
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
    line = UsbOpen.load() ? "OK: CAN-USB interface was initialized." : "INFO: CAN-USB - not found";
    StatusPrint("%s", line.c_str());
    Report(line);

    std::string active = UsbOpen.load() ? "Active-interface=Quarnet-USB" : (PpIf ? PpIf->ConfigLine() : "");
    {
      std::lock_guard<std::mutex> lock(StatusMutex);
      ActiveText = active;
    }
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
        StatusPrint("ERROR: Timeout at transmition of the CAN-Object \"%s\".", object.Name.c_str());
      else
        StatusPrint("OK: CAN-Object \"%s\" was transmited.", object.Name.c_str());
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
      StatusPrint("OK: CAN-Object \"%s\" was received on request.", object.Name.c_str());
      break;
    case SdoResultLibTxTimeout:
    case SdoResultTxTimeout:
    case CanResultNoInterface: // no usable interface: reported like a transmit timeout
      StatusPrint("ERROR: Timeout at transmition of the remote frame \"%s\".", object.Name.c_str());
      break;
    case SdoResultLibTimeout:
    case CanResultUsbTimeout:
    case -19:
      StatusPrint("ERROR: Timeout at receiving remote frame \"%s\".", object.Name.c_str());
      break;
    default:
      break;
    }
  }
  return rc;
}

int DCanMonitor::TransmitListObject(int index, bool verbose) {
  if (index < 0 || index >= ObjectCount()) return CanResultNoInterface;
  // The exchange may take a while; work on a copy so the list can change meanwhile.
  DCanObj copy;
  CopyObject(copy, ObjectList[static_cast<size_t>(index)]);
  const int rc = TransmitObject(copy, verbose);
  if (rc == 0 && copy.Dir == DirRx && index < ObjectCount()) {
    {
      std::lock_guard<std::mutex> lock(ListLock);
      DCanObj &obj = ObjectList[static_cast<size_t>(index)];
      obj.Dlen = copy.Dlen;
      std::memcpy(obj.Buf, copy.Buf, sizeof obj.Buf);
    }
    if (ViewSink != nullptr) ViewSink->ObjectChanged(index);
  }
  return rc;
}

int DCanMonitor::PollInterfaceError() {
  if (UsbOpen.load() || !PpIf) return 0;
  const int e = PpIf->GetError();
  if (e != 0) {
    StatusPrint("ERROR: [CAN] - %s", PpIf->ErrorText(e).c_str());
    PpIf->ClearError();
  }
  return e;
}

int DCanMonitor::Test1(int index) {
  if (index < 0 || index >= ObjectCount()) return -1;
  const DCanObj &obj = ObjectList[static_cast<size_t>(index)];
  ICanRxObj_t r = RecordOf(obj);
  std::memcpy(r.Data, obj.Buf, r.Dlc);
  ReceiveHandler(&r);
  ++Test1Counter;
  StatusPrint("TEST1: Data was \"transmited\"... (Counter=%d)", Test1Counter);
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
  int index;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    index = MatchReceivedFrame(ObjectList, *record);
  }
  if (index < 0) return;
  std::lock_guard<std::mutex> lock(RingLock);
  RxEntry &e = RxRing[RingWrite];
  std::memcpy(&e.Record, record, sizeof(ICanRxObj_t));
  e.ObjIndex = index;
  RingWrite = (RingWrite + 1) % RxRing.size();
  if (RingCount == RxRing.size()) {
    // Full: the oldest unread entry was just overwritten; the read index moves past it and the
    // count stays at the capacity, so the timer never re-applies an entry.
    RingRead = RingWrite;
    ++RingDropped;
  } else {
    ++RingCount;
  }
}

void DCanMonitor::Timer1Timer() {
  uint64_t dropped;
  {
    std::lock_guard<std::mutex> lock(RingLock);
    dropped = RingDropped;
  }
  if (dropped != RingDroppedShown) {
    RingDroppedShown = dropped;
    StatusPrint("ERROR: CAN receive buffer full, %llu frames dropped",
                static_cast<unsigned long long>(dropped));
  }

  if (RxPending() == 0) return;
  for (int n = 0; n < FramesPerTick; ++n) {
    RxEntry entry;
    {
      std::lock_guard<std::mutex> lock(RingLock);
      if (RingCount == 0) break;
      entry = RxRing[RingRead];
      RingRead = (RingRead + 1) % RxRing.size();
      --RingCount;
    }
    if (entry.ObjIndex < 0 || entry.ObjIndex >= ObjectCount()) continue; // its object was deleted meanwhile
    DCanObj &obj = ObjectList[static_cast<size_t>(entry.ObjIndex)];
    obj.LastFrame = entry.Record;
    obj.RxValid = true;
    obj.RxCount++;
    if (ObjLog != nullptr) ObjLog->LogObject(obj);
    if (VarLog != nullptr) VarLog->LogObject(obj);
  }
  if (ObjLog != nullptr) ObjLog->EndBatch();
  if (VarLog != nullptr) VarLog->EndBatch();
}

uint32_t DCanMonitor::RxPending() const {
  std::lock_guard<std::mutex> lock(RingLock);
  return static_cast<uint32_t>(RingCount);
}

uint64_t DCanMonitor::RxDropped() const {
  std::lock_guard<std::mutex> lock(RingLock);
  return RingDropped;
}

size_t DCanMonitor::RxCapacity() const {
  return RxRing.size();
}

// ---------------------------------------------------------------------------------------------
// Status

void DCanMonitor::StatusPrint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  StatusPrintV(format, args);
  va_end(args);
}

void DCanMonitor::StatusPrintV(const char *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line;
  if (n > 0) {
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<size_t>(n));
  }
  const bool error =
      std::strncmp(format, "ERROR", 5) == 0 || std::strncmp(format, "FEHLER", 6) == 0 ||
      ((std::strcmp(format, "%s") == 0) && (line.rfind("ERROR", 0) == 0 || line.rfind("FEHLER", 0) == 0));
  {
    std::lock_guard<std::mutex> lock(StatusMutex);
    if (StatusList.size() >= StatusMaxLines) StatusList.pop_front();
    StatusList.push_back(line);
    StatusError = error;
  }
  if (ViewSink != nullptr) {
    ViewSink->StatusLine(line);
    ViewSink->StatusColour(error);
  } else {
    DebugPrint("%s\n", line.c_str());
  }
}

std::vector<std::string> DCanMonitor::StatusLines() const {
  std::lock_guard<std::mutex> lock(StatusMutex);
  return {StatusList.begin(), StatusList.end()};
}

bool DCanMonitor::StatusIsError() const {
  std::lock_guard<std::mutex> lock(StatusMutex);
  return StatusError;
}

std::string DCanMonitor::ActiveInterface() const {
  std::lock_guard<std::mutex> lock(StatusMutex);
  return ActiveText;
}

// ---------------------------------------------------------------------------------------------
// List operations

void DCanMonitor::MarkModified() {
  Modified.store(true);
}

int DCanMonitor::AddObject(const DCanObj &object) {
  DCanObj copy;
  CopyObject(copy, object);
  copy.Variables.clear();
  int index;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    ObjectList.push_back(std::move(copy));
    index = static_cast<int>(ObjectList.size()) - 1;
  }
  MarkModified();
  if (ViewSink != nullptr) ViewSink->ObjectAdded(index);
  return index;
}

bool DCanMonitor::UpdateObject(int index, const DCanObj &object) {
  if (index < 0 || index >= ObjectCount()) return false;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    CopyObject(ObjectList[static_cast<size_t>(index)], object);
  }
  MarkModified();
  if (ViewSink != nullptr) ViewSink->ObjectChanged(index);
  return true;
}

bool DCanMonitor::DeleteObject(int index) {
  if (index < 0 || index >= ObjectCount()) return false;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    ObjectList.erase(ObjectList.begin() + index);
  }
  MarkModified();
  if (ViewSink != nullptr) ViewSink->ObjectDeleted(index);
  return true;
}

void DCanMonitor::ClearObjects() {
  if (ViewSink != nullptr) ViewSink->ObjectsCleared();
  {
    std::lock_guard<std::mutex> lock(ListLock);
    ObjectList.clear();
  }
  MarkModified();
}

int DCanMonitor::AddVariable(int objIndex, const DCanVar &variable) {
  if (objIndex < 0 || objIndex >= ObjectCount()) return -1;
  DCanVar copy;
  CopyVariable(copy, variable);
  copy.Active = 1;
  int varIndex;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    DCanObj &obj = ObjectList[static_cast<size_t>(objIndex)];
    copy.CobType = obj.CobType;
    obj.Variables.push_back(std::move(copy));
    varIndex = static_cast<int>(obj.Variables.size()) - 1;
  }
  MarkModified();
  if (ViewSink != nullptr) ViewSink->VariableAdded(objIndex, varIndex);
  return varIndex;
}

namespace {
bool ValidVar(const DCanObjList &list, int objIndex, int varIndex) {
  return objIndex >= 0 && objIndex < static_cast<int>(list.size()) && varIndex >= 0 &&
         varIndex < static_cast<int>(list[static_cast<size_t>(objIndex)].Variables.size());
}
} // namespace

bool DCanMonitor::UpdateVariable(int objIndex, int varIndex, const DCanVar &variable) {
  if (!ValidVar(ObjectList, objIndex, varIndex)) return false;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    CopyVariable(ObjectList[static_cast<size_t>(objIndex)].Variables[static_cast<size_t>(varIndex)],
                 variable);
  }
  MarkModified();
  if (ViewSink != nullptr) ViewSink->VariableChanged(objIndex, varIndex);
  return true;
}

bool DCanMonitor::DeleteVariable(int objIndex, int varIndex) {
  if (!ValidVar(ObjectList, objIndex, varIndex)) return false;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    auto &vars = ObjectList[static_cast<size_t>(objIndex)].Variables;
    vars.erase(vars.begin() + varIndex);
  }
  MarkModified();
  if (ViewSink != nullptr) ViewSink->VariableDeleted(objIndex, varIndex);
  return true;
}

bool DCanMonitor::SetVariableStatus(int objIndex, int varIndex, const std::string &text) {
  if (!ValidVar(ObjectList, objIndex, varIndex)) return false;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    ObjectList[static_cast<size_t>(objIndex)].Variables[static_cast<size_t>(varIndex)].StatusText = text;
  }
  if (ViewSink != nullptr) ViewSink->VariableStatusChanged(objIndex, varIndex);
  return true;
}

bool DCanMonitor::StoreSdoReadResult(int objIndex, int varIndex, const DCanVar &result, bool valueRead,
                                     const std::string &status) {
  if (!ValidVar(ObjectList, objIndex, varIndex)) return false;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    DCanVar &var = ObjectList[static_cast<size_t>(objIndex)].Variables[static_cast<size_t>(varIndex)];
    if (valueRead) {
      std::memcpy(var.RxBuf, result.RxBuf, sizeof var.RxBuf);
      var.RxValueStr = result.RxValueStr;
    }
    var.StatusText = status;
  }
  MarkModified();
  if (ViewSink != nullptr) ViewSink->VariableChanged(objIndex, varIndex);
  return true;
}

int DCanMonitor::MoveObject(int index, bool up) {
  const int other = up ? index - 1 : index + 1;
  if (index < 0 || index >= ObjectCount() || other < 0 || other >= ObjectCount()) return -1;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    std::swap(ObjectList[static_cast<size_t>(index)], ObjectList[static_cast<size_t>(other)]);
  }
  MarkModified();
  if (ViewSink != nullptr) {
    ViewSink->ObjectChanged(index);
    ViewSink->ObjectChanged(other);
  }
  return other;
}

int DCanMonitor::MoveVariable(int objIndex, int varIndex, bool up) {
  const int other = up ? varIndex - 1 : varIndex + 1;
  if (!ValidVar(ObjectList, objIndex, varIndex) || !ValidVar(ObjectList, objIndex, other)) return -1;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    auto &vars = ObjectList[static_cast<size_t>(objIndex)].Variables;
    std::swap(vars[static_cast<size_t>(varIndex)], vars[static_cast<size_t>(other)]);
  }
  MarkModified();
  if (ViewSink != nullptr) {
    ViewSink->VariableChanged(objIndex, varIndex);
    ViewSink->VariableChanged(objIndex, other);
  }
  return other;
}

bool DCanMonitor::SetObjectActive(int index, bool active) {
  if (index < 0 || index >= ObjectCount()) return false;
  const int32_t value = active ? 1 : 0;
  if (ObjectList[static_cast<size_t>(index)].Active == value) return true;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    ObjectList[static_cast<size_t>(index)].Active = value;
  }
  MarkModified();
  return true;
}

bool DCanMonitor::SetVariableActive(int objIndex, int varIndex, bool active) {
  if (!ValidVar(ObjectList, objIndex, varIndex)) return false;
  const int32_t value = active ? 1 : 0;
  DCanVar &var = ObjectList[static_cast<size_t>(objIndex)].Variables[static_cast<size_t>(varIndex)];
  if (var.Active == value) return true;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    var.Active = value;
  }
  MarkModified();
  return true;
}

bool DCanMonitor::RenameVariable(int objIndex, int varIndex, const std::string &name) {
  if (!ValidVar(ObjectList, objIndex, varIndex)) return false;
  DCanVar &var = ObjectList[static_cast<size_t>(objIndex)].Variables[static_cast<size_t>(varIndex)];
  if (var.Name == name) return true;
  {
    std::lock_guard<std::mutex> lock(ListLock);
    var.Name = name;
    var.Flags |= CanFlagNameChanged;
  }
  MarkModified();
  return true;
}

int DCanMonitor::LoadFile(const std::string &path) {
  DCanObjList loaded;
  DProjData file(path);
  if (path.empty() || file.LoadObjects(&loaded) != 0) {
    StatusPrint("ERROR: File \"%s\" can't be opened !", path.c_str());
    return -1;
  }
  SetFilePath(path);
  ClearObjects();
  {
    std::lock_guard<std::mutex> lock(ListLock);
    ObjectList = std::move(loaded);
  }
  if (ViewSink != nullptr) ViewSink->ObjectsLoaded();
  StatusPrint("OK: File \"%s\" was loaded.", path.c_str());
  Modified.store(false);
  if (ViewSink != nullptr) ViewSink->FileChanged(Path);
  return 0;
}

int DCanMonitor::SaveFile(const std::string &path) {
  if (path.empty()) return 0;
  SetFilePath(path);
  DProjData file(path);
  if (file.SaveObjects(&ObjectList) != 0) {
    // The list stays marked as changed: nothing of it reached the disk.
    StatusPrint("ERROR: File \"%s\" can't be saved.", path.c_str());
    return -1;
  }
  StatusPrint("OK: File \"%s\" was saved.", path.c_str());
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
  if (ViewSink != nullptr) ViewSink->CollectColumnWidths(ColumnTables);
  AppPar.CmObjListColWidth = Clamped(ColumnTables.ObjList);
  AppPar.CmVar1ListColWidth = Clamped(ColumnTables.RxVar);
  AppPar.CmVar2ListColWidth = Clamped(ColumnTables.SdoVar);
  if (ObjLog != nullptr) AppPar.CmObjViewColWidth = Clamped(ObjLog->ColumnWidths());
  if (VarLog != nullptr) AppPar.CmVarViewColWidth = Clamped(VarLog->ColumnWidths());
}

void DCanMonitor::RestoreSettings() {
  if (!AppPar.CmFileName.empty()) LoadFile(AppPar.CmFileName);
  ColumnTables.ObjList = AppPar.CmObjListColWidth;
  ApplyStoredWidths(ColumnTables.RxVar, AppPar.CmVar1ListColWidth, CmRxVarColumns);
  ApplyStoredWidths(ColumnTables.SdoVar, AppPar.CmVar2ListColWidth, CmSdoVarColumns);
  if (ObjLog != nullptr) {
    ObjLog->SetMaxLineCount(AppPar.CmObjViewMaxLen);
    ObjLog->SetColumnWidths(AppPar.CmObjViewColWidth);
  }
  if (VarLog != nullptr) {
    VarLog->SetMaxLineCount(AppPar.CmVarViewMaxLen);
    VarLog->SetColumnWidths(AppPar.CmVarViewColWidth);
  }
  if (ViewSink != nullptr) ViewSink->ColumnWidthsRestored(ColumnTables);
}

// ---------------------------------------------------------------------------------------------
// Access for scripts

DCanMonitorRef::DCanMonitorRef() {
  std::lock_guard<std::mutex> lock(RegistryMutex);
  Monitor = RegisteredMonitor;
  if (Monitor != nullptr) ++RegisteredUsers;
}

DCanMonitorRef::~DCanMonitorRef() {
  if (Monitor == nullptr) return;
  std::lock_guard<std::mutex> lock(RegistryMutex);
  if (--RegisteredUsers == 0) RegistryCond.notify_all();
}
