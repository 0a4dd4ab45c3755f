#pragma once
// DCanInterfaces: the monitor's CAN interfaces (CAN-USB interface 0, the parallel port and Linux
// CAN): opens and closes them with their reports, picks the one that carries traffic (the
// settings' ActiveCanInterface "usb", "parport" or "linux"; empty: the first open one in the order
// CAN-USB, parallel port, Linux CAN), transmits objects and requests remote frames on it, and
// carries the SDO transfers on it (it is their DSdoHost). Frames received on every open interface
// go to the receiver installed with SetReceiver (the receive path).
//
// Threads and locks:
// - Owner thread (the GUI thread; in tests the test thread): construction, Shutdown, OpenInterfaces,
//   CloseInterfaces, PollInterfaceError, the Set* wiring calls; the view and the report are called
//   on it only.
// - Script thread: IsOpened, SetBaudrate, TransmitObject (its lines go to the status log, never to
//   the view) and the SDO transfers, concurrently with the owner; each interface serialises its
//   operations with its own lock.
// - `SdoMutex` (re-entrant) is held for every SDO transfer and by Shutdown, which so waits for a
//   transfer still running on the script thread.
// - The status log is thread-safe; `ActiveMutex` guards the active-interface text; PpOpen, UsbOpen
//   LinuxOpen and LastAbort are atomics.

#include "base/App_par.h"
#include "base/Dx_status_log.h"
#include "can/Can_interface.h"
#include "can/Can_monitor_view.h"
#include "can/Can_obj.h"
#include "can/Sdo_client.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class DCanInterfaces : public DSdoHost {
public:
  // Any interface may be nullptr (absent). usb is CAN-USB interface 0, pp the parallel port,
  // linuxIf Linux CAN.
  DCanInterfaces(DAppPar &par, std::unique_ptr<DCanInterface> usb, std::unique_ptr<DCanInterface> pp,
                 DxStatusLog &status, std::unique_ptr<DCanInterface> linuxIf = nullptr);
  ~DCanInterfaces() override { Shutdown(); }
  DCanInterfaces(const DCanInterfaces &) = delete;
  DCanInterfaces &operator=(const DCanInterfaces &) = delete;

  // Waits for a running SDO transfer, closes both interfaces and removes the receiver from them:
  // afterwards no interface calls the receiver again.
  void Shutdown();

  // Wiring (owner thread, before opening).
  // contexts[source]: the context the handler gets for frames of that interface (CanSource).
  void SetReceiver(CanRxHandler handler, const std::array<void *, CanSourceCount> &contexts) {
    Receiver = handler;
    ReceiverContexts = contexts;
  }
  void SetView(DCanMonitorView *view) { ViewSink = view; }
  // Sees every frame the program puts on the bus (objects, remote requests, SDO requests) with
  // the interface it left through (CanSource), on the transmitting thread; set before opening and
  // never changed afterwards. The recorder uses it to mark transmitted frames.
  using TransmitTap = std::function<void(const ICanRxObj_t &frame, uint8_t source)>;
  void SetTransmitTap(TransmitTap tap) { TxTap = std::move(tap); }
  void SetReport(DCanMonitorReport *report) { ReportSink = report; }

  int OpenInterfaces(bool reopen, bool verbose);
  void CloseInterfaces();
  bool IsOpened() const { return PpOpen.load() || UsbOpen.load() || LinuxOpen.load(); }
  bool IsPpOpen() const { return PpOpen.load(); }
  bool IsUsbOpen() const { return UsbOpen.load(); }
  bool IsLinuxOpen() const { return LinuxOpen.load(); }
  // The Linux CAN interface (nullptr when absent), for its status texts.
  DCanInterface *LinuxInterface() const { return LinuxIf.get(); }
  int SetBaudrate(int code);
  // The bit rate of that CanSource's interface in kBit/s as the settings give it, or as the last
  // successful SetBaudrate set it since the interfaces opened; 0 when unknown. Any thread.
  int BitRateKbit(uint8_t source) const;
  // The CanSource of the interface that carries traffic (CanSourceUnknown: none open). Any thread.
  uint8_t SourceInUse() const;
  // The interface of that CanSource (nullptr when absent), open or not.
  DCanInterface *InterfaceOf(uint8_t source) const;
  // Transmits a TX object or requests a remote frame for an RX object (filling Dlen and Buf with
  // the answer). Any thread; with verbose the outcome goes to the status log.
  int TransmitObject(DCanObj &object, bool verbose);
  // Transmits one raw frame (a replayed trace): source CanSourceUnknown sends on the interface in
  // use, another CanSource on that interface when it is open. Any thread; 0 or a code
  // (CanResultNoInterface when that interface is not open).
  int TransmitFrame(const ICanRxObj_t &frame, uint8_t source);
  int PollInterfaceError();
  std::string ActiveInterface() const;
  // The frame an object sends: identifier, extended flag and length (data not filled in).
  static ICanRxObj_t FrameOf(const DCanObj &object);

  // --- DSdoHost ---
  int SdoTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override;
  int SdoTx(const ICanRxObj_t &frame) override;
  std::recursive_mutex &SdoLock() override { return SdoMutex; }
  int SdoExpSizeMode() const override { return AppPar.CmsExpSizeIndicated; }
  uint32_t LastAbortCode() const override { return LastAbort.load(); }
  void SetLastAbortCode(uint32_t code) override { LastAbort.store(code); }

private:
  DCanInterface *InterfaceInUse() const;
  // The interface of that CanSource while it is open, else nullptr.
  DCanInterface *OpenInterface(uint8_t source) const;
  // The interface's CanSource, for the transmit tap.
  uint8_t SourceOf(const DCanInterface *iface) const;
  // Transmit through iface and show the tap what went out: a frame once it was sent, a request
  // that waits for an answer as it is sent.
  int Tx(DCanInterface *iface, const ICanRxObj_t &frame);
  int TxRx(DCanInterface *iface, const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs);
  void Report(const std::string &line);
  void SetActiveText(const std::string &text);

  DAppPar &AppPar;
  std::unique_ptr<DCanInterface> UsbIf;
  std::unique_ptr<DCanInterface> PpIf;
  DxStatusLog &StatusLog;
  std::unique_ptr<DCanInterface> LinuxIf;
  CanRxHandler Receiver = nullptr;                       // owner thread
  std::array<void *, CanSourceCount> ReceiverContexts{}; // owner thread
  DCanMonitorView *ViewSink = nullptr;                   // owner thread
  DCanMonitorReport *ReportSink = nullptr;               // owner thread
  TransmitTap TxTap;                                     // set before opening, then read-only

  std::atomic<bool> PpOpen{false};
  std::atomic<bool> UsbOpen{false};
  std::atomic<bool> LinuxOpen{false};
  std::atomic<uint32_t> LastAbort{0};
  std::array<std::atomic<int>, CanSourceCount> BaudKbitSet{}; // 0: the settings' rate
  std::recursive_mutex SdoMutex;
  mutable std::mutex ActiveMutex;
  std::string ActiveText; // guarded by ActiveMutex
};
