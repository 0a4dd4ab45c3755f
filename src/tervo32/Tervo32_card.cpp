/*
 * Drives an adapter card behind a PC printer port. Register reads and writes become lists of data,
 * status and control port steps (or EPP address/data cycles) sent through the driver, or
 * 16-register blocks handed to the plug-in once UsePluginAccess has run. Open searches for or
 * takes a port, SetupPort registers it and checks the card id, AdapterReset pulses the
 * configuration latch, and ModeTest picks EPP, PS/2 or SPP before SetMode stores the latch value
 * and ECR bits. Every state change runs under RegLock, and Release writes back the port registers
 * saved at setup.
 */
#include "tervo32/Tervo32_card.h"

#include <chrono>
#include <vector>

namespace tervo32 {

namespace {

struct TPortEntry {
  unsigned Base;
  int Irq;
};

// Open searches these bases in this order; an entry's Irq replaces the caller's irq only when the
// caller did not pass -1.
constexpr TPortEntry PortTable[] = {{0x3BC, 7}, {0x378, 7}, {0x278, 5}};

// Appends the port steps of one register read; returns the index of the first read step.
void AddRead(std::vector<WdTransfer> &steps, unsigned b, int mode, uint8_t reg) {
  auto w = [&](unsigned port, uint8_t v) { steps.push_back({port, WdWriteByte, v}); };
  auto r = [&](unsigned port) { steps.push_back({port, WdReadByte, 0}); };
  // EPP reads take the register number on the EPP address port (base + 3) and the value from the
  // EPP data port (base + 4).
  if (mode == ModeEpp) {
    w(b + 3, reg);
    r(b + 4);
    return;
  }
  w(b, reg);
  for (uint8_t c : {0x15, 0x1D, 0x15, 0x14})
    w(b + 2, c);
  // PS/2 sets control bit 5 (0x36) so the data port is read back as input; SPP cannot do this and
  // takes the value as two status nibbles below.
  if (mode == ModePs2) {
    w(b + 2, 0x36);
    w(b + 2, 0x36);
    r(b);
    w(b + 2, 0x14);
    return;
  }
  w(b + 2, 0x16);
  r(b + 1);
  w(b + 2, 0x12);
  r(b + 1);
  w(b + 2, 0x14);
}

// The value of a read added by AddRead, from its steps starting at first.
uint8_t ReadValue(const std::vector<WdTransfer> &steps, size_t first, int mode) {
  uint8_t values[2] = {0, 0};
  int n = 0;
  for (size_t i = first; i < steps.size() && n < 2; ++i)
    if (steps[i].Cmd == WdReadByte) values[n++] = steps[i].Value;
  // For SPP the first status read is the high nibble. For example, reads of 0x78 then 0x80 give
  // nibbles 0xF and 0x0, so the value is 0xF0.
  if (mode != ModeSpp) return values[0];
  return static_cast<uint8_t>(StatusNibble(values[0]) << 4 | StatusNibble(values[1]));
}

// SPP and PS/2 share one write sequence: the register number, then the value, each on the data
// port and clocked by control-port writes; EPP uses the address and data ports.
void AddWrite(std::vector<WdTransfer> &steps, unsigned b, int mode, uint8_t reg, uint8_t value) {
  auto w = [&](unsigned port, uint8_t v) { steps.push_back({port, WdWriteByte, v}); };
  if (mode == ModeEpp) {
    w(b + 3, reg);
    w(b + 4, value);
    return;
  }
  w(b, reg);
  for (uint8_t c : {0x15, 0x1D, 0x15})
    w(b + 2, c);
  w(b, value);
  for (uint8_t c : {0x17, 0x15, 0x14})
    w(b + 2, c);
}

constexpr unsigned ReadSteps(int mode) {
  return mode == ModeEpp ? 2 : mode == ModePs2 ? 9 : 11;
}

} // namespace

uint8_t StatusNibble(uint8_t s) {
  // Status bits 3, 4 and 5 become nibble bits 0 to 2, and bit 7 (Busy, which the port hardware
  // inverts) is inverted back into bit 3. For example, 0x78 gives 0xF and 0x80 gives 0x0.
  return static_cast<uint8_t>(((s >> 3) & 1) | ((s >> 4) & 1) << 1 | ((s >> 5) & 1) << 2 |
                              ((~s >> 7) & 1) << 3);
}

void DxCard::RegReadBlock(uint8_t reg, uint8_t *data, unsigned count) {
  if (!data || count == 0) return;
  std::lock_guard<std::recursive_mutex> lock(RegLock);
  if (UsePlugin && Wd.PluginOpened()) {
    for (unsigned done = 0; done < count;) {
      TKpBlock block{};
      // The register number wraps at 256 through the uint8_t cast. A count of 40 goes as blocks of
      // 16, 16 and 8.
      block.Reg = static_cast<uint8_t>(reg + done);
      block.Count = static_cast<uint8_t>(count - done > 16 ? 16 : count - done);
      int32_t result = 0;
      // The plug-in's result code is not checked; the block's Data is copied out as it stands.
      Wd.PluginCall(KpMsgBlockRead, &block, &result);
      for (unsigned i = 0; i < block.Count; ++i)
        data[done + i] = block.Data[i];
      done += block.Count;
    }
    return;
  }
  // At most 8 registers per transfer list, as one list holds the port for the whole block.
  for (unsigned done = 0; done < count;) {
    unsigned n = count - done > 8 ? 8 : count - done;
    std::vector<WdTransfer> steps;
    steps.reserve(n * 11);
    for (unsigned i = 0; i < n; ++i)
      AddRead(steps, Base, Mode, static_cast<uint8_t>(reg + done + i));
    Wd.TransferList(steps.data(), steps.size());
    for (unsigned i = 0; i < n; ++i)
      data[done + i] = ReadValue(steps, i * ReadSteps(Mode), Mode);
    done += n;
  }
}

void DxCard::RegWriteBlock(uint8_t reg, const uint8_t *data, unsigned count) {
  if (!data || count == 0) return;
  std::lock_guard<std::recursive_mutex> lock(RegLock);
  if (UsePlugin && Wd.PluginOpened()) {
    for (unsigned done = 0; done < count;) {
      TKpBlock block{};
      block.Reg = static_cast<uint8_t>(reg + done);
      block.Count = static_cast<uint8_t>(count - done > 16 ? 16 : count - done);
      for (unsigned i = 0; i < block.Count; ++i)
        block.Data[i] = data[done + i];
      int32_t result = 0;
      Wd.PluginCall(KpMsgBlockWrite, &block, &result);
      done += block.Count;
    }
    return;
  }
  for (unsigned done = 0; done < count;) {
    unsigned n = count - done > 8 ? 8 : count - done;
    std::vector<WdTransfer> steps;
    for (unsigned i = 0; i < n; ++i)
      AddWrite(steps, Base, Mode, static_cast<uint8_t>(reg + done + i), data[done + i]);
    Wd.TransferList(steps.data(), steps.size());
    done += n;
  }
}

uint8_t DxCard::RegRead(uint8_t reg) {
  uint8_t v = 0;
  RegReadBlock(reg, &v, 1);
  return v;
}

void DxCard::RegWrite(uint8_t reg, uint8_t value) {
  RegWriteBlock(reg, &value, 1);
}

void DxCard::SetEcrMode(uint8_t bits) {
  if (!EcrPresent || !EcrUsable()) return;
  // Only the ECR mode field (bits 7..5) changes; the low five bits come from the ECR saved at
  // setup.
  WritePort(EcpBase + 2, static_cast<uint8_t>((SavedEcr & 0x1F) | bits));
}

void DxCard::Latch(uint8_t value) {
  std::lock_guard<std::recursive_mutex> lock(RegLock);
  // The latch is strobed with the ECR in standard mode (0x00); afterwards the current mode's bits
  // are put back, so a caller that wants standard mode to remain must clear EcrModeBits first.
  SetEcrMode(0x00);
  WritePort(Base, value);
  for (uint8_t c : {0x10, 0x18, 0x18, 0x10, 0x14})
    WritePort(Base + 2, c);
  SetEcrMode(EcrModeBits);
}

void DxCard::AdapterReset() {
  Latch(0);
  // Latch value 0 holds the card in reset, and the configuration latch value releases it.
  if (!Wd.EmulatedPort()) TimeSource->Sleep(ResetPause);
  Latch(ConfigValue);
}

bool DxCard::EcrTest() {
  if (!EcrUsable()) return false;
  unsigned ecr = EcpBase + 2;
  WritePort(Base + 2, 0x14);
  uint8_t saved = ReadPort(ecr);
  bool ok = true;
  // Each ECR mode value (standard, PS/2, EPP) must read back in bits 7..5; the saved ECR is
  // written back whether or not the test passes.
  for (uint8_t bits : {0x00, 0x20, 0x80}) {
    WritePort(ecr, static_cast<uint8_t>((saved & 0x1F) | bits));
    if ((ReadPort(ecr) & 0xE0) != bits) ok = false;
  }
  WritePort(ecr, saved);
  WritePort(Base + 2, 0x14);
  return ok;
}

int DxCard::ReadCardIdRaw() {
  std::lock_guard<std::recursive_mutex> lock(RegLock);
  if (!PortSetUp) return -33;
  uint8_t bits = EcrModeBits;
  // EcrModeBits is cleared so that Latch leaves the ECR in standard mode while the id is read from
  // the status port.
  EcrModeBits = 0x00;
  SetEcrMode(0x00);
  Latch(3);
  uint8_t h = ReadPort(Base + 1);
  WritePort(Base + 2, 0x10);
  uint8_t l = ReadPort(Base + 1);
  WritePort(Base + 2, 0x14);
  EcrModeBits = bits;
  Latch(ConfigValue);
  // The two status reads before and after control 0x10 give the high and low nibbles, so the
  // result is always 0..255.
  return StatusNibble(h) << 4 | StatusNibble(l);
}

int DxCard::ReadCardId() {
  int id = ReadCardIdRaw();
  if (id < 0) return id;
  // Only ids 0x50..0x57 are accepted: 0x53 & 0xF8 is 0x50, while 0x58 stays 0x58.
  if ((id & 0xF8) != 0x50) return -34;
  CardId = id;
  return 0;
}

int DxCard::CardCheck() {
  return ReadCardId() == 0 ? 0 : -31;
}

int DxCard::SetupPort(unsigned base, unsigned ecpBase, int irq) {
  std::lock_guard<std::recursive_mutex> lock(RegLock);
  Base = base;
  EcpBase = ecpBase;
  Irq = irq;
  int rc = Wd.RegisterCard(base, EcrUsable() ? ecpBase : 0, irq);
  if (rc != 0) return rc;
  // PortSetUp is set before CardCheck so that ReadCardIdRaw does not return -33.
  PortSetUp = true;
  SavedData = ReadPort(base);
  SavedControl = ReadPort(base + 2);
  SavedEcr = EcrUsable() ? ReadPort(ecpBase + 2) : 0;
  EcrPresent = false;
  EcrPresent = EcrTest();
  WritePort(base + 1, 1);
  WritePort(base + 1, 0);
  rc = CardCheck();
  // A card that fails the id check is released, undoing the driver registration and restoring the
  // saved registers.
  if (rc != 0) Release();
  return rc;
}

void DxCard::Release() {
  std::lock_guard<std::recursive_mutex> lock(RegLock);
  if (!PortSetUp) return;
  WritePort(Base, SavedData);
  WritePort(Base + 2, SavedControl);
  if (EcrPresent) WritePort(EcpBase + 2, SavedEcr);
  Wd.UnregisterCard();
  PortSetUp = false;
  UsePlugin = false;
  EcrPresent = false;
}

int DxCard::ModeTest(int mode) {
  std::lock_guard<std::recursive_mutex> lock(RegLock);
  int failCode = mode == ModeEpp ? -36 : -37;
  Latch(3);
  int prevMode = Mode;
  uint8_t prevBits = EcrModeBits;
  int rc = failCode;
  // EPP is never tried at base 0x3BC.
  if (mode == ModeEpp && Base == 0x3BC) {
    rc = -36;
  } else {
    std::vector<uint8_t> ecrValues =
        mode == ModeEpp ? std::vector<uint8_t>{0x80, 0x20, 0x00} : std::vector<uint8_t>{0x20};
    // Without an ECR only the first value is tried, and SetEcrMode then writes nothing.
    if (!EcrPresent) ecrValues.resize(1);
    for (uint8_t bits : ecrValues) {
      Mode = mode;
      EcrModeBits = bits;
      SetEcrMode(bits);
      if (mode == ModePs2) {
        WritePort(Base, 0xA5);
        WritePort(Base + 2, 0x34);
        bool floats = ReadPort(Base) == 0xFF;
        WritePort(Base + 2, 0x14);
        // When the data lines do not read 0xFF with direction bit 5 set, the port is not
        // bidirectional and the test ends with failCode.
        if (!floats) break;
      }
      bool savedPlugin = UsePlugin;
      // The plug-in is bypassed so that register 0 is read with the port steps of the mode under
      // test; a match with the stored CardId passes.
      UsePlugin = false;
      uint8_t v = RegRead(0);
      UsePlugin = savedPlugin;
      if (v == CardId) {
        rc = 0;
        if (mode == ModeEpp) EppEcrBits = bits;
        break;
      }
    }
  }
  WritePort(Base + 1, 1);
  WritePort(Base + 1, 0);
  // The previous mode and ECR bits are restored whether the test passed or not; only EppEcrBits
  // keeps the result.
  Mode = prevMode;
  EcrModeBits = prevBits;
  SetEcrMode(prevBits);
  Latch(ConfigValue);
  return rc;
}

void DxCard::SetMode(int mode) {
  std::lock_guard<std::recursive_mutex> lock(RegLock);
  Mode = mode;
  // With WaitStates 6 this gives 0x19 for SPP and 0x1A for EPP or PS/2.
  ConfigValue = static_cast<uint8_t>(WaitStates << 2 | (mode == ModeSpp ? 1 : 2));
  EcrModeBits = mode == ModeSpp ? 0x00 : mode == ModePs2 ? 0x20 : EppEcrBits;
  Latch(ConfigValue);
  SetEcrMode(EcrModeBits);
}

int DxCard::Open(int port, int irq, int mode, unsigned ecpBase) {
  std::lock_guard<std::recursive_mutex> lock(RegLock);
  Mode = ModeSpp;
  EcrModeBits = 0;
  ConfigValue = static_cast<uint8_t>(WaitStates << 2 | 1);
  // CardId starts outside 0x50..0x57, so no register read can match it before ReadCardId stores a
  // real id.
  CardId = 0xDD;
  UsePlugin = false;
  unsigned base = static_cast<unsigned>(port);
  if (port == 0) {
    // A table entry without a port (no such device) is not an error of the search: most machines
    // have one port, and the search must go on to the next entry.
    bool anyPort = false;
    bool found = false;
    for (const TPortEntry &entry : PortTable) {
      int rc = SetupPort(entry.Base, entry.Base + 0x400, -1);
      if (rc == -39) continue;
      anyPort = true;
      if (rc == -31 || rc == -34) continue;
      if (rc != 0) return rc;
      // The search's setup is released, and the chosen port is set up again below with the
      // caller's ECP base reset to 0, which selects base + 0x400.
      Release();
      base = entry.Base;
      if (irq != -1) irq = entry.Irq;
      ecpBase = 0;
      found = true;
      break;
    }
    // -39 means no table entry had a port; -31 means ports exist but none carries the card.
    if (!found) return anyPort ? -31 : -39;
  }
  int rc = SetupPort(base, ecpBase ? ecpBase : base + 0x400, irq);
  if (rc != 0) return rc;
  WritePort(Base + 2, 0x14);
  AdapterReset();
  int chosen = ModeSpp;
  // In auto mode a failed test is not an error: EPP is tried first, then PS/2, and SPP is the
  // fallback.
  if (mode == ModeAuto) {
    if (ModeTest(ModeEpp) == 0)
      chosen = ModeEpp;
    else if (ModeTest(ModePs2) == 0)
      chosen = ModePs2;
  } else if (mode == ModeEpp || mode == ModePs2) {
    // An explicitly requested mode that fails its test releases the port and returns -36 (EPP) or
    // -37 (PS/2); any other mode value falls back to SPP.
    rc = ModeTest(mode);
    if (rc != 0) {
      Release();
      return rc;
    }
    chosen = mode;
  }
  SetMode(chosen);
  return 0;
}

void DxCard::UsePluginAccess() {
  std::lock_guard<std::recursive_mutex> lock(RegLock);
  if (!PortSetUp || !Wd.PluginOpened()) return;
  TKpIoParam io{};
  io.PortBase = static_cast<uint16_t>(Base);
  io.Mode = static_cast<uint32_t>(Mode);
  io.EcpBase = static_cast<uint16_t>(EcpBase);
  int32_t result = 0;
  Wd.PluginCall(KpMsgIoParam, &io, &result);
  // From here on RegReadBlock and RegWriteBlock send 16-register blocks to the plug-in; the
  // plug-in's result is not checked, and Release clears this flag.
  UsePlugin = true;
}

} // namespace tervo32
