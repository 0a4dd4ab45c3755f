/*
 * Finds D2xx adapters, fills a fixed table of sixteen rows in list order, connects the enabled
 * rows side by side, and routes each per-interface operation through Run. Run holds the table lock
 * shared across Gate, the operation and After, so Init and Shutdown, which take it exclusive,
 * never tear down a connection mid-exchange. Gate checks the number and reopens a device found
 * closed. After closes a device that stopped answering. The tick marks rows whose link is gone and
 * reconnects them on later ticks.
 */
#include "comm/Dmo_interf_can_usb.h"

#include "can/Can_obj.h"

#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

TDmoInterfCanUsb::TDmoInterfCanUsb(const DAppPar &par, std::shared_ptr<D2xxDriver> driver,
                                   std::shared_ptr<DxClock> clock)
    : Par(par), Driver(std::move(driver)), TimeSource(clock ? std::move(clock) : DxRealClock()) {
  // The lambda copies TimeSource, not `clock`, which has already been moved from when it was
  // non-null, so the delay shares the connections' clock.
  IdentifyDelay = [clock = TimeSource](int ms) { clock->Sleep(std::chrono::milliseconds(ms)); };
}

TDmoInterfCanUsb::~TDmoInterfCanUsb() {
  Shutdown();
}

TDmoComCanUsb *TDmoInterfCanUsb::Connection(int interf) {
  // Returns nullptr for negative numbers and for numbers at or beyond the current count.
  if (interf < 0 || interf >= Count()) return nullptr;
  return Rows[interf].Com.get();
}

