#pragma once
// DxSimQuarnet50: the emulated Quarnet50 adapter, an 82527 behind a small bus protocol on the lines of
// a PC parallel port. The card sees only lines: the four control outputs (strobe, auto-feed, init,
// select-in), the eight data lines, EPP cycles; it drives the five status inputs, the data lines when
// it answers a bidirectional read, and the interrupt line (nAck) from the 82527's interrupt output.
//
// What the card does on the control lines (bit 0 strobe, 1 auto-feed, 2 init, 3 select-in):
// - init low, select-in rising: the configuration latch takes the data lines. Bits 1..0 select the
//   mode (0 reset: the 82527 is held in reset; 1 nibble; 2 bidirectional and EPP; 3 identification:
//   every register read answers the card id), bits 7..2 the wait states (accepted, not needed).
// - init high, strobe high, select-in rising: the data lines are the register address.
// - init high, auto-feed rising: with strobe high the data lines are written to the register; with
//   strobe low the register is read into the card's output latch.
// - The status lines always show a nibble of the output latch: the high nibble while init is high,
//   the low one while init is low (bit 3 <- b0, bit 4 <- b1, bit 5 <- b2, bit 7 <- NOT b3).
// - In modes 2 and 3 the card drives the output latch onto the data lines while auto-feed is high.
// - EPP cycles (modes 2 and 3; other modes leave them unanswered, which times the port out): an
//   address write sets the register address, a data read reads it, a data write writes it.
//
// Threads and locks: the card has no lock of its own; its owner (the port) serialises every call
// under its port lock. The 82527 inside has its own lock and delivers its interrupt output through
// the handler given to SetIrqHandler (called under the chip's lock; see Sim_i82527.h).

#include "sim/Sim_i82527.h"

#include <cstdint>

class DxSimQuarnet50 {
public:
  enum : uint8_t { LineStrobe = 0x01, LineAutoFeed = 0x02, LineInit = 0x04, LineSelectIn = 0x08 };
  enum : uint8_t { ModeReset = 0, ModeNibble = 1, ModeBidir = 2, ModeIdent = 3 };

  DxSimQuarnet50(DxVirtualBus &bus, uint8_t cardId);

  // The control lines changed (ctl bits 0..3); dataLines is what the data lines carry now.
  void ControlLines(uint8_t ctl, uint8_t dataLines);
  // Status bits 3, 4, 5 and 7 as the card drives them (bit 6, the interrupt, is the port's business).
  uint8_t StatusLines() const;
  // True with the value when the card drives the data lines.
  bool DrivesData(uint8_t &value) const;

  // EPP cycles; false when the card does not answer (the port then times out).
  bool EppAddressWrite(uint8_t value);
  bool EppAddressRead(uint8_t &value);
  bool EppDataWrite(uint8_t value);
  bool EppDataRead(uint8_t &value);

  void SetIrqHandler(DxSim82527::IrqFn fn) { Chip.SetIrqHandler(std::move(fn)); }
  bool IrqActive() const { return Chip.IrqActive(); }

  DxSim82527 &Controller() { return Chip; }
  uint8_t CardId() const { return Id; }
  uint8_t Configuration() const { return Config; }
  uint8_t Mode() const { return Config & 3; }
  uint8_t WaitStates() const { return Config >> 2; }

private:
  void Latch(uint8_t value);
  uint8_t ReadRegister();
  void WriteRegister(uint8_t value);

  DxSim82527 Chip;
  const uint8_t Id;
  uint8_t Config = 0;
  uint8_t Lines = 0; // previous control lines
  uint8_t Address = 0;
  uint8_t OutLatch = 0;
};
