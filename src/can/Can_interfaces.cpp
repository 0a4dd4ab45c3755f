/*
 * Routes CAN traffic to up to three interfaces (CAN-USB, parallel port, Linux CAN) and to the
 * engine's receive handler. OpenInterfaces opens each one in turn, stores whether it carries
 * traffic in an atomic flag, installs the receive handler on those that opened, and reports each
 * result to the status log and the report sink. InterfaceInUse reads those flags and the setting
 * ActiveCanInterface to pick the interface for every transmit, remote request and SDO exchange.
 * Each frame is passed through Tx or TxRx, which show it to TxTap tagged with its source. The
 * rates recorded by SetBaudrate last until the next OpenInterfaces.
 */
#include "can/Can_interfaces.h"

#include "base/App_tr.h"
#include "can/Can_monitor_status.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Builds only the frame header, with data zeroed. CobId has bits 26 and 27 cleared and the
// extended flag added from CobIdExtd. Dlc is the low byte of Dlen capped at 8, so a Dlen of 12
// gives 8.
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

DCanInterfaces::DCanInterfaces(DAppPar &par, std::unique_ptr<DCanInterface> usb,
                               std::unique_ptr<DCanInterface> pp, DxStatusLog &status,
                               std::unique_ptr<DCanInterface> linuxIf)
    : AppPar(par), UsbIf(std::move(usb)), PpIf(std::move(pp)), StatusLog(status),
      LinuxIf(std::move(linuxIf)) {}

ICanRxObj_t DCanInterfaces::FrameOf(const DCanObj &object) {
  return RecordOf(object);
}

// Holds SdoMutex while closing, so it waits for any other holder of that lock to release it first.
void DCanInterfaces::Shutdown() {
  std::lock_guard<std::recursive_mutex> sdo(SdoMutex);
  CloseInterfaces();
  // The interfaces call no handler after they were closed, and their handler hooks go with them.
  if (UsbIf) UsbIf->SetRxHandler(nullptr, nullptr);
  if (PpIf) PpIf->SetRxHandler(nullptr, nullptr);
  if (LinuxIf) LinuxIf->SetRxHandler(nullptr, nullptr);
}

// Returns nullptr for a closed interface, so Tx and TxRx answer CanResultNoInterface instead of
// reaching it.
DCanInterface *DCanInterfaces::OpenInterface(uint8_t source) const {
  switch (source) {
  case CanSourceUsb:
    return UsbOpen.load() ? UsbIf.get() : nullptr;
  case CanSourceParallelPort:
    return PpOpen.load() ? PpIf.get() : nullptr;
  case CanSourceLinux:
    return LinuxOpen.load() ? LinuxIf.get() : nullptr;
  default:
    return nullptr;
  }
}

DCanInterface *DCanInterfaces::InterfaceInUse() const {
  // A chosen interface carries the traffic alone: frames never go to another bus than the one
  // the user named, even while it is closed.
  const std::string &active = AppPar.ActiveCanInterface;
  if (active == "usb") return OpenInterface(CanSourceUsb);
  if (active == "parport") return OpenInterface(CanSourceParallelPort);
  if (active == "linux") return OpenInterface(CanSourceLinux);
  // With no choice, or a name other than the three, the first open interface in this order wins:
  // with USB closed and the parallel port open, the parallel port carries the traffic.
  for (uint8_t source : {CanSourceUsb, CanSourceParallelPort, CanSourceLinux})
    if (DCanInterface *iface = OpenInterface(source)) return iface;
  return nullptr;
}

uint8_t DCanInterfaces::SourceInUse() const {
  const DCanInterface *iface = InterfaceInUse();
  return iface != nullptr ? SourceOf(iface) : CanSourceUnknown;
}

DCanInterface *DCanInterfaces::InterfaceOf(uint8_t source) const {
  switch (source) {
  case CanSourceUsb:
    return UsbIf.get();
  case CanSourceParallelPort:
    return PpIf.get();
  case CanSourceLinux:
    return LinuxIf.get();
  default:
    return nullptr;
  }
}

