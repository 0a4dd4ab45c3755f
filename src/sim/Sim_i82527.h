#pragma once
// DxSim82527: an emulated Intel 82527 CAN controller on the virtual bus.
//
// The chip exposes its hardware surface only: hardware reset, a register read and a register write
// at an 8-bit address, and an interrupt output. Frames reach it from the bus it is attached to, and
// it transmits onto that bus. The register map (addresses, reset values, writable bits, access
// rules) is the table in Sim_i82527.cpp. A driver's misuse (a write to a read-only register, a
// bit-timing write without CCE, the unused "00" code of a control field) is logged and counted,
// never asserted: the chip does what the hardware does, which is usually nothing.
//
// Behaviour modelled:
// - Message objects 1..15 at 0x10 * n (the parallel-port library numbers them 0..14); object 15 is
//   receive-only, has its own mask (ANDed with the global masks) and a one-frame shadow buffer: a
//   frame arriving while its NewDat is set waits there and moves in when the CPU resets NewDat.
// - The 2-bit control fields: writing 10 sets, 01 resets, 11 (and the unused 00) leaves a field.
// - Transmit on TxRqst (transmit object: data frame; receive object: remote frame), unless INIT,
//   bus-off or CPUUpd hold it back. An unacknowledged frame keeps TxRqst set and is retried on the
//   next register write, on the next read of the object's control 1 and on the next frame received.
// - A remote frame matching a valid transmit object sets RmtPnd and TxRqst (IntPnd with RXIE) and is
//   answered with the object's data. A data frame goes to the first matching valid receive object;
//   one that finds NewDat still set sets MsgLst.
// - Interrupt register 0x5F: 1 status change, then 2 for object 15, then 3..16 for objects 1..14.
//   The interrupt output is IE and a non-zero interrupt register.
// - Status: last error code, TxOk, RxOk, warning (an error counter at 96 or more), bus-off (the
//   transmit error counter above 255, which also sets INIT; clearing INIT recovers at once). A status
//   interrupt is pending after a TxOk/RxOk/error-code event with SIE, or a warning or bus-off change
//   with EIE, until the status register is read. The error counters follow the CAN rules for the
//   errors the virtual bus can show: a missing acknowledge adds 8 up to the error-passive level
//   (128); a successful transmission or reception takes 1 away.
// - Bit rate: 16 MHz crystal, divided by 2 when the CPU interface register's DSC bit is set, then
//   (BRP + 1) * (3 + TSEG1 + TSEG2) clocks per bit. A rate the bus does not know hears nothing and
//   is acknowledged by nobody. The chip listens only while INIT is clear and it is not bus-off.
//
// Threads and locks: `ChipMutex` guards every register and the shadow buffer. Register access runs
// on the caller's thread (the port's), frames arrive on the bus thread; both take `ChipMutex`.
// While holding it the chip calls DxBusPort::Send (which only queues the frame and never calls back
// into a port) and the interrupt callback. The interrupt callback therefore must not call into the
// chip and may take only locks that are never held while calling into the chip.

#include "sim/Sim_virtual_bus.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class DxSim82527 {
public:
  // Register addresses the model gives meaning to.
  enum : uint8_t {
    RegControl = 0x00,
    RegStatus = 0x01,
    RegCpuInterface = 0x02,
    RegHighSpeedRead0 = 0x04,
    RegHighSpeedRead1 = 0x05,
    RegStdMask0 = 0x06,
    RegExtMask0 = 0x08,
    RegMsg15Mask0 = 0x0C,
    RegClockOut = 0x1F,
    RegBusConfig = 0x2F,
    RegBitTiming0 = 0x3F,
    RegBitTiming1 = 0x4F,
    RegInterrupt = 0x5F,
    RegP1Conf = 0x9F,
    RegP2Conf = 0xAF,
    RegP1In = 0xBF,
    RegP2In = 0xCF,
    RegP1Out = 0xDF,
    RegP2Out = 0xEF,
  };
  enum : uint8_t { CtlInit = 0x01, CtlIe = 0x02, CtlSie = 0x04, CtlEie = 0x08, CtlCce = 0x40 };
  enum : uint8_t { StTxOk = 0x08, StRxOk = 0x10, StWarn = 0x40, StBusOff = 0x80 };
  enum : uint8_t { LecStuff = 1, LecForm = 2, LecAck = 3, LecBit1 = 4, LecBit0 = 5, LecCrc = 6 };
  static constexpr int Objects = 15;
  static constexpr uint32_t CrystalHz = 16000000;

  using IrqFn = std::function<void(bool active)>;

  explicit DxSim82527(DxVirtualBus &bus);
  ~DxSim82527(); // leaves the bus
  DxSim82527(const DxSim82527 &) = delete;
  DxSim82527 &operator=(const DxSim82527 &) = delete;

  // The interrupt output; called with the new level on every change (see the locking rule above).
  void SetIrqHandler(IrqFn fn);

  // Hardware reset: every register to its reset value, INIT set, off the bus.
  void Reset();
  uint8_t Read(uint8_t addr);
  void Write(uint8_t addr, uint8_t value);
  bool IrqActive() const { return IrqLine.load(); }

  // Bench fault injection (noise on the line): count transmit errors with the given last error code,
  // each adding 8 to the transmit error counter, as a disturbed bus would.
  void InjectTransmitErrors(uint8_t lec, int count);

  // Observations for tests and the bench (taken under the lock).
  uint32_t BitRate();       // bit/s from the timing registers
  int BusBaudCode();        // the bus's code of that rate, -1 when the bus has none
  int TransmitErrorCount(); // 0..256
  bool ErrorLedLit();       // port 1 bit 0 driven low
  uint64_t MisuseCount() const { return Misuse.load(); }

private:
  struct Shadow {
    uint32_t Id;
    uint8_t Dlc;
    uint8_t Data[8];
  };

  void ReceiveFrame(const ICanRxObj_t &msg);
  uint8_t ReadLocked(uint8_t addr);
  void WriteLocked(uint8_t addr, uint8_t value);
  void WriteControlFields(uint8_t &reg, uint8_t value, uint8_t addr);
  void Misused(const char *what, uint8_t addr, uint8_t value);
  void ResetLocked();
  void ProcessTransmitsLocked();
  bool TransmitObjectLocked(int obj);
  void StoreFrameLocked(int obj, uint32_t id, uint8_t dlc, const uint8_t *data);
  void CountTransmitErrorLocked(uint8_t lec);
  void SetLecLocked(uint8_t lec);
  void StatusEventLocked(bool errorChange);
  void UpdateErrorStateLocked();
  void UpdateBusLocked();
  void UpdateIrqLocked();
  uint8_t InterruptValueLocked() const;
  bool MatchLocked(int obj, uint32_t id, bool ext) const;
  uint32_t ObjectIdLocked(int obj) const;
  void SetObjectIdLocked(int obj, uint32_t id);
  static int ObjectBase(int obj) { return 0x10 + 16 * obj; }

  DxBusPort Port;
  std::mutex ChipMutex;
  std::array<uint8_t, 256> Regs{};   // guarded by ChipMutex
  std::optional<Shadow> Msg15Shadow; // guarded by ChipMutex
  bool StatusPending = false;        // guarded by ChipMutex
  int Tec = 0;                       // guarded by ChipMutex
  int Rec = 0;                       // guarded by ChipMutex
  uint32_t LastRetry10us = 0;        // guarded by ChipMutex
  IrqFn OnIrq;                       // guarded by ChipMutex
  std::atomic<bool> IrqLine{false};  // written under ChipMutex
  std::atomic<uint64_t> Misuse{0};
};
