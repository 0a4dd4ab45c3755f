#pragma once
// TDmoInterfCanUsb: the owner of all CAN-USB adapter connections. Finds adapters through the D2xx
// device list, numbers them 0..15 in list order, connects those the settings enable (all at the
// same time, each with its own sequence and the pauses its driver reports), watches them
// once a second (TimerCheckConnections, a tick the GUI's 1000 ms timer calls while TimerEnabled())
// and offers every adapter operation by interface number.
//
// Usage:
//   TDmoInterfCanUsb usb(appPar, D2xxDriverFor(appPar, bench ? bench->Driver() : nullptr));
//   usb.Init();                          // enumerate + connect
//   usb.SetRxCallback(0, fn, ctx);       // frames of interface 0, called on its reader thread
//   usb.CanTxRx(0, &req, 0, -1, &ans);
//
// Threads and locks: operations run on the caller's thread (GUI or script thread). `TableMutex`
// (shared) guards the table's structure: Init and Shutdown take it exclusive, operations and the
// tick shared, so a connection is never destroyed under a running exchange. The rows' opened and
// connected flags are atomics (the gate, the after-check and the tick change them from different
// threads). Identity fields, the open result and Count change only in Init/Shutdown (GUI thread)
// and are read directly by the GUI thread.

#include "base/App_par.h"
#include "comm/D2xx.h"
#include "comm/Dmo_com_can_usb.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

class DCanObj;

struct ComInterfCanUsb_t {
  UsbData_t Usb;
  std::unique_ptr<TDmoComCanUsb> Com;
  int BaudIndex = 4;
  std::atomic<bool> Opened{false};
  std::atomic<bool> Connected{false};
  int OpenResult = 0;
};

class TDmoInterfCanUsb {
public:
  static constexpr int MaxInterfaces = 16;

  // `driver` nullptr: no adapter is ever found (simulation asked for without a bench).
  // `clock`: handed to every connection (reply waits, link timers, pauses) and used for Identify.
  TDmoInterfCanUsb(const DAppPar &par, std::shared_ptr<D2xxDriver> driver,
                   std::shared_ptr<DxClock> clock = DxRealClock());
  ~TDmoInterfCanUsb(); // Shutdown
  TDmoInterfCanUsb(const TDmoInterfCanUsb &) = delete;
  TDmoInterfCanUsb &operator=(const TDmoInterfCanUsb &) = delete;

  void Init();
  void Shutdown();

  int SetBaudCode(int interf, int baudCode);
  int SdoWrite(int interf, uint16_t index, int waitMs, int32_t value, uint8_t sub);
  int SdoRead(int interf, uint16_t index, int waitMs, int32_t &value, uint8_t sub);
  int CanTx(int interf, ICanRxObj_t *msg, uint8_t tag);
  int CanTxRx(int interf, ICanRxObj_t *request, uint8_t tag, int waitMs, ICanRxObj_t *answer);
  int PdoWrite(const DCanObj &obj);
  int Identify(int interf);
  void SetRxCallback(int interf, CanRxFn fn, void *ctx);

  void TimerCheckConnections();
  bool TimerEnabled() const { return TimerOn.load(); }

  int Count() const { return RowCount.load(); }
  ComInterfCanUsb_t Rows[MaxInterfaces];
  // The connection of a row (nullptr when none); valid until the next Init or Shutdown.
  TDmoComCanUsb *Connection(int interf);

  std::optional<DxUsbTiming> Timing;         // when set, replaces the driver's pauses for every
                                             // connection created
  std::function<void(int ms)> IdentifyDelay; // the 100 ms pause of Identify; default: the clock's

private:
  int Gate(int interf);
  int After(int interf, int rc);
  template <class Op> int Run(int interf, Op op);
  void CloseRow(ComInterfCanUsb_t &row);
  // Runs fn for each row index, each on its own thread, and returns when all are done.
  static void ForEachRow(const std::vector<int> &rows, const std::function<void(int)> &fn);

  const DAppPar &Par;
  const std::shared_ptr<D2xxDriver> Driver;
  const std::shared_ptr<DxClock> TimeSource;
  mutable std::shared_mutex TableMutex;
  std::atomic<int> RowCount{0};
  std::atomic<bool> TimerOn{false};
};
