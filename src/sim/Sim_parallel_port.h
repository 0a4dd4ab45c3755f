#pragma once
// DxSimParallelPort: an emulated PC parallel port with (optionally) the Quarnet50 adapter on it, and
// the port backend the parallel-port library drives it through (tervo32/tervo32_port.h).
//
// Usage:
//   DxSimParallelPortConfig cfg;  cfg.Base = 0x378;  cfg.Epp = true; ...
//   DxSimParallelPort port(bus, cfg);
//   Tervo32PortBackend be = DxSimParallelPort::Backend(&port);   // nullptr: a bench without a port
//   tervo32_set_port_backend(&be);
//
// Registers at the base B: B data, B+1 status, B+2 control (bit 4 interrupt enable, bit 5 input
// direction), B+3 EPP address, B+4 EPP data; with an ECR, B+0x402 the extended control register
// (bits 7..5 the mode: 000 SPP, 001 PS2, 100 EPP; bits 1..0 read FIFO full 0 and empty 1). Every other
// address reads 0xFF and ignores writes, as an empty slot of the I/O space does.
// - The input direction takes effect only on a port that can do PS2 (Ps2), and with an ECR only in
//   the PS2 and EPP modes; data reads in input direction see the card's drive or 0xFF (pull-ups).
// - EPP registers exist only on a port that can do EPP (Epp; never at 0x3BC), and with an ECR only in
//   the EPP mode. An EPP cycle the card does not answer sets the time-out (status bit 0) and reads
//   0xFF; writing the status register with bit 0 set clears the time-out.
// - Status bit 6 is nAck, the card's interrupt line (low while the 82527 interrupts). The port raises
//   its interrupt when the line becomes active while control bit 4 is set (or bit 4 is set while the
//   line is active: the line is level-driven and an interrupt must not get lost); the backend counts
//   these for wait_interrupt when the claim named the port's interrupt line.
//
// Threads and locks: `PortMutex` guards the port registers and the card (every register access).
// `IrqMutex` guards the interrupt state (line, enable, count, cancel) and the claim; the card's
// interrupt handler takes it under the chip's lock. Order: PortMutex, then the chip's lock, then
// IrqMutex; wait_interrupt holds only IrqMutex while it waits.

#include "sim/Sim_quarnet50.h"
#include "tervo32/tervo32_port.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

struct DxSimParallelPortConfig {
  unsigned Base = 0x378;
  int Irq = 7;
  bool Ecr = false;
  bool Epp = false;
  bool Ps2 = false;
  uint8_t CardId = 0x50; // 0: no card on the port
};

class DxSimParallelPort {
public:
  enum : uint8_t { CtlIrqEnable = 0x10, CtlInput = 0x20 };
  enum : uint8_t { StEppTimeout = 0x01, StAck = 0x40 };
  enum : uint8_t { EcrSpp = 0, EcrPs2 = 1, EcrEpp = 4 };
  static constexpr unsigned EcrOffset = 0x402;

  DxSimParallelPort(DxVirtualBus &bus, const DxSimParallelPortConfig &cfg);
  ~DxSimParallelPort();
  DxSimParallelPort(const DxSimParallelPort &) = delete;
  DxSimParallelPort &operator=(const DxSimParallelPort &) = delete;

  // Processor port instructions at an absolute I/O address.
  uint8_t ReadPort(unsigned port);
  void WritePort(unsigned port, uint8_t value);

  // The backend operations (tervo32_port.h says what they return).
  int Claim(unsigned base, unsigned ecpBase, int irq);
  void Release();
  int WaitInterrupt(int timeoutMs);
  void CancelWait();

  // The backend struct for a port, or for a bench without one (claims then fail with -39).
  static Tervo32PortBackend Backend(DxSimParallelPort *port);

  const DxSimParallelPortConfig &Config() const { return Cfg; }
  DxSimQuarnet50 *Card() { return CardPtr.get(); }
  DxSim82527 *Controller() { return CardPtr ? &CardPtr->Controller() : nullptr; }
  // Interrupts the port raised since it was created.
  uint64_t InterruptsRaised();

private:
  bool EppActive() const;
  bool InputActive() const;
  uint8_t DataLines() const;
  uint8_t StatusLocked() const;
  void OnCardIrq(bool active);
  void EvaluateIrqLocked(); // IrqMutex held

  const DxSimParallelPortConfig Cfg;
  std::unique_ptr<DxSimQuarnet50> CardPtr;

  std::mutex PortMutex;
  uint8_t DataLatch = 0;    // guarded by PortMutex
  uint8_t Control = 0x0C;   // guarded by PortMutex (bits 0..5)
  uint8_t Ecr = 0x15;       // guarded by PortMutex
  bool EppTimedOut = false; // guarded by PortMutex

  std::mutex IrqMutex;
  std::condition_variable IrqCond;
  bool LineActive = false;      // guarded by IrqMutex
  bool IrqEnabled = false;      // guarded by IrqMutex
  bool Raised = false;          // guarded by IrqMutex: line and enable were both on
  uint64_t RaisedTotal = 0;     // guarded by IrqMutex
  int PendingCount = 0;         // guarded by IrqMutex
  bool CancelRequested = false; // guarded by IrqMutex
  bool Claimed = false;         // guarded by IrqMutex
  bool ClaimedIrq = false;      // guarded by IrqMutex: the claim named this port's line
};