// A rate set through SetBaudrate since the last open wins over the settings. For example, a
// parallel-port setting of index 4 gives 125 kbit/s, and an index outside 0..8 gives 0. Linux CAN
// stores kbit/s directly.
int DCanInterfaces::BitRateKbit(uint8_t source) const {
  // The settings' bit-rate index 0..8.
  static constexpr int IndexKbit[] = {10, 20, 50, 100, 125, 250, 500, 800, 1000};
  const auto ofIndex = [](int index) { return index >= 0 && index <= 8 ? IndexKbit[index] : 0; };
  if (source >= CanSourceCount) return 0;
  if (const int set = BaudKbitSet[source].load(); set > 0) return set;
  switch (source) {
  case CanSourceUsb:
    return ofIndex(AppPar.CanUsb[0].Baudrate);
  case CanSourceParallelPort:
    return ofIndex(AppPar.CanPp.Baudrate);
  case CanSourceLinux:
    return AppPar.CanLinux.Bitrate > 0 ? AppPar.CanLinux.Bitrate : 0;
  default:
    return 0;
  }
}

uint8_t DCanInterfaces::SourceOf(const DCanInterface *iface) const {
  if (iface == UsbIf.get()) return CanSourceUsb;
  if (iface == PpIf.get()) return CanSourceParallelPort;
  if (iface == LinuxIf.get()) return CanSourceLinux;
  return CanSourceUnknown;
}

// TxTap sees only frames the interface accepted.
int DCanInterfaces::Tx(DCanInterface *iface, const ICanRxObj_t &frame) {
  if (iface == nullptr) return CanResultNoInterface;
  const int rc = iface->CanTx(frame);
  if (rc == 0 && TxTap) TxTap(frame, SourceOf(iface));
  return rc;
}

int DCanInterfaces::TxRx(DCanInterface *iface, const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) {
  if (iface == nullptr) return CanResultNoInterface;
  // Shown before it goes out, so that a trace holds the request before its answer, which the
  // receive thread may record before CanTxRx returns.
  if (TxTap) TxTap(request, SourceOf(iface));
  return iface->CanTxRx(request, answer, waitMs);
}

void DCanInterfaces::Report(const std::string &line) {
  if (ReportSink != nullptr) ReportSink->ReportLine(line);
}

void DCanInterfaces::SetActiveText(const std::string &text) {
  std::lock_guard<std::mutex> lock(ActiveMutex);
  ActiveText = text;
}

std::string DCanInterfaces::ActiveInterface() const {
  std::lock_guard<std::mutex> lock(ActiveMutex);
  return ActiveText;
}

