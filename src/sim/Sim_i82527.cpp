/*
 * Models a CAN controller's register file attached to the virtual bus. Read and Write go through
 * Describe, which applies each address's reserved, read-only and CCE/INIT rules and counts and
 * logs misuse; message-object control bytes are written as 2-bit set/reset fields. Frames from the
 * bus arrive in ReceiveFrame, are matched against message objects through the global and
 * message-15 masks, and are stored with NewDat/MsgLst, with message 15 double-buffered. Pending
 * transmissions go out from ProcessTransmitsLocked after control writes, after received frames and
 * while a driver polls control 1; missing acknowledges raise the transmit error counter toward
 * warning and bus-off. All state is guarded by ChipMutex, and the *Locked methods expect it to be
 * held.
 */
#include "sim/Sim_i82527.h"

#include "base/App_debug.h"

#include <cstring>

namespace {

// Access rules of a register.
enum : uint8_t {
  AccReserved = 0x01,    // no register here: reads 0xFF, a write is misuse
  AccReadOnly = 0x02,    // a write is misuse
  AccNeedsCce = 0x04,    // writable only while CCE is set
  AccNeedsInitCce = 0x08 // writable only while INIT and CCE are set
};

// Reset is the value ResetLocked loads; Writable masks the bits a plain write may change, the rest
// keep their value; Access holds Acc flags.
struct RegDesc {
  uint8_t Addr;
  const char *Name;
  uint8_t Reset;
  uint8_t Writable;
  uint8_t Access;
};

// The register map outside the message objects. Every address not listed (and not part of a
// message object) is reserved. Masks and timing have no defined reset value on the hardware; the
// model starts them at 0.
constexpr RegDesc GlobalRegs[] = {
    {0x00, "control", 0x01, 0x4F, 0},
    {0x01, "status", 0x00, 0x3F, 0},
    {0x02, "CPU interface", 0x61, 0x7F, 0},
    {0x04, "high-speed read 0", 0x00, 0x00, AccReadOnly},
    {0x05, "high-speed read 1", 0x00, 0x00, AccReadOnly},
    {0x06, "standard global mask 0", 0x00, 0xFF, 0},
    {0x07, "standard global mask 1", 0x00, 0xE0, 0},
    {0x08, "extended global mask 0", 0x00, 0xFF, 0},
    {0x09, "extended global mask 1", 0x00, 0xFF, 0},
    {0x0A, "extended global mask 2", 0x00, 0xFF, 0},
    {0x0B, "extended global mask 3", 0x00, 0xF8, 0},
    {0x0C, "message 15 mask 0", 0x00, 0xFF, 0},
    {0x0D, "message 15 mask 1", 0x00, 0xFF, 0},
    {0x0E, "message 15 mask 2", 0x00, 0xFF, 0},
    {0x0F, "message 15 mask 3", 0x00, 0xF8, 0},
    {0x1F, "clock out", 0x00, 0x3F, 0},
    {0x2F, "bus configuration", 0x00, 0x5F, AccNeedsCce},
    {0x3F, "bit timing 0", 0x00, 0xFF, AccNeedsInitCce},
    {0x4F, "bit timing 1", 0x00, 0xFF, AccNeedsInitCce},
    {0x5F, "interrupt", 0x00, 0x00, AccReadOnly},
    {0x9F, "port 1 configuration", 0x00, 0xFF, 0},
    {0xAF, "port 2 configuration", 0x00, 0xFF, 0},
    {0xBF, "port 1 input", 0x00, 0x00, AccReadOnly},
    {0xCF, "port 2 input", 0x00, 0x00, AccReadOnly},
    {0xDF, "port 1 output", 0x00, 0xFF, 0},
    {0xEF, "port 2 output", 0x00, 0xFF, 0},
};

// A message object's 15 bytes at 0x10 * n + offset.
constexpr RegDesc ObjectRegs[] = {
    {0, "control 0", 0x55, 0xFF, 0},     {1, "control 1", 0x55, 0xFF, 0},
    {2, "arbitration 0", 0x00, 0xFF, 0}, {3, "arbitration 1", 0x00, 0xFF, 0},
    {4, "arbitration 2", 0x00, 0xFF, 0}, {5, "arbitration 3", 0x00, 0xF8, 0},
    {6, "configuration", 0x00, 0xFC, 0}, {7, "data", 0x00, 0xFF, 0},
    {8, "data", 0x00, 0xFF, 0},          {9, "data", 0x00, 0xFF, 0},
    {10, "data", 0x00, 0xFF, 0},         {11, "data", 0x00, 0xFF, 0},
    {12, "data", 0x00, 0xFF, 0},         {13, "data", 0x00, 0xFF, 0},
    {14, "data", 0x00, 0xFF, 0},
};

// Returned for every unlisted address, so ResetLocked fills those registers with 0xFF and a write
// to them is rejected.
constexpr RegDesc Reserved = {0, "reserved", 0xFF, 0x00, AccReserved};

// Object number (0..14) of an address inside a message object, or -1.
int ObjectOf(uint8_t addr) {
  // Offset 0x0F of each 16-byte row is a global register (clock out, bus configuration...).
  // Example: 0x23 gives object 1, byte 3; 0xF0 gives object 14 (message 15); 0x2F and 0x05 give
  // -1.
  if (addr < 0x10 || (addr & 0x0F) == 0x0F) return -1;
  return (addr >> 4) - 1;
}

// Object bytes take their descriptor by offset; other addresses are found by a linear search of
// GlobalRegs.
const RegDesc &Describe(uint8_t addr) {
  if (ObjectOf(addr) >= 0) return ObjectRegs[addr & 0x0F];
  for (const auto &d : GlobalRegs)
    if (d.Addr == addr) return d;
  return Reserved;
}

// Field shifts of the control registers: control 0 and control 1.
constexpr int FMsgVal = 6, FTxie = 4, FRxie = 2, FIntPnd = 0;
// FMsgLst and FCpuUpd share shift 2 of control 1: StoreFrameLocked sets it as MsgLst, and
// ProcessTransmitsLocked reads it as CpuUpd only for transmit objects.
constexpr int FRmtPnd = 6, FTxRqst = 4, FMsgLst = 2, FCpuUpd = 2, FNewDat = 0;
constexpr uint8_t CfgDir = 0x08, CfgXtd = 0x04;

// A field counts as set only for code 10; 01, 00 and 11 read as not set. The reset value 0x55
// leaves every field at 01.
bool IsSet(uint8_t reg, int shift) {
  return ((reg >> shift) & 3) == 2;
}

// Writes 10 or 01 into one field and keeps the others. Example: reg 0x55, shift 4, on gives (0x55
// & 0xCF) | 0x20 = 0x65.
void SetField(uint8_t &reg, int shift, bool on) {
  reg = static_cast<uint8_t>((reg & ~(3 << shift)) | ((on ? 2 : 1) << shift));
}

// The arbitration bytes are read and written most significant byte first.
uint32_t Be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutBe32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

} // namespace

