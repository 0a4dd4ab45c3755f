/*
 * Emulates the port's registers and its interrupt delivery, and adapts both to the library's
 * backend struct of plain function pointers. ReadPort and WritePort take PortMutex, decode the
 * address against the configured base, and pass control-line changes and EPP cycles to the card.
 * The card's interrupt callback and the control register's enable bit both lead to
 * EvaluateIrqLocked under IrqMutex. It counts each rise of line-and-enable and, while a claim
 * named the port's IRQ, adds that rise to the count WaitInterrupt collects. The backend functions
 * cast the opaque self pointer back and give fixed answers when it is null.
 */
#include "sim/Sim_parallel_port.h"

#include "base/App_debug.h"

#include <chrono>

DxSimParallelPort::DxSimParallelPort(DxVirtualBus &bus, const DxSimParallelPortConfig &cfg) : Cfg(cfg) {
  // A card id of 0 leaves CardPtr null, and every card access below checks for that; the handler
  // captures this, so the destructor removes it.
  if (Cfg.CardId != 0) {
    CardPtr = std::make_unique<DxSimQuarnet50>(bus, Cfg.CardId);
    CardPtr->SetIrqHandler([this](bool active) { OnCardIrq(active); });
  }
}

DxSimParallelPort::~DxSimParallelPort() {
  // The chip may interrupt from the bus thread until it has left the bus: cut the line first.
  if (CardPtr) CardPtr->SetIrqHandler(nullptr);
}

bool DxSimParallelPort::EppActive() const {
  if (!Cfg.Epp || Cfg.Base == 0x3BC) return false;
  // Mode bits 7..5 must read 100: the default Ecr 0x15 gives 0x15 >> 5 = 0 (SPP), so a port with
  // an ECR starts without EPP registers.
  return !Cfg.Ecr || (Ecr >> 5) == EcrEpp;
}

bool DxSimParallelPort::InputActive() const {
  if (!(Control & CtlInput) || !Cfg.Ps2) return false;
  return !Cfg.Ecr || (Ecr >> 5) == EcrPs2 || (Ecr >> 5) == EcrEpp;
}

uint8_t DxSimParallelPort::DataLines() const {
  if (!InputActive()) return DataLatch;
  uint8_t v = 0xFF;
  if (CardPtr && CardPtr->DrivesData(v)) return v;
  return 0xFF;
}

uint8_t DxSimParallelPort::StatusLocked() const {
  // Without a card the inputs float high (busy reads inverted as 0); reserved bits 1..2 read 1.
  uint8_t s = 0x7E;
  if (CardPtr) {
    // With a card, nAck (bit 6) is set while the chip's interrupt is inactive and clear while it
    // is active.
    s = static_cast<uint8_t>(CardPtr->StatusLines() | 0x06);
    if (!CardPtr->IrqActive()) s |= StAck;
  }
  if (EppTimedOut) s |= StEppTimeout;
  return s;
}

uint8_t DxSimParallelPort::ReadPort(unsigned port) {
  std::lock_guard<std::mutex> lock(PortMutex);
  // The ECR sits at base + 0x402, outside the eight-byte window, so it is decoded before the range
  // check.
  if (Cfg.Ecr && port == Cfg.Base + EcrOffset) return static_cast<uint8_t>((Ecr & 0xFC) | 0x01);
  if (port < Cfg.Base || port > Cfg.Base + 7) return 0xFF;
  uint8_t v = 0xFF;
  switch (port - Cfg.Base) {
  case 0:
    return DataLines();
  case 1:
    return StatusLocked();
  case 2:
    return static_cast<uint8_t>(Control | 0xC0);
  case 3:
    if (!EppActive()) return 0xFF;
    // No card, or a card outside modes 2 and 3, leaves the cycle unanswered; the time-out then
    // stays set until a status write with bit 0 clears it.
    if (!CardPtr || !CardPtr->EppAddressRead(v)) {
      EppTimedOut = true;
      return 0xFF;
    }
    return v;
  case 4:
    if (!EppActive()) return 0xFF;
    if (!CardPtr || !CardPtr->EppDataRead(v)) {
      EppTimedOut = true;
      return 0xFF;
    }
    return v;
  default:
    return 0xFF;
  }
}

