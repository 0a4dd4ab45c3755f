#pragma once
// The CAN-USB manager's interface 0 as "a CAN interface" for the monitor engine: opening starts
// (with reopen: restarts) the manager, traffic goes to interface 0 with requester tag 0, and the
// receive handler becomes interface 0's connection callback.
//
// Threads: the manager serialises its operations itself (see Dmo_interf_can_usb.h); this class
// keeps no state of its own besides the reference, so it adds no lock.

#include "can/Can_interface.h"

class TDmoInterfCanUsb;

class TCanInterfUsb : public DCanInterface {
public:
  // The manager outlives this object (the shell creates it first and destroys it last).
  explicit TCanInterfUsb(TDmoInterfCanUsb &manager) : Manager(manager) {}

  int Open(bool reopen) override;
  void Close() override;
  bool IsOpen() const override;
  void SetRxHandler(CanRxHandler handler, void *context) override;
  int SetBaudCode(int code) override;
  int CanTx(const ICanRxObj_t &frame) override;
  int CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override;
  std::string ErrorText(int code) const override;
  std::string ConfigLine() const override { return "Active-interface=Quarnet-USB"; }

  TDmoInterfCanUsb &Interf() { return Manager; }

private:
  TDmoInterfCanUsb &Manager;
};