// Registers are reset before Attach, so no frame reaches ReceiveFrame before they hold their reset
// values.
DxSim82527::DxSim82527(DxVirtualBus &bus) : Port(bus, -1, [this](const ICanRxObj_t &m) { ReceiveFrame(m); }) {
  {
    std::lock_guard<std::mutex> lock(ChipMutex);
    ResetLocked();
  }
  Port.Attach();
}

DxSim82527::~DxSim82527() {
  Port.Detach();
}

void DxSim82527::SetIrqHandler(IrqFn fn) {
  std::lock_guard<std::mutex> lock(ChipMutex);
  OnIrq = std::move(fn);
}

void DxSim82527::Reset() {
  std::lock_guard<std::mutex> lock(ChipMutex);
  ResetLocked();
}

// Every address, reserved ones included, gets its descriptor's reset value; the bus settings and
// the interrupt line are then recomputed, which can call OnIrq.
void DxSim82527::ResetLocked() {
  for (int a = 0; a < 256; ++a)
    Regs[a] = Describe(static_cast<uint8_t>(a)).Reset;
  Msg15Shadow.reset();
  StatusPending = false;
  Tec = Rec = 0;
  UpdateBusLocked();
  UpdateIrqLocked();
}

// A read can acknowledge a status interrupt or send frames, so the line is re-evaluated after it.
uint8_t DxSim82527::Read(uint8_t addr) {
  std::lock_guard<std::mutex> lock(ChipMutex);
  uint8_t v = ReadLocked(addr);
  UpdateIrqLocked();
  return v;
}