// When already open and reopen is false, returns 0 at once with no report and no rate reset. Opens
// in the order parallel port, USB, Linux. An interface counts as open only when Open returns 0 and
// IsOpen agrees. Returns CanResultNoneOpened when none is open.
int DCanInterfaces::OpenInterfaces(bool reopen, bool verbose) {
  if (IsOpened() && !reopen) return 0;
  // Cleared so that BitRateKbit falls back to the settings until SetBaudrate runs again.
  for (std::atomic<int> &set : BaudKbitSet)
    set.store(0); // opening applies the settings' rates

  // Parallel port.
  std::string line;
  int ppCode = CanResultNoInterface;
  if (PpIf) {
    ppCode = PpIf->Open(reopen);
    if (ppCode == 0 && !PpIf->IsOpen())
      ppCode = CanResultNoInterface; // an interface that is disabled carries no traffic
    if (ppCode == 0) PpIf->SetRxHandler(Receiver, ReceiverContexts[CanSourceParallelPort]);
    if (ppCode == 0)
      line = CanMonitorText(
          VEXO_TR_NOOP("DCanMonitor", "OK: CAN-ParallelPort interface was initialized (Mode=%s)."),
          PpIf->ModeText().c_str());
    else if (!PpIf->IsEnabled())
      line = AppTr("DCanMonitor", "INFO: CAN-ParallelPort - disabled");
    else
      line = CanMonitorText(VEXO_TR_NOOP("DCanMonitor", "INFO: CAN-ParallelPort - %s"),
                            PpIf->ErrorText(ppCode).c_str());
    // Overwritten by the summary at the end of a verbose open.
    if (verbose) SetActiveText(PpIf->ConfigLine());
  } else {
    line = AppTr("DCanMonitor", "INFO: CAN-ParallelPort - not available");
  }
  PpOpen.store(ppCode == 0);
  if (verbose) {
    CanMonitorPrint(StatusLog, "%s", line.c_str());
    Report(line);
    // Only the parallel port's result sets the status log's error state.
    StatusLog.SetError(ppCode != 0 && !(PpIf && !PpIf->IsEnabled())); // switched off is no fault
  }

  // CAN-USB interface 0.
  int usbCode = CanResultNoInterface;
  if (UsbIf) {
    usbCode = UsbIf->Open(reopen);
    if (usbCode == 0 && !UsbIf->IsOpen()) usbCode = CanResultNoInterface;
    if (usbCode == 0) UsbIf->SetRxHandler(Receiver, ReceiverContexts[CanSourceUsb]);
  }
  UsbOpen.store(usbCode == 0);
  if (verbose) {
    line = UsbOpen.load() ? AppTr("DCanMonitor", "OK: CAN-USB interface was initialized.")
                          : AppTr("DCanMonitor", "INFO: CAN-USB - not found");
    CanMonitorPrint(StatusLog, "%s", line.c_str());
    Report(line);
  }

  // Linux CAN (SocketCAN or slcan); a disabled one says nothing.
  int linuxCode = CanResultNoInterface;
  if (LinuxIf) {
    linuxCode = LinuxIf->Open(reopen);
    // Computed before the code is rewritten, so an Open that returned 0 but left the interface
    // closed counts as disabled and prints nothing.
    const bool enabled = linuxCode != 0 || LinuxIf->IsOpen();
    if (linuxCode == 0 && !LinuxIf->IsOpen()) linuxCode = CanResultNoInterface;
    if (linuxCode == 0) LinuxIf->SetRxHandler(Receiver, ReceiverContexts[CanSourceLinux]);
    if (verbose && enabled) {
      line =
          linuxCode == 0
              ? CanMonitorText(VEXO_TR_NOOP("DCanMonitor", "OK: Linux CAN interface was initialized (%s)."),
                               LinuxIf->ModeText().c_str())
              : CanMonitorText(VEXO_TR_NOOP("DCanMonitor", "INFO: Linux CAN - %s"),
                               LinuxIf->ErrorText(linuxCode).c_str());
      CanMonitorPrint(StatusLog, "%s", line.c_str());
      Report(line);
    }
  }
  LinuxOpen.store(linuxCode == 0);

  // The CAN-USB interface is named by a fixed text, any other by its own ConfigLine. A chosen
  // interface that did not open is named with "(not open)".
  if (verbose) {
    const DCanInterface *inUse = InterfaceInUse();
    std::string active;
    if (inUse != nullptr && inUse == UsbIf.get())
      active = "Active-interface=Quarnet-USB";
    else if (inUse != nullptr)
      active = inUse->ConfigLine();
    else if (!AppPar.ActiveCanInterface.empty())
      active = "Active-interface=" + AppPar.ActiveCanInterface + " (not open)";
    else
      active = UsbOpen.load() ? "Active-interface=Quarnet-USB" : (PpIf ? PpIf->ConfigLine() : "");
    SetActiveText(active);
    if (ViewSink != nullptr) ViewSink->ActiveInterfaceText(active);
    if (ReportSink != nullptr) ReportSink->ShowConfigSummary();
  }
  return IsOpened() ? 0 : CanResultNoneOpened;
}

// Flags go false before Close, so InterfaceInUse stops handing out an interface while it closes.
void DCanInterfaces::CloseInterfaces() {
  PpOpen.store(false);
  UsbOpen.store(false);
  LinuxOpen.store(false);
  if (LinuxIf) LinuxIf->Close();
  if (PpIf) PpIf->Close();
  if (UsbIf) UsbIf->Close();
}

// Changes only the interface in use. The kbit/s value is recorded for its source only on success
// and for a code in 0..8. For example, code 3 records 250 for that source.
int DCanInterfaces::SetBaudrate(int code) {
  DCanInterface *iface = InterfaceInUse();
  if (iface == nullptr) return CanResultNotOpen;
  const int rc = iface->SetBaudCode(code);
  // Codes run the other way round from the settings' index: 0 = 1 MBit/s .. 8 = 10 kBit/s.
  static constexpr int CodeKbit[] = {1000, 800, 500, 250, 125, 100, 50, 20, 10};
  if (rc == 0 && code >= 0 && code <= 8) BaudKbitSet[SourceOf(iface)].store(CodeKbit[code]);
  return rc;
}

