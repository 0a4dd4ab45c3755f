#pragma once
// "A CAN interface" as the monitor engine and the SDO client use it: the CAN-USB manager's
// interface 0 and the parallel-port interface both offer it, so the engine names neither of them
// and plugging a new kind of interface in changes no engine code.
//
// Threading contract for implementers:
// - Open, Close and SetRxHandler come from the thread that owns the engine (the GUI thread).
// - SetBaudCode, CanTx, CanTxRx, GetError, ClearError may come from the GUI thread and the script
//   thread at the same time; the implementation serialises them with its own lock.
// - The receive handler may be called on any thread (reader threads, an interrupt thread, the
//   caller of CanTxRx). After Close returns, or after SetRxHandler(nullptr, nullptr) returns, the
//   interface never calls the previous handler again: the engine relies on this before it is freed.

#include "can/Can_msg.h"

#include <cstdint>
#include <string>

// Called for every received frame. The record is only valid during the call.
using CanRxHandler = void (*)(void *context, const ICanRxObj_t *record);

// Result codes shared by the interfaces and the engine.
constexpr int CanResultOk = 0;
constexpr int CanResultNoInterface = -1;  // transmit or exchange without a usable interface
constexpr int CanResultNotOpen = -506;    // baud rate (or other operation) without an open interface
constexpr int CanResultNoneOpened = -508; // OpenInterfaces found no interface
constexpr int CanResultUsbTimeout = -583; // CAN-USB: no answer within the wait

class DCanInterface {
public:
  virtual ~DCanInterface() = default;

  // Opens (with reopen: closes first) and returns 0 when the interface carries traffic now, else
  // a code that ErrorText describes. An interface disabled in the settings is not open.
  virtual int Open(bool reopen) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // False when the settings switch the interface off: Open then opens nothing, and the monitor
  // says "disabled" instead of reporting an error.
  virtual bool IsEnabled() const { return true; }

  // Installs the receive handler (nullptr removes it). The engine installs it after a
  // successful Open.
  virtual void SetRxHandler(CanRxHandler handler, void *context) = 0;

  // Baud code 0 = 1 MBit/s ... 8 = 10 kBit/s; -1 for a code above 8, -506 when not open.
  virtual int SetBaudCode(int code) = 0;

  // Transmits one frame; 0 or a code (-13 transmit timeout, ...).
  virtual int CanTx(const ICanRxObj_t &frame) = 0;

  // Transmits a request and waits for the frame with answer.Id (a remote request: the remote
  // answer). waitMs -1 means the interface's own TimeoutRX. Fills answer; 0 or a code
  // (-583, -10, -19 for a missing answer depending on the interface).
  virtual int CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) = 0;

  // Accumulated error state of the interface (0 none) and its reset. Interfaces without such a
  // state return 0.
  virtual int GetError() { return 0; }
  virtual int ClearError() { return 0; }

  // Running totals for the bus statistics: controller or adapter overruns, and received frames the
  // interface or its driver lost before handing them on. Interfaces that cannot tell return 0.
  virtual uint64_t OverrunTotal() const { return 0; }
  virtual uint64_t LostTotal() const { return 0; }

  // Texts for the monitor's report lines: the description of a code of Open / GetError, the
  // transfer mode in use, and the configuration line of the status bar.
  virtual std::string ErrorText(int code) const = 0;
  virtual std::string ModeText() const { return "-"; }
  virtual std::string ConfigLine() const = 0;
};