void DxSim82527::Write(uint8_t addr, uint8_t value) {
  std::lock_guard<std::mutex> lock(ChipMutex);
  WriteLocked(addr, value);
  UpdateIrqLocked();
}

// Callers decide whether the write still takes effect: field writes with code 00 and message 15's
// direction bit go on after this.
void DxSim82527::Misused(const char *what, uint8_t addr, uint8_t value) {
  Misuse.fetch_add(1);
  DebugPrintLevel("82527: %s (register 0x%02X %s, value 0x%02X)\n", what, addr, Describe(addr).Name, value);
}

uint8_t DxSim82527::ReadLocked(uint8_t addr) {
  const RegDesc &d = Describe(addr);
  if (d.Access & AccReserved) return 0xFF;
  switch (addr) {
  case RegStatus:
    // Reading the status register is what acknowledges a status interrupt.
    StatusPending = false;
    return Regs[RegStatus];
  case RegInterrupt:
    return InterruptValueLocked();
  // Bits configured as outputs read back the output latch; input bits read 1. Example: conf 0x0F,
  // out 0x05 gives 0xF5.
  case RegP1In:
    return static_cast<uint8_t>((Regs[RegP1Out] & Regs[RegP1Conf]) | ~Regs[RegP1Conf]);
  case RegP2In:
    return static_cast<uint8_t>((Regs[RegP2Out] & Regs[RegP2Conf]) | ~Regs[RegP2Conf]);
  default:
    break;
  }
  const int obj = ObjectOf(addr);
  // Only control 1 of a message object with TxRqst set triggers a retry.
  if (obj >= 0 && (addr & 0x0F) == 1 && IsSet(Regs[addr], FTxRqst)) {
    // A driver polling for the end of a transmission sees the chip's retries: a real chip retries
    // continuously, the model at most once per 100 us of bus time.
    const uint32_t now = Port.Bus().Now10us();
    // Now10us counts 10 us units, so 10 is 100 us; the unsigned subtraction stays correct across
    // wrap-around.
    if (now - LastRetry10us >= 10) {
      LastRetry10us = now;
      ProcessTransmitsLocked();
    }
  }
  return Regs[addr];
}

// Each of the four fields: 10 sets, 01 resets, 11 leaves it; 00 also leaves it but is reported
// once per write.
void DxSim82527::WriteControlFields(uint8_t &reg, uint8_t value, uint8_t addr) {
  bool unused = false;
  for (int shift = 0; shift < 8; shift += 2) {
    const int code = (value >> shift) & 3;
    if (code == 2)
      SetField(reg, shift, true);
    else if (code == 1)
      SetField(reg, shift, false);
    else if (code == 0)
      unused = true;
  }
  if (unused) Misused("control field written with the unused code 00", addr, value);
}