// A single row runs inline, with no thread. An empty list starts nothing and returns at once.
// Capturing fn by reference is sound because every thread is joined before the return.
void TDmoInterfCanUsb::ForEachRow(const std::vector<int> &rows, const std::function<void(int)> &fn) {
  if (rows.size() == 1) {
    fn(rows.front());
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(rows.size());
  for (int i : rows) {
    try {
      threads.emplace_back([&fn, i] { fn(i); });
    } catch (const std::system_error &) {
      fn(i); // no thread to be had: this row waits its turn
    }
  }
  for (auto &t : threads)
    t.join();
}

// Identity fields are reset to the "not connected" state, and both flags are cleared before the
// connection object is destroyed.
void TDmoInterfCanUsb::CloseRow(ComInterfCanUsb_t &row) {
  if (row.Com) row.Com->Disconnect();
  row.Usb.LocId = 0;
  row.Usb.DevType = 0;
  row.Usb.DevId = 0;
  row.Usb.Description = "not connected";
  row.Usb.SerialNumber.clear();
  row.Opened.store(false);
  row.Connected.store(false);
  row.Com.reset();
}

void TDmoInterfCanUsb::Init() {
  // The exclusive lock is held through enumeration and the parallel connects, so no operation or
  // tick sees a half-built table.
  std::unique_lock<std::shared_mutex> lock(TableMutex);
  int count = 0;
  std::vector<int> toConnect;
  uint32_t devices = 0;
  if (Driver && Driver->CreateDeviceInfoList(devices) == D2xxOk && devices > 0) {
    std::vector<D2xxNode_t> list(devices);
    uint32_t filled = devices;
    if (Driver->GetDeviceInfoList(list.data(), filled) == D2xxOk) {
      // The index is bounded both by what the driver filled and by the size allocated.
      for (uint32_t n = 0; n < filled && n < devices; ++n) {
        const D2xxNode_t &node = list[n];
        if (node.Id != D2xxAdapterDeviceId) continue;
        uint32_t driverValue = 0;
        Driver->GetDriverValue(driverValue);
        if (count == MaxInterfaces) continue; // a seventeenth adapter is ignored
        ComInterfCanUsb_t &row = Rows[count];
        row.Usb.LocId = node.LocId;
        row.Usb.DevType = 0;
        row.Usb.DevId = node.Id;
        // The list's text fields are fixed-size; never read past them even if unterminated.
        row.Usb.SerialNumber.assign(node.SerialNumber, strnlen(node.SerialNumber, sizeof node.SerialNumber));
        row.Usb.Description.assign(node.Description, strnlen(node.Description, sizeof node.Description));
        row.Usb.Reserved = 0;
        row.Usb.DriverValue = driverValue;
        // Settings are indexed by row number, so adapter n in list order uses CanUsb[n].
        const CanUsbSettings &set = Par.CanUsb[count];
        if (set.Enabled) {
          row.BaudIndex = set.Baudrate;
          // A connection left from an earlier Init is disconnected before it is replaced.
          if (row.Com) {
            row.Com->Disconnect();
            row.Com.reset();
          }
          row.Com = std::make_unique<TDmoComCanUsb>(Driver, TimeSource);
          if (Timing) row.Com->Timing = *Timing;
          row.Com->SetSettings(set); // before Connect: TimeoutRX is the default wait from the start
          toConnect.push_back(count);
        } else {
          CloseRow(row);
        }
        ++count;
      }
    }
  }
  // Each adapter's sequence is mostly pauses its firmware needs; running them side by side makes
  // sixteen adapters start in the time of one. The rows are numbered above, so the order stays.
  ForEachRow(toConnect, [this](int i) {
    ComInterfCanUsb_t &row = Rows[i];
    row.OpenResult = row.Com->Connect(row.Usb.SerialNumber, static_cast<uint8_t>(row.BaudIndex));
    // Both flags follow the connect result: 0 marks the row opened and connected, and any other
    // code leaves it closed with the code kept in OpenResult.
    row.Opened.store(row.OpenResult == 0);
    row.Connected.store(row.OpenResult == 0);
  });
  // Rows an earlier Init filled beyond today's count keep no connection open behind the table.
  std::vector<int> stale;
  for (int i = count; i < MaxInterfaces; ++i)
    if (Rows[i].Com) stale.push_back(i);
  ForEachRow(stale, [this](int i) { CloseRow(Rows[i]); });
  // RowCount is stored last, and the tick is enabled only when at least one adapter was listed.
  RowCount.store(count);
  TimerOn.store(count > 0);
}

void TDmoInterfCanUsb::Shutdown() {
  std::unique_lock<std::shared_mutex> lock(TableMutex);
  // The tick is switched off first. Rows are scanned across all sixteen slots, not just the count.
  TimerOn.store(false);
  // Rows beyond the count may still hold a connection from an earlier Init with more adapters.
  std::vector<int> open;
  for (int i = 0; i < MaxInterfaces; ++i)
    if (Rows[i].Com || Rows[i].Opened.load()) open.push_back(i);
  ForEachRow(open, [this](int i) { CloseRow(Rows[i]); });
  RowCount.store(0);
}

// Numbers above 15 give CanUsbErrIfNumber. Other out-of-range numbers give CanUsbErrLost. Example:
// with Count 2, interface 16 gives IfNumber, while 3 or -1 give Lost.
int TDmoInterfCanUsb::Gate(int interf) {
  if (interf > 15) return CanUsbErrIfNumber;
  if (interf < 0 || interf >= Count()) return CanUsbErrLost;
  ComInterfCanUsb_t &row = Rows[interf];
  if (!row.Opened.load() || !row.Com) return CanUsbErrLost;
  // A row marked connected whose device was closed by a concurrent after-check is reopened here
  // rather than failing with -502 until the next tick.
  if (row.Connected.load() && row.Com->IsDeviceOpen()) return 0;
  // A failed reopen returns its code unchanged. Opened is never touched here, only Connected.
  int rc = row.Com->Reconnect(true);
  if (rc != 0) return rc;
  row.Connected.store(true);
  return 0;
}

// Only CanUsbErrNoReply triggers the check. If CloseIfDead closes the device, the row is marked
// disconnected and the next Gate reopens it. The result always passes through unchanged.
int TDmoInterfCanUsb::After(int interf, int rc) {
  if (rc == CanUsbErrNoReply) {
    ComInterfCanUsb_t &row = Rows[interf];
    if (row.Com && row.Com->CloseIfDead()) row.Connected.store(false);
  }
  return rc;
}

template <class Op> int TDmoInterfCanUsb::Run(int interf, Op op) {
  // The shared lock spans gate, operation and after-check, so Init or Shutdown waits for a running
  // exchange.
  std::shared_lock<std::shared_mutex> lock(TableMutex);
  int rc = Gate(interf);
  if (rc != 0) return rc;
  return After(interf, op(*Rows[interf].Com));
}

int TDmoInterfCanUsb::SetBaudCode(int interf, int baudCode) {
  return Run(interf, [&](TDmoComCanUsb &c) { return c.SetBaudCode(baudCode); });
}

int TDmoInterfCanUsb::SdoWrite(int interf, uint16_t index, int waitMs, int32_t value, uint8_t sub) {
  // The public argument order (waitMs before sub) is reordered for the connection's call.
  return Run(interf, [&](TDmoComCanUsb &c) { return c.SdoWrite(index, sub, waitMs, value); });
}

int TDmoInterfCanUsb::SdoRead(int interf, uint16_t index, int waitMs, int32_t &value, uint8_t sub) {
  return Run(interf, [&](TDmoComCanUsb &c) { return c.SdoRead(index, sub, waitMs, value); });
}

int TDmoInterfCanUsb::CanTx(int interf, ICanRxObj_t *msg, uint8_t tag) {
  return Run(interf, [&](TDmoComCanUsb &c) { return c.CanTx(msg, tag); });
}

int TDmoInterfCanUsb::CanTxRx(int interf, ICanRxObj_t *request, uint8_t tag, int waitMs,
                              ICanRxObj_t *answer) {
  return Run(interf, [&](TDmoComCanUsb &c) { return c.CanTxRx(request, answer, tag, waitMs); });
}

int TDmoInterfCanUsb::PdoWrite(const DCanObj &obj) {
  ICanRxObj_t m{};
  m.Marker = CanMarkerDefault;
  // The mask clears bits 26 and 27 of CobId before the extended flag is added.
  m.Id = obj.CobId & 0xF3FFFFFFu;
  if (obj.CobIdExtd) m.Id |= CanIdExtendedFlag;
  m.Flags = 0;
  // Dlc is capped at 8. Example: Dlen 12 gives 8. All eight data bytes are copied whatever Dlen
  // is.
  m.Dlc = static_cast<uint8_t>(obj.Dlen > 8 ? 8 : obj.Dlen);
  std::memcpy(m.Data, obj.Buf, 8);
  // Always goes to interface 0 with tag 1.
  return CanTx(0, &m, 1);
}

int TDmoInterfCanUsb::Identify(int interf) {
  // Writes 1 to sub 0, then 20 writes to sub 1 alternating 0xFF and 0x00 with a 100 ms pause after
  // each, then 0 to sub 0. That is about two seconds under the shared lock. The first failing
  // write stops the sequence, and the closing write is skipped.
  return Run(interf, [&](TDmoComCanUsb &c) {
    int rc = c.SdoWrite(0x0158, 0, -1, 1);
    int32_t pattern = 0xFF;
    for (int i = 0; rc == 0 && i < 20; ++i) {
      rc = c.SdoWrite(0x0158, 1, -1, pattern);
      pattern ^= 0xFF;
      if (IdentifyDelay) IdentifyDelay(100);
    }
    if (rc == 0) rc = c.SdoWrite(0x0158, 0, -1, 0);
    return rc;
  });
}

void TDmoInterfCanUsb::SetRxCallback(int interf, CanRxFn fn, void *ctx) {
  std::shared_lock<std::shared_mutex> lock(TableMutex);
  // Out-of-range or unopened rows are ignored with no result.
  if (interf < 0 || interf > 15 || interf >= Count()) return;
  ComInterfCanUsb_t &row = Rows[interf];
  if (row.Opened.load() && row.Com) row.Com->SetOnCanRx(ctx, fn);
}

void TDmoInterfCanUsb::TimerCheckConnections() {
  std::shared_lock<std::shared_mutex> lock(TableMutex);
  for (int i = 0; i < Count(); ++i) {
    ComInterfCanUsb_t &row = Rows[i];
    if (!row.Opened.load() || !row.Com) continue;
    // A connected row only gets its liveness checked. A row found dead is reconnected no earlier
    // than the next tick.
    if (row.Connected.load()) {
      if (!row.Com->IsAlive()) row.Connected.store(false);
    } else if (row.Com->Reconnect(true) == 0) {
      row.Connected.store(true);
    }
  }
}