void DxSimParallelPort::WritePort(unsigned port, uint8_t value) {
  std::lock_guard<std::mutex> lock(PortMutex);
  if (Cfg.Ecr && port == Cfg.Base + EcrOffset) {
    Ecr = static_cast<uint8_t>((value & 0xFC) | 0x01);
    return;
  }
  if (port < Cfg.Base || port > Cfg.Base + 7) return;
  switch (port - Cfg.Base) {
  case 0:
    DataLatch = value;
    return;
  case 1:
    if (value & StEppTimeout) EppTimedOut = false;
    return;
  case 2: {
    // Only bits 0..5 are stored, so bits 6..7 read back as 1. The card sees the new lines before
    // IrqMutex is taken, which keeps the order PortMutex, chip lock, IrqMutex; setting bit 4 while
    // the line is already active raises the interrupt here.
    Control = value & 0x3F;
    if (CardPtr) CardPtr->ControlLines(Control & 0x0F, DataLines());
    std::lock_guard<std::mutex> irq(IrqMutex);
    IrqEnabled = (Control & CtlIrqEnable) != 0;
    EvaluateIrqLocked();
    return;
  }
  case 3:
    if (EppActive() && !(CardPtr && CardPtr->EppAddressWrite(value))) EppTimedOut = true;
    return;
  case 4:
    if (EppActive() && !(CardPtr && CardPtr->EppDataWrite(value))) EppTimedOut = true;
    return;
  default:
    return;
  }
}

void DxSimParallelPort::OnCardIrq(bool active) {
  std::lock_guard<std::mutex> lock(IrqMutex);
  LineActive = active;
  EvaluateIrqLocked();
}

void DxSimParallelPort::EvaluateIrqLocked() {
  // Only the off-to-on edge of line and enable counts: with the line held active, toggling the
  // enable 1, 0, 1 raises twice.
  const bool on = LineActive && IrqEnabled;
  if (on && !Raised) {
    ++RaisedTotal;
    if (Claimed && ClaimedIrq) {
      ++PendingCount;
      IrqCond.notify_all();
    }
  }
  Raised = on;
}

uint64_t DxSimParallelPort::InterruptsRaised() {
  std::lock_guard<std::mutex> lock(IrqMutex);
  return RaisedTotal;
}

int DxSimParallelPort::Claim(unsigned base, unsigned ecpBase, int irq) {
  if (base != Cfg.Base) return -39;
  std::lock_guard<std::mutex> lock(IrqMutex);
  if (Claimed) return -41;
  Claimed = true;
  // A claim naming another IRQ still succeeds, but its waits can only time out, since no edge is
  // counted for it.
  ClaimedIrq = irq == Cfg.Irq;
  PendingCount = 0;
  CancelRequested = false;
  if (irq >= 0 && irq != Cfg.Irq)
    DebugPrintLevel("emulated parallel port 0x%X: claimed with IRQ %d, but its line is IRQ %d\n", base, irq,
                    Cfg.Irq);
  if (ecpBase != 0 && ecpBase != Cfg.Base + 0x400)
    DebugPrintLevel("emulated parallel port 0x%X: no extended registers at 0x%X\n", base, ecpBase);
  return 0;
}

void DxSimParallelPort::Release() {
  std::lock_guard<std::mutex> lock(IrqMutex);
  Claimed = false;
  ClaimedIrq = false;
  PendingCount = 0;
}

int DxSimParallelPort::WaitInterrupt(int timeoutMs) {
  std::unique_lock<std::mutex> lock(IrqMutex);
  // A negative timeout polls. A pending cancel wins over counted edges and is consumed, so a
  // CancelWait made while nobody waits makes the next call return -1 at once; otherwise the edges
  // since the last call are returned and cleared, 0 on time-out.
  IrqCond.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                   [this] { return CancelRequested || PendingCount > 0; });
  if (CancelRequested) {
    CancelRequested = false;
    return -1;
  }
  const int n = PendingCount;
  PendingCount = 0;
  return n;
}

void DxSimParallelPort::CancelWait() {
  std::lock_guard<std::mutex> lock(IrqMutex);
  CancelRequested = true;
  IrqCond.notify_all();
}

namespace {

DxSimParallelPort *PortOf(void *self) {
  return static_cast<DxSimParallelPort *>(self);
}

int BackendClaim(void *self, unsigned base, unsigned ecpBase, int irq) {
  // A null self fails a claim with -39, as a wrong base does; reads give 0xFF and waits 0.
  return self ? PortOf(self)->Claim(base, ecpBase, irq) : -39;
}

void BackendRelease(void *self) {
  if (self) PortOf(self)->Release();
}

unsigned char BackendRead(void *self, unsigned port) {
  return self ? PortOf(self)->ReadPort(port) : 0xFF;
}

void BackendWrite(void *self, unsigned port, unsigned char value) {
  if (self) PortOf(self)->WritePort(port, value);
}

int BackendWait(void *self, int timeoutMs) {
  return self ? PortOf(self)->WaitInterrupt(timeoutMs) : 0;
}

void BackendCancel(void *self) {
  if (self) PortOf(self)->CancelWait();
}

} // namespace

Tervo32PortBackend DxSimParallelPort::Backend(DxSimParallelPort *port) {
  Tervo32PortBackend be{};
  be.self = port;
  be.claim = BackendClaim;
  be.release = BackendRelease;
  be.read_port = BackendRead;
  be.write_port = BackendWrite;
  be.wait_interrupt = BackendWait;
  be.cancel_wait = BackendCancel;
  be.emulated = 1; // the emulated card settles at once
  return be;
}
