// The monitor's SDO objects and variables: transfers of listed variables with status texts.

#include "base/App_tr.h"
#include "base/App_util.h"
#include "can/Can_monitor.h"
#include "can/Sdo_client.h"

#include <algorithm>
#include <vector>

namespace {

// Requests go to this base plus the node id and answers come on the other base plus the node id,
// as MakeCobId combines them below.
constexpr uint32_t SdoRequestBase = 0x600;
constexpr uint32_t SdoAnswerBase = 0x580;
// Text objects of up to this many bytes are read and written, segmented, as scripts do.
constexpr int SdoStringCapacity = 4096;

// The window stays disabled while an object operation runs, whatever path it leaves by.
class BusyScope {
public:
  // Both the constructor and the destructor check the view, so with no view the scope does
  // nothing.
  explicit BusyScope(DCanMonitor &m) : Monitor(m) {
    if (Monitor.View() != nullptr) Monitor.View()->SetBusy(true);
  }
  ~BusyScope() {
    if (Monitor.View() != nullptr) Monitor.View()->SetBusy(false);
  }
  BusyScope(const BusyScope &) = delete;
  BusyScope &operator=(const BusyScope &) = delete;

private:
  DCanMonitor &Monitor;
};

// Transfers work on copies of the listed object and variable, so the list may change meanwhile.
void CopyListed(DCanMonitor &monitor, int objIndex, int varIndex, DCanObj &object, DCanVar &var) {
  // The indices are not checked here; RunObject checks them before any transfer.
  const DCanObj &listed = monitor.Objects()[static_cast<size_t>(objIndex)];
  CopyObject(object, listed);
  CopyVariable(var, listed.Variables[static_cast<size_t>(varIndex)]);
}

// Reads one listed variable.
int ReadListed(DCanMonitor &monitor, int objIndex, int varIndex) {
  // The status is set before the blocking transfer so that the user sees "reading..." while it
  // runs.
  monitor.SetVariableStatus(objIndex, varIndex, AppTr("DCanMonitor", "reading..."));
  DCanObj object;
  DCanVar var;
  CopyListed(monitor, objIndex, varIndex, object, var);
  const int rc = SdoReadVariable(monitor, object, var);
  // The status text uses the LastAbortCode this transfer just left, so a device abort (-11) shows
  // the device's abort text.
  monitor.StoreSdoReadResult(objIndex, varIndex, var, rc == 0, StatusTextOf(rc, monitor.LastAbortCode()));
  return rc;
}

// Same steps as ReadListed, but only the status text is stored back; the listed value is left as
// it was.
int WriteListed(DCanMonitor &monitor, int objIndex, int varIndex) {
  monitor.SetVariableStatus(objIndex, varIndex, AppTr("DCanMonitor", "writing..."));
  DCanObj object;
  DCanVar var;
  CopyListed(monitor, objIndex, varIndex, object, var);
  const int rc = SdoWriteVariable(monitor, object, var);
  monitor.SetVariableStatus(objIndex, varIndex, StatusTextOf(rc, monitor.LastAbortCode()));
  return rc;
}

// Untranslated format strings, each with one %s: Var* texts get the variable name and Obj* texts
// get the object name.
struct ObjectTexts {
  const char *VarError;
  const char *VarOk;
  const char *ObjError;
  const char *ObjOk;
};

void RunObject(DCanMonitor &monitor, int objIndex, int varIndex, int (*one)(DCanMonitor &, int, int),
               const ObjectTexts &texts) {
  // An out-of-range object returns silently, before the window is marked busy.
  if (objIndex < 0 || objIndex >= monitor.ObjectCount()) return;
  BusyScope busy(monitor);
  // The object and variable counts are read again on each call, and also on each pass of the loop
  // below, because the list may change while a transfer runs; a vanished object counts as having
  // no variables.
  const auto varCount = [&] {
    return objIndex < monitor.ObjectCount()
               ? static_cast<int>(monitor.Objects()[static_cast<size_t>(objIndex)].Variables.size())
               : 0;
  };
  if (varIndex >= 0) {
    if (varIndex >= varCount()) return;
    // The name is copied before the transfer so the report still has it if the list changes
    // meanwhile.
    const std::string name =
        monitor.Objects()[static_cast<size_t>(objIndex)].Variables[static_cast<size_t>(varIndex)].Name;
    const int rc = one(monitor, objIndex, varIndex);
    monitor.StatusPrint(rc != 0 ? texts.VarError : texts.VarOk, name.c_str());
    return;
  }
  if (varCount() == 0) {
    monitor.StatusPrint(VEXO_TR_NOOP("DCanMonitor", "INFO: Variables not defined."));
    return;
  }
  const std::string objName = monitor.Objects()[static_cast<size_t>(objIndex)].Name;
  bool failed = false;
  // Every active variable is tried even after a failure. Inactive ones get the status "inactive"
  // and never count as failures, so with 3 active variables of which one fails the object report
  // is the error text.
  for (int i = 0; i < varCount(); ++i) {
    if (monitor.Objects()[static_cast<size_t>(objIndex)].Variables[static_cast<size_t>(i)].Active == 0) {
      monitor.SetVariableStatus(objIndex, i, AppTr("DCanMonitor", "inactive"));
      continue;
    }
    if (one(monitor, objIndex, i) != 0) failed = true;
  }
  monitor.StatusPrint(failed ? texts.ObjError : texts.ObjOk, objName.c_str());
}

} // namespace