// The first failing check rejects the whole write and leaves the register unchanged.
void DxSim82527::WriteLocked(uint8_t addr, uint8_t value) {
  const RegDesc &d = Describe(addr);
  if (d.Access & AccReserved) {
    Misused("write to a reserved address", addr, value);
    return;
  }
  if (d.Access & AccReadOnly) {
    Misused("write to a read-only register", addr, value);
    return;
  }
  // Taken before the write, so the RegControl case below can see INIT go from set to clear.
  const uint8_t ctl = Regs[RegControl];
  if ((d.Access & AccNeedsCce) && !(ctl & CtlCce)) {
    Misused("configuration write without CCE", addr, value);
    return;
  }
  if ((d.Access & AccNeedsInitCce) && (ctl & (CtlCce | CtlInit)) != (CtlCce | CtlInit)) {
    Misused("bit-timing write without INIT and CCE", addr, value);
    return;
  }
  const int obj = ObjectOf(addr);
  // Control bytes skip the Writable mask; afterwards transmissions are reconsidered, since TxRqst
  // may now be set or CpuUpd cleared.
  if (obj >= 0 && (addr & 0x0F) <= 1) {
    uint8_t &reg = Regs[addr];
    // NewDat of control 1 is sampled before the write, whichever control byte is written.
    const bool newDatBefore = IsSet(Regs[ObjectBase(obj) + 1], FNewDat);
    WriteControlFields(reg, value, addr);
    // Only clearing NewDat in message 15's control 1 while a shadow frame waits moves it in;
    // StoreFrameLocked then finds NewDat clear and stores it directly.
    if (obj == 14 && (addr & 0x0F) == 1 && newDatBefore && !IsSet(reg, FNewDat) && Msg15Shadow) {
      // The CPU has taken the visible frame: the one waiting in the shadow buffer moves in.
      Shadow s = *Msg15Shadow;
      Msg15Shadow.reset();
      StoreFrameLocked(14, s.Id, s.Dlc, s.Data);
    }
    ProcessTransmitsLocked();
    return;
  }
  // The bit is still stored, but ReceiveFrame treats object 14 as receiving and
  // ProcessTransmitsLocked never visits it.
  if (obj == 14 && (addr & 0x0F) == 6 && (value & CfgDir))
    Misused("message 15 is receive-only; its direction bit is ignored", addr, value);

  // Example: standard global mask 1 (writable 0xE0) holding 0x00, written with 0xFF, becomes 0xE0.
  Regs[addr] = static_cast<uint8_t>((Regs[addr] & ~d.Writable) | (value & d.Writable));
  switch (addr) {
  case RegControl:
    // Clearing the counters lets UpdateErrorStateLocked drop the bus-off flag.
    if ((ctl & CtlInit) && !(value & CtlInit) && (Regs[RegStatus] & StBusOff)) {
      // Leaving INIT after bus-off starts the recovery; the virtual bus is idle, so it ends at once.
      Tec = Rec = 0;
      UpdateErrorStateLocked();
    }
    UpdateBusLocked();
    ProcessTransmitsLocked();
    break;
  case RegStatus:
    // Warning and bus-off follow the error counters and are not written by the CPU.
    break;
  // These registers set the bit rate, so the port's baud code is recomputed.
  case RegCpuInterface:
  case RegBitTiming0:
  case RegBitTiming1:
    UpdateBusLocked();
    break;
  default:
    break;
  }
}

// Priority: status 1, message 15 gives 2, objects 0..13 give 3..16, the lowest number first.
// Example: objects 3 and 7 pending gives 6.
uint8_t DxSim82527::InterruptValueLocked() const {
  if (StatusPending) return 1;
  if (IsSet(Regs[ObjectBase(14)], FIntPnd)) return 2;
  for (int obj = 0; obj < 14; ++obj)
    if (IsSet(Regs[ObjectBase(obj)], FIntPnd)) return static_cast<uint8_t>(3 + obj);
  return 0;
}

// OnIrq is called only when the line's level changes, and with ChipMutex held, so it must not call
// methods that take that mutex.
void DxSim82527::UpdateIrqLocked() {
  const bool line = (Regs[RegControl] & CtlIe) && InterruptValueLocked() != 0;
  if (line == IrqLine.load()) return;
  IrqLine.store(line);
  if (OnIrq) OnIrq(line);
}

// Rate = sclk / ((BRP + 1) * (3 + TSEG1 + TSEG2)), 0 unless exact. Example: with an sclk of
// 8000000, BRP 3, TSEG1 11, TSEG2 2 gives 64 clocks and 125000 bit/s.
uint32_t DxSim82527::BitRate() {
  std::lock_guard<std::mutex> lock(ChipMutex);
  const uint32_t sclk = CrystalHz / ((Regs[RegCpuInterface] & 0x40) ? 2 : 1);
  const uint32_t brp = Regs[RegBitTiming0] & 0x3F;
  const uint32_t tseg1 = Regs[RegBitTiming1] & 0x0F;
  const uint32_t tseg2 = (Regs[RegBitTiming1] >> 4) & 0x07;
  const uint32_t clocks = (brp + 1) * (3 + tseg1 + tseg2);
  return sclk % clocks == 0 ? sclk / clocks : 0;
}

