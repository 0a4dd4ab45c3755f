/*
 * Turns edges on the port's control lines into the adapter's protocol and forwards register
 * accesses to the 82527 according to the mode in the configuration latch. ControlLines compares
 * the new lines with the previous ones; register reads land in OutLatch, which the port sees as a
 * status nibble or, in modes 2 and 3, on the data lines and in EPP data reads.
 */
#include "sim/Sim_quarnet50.h"

#include "base/App_debug.h"

DxSimQuarnet50::DxSimQuarnet50(DxVirtualBus &bus, uint8_t cardId)
    : Chip(bus), Id(cardId), Lines(LineInit | LineSelectIn) {}

void DxSimQuarnet50::Latch(uint8_t value) {
  Config = value;
  // Mode 0 is the adapter's reset line: the controller comes out of it with its reset values.
  if ((value & 3) == ModeReset) Chip.Reset();
  if ((value & 3) == ModeIdent) OutLatch = Id;
}

uint8_t DxSimQuarnet50::ReadRegister() {
  switch (Mode()) {
  case ModeIdent:
    return Id;
  case ModeReset:
    DebugPrintLevel("Quarnet50: register 0x%02X read while the adapter is in reset\n", Address);
    return 0xFF;
  default:
    return Chip.Read(Address);
  }
}

void DxSimQuarnet50::WriteRegister(uint8_t value) {
  if (Mode() == ModeNibble || Mode() == ModeBidir) {
    Chip.Write(Address, value);
    return;
  }
  DebugPrintLevel("Quarnet50: register 0x%02X write of 0x%02X ignored in mode %u\n", Address, value, Mode());
}

void DxSimQuarnet50::ControlLines(uint8_t ctl, uint8_t dataLines) {
  const uint8_t rising = static_cast<uint8_t>(ctl & ~Lines);
  Lines = ctl & 0x0F;
  if (!(ctl & LineInit)) {
    if (rising & LineSelectIn) Latch(dataLines);
    return;
  }
  if ((rising & LineSelectIn) && (ctl & LineStrobe)) Address = dataLines;
  if (rising & LineAutoFeed) {
    if (ctl & LineStrobe)
      WriteRegister(dataLines);
    else
      OutLatch = ReadRegister();
  }
}

uint8_t DxSimQuarnet50::StatusLines() const {
  const uint8_t v = Mode() == ModeIdent ? Id : OutLatch;
  const uint8_t n = (Lines & LineInit) ? (v >> 4) : (v & 0x0F);
  // Nibble 0x9 (b0 and b3 set) gives bit 3 set and bit 7 clear, 0x08.
  return static_cast<uint8_t>(((n & 1) << 3) | ((n & 2) << 3) | ((n & 4) << 3) | ((n & 8) ? 0 : 0x80));
}

bool DxSimQuarnet50::DrivesData(uint8_t &value) const {
  if ((Mode() != ModeBidir && Mode() != ModeIdent) || !(Lines & LineAutoFeed)) return false;
  value = Mode() == ModeIdent ? Id : OutLatch;
  return true;
}

bool DxSimQuarnet50::EppAddressWrite(uint8_t value) {
  if (Mode() != ModeBidir && Mode() != ModeIdent) return false;
  Address = value;
  return true;
}

bool DxSimQuarnet50::EppAddressRead(uint8_t &value) {
  if (Mode() != ModeBidir && Mode() != ModeIdent) return false;
  value = Address;
  return true;
}

bool DxSimQuarnet50::EppDataWrite(uint8_t value) {
  if (Mode() == ModeBidir) Chip.Write(Address, value);
  return Mode() == ModeBidir || Mode() == ModeIdent;
}

bool DxSimQuarnet50::EppDataRead(uint8_t &value) {
  if (Mode() != ModeBidir && Mode() != ModeIdent) return false;
  value = OutLatch = ReadRegister();
  return true;
}