int SdoWriteVariable(DCanMonitor &monitor, const DCanObj &object, const DCanVar &variable) {
  // The lock is held for the whole download; it is re-entrant, so a caller that already holds it
  // is not blocked.
  std::lock_guard<std::recursive_mutex> lock(monitor.SdoLock());
  // A text goes as its characters (segmented when longer than four), not as the zeroed value bytes.
  const bool text = variable.Type == CanTypeString;
  // A text is sent as up to 4096 of its characters, e.g. 10 characters go as 10 segmented bytes;
  // any other type sends at most 4 bytes, even when DataTypeSize reports more.
  const int length = text ? std::min(static_cast<int>(variable.ValueStr.size()), SdoStringCapacity)
                          : std::min(DataTypeSize(variable.Type, &variable), 4);
  const uint8_t *data = text ? reinterpret_cast<const uint8_t *>(variable.ValueStr.data()) : variable.Buf;
  static const uint8_t Empty = 0;
  // SdoDownload would return 0 without sending when data is nullptr; pointing at a zero byte makes
  // the request go out.
  if (data == nullptr) data = &Empty;
  // Downloads wait with TimeoutTX and uploads with TimeoutRX. The subindex is cut to 8 bits, and
  // the answer COB-ID is passed before the request COB-ID, as the signature orders them.
  return SdoDownload(monitor, data, length, monitor.Par().CanPp.TimeoutTX,
                     static_cast<uint8_t>(variable.SubIndex & 0xFF), variable.Index,
                     MakeCobId(object.NodeId & 0xFF, SdoAnswerBase),
                     MakeCobId(object.NodeId & 0xFF, SdoRequestBase));
}

int SdoReadVariable(DCanMonitor &monitor, const DCanObj &object, DCanVar &variable) {
  std::lock_guard<std::recursive_mutex> lock(monitor.SdoLock());
  // A text may arrive in segments; other types fit the expedited four bytes.
  const int capacity = variable.Type == CanTypeString ? SdoStringCapacity : 4;
  // The buffer holds at least 8 zeroed bytes even for a capacity of 4, but SdoUpload is told only
  // the capacity.
  std::vector<uint8_t> buf(static_cast<size_t>(std::max(capacity, 8)), 0);
  int count = 0;
  const int rc = SdoUpload(monitor, buf.data(), capacity, &count, monitor.Par().CanPp.TimeoutRX,
                           static_cast<uint8_t>(variable.SubIndex & 0xFF), variable.Index,
                           MakeCobId(object.NodeId & 0xFF, SdoAnswerBase),
                           MakeCobId(object.NodeId & 0xFF, SdoRequestBase));
  // The value is formatted only on success. The count is clamped because an expedited answer
  // reports the size it states: a stated 7 with capacity 4 formats 4 bytes, and a negative count
  // formats none.
  if (rc == 0) FormatSdoRxValue(variable, buf.data(), static_cast<size_t>(std::clamp(count, 0, capacity)));
  return rc;
}

void SdoReadObject(DCanMonitor &monitor, int objIndex, int varIndex) {
  static const ObjectTexts texts = {
      VEXO_TR_NOOP("DCanMonitor", "ERROR: Error during reading of the SDO-Variable \"%s\"."),
      VEXO_TR_NOOP("DCanMonitor", "OK: SDO-Variable \"%s\" was read."),
      VEXO_TR_NOOP("DCanMonitor", "ERROR: Error during reading of the SDO-Object \"%s\"."),
      VEXO_TR_NOOP("DCanMonitor", "OK: SDO-Object \"%s\" was read.")};
  RunObject(monitor, objIndex, varIndex, &ReadListed, texts);
}

void SdoWriteObject(DCanMonitor &monitor, int objIndex, int varIndex) {
  static const ObjectTexts texts = {
      VEXO_TR_NOOP("DCanMonitor", "ERROR: Error during writing of the SDO-Variable \"%s\"."),
      VEXO_TR_NOOP("DCanMonitor", "OK: SDO-Variable \"%s\" was written."),
      VEXO_TR_NOOP("DCanMonitor", "ERROR: Error during writing of the SDO-Object \"%s\"."),
      VEXO_TR_NOOP("DCanMonitor", "OK: SDO-Object \"%s\" was written.")};
  RunObject(monitor, objIndex, varIndex, &WriteListed, texts);
}