// -1 unless the rate is an exact whole number of kbit/s.
int DxSim82527::BusBaudCode() {
  const uint32_t rate = BitRate();
  if (rate == 0 || rate % 1000 != 0) return -1;
  return BusKbitToBaudCode(static_cast<int>(rate / 1000));
}

// The port listens only with a valid baud code, INIT clear and no bus-off, so frames stop arriving
// otherwise.
void DxSim82527::UpdateBusLocked() {
  // BitRate takes the lock itself; compute the code from the registers here.
  const uint32_t sclk = CrystalHz / ((Regs[RegCpuInterface] & 0x40) ? 2 : 1);
  const uint32_t clocks = ((Regs[RegBitTiming0] & 0x3Fu) + 1) *
                          (3 + (Regs[RegBitTiming1] & 0x0Fu) + ((Regs[RegBitTiming1] >> 4) & 0x07u));
  int code = -1;
  if (sclk % clocks == 0 && (sclk / clocks) % 1000 == 0)
    code = BusKbitToBaudCode(static_cast<int>(sclk / clocks / 1000));
  Port.SetBaudCode(code);
  Port.SetListening(code >= 0 && !(Regs[RegControl] & CtlInit) && !(Regs[RegStatus] & StBusOff));
}

int DxSim82527::TransmitErrorCount() {
  std::lock_guard<std::mutex> lock(ChipMutex);
  return Tec;
}

// Lit when bit 0 of port 1 is configured as an output and driven low.
bool DxSim82527::ErrorLedLit() {
  std::lock_guard<std::mutex> lock(ChipMutex);
  return (Regs[RegP1Conf] & 1) && !(Regs[RegP1Out] & 1);
}

// The last error code occupies status bits 0..2.
void DxSim82527::SetLecLocked(uint8_t lec) {
  Regs[RegStatus] = static_cast<uint8_t>((Regs[RegStatus] & ~0x07) | (lec & 0x07));
}

// Warning and bus-off changes need EIE; other status events need SIE; without them no status
// interrupt is raised.
void DxSim82527::StatusEventLocked(bool errorChange) {
  if (Regs[RegControl] & (errorChange ? CtlEie : CtlSie)) StatusPending = true;
}

// TEC above 255 means bus-off; either counter at 96 or more means warning. A status interrupt
// follows only a change of these two bits.
void DxSim82527::UpdateErrorStateLocked() {
  const uint8_t before = Regs[RegStatus];
  uint8_t st = static_cast<uint8_t>(before & ~(StWarn | StBusOff));
  if (Tec > 255) st |= StBusOff;
  if (Tec >= 96 || Rec >= 96) st |= StWarn;
  Regs[RegStatus] = st;
  if ((st ^ before) & (StWarn | StBusOff)) StatusEventLocked(true);
  if ((st & StBusOff) && !(before & StBusOff)) {
    // Bus-off takes the chip off the bus by setting INIT; the CPU restarts it by clearing INIT.
    Regs[RegControl] |= CtlInit;
    UpdateBusLocked();
  }
}

// Example: TEC 120 plus an ack error gives 128; further ack errors leave it at 128, while other
// error codes still add 8 up to 256 and bus-off.
void DxSim82527::CountTransmitErrorLocked(uint8_t lec) {
  SetLecLocked(lec);
  // An error-passive transmitter that misses its acknowledge does not count it: alone on a bus, a
  // chip stays error passive instead of going bus-off.
  if (!(lec == LecAck && Tec >= 128)) Tec += 8;
  if (Tec > 256) Tec = 256;
  StatusEventLocked(false);
  UpdateErrorStateLocked();
}

// Unlike CountTransmitErrorLocked every injected error counts, until bus-off stops the loop.
// Example: from 0, the 32nd error reaches 256.
void DxSim82527::InjectTransmitErrors(uint8_t lec, int count) {
  std::lock_guard<std::mutex> lock(ChipMutex);
  for (int i = 0; i < count && !(Regs[RegStatus] & StBusOff); ++i) {
    SetLecLocked(lec);
    Tec = Tec + 8 > 256 ? 256 : Tec + 8;
    StatusEventLocked(false);
    UpdateErrorStateLocked();
  }
  UpdateIrqLocked();
}