int DCanInterfaces::TransmitObject(DCanObj &object, bool verbose) {
  ICanRxObj_t request = RecordOf(object);
  DCanInterface *iface = InterfaceInUse();
  int rc;
  // A transmit object sends its own Dlc bytes of Buf. Any other direction asks for the data with a
  // remote frame below.
  if (object.Dir == DirTx) {
    std::memcpy(request.Data, object.Buf, request.Dlc);
    rc = Tx(iface, request);
    if (verbose) {
      if (rc != 0)
        CanMonitorPrint(
            StatusLog, VEXO_TR_NOOP("DCanMonitor", "ERROR: Timeout at transmition of the CAN-Object \"%s\"."),
            object.Name.c_str());
      else
        CanMonitorPrint(StatusLog, VEXO_TR_NOOP("DCanMonitor", "OK: CAN-Object \"%s\" was transmited."),
                        object.Name.c_str());
    }
    return rc;
  }

  request.Flags = CanFlagRemote;
  // The answer starts with the object's id, which CanTxRx waits for. A wait of -1 uses the
  // interface's TimeoutRX.
  ICanRxObj_t answer = RecordOf(object);
  rc = TxRx(iface, request, answer, -1);
  if (rc == 0) {
    // The received length is capped at 8 before copying into Buf.
    object.Dlen = std::min<uint16_t>(answer.Dlc, 8);
    std::memcpy(object.Buf, answer.Data, object.Dlen);
  }
  if (verbose) {
    // Codes not listed here print nothing.
    switch (rc) {
    case 0:
      CanMonitorPrint(StatusLog,
                      VEXO_TR_NOOP("DCanMonitor", "OK: CAN-Object \"%s\" was received on request."),
                      object.Name.c_str());
      break;
    case SdoResultLibTxTimeout:
    case SdoResultTxTimeout:
    case CanResultNoInterface: // no usable interface: reported like a transmit timeout
      CanMonitorPrint(
          StatusLog, VEXO_TR_NOOP("DCanMonitor", "ERROR: Timeout at transmition of the remote frame \"%s\"."),
          object.Name.c_str());
      break;
    case SdoResultLibTimeout:
    case CanResultUsbTimeout:
    case -19:
      CanMonitorPrint(StatusLog,
                      VEXO_TR_NOOP("DCanMonitor", "ERROR: Timeout at receiving remote frame \"%s\"."),
                      object.Name.c_str());
      break;
    default:
      break;
    }
  }
  return rc;
}

// CanSourceUnknown means whichever interface is in use. A named source is used only while open,
// even if another interface is.
int DCanInterfaces::TransmitFrame(const ICanRxObj_t &frame, uint8_t source) {
  return Tx(source == CanSourceUnknown ? InterfaceInUse() : OpenInterface(source), frame);
}

// Polls the parallel port only while CAN-USB is not open, and clears each error it reports. The
// return value is the parallel port's error when there is one, otherwise Linux CAN's.
int DCanInterfaces::PollInterfaceError() {
  int e = 0;
  if (!UsbOpen.load() && PpIf) {
    e = PpIf->GetError();
    if (e != 0) {
      CanMonitorPrint(StatusLog, VEXO_TR_NOOP("DCanMonitor", "ERROR: [CAN] - %s"),
                      PpIf->ErrorText(e).c_str());
      PpIf->ClearError();
    }
  }
  // Linux CAN reports its own state (bus-off, passive, a lost device) whichever interface is in use.
  if (LinuxOpen.load() && LinuxIf) {
    const int le = LinuxIf->GetError();
    if (le != 0) {
      CanMonitorPrint(StatusLog, VEXO_TR_NOOP("DCanMonitor", "ERROR: [CAN] - %s"),
                      LinuxIf->ErrorText(le).c_str());
      LinuxIf->ClearError();
      if (e == 0) e = le;
    }
  }
  return e;
}

// Goes through TxRx, so the tap records SDO requests too.
int DCanInterfaces::SdoTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) {
  return TxRx(InterfaceInUse(), request, answer, waitMs);
}

int DCanInterfaces::SdoTx(const ICanRxObj_t &frame) {
  return Tx(InterfaceInUse(), frame);
}