// A standard id is the top 11 bits of the 32-bit arbitration value (arb >> 21), an extended id the
// top 29 (arb >> 3).
uint32_t DxSim82527::ObjectIdLocked(int obj) const {
  const int base = ObjectBase(obj);
  const uint32_t arb = Be32(&Regs[base + 2]);
  return (Regs[base + 6] & CfgXtd) ? (arb >> 3) & 0x1FFFFFFF : (arb >> 21) & 0x7FF;
}

// The low 3 bits (extended) or low 21 bits (standard) of the arbitration value are kept.
void DxSim82527::SetObjectIdLocked(int obj, uint32_t id) {
  const int base = ObjectBase(obj);
  uint32_t arb = Be32(&Regs[base + 2]);
  if (Regs[base + 6] & CfgXtd)
    arb = (id << 3) | (arb & 0x7);
  else
    arb = (id << 21) | (arb & 0x1FFFFF);
  PutBe32(&Regs[base + 2], arb);
}

// Mask bits at 1 must match, bits at 0 are ignored; the standard mask is mask 0 plus the top 3
// bits of mask 1, 11 bits in all.
bool DxSim82527::MatchLocked(int obj, uint32_t id, bool ext) const {
  const int base = ObjectBase(obj);
  if (((Regs[base + 6] & CfgXtd) != 0) != ext) return false;
  uint32_t mask = ext ? (Be32(&Regs[RegExtMask0]) >> 3)
                      : ((uint32_t(Regs[RegStdMask0]) << 3) | (Regs[RegStdMask0 + 1] >> 5));
  // Message 15 is further limited by its own mask, read with the same shift as its id.
  if (obj == 14) mask &= ext ? (Be32(&Regs[RegMsg15Mask0]) >> 3) : (Be32(&Regs[RegMsg15Mask0]) >> 21);
  return ((id ^ ObjectIdLocked(obj)) & mask) == 0;
}

// The DLC goes into the configuration's upper nibble; a frame over one not yet taken (NewDat set)
// sets MsgLst.
void DxSim82527::StoreFrameLocked(int obj, uint32_t id, uint8_t dlc, const uint8_t *data) {
  const int base = ObjectBase(obj);
  uint8_t &c0 = Regs[base];
  uint8_t &c1 = Regs[base + 1];
  if (obj == 14 && IsSet(c1, FNewDat)) {
    // Message 15 is double-buffered: the frame waits until the CPU has taken the visible one.
    if (Msg15Shadow) SetField(c1, FMsgLst, true);
    Shadow s{id, dlc, {}};
    std::memcpy(s.Data, data, 8);
    Msg15Shadow = s;
    return;
  }
  if (IsSet(c1, FNewDat)) SetField(c1, FMsgLst, true);
  SetObjectIdLocked(obj, id);
  Regs[base + 6] = static_cast<uint8_t>((dlc << 4) | (Regs[base + 6] & 0x0F));
  std::memcpy(&Regs[base + 7], data, 8);
  SetField(c1, FNewDat, true);
  // A remote request of this object is answered by this frame.
  SetField(c1, FTxRqst, false);
  if (IsSet(c0, FRxie)) SetField(c0, FIntPnd, true);
}

// Frames are ignored while INIT or bus-off is set; an accepted frame counts as a good reception
// and lowers REC by one.
void DxSim82527::ReceiveFrame(const ICanRxObj_t &msg) {
  std::lock_guard<std::mutex> lock(ChipMutex);
  if ((Regs[RegControl] & CtlInit) || (Regs[RegStatus] & StBusOff)) return;
  const uint32_t rawId = msg.Id;
  const bool ext = (rawId & CanIdExtendedFlag) != 0;
  const uint32_t id = rawId & (ext ? 0x1FFFFFFFu : 0x7FFu);
  const uint8_t dlc = msg.Dlc > 8 ? 8 : msg.Dlc;
  uint8_t data[8] = {};
  std::memcpy(data, msg.Data, dlc);

  Regs[RegStatus] = static_cast<uint8_t>(Regs[RegStatus] | StRxOk);
  SetLecLocked(0);
  if (Rec > 0) --Rec;
  StatusEventLocked(false);
  UpdateErrorStateLocked();

  // Only the lowest-numbered valid transmit object that matches gets RmtPnd and TxRqst;
  // ProcessTransmitsLocked below sends the answer.
  if (msg.Flags & CanFlagRemote) {
    for (int obj = 0; obj < 14; ++obj) {
      const int base = ObjectBase(obj);
      if (!IsSet(Regs[base], FMsgVal) || !(Regs[base + 6] & CfgDir) || !MatchLocked(obj, id, ext)) continue;
      SetField(Regs[base + 1], FRmtPnd, true);
      SetField(Regs[base + 1], FTxRqst, true);
      if (IsSet(Regs[base], FRxie)) SetField(Regs[base], FIntPnd, true);
      break;
    }
  } else {
    // A data frame goes to the lowest-numbered matching receive object; message 15 always
    // receives, whatever its direction bit.
    for (int obj = 0; obj < Objects; ++obj) {
      const int base = ObjectBase(obj);
      const bool receiveObject = obj == 14 || !(Regs[base + 6] & CfgDir);
      if (!IsSet(Regs[base], FMsgVal) || !receiveObject || !MatchLocked(obj, id, ext)) continue;
      StoreFrameLocked(obj, id, dlc, data);
      break;
    }
  }
  // The bus is alive: pending transmissions (a remote answer, or a retry) go now.
  ProcessTransmitsLocked();
  UpdateIrqLocked();
}

// Checked in every pass, since a failed send may set bus-off and INIT halfway through.
void DxSim82527::ProcessTransmitsLocked() {
  for (int obj = 0; obj < 14; ++obj) {
    if ((Regs[RegControl] & CtlInit) || (Regs[RegStatus] & StBusOff)) return;
    const int base = ObjectBase(obj);
    const uint8_t c1 = Regs[base + 1];
    if (!IsSet(Regs[base], FMsgVal) || !IsSet(c1, FTxRqst)) continue;
    // While the CPU updates a transmit object's data the chip holds its transmission back.
    if ((Regs[base + 6] & CfgDir) && IsSet(c1, FCpuUpd)) continue;
    TransmitObjectLocked(obj);
  }
}

// A receive object with TxRqst set sends a remote frame for its id instead of data.
bool DxSim82527::TransmitObjectLocked(int obj) {
  const int base = ObjectBase(obj);
  const bool transmitObject = (Regs[base + 6] & CfgDir) != 0;
  const bool ext = (Regs[base + 6] & CfgXtd) != 0;
  ICanRxObj_t msg{};
  msg.Marker = CanMarkerDefault;
  msg.Id = ObjectIdLocked(obj) | (ext ? CanIdExtendedFlag : 0u);
  const uint8_t dlc = Regs[base + 6] >> 4;
  msg.Dlc = dlc > 8 ? 8 : dlc;
  if (transmitObject)
    std::memcpy(msg.Data, &Regs[base + 7], msg.Dlc);
  else
    msg.Flags = CanFlagRemote;

  // On either failure TxRqst stays set, so polling reads, later writes or received frames retry
  // the send.
  const int rc = Port.Send(msg);
  if (rc == DxBusNotAttached) return false;
  if (rc == DxBusNoAck) {
    CountTransmitErrorLocked(LecAck);
    return false;
  }
  uint8_t &c0 = Regs[base];
  uint8_t &c1 = Regs[base + 1];
  SetField(c1, FTxRqst, false);
  // Only a data transmission clears RmtPnd and NewDat; after a remote request, NewDat is set when
  // the answering frame arrives.
  if (transmitObject) {
    SetField(c1, FRmtPnd, false);
    SetField(c1, FNewDat, false);
  }
  if (IsSet(c0, FTxie)) SetField(c0, FIntPnd, true);
  Regs[RegStatus] = static_cast<uint8_t>(Regs[RegStatus] | StTxOk);
  SetLecLocked(0);
  if (Tec > 0) --Tec;
  StatusEventLocked(false);
  UpdateErrorStateLocked();
  return true;
}
