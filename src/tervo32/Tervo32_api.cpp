// The exported can_ and vbcan_ families. Each operation is written once, taking the family whose
// open flag and ECP base it uses; the twins differ only in that and in which handler slot they set.
#include "tervo32/Tervo32_lib.h"
#include "tervo32/tervo32.h"
#include "tervo32/tervo32_port.h"

#include <chrono>
#include <cstring>

#define TERVO32_EXPORT extern "C" __attribute__((visibility("default")))

namespace tervo32 {
namespace {

// One error code with its English and German texts; ErrorTxt picks one by Lib().Language.
struct TErrorText {
  int Code;
  const char *En;
  const char *De;
};

// Ended by the "Unknown error" entry, the only one with a positive code.
constexpr TErrorText ErrorTable[] = {
    {0, "ok", "ok"},
    {-11, "CAN-Object is invalid", "CAN-Objekt ist ungueltig oder nicht konfiguriert"},
    {-12, "CAN-ObjectId already exist", "CAN-ObjektId existiert bereits"},
    {-13, "CAN-Object is RX only", "CAN-Objekt kann nur ein Empfangsobjekt sein"},
    {-14, "CAN-Object overflow", "CAN-Objekt Ueberlauf (obj<0 oder obj>14)"},
    {-15, "CAN Controller - bus error", "CAN Controller - Bus-Fehler"},
    {-16, "CAN Controller - warning", "CAN Controller - Warnung"},
    {-17, "CAN Controller - stuff error", "CAN Controller - Stuff-Fehler"},
    {-18, "CAN Controller - frame error", "CAN Controller - Frame-Fehler"},
    {-19, "CAN Controller - ACK error", "CAN Controller - ACK-Fehler"},
    {-20, "CAN Controller - bit1 error", "CAN Controller - Bit1-Fehler"},
    {-21, "CAN Controller - bit0 error", "CAN Controller - Bit0-Fehler"},
    {-22, "CAN Controller - CRC error", "CAN Controller - CRC-Fehler"},
    {-31, "CAN-Card not found", "CAN-Karte wurde nicht gefunden"},
    {-32, "No PC-Memory", "Zu wenig PC-Speicher"},
    {-34, "CAN-Card not supported", "CAN-Karte wird nicht unterstuetzt"},
    {-35, "CAN-CardId is not readed", "Id der CAN-Karte wurde nicht gelesen"},
    {-36, "EPP-Mode is not supported", "EPP-Modus wird durch den PC nicht unterstuetzt"},
    {-37, "PS2-Mode is not supported", "PS2-Modus wird durch den PC nicht unterstuetzt"},
    {-38, "CAN-Chip is not supported", "CAN-Baustein wird nicht unterstuetzt"},
    {-39, "Cannot Open WinDriver (driver is not installed)",
     "WinDriver kann nicht geoeffnet werden (ist nicht installiert)"},
    {-40, "Incorrect WinDriver version", "Falsche Version des WinDrivers"},
    {-41, "WinDriver could not lock device (check I/O and IRQ)",
     "WinDriver kann I/O-Port und/oder IRQ nicht reservieren"},
    {-42, "WinDriver is not installed", "WinDriver wurde nicht installiert"},
    {-43, "Cannot install Interrupt", "Interrupt kann nicht installiert werden"},
    {-44, "Cannot create Interrupt-Thread", "Interrupt-Thread kann nicht angelegt werden"},
    {-45, "CAN-Library is already open", "CAN-Bibliothek wurde bereits geoeffnet"},
    {-46, "CAN-Library is not opened", "CAN-Bibliothek wurde nicht geoeffnet"},
    {-47, "Cannot Open KernelDriver (driver is not installed)",
     "KernelDriver kann nicht geoeffnet werden (ist nicht installiert)"},
    {-48, "Incorrect KernelDriver version", "Falsche Version des KernelDrivers"},
    {DxTervoLib::ThreadStillRunning, "Interrupt-Thread of the last close is still running",
     "Interrupt-Thread des letzten Schliessens laeuft noch"},
    {1, "Unknown error", "Unbekanter Fehler"},
};

// Walks the table until it finds the code or reaches the first positive entry. An unknown code
// such as -33 therefore ends on "Unknown error", and so does code 1.
const char *ErrorTxt(int code) {
  const TErrorText *e = ErrorTable;
  while (e->Code <= 0 && e->Code != code)
    ++e;
  // Language 1 selects German; every other value selects English.
  return Lib().Language.load() == 1 ? e->De : e->En;
}

constexpr const char *LibSign = "TERVO32 CAN-Centronics Library V1.62 (c) 1998-2004 Brevicor";

DxTervoLib &L() {
  return Lib();
}
// The valid object numbers are 0 to 14, so 15 objects, and 14 is the one with its own mask.
bool BadObj(int obj) {
  return obj < 0 || obj > 14;
}

// Control-register field helpers: a 2-bit field at shift reads 10 when set.
bool FieldSet(uint8_t reg, int shift) {
  // For example, reg 0xBF with shift 6 reads 10 (set), while 0x7F with shift 6 reads 01 (not set).
  return ((reg >> shift) & 3) == 2;
}

// Returns 0 both when the family is closed or the object number is out of range and when the field
// is clear, so the caller cannot tell these cases apart.
int ObjQuery(TFamily &f, int obj, int which, int shift) {
  if (!f.Open || BadObj(obj)) return 0;
  return FieldSet(L().GetCtrl(obj, which), shift) ? 1 : 0;
}

// Always returns 0, whether or not the write happened.
int ObjWrite(TFamily &f, int obj, int which, uint8_t value) {
  if (!f.Open || BadObj(obj)) return 0;
  L().SetCtrl(obj, which, value);
  return 0;
}

// ---- implementations ----

int Open(TFamily &f, int port, int irq, int mode, int baud) {
  return L().Open(f, port, irq, mode, baud);
}
void Close(TFamily &f) {
  L().Close(f);
}

// Answers 0 without touching the card when the family is closed; otherwise it returns the
// library's result.
int SetBaudRate(TFamily &f, int index) {
  return f.Open ? L().SetBaudRate(index) : 0;
}
int SetTiming(TFamily &f, int brp, int sjw, int tseg1, int tseg2, int spl) {
  if (!f.Open) return 0;
  // Each argument is masked to its field width and the excess bits are dropped. For example,
  // brp=1, sjw=0 gives 0x01, and tseg1=4, tseg2=3, spl=0 gives 0x34.
  L().SetTiming(static_cast<uint8_t>((sjw & 3) << 6 | (brp & 0x3F)),
                static_cast<uint8_t>((spl & 1) << 7 | (tseg2 & 7) << 4 | (tseg1 & 0xF)));
  return 0;
}

int Config(TFamily &f, int obj, uint32_t id, int extended, int dlc, int direction, int rxInt, int txInt) {
  // -46 is the table's "not opened" code.
  if (!f.Open) return -46;
  return L().Config(obj, id, extended, dlc, direction, rxInt, txInt);
}

int Valid(TFamily &f, int obj, int flag) {
  if (!f.Open || BadObj(obj)) return 0;
  std::lock_guard<std::recursive_mutex> lock(L().Card.RegLock);
  // Together with the cached Valid flag, this is what IsValid reports.
  L().SetCtrl(obj, 0, flag ? 0xBF : 0x7F);
  L().Objects[obj].Valid = flag != 0;
  return 0;
}

// Reports the cached flag, not the register.
int IsValid(TFamily &f, int obj) {
  if (!f.Open || BadObj(obj)) return 0;
  std::lock_guard<std::recursive_mutex> lock(L().Card.RegLock);
  return L().Objects[obj].Valid ? 1 : 0;
}

int Clear(TFamily &f, int obj) {
  if (!f.Open || BadObj(obj)) return 0;
  L().ClearObj(obj);
  return 0;
}

// The caller has already checked the family and the object number. RegLock is recursive, so the
// SetCtrl calls inside the held lock can take it again.
uint32_t ChangeIdImpl(int obj, uint32_t id, int extended) {
  DxTervoLib &l = L();
  std::lock_guard<std::recursive_mutex> lock(l.Card.RegLock);
  TObject &o = l.Objects[obj];
  // The returned previous id comes from the cache, not from the card.
  uint32_t previous = o.Id;
  // A negative `extended` keeps the object's current format.
  if (extended >= 0) o.Extended = extended != 0;
  // The object is marked not valid while its arbitration is rewritten; the line after the write
  // restores the cached validity.
  l.SetCtrl(obj, 0, 0x7F);
  l.WriteArbitration(obj, id, o.Extended);
  o.Id = id;
  l.SetCtrl(obj, 0, o.Valid ? 0xBF : 0x7F);
  return previous;
}

uint32_t SetId(TFamily &f, int obj, uint32_t id) {
  // Passes -1 so that the standard or extended format stays as configured.
  return f.Open && !BadObj(obj) ? ChangeIdImpl(obj, id, -1) : 0;
}
uint32_t ChangeId(TFamily &f, int obj, uint32_t id, int extended) {
  // `extended != 0` turns any nonzero value into 1, so ChangeId always sets the format.
  return f.Open && !BadObj(obj) ? ChangeIdImpl(obj, id, extended != 0) : 0;
}
uint32_t GetId(TFamily &f, int obj) {
  return f.Open && !BadObj(obj) ? L().ReadId(obj) : 0;
}

// Reads the object's register at offset 6. The high nibble is the data length, bit 3 is read as
// the direction and bit 2 as the extended flag by the getters below.
int ConfigReg(int obj) {
  return L().Card.RegRead(static_cast<uint8_t>(DxTervoLib::ObjReg(obj) + 6));
}

int SetDataLen(TFamily &f, int obj, int dlc) {
  if (!f.Open) return -46;
  if (BadObj(obj)) return -14;
  DxTervoLib &l = L();
  std::lock_guard<std::recursive_mutex> lock(l.Card.RegLock);
  TObject &o = l.Objects[obj];
  // Clamped to 0..8: -3 becomes 0 and 12 becomes 8.
  dlc = dlc < 0 ? 0 : dlc > 8 ? 8 : dlc;
  // Compared with the cached length, so a length written straight to the register by SetReg is not
  // noticed here.
  if (dlc == o.Dlc) return 0;
  o.Dlc = dlc;
  // Marked not valid while the length changes, then restored from the cached flag.
  l.SetCtrl(obj, 0, 0x7F);
  int cfg = ConfigReg(obj);
  // Keeps the low nibble and replaces the high one: cfg 0x88 with dlc 2 becomes 0x28.
  l.Card.RegWrite(static_cast<uint8_t>(DxTervoLib::ObjReg(obj) + 6),
                  static_cast<uint8_t>((cfg & 0x0F) | dlc << 4));
  l.SetCtrl(obj, 0, o.Valid ? 0xBF : 0x7F);
  return 0;
}

int GetDataLen(TFamily &f, int obj) {
  if (!f.Open || BadObj(obj)) return 0;
  // The nibble can hold up to 15; values above 8 are reported as 8.
  int dlc = ConfigReg(obj) >> 4;
  return dlc > 8 ? 8 : dlc;
}
int GetDir(TFamily &f, int obj) {
  return f.Open && !BadObj(obj) ? (ConfigReg(obj) >> 3) & 1 : 0;
}
int IsIdExtd(TFamily &f, int obj) {
  return f.Open && !BadObj(obj) ? (ConfigReg(obj) >> 2) & 1 : 0;
}

// Writes the 32-bit value most significant byte first.
void WriteMask(uint8_t reg, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  L().Card.RegWriteBlock(reg, b, 4);
}

int SetStdGlobalMask(TFamily &f, uint32_t mask) {
  if (!f.Open) return 0;
  // The 11-bit mask is split over two bytes: bits 10..3 go into the first byte, and bits 2..0 go
  // into the top of the second. For example, 0x7FF becomes {0xFF, 0xE0}.
  const uint8_t b[2] = {static_cast<uint8_t>((mask & 0x7FF) >> 3), static_cast<uint8_t>((mask << 5) & 0xFF)};
  L().Card.RegWriteBlock(0x06, b, 2);
  return 0;
}
int SetExtGlobalMask(TFamily &f, uint32_t mask) {
  // The 29 bits are moved to the top of the 32: 0x1FFFFFFF becomes 0xFFFFFFF8.
  if (f.Open) WriteMask(0x08, (mask & 0x1FFFFFFF) << 3);
  return 0;
}
int SetObj14Mask(TFamily &f, uint32_t mask) {
  if (!f.Open) return 0;
  bool ext;
  {
    std::lock_guard<std::recursive_mutex> lock(L().Card.RegLock);
    // The mask layout follows object 14's cached format, so object 14 must be configured before
    // its mask is set.
    ext = L().Objects[14].Extended;
  }
  // A standard mask fills the top 11 bits: 0x7FF becomes 0xFFE00000.
  WriteMask(0x0C, ext ? (mask & 0x1FFFFFFF) << 3 : (mask & 0x7FF) << 21);
  return 0;
}

int RdData(TFamily &f, int obj, unsigned char *data) {
  // -4 covers a closed family, a bad object number and a null buffer alike.
  if (!f.Open || BadObj(obj) || !data) return -4;
  DxTervoLib &l = L();
  std::lock_guard<std::recursive_mutex> lock(l.Card.RegLock);
  // The number of bytes copied is the cached length, so `data` must hold at least that many, and
  // at most 8.
  l.Card.RegReadBlock(static_cast<uint8_t>(DxTervoLib::ObjReg(obj) + 7), data,
                      static_cast<unsigned>(l.Objects[obj].Dlc));
  return 0;
}
int WrData(TFamily &f, int obj, const unsigned char *data) {
  if (!f.Open || BadObj(obj) || !data) return -4;
  DxTervoLib &l = L();
  std::lock_guard<std::recursive_mutex> lock(l.Card.RegLock);
  // Bracketed by two control writes, and the whole sequence runs under RegLock, so no other
  // register access falls between them.
  l.SetCtrl(obj, 1, 0xFA);
  l.Card.RegWriteBlock(static_cast<uint8_t>(DxTervoLib::ObjReg(obj) + 7), data,
                       static_cast<unsigned>(l.Objects[obj].Dlc));
  l.SetCtrl(obj, 1, 0xF7);
  return 0;
}
int GetData(TFamily &f, int obj, unsigned char *data) {
  // These pass the object number on unchecked; range checking is left to the library call.
  return f.Open ? L().GetData(obj, data) : -4;
}
int PutData(TFamily &f, int obj, const unsigned char *data) {
  return f.Open ? L().PutData(obj, data) : -4;
}

int IsNewData(TFamily &f, int obj) {
  return ObjQuery(f, obj, 1, 0);
}
int SetNewData(TFamily &f, int obj) {
  return ObjWrite(f, obj, 1, 0xFE);
}
int ClearNewData(TFamily &f, int obj) {
  return ObjWrite(f, obj, 1, 0xFD);
}
int TransferRequest(TFamily &f, int obj) {
  if (!f.Open) return -46;
  if (BadObj(obj)) return -14;
  bool transmit;
  {
    std::lock_guard<std::recursive_mutex> lock(L().Card.RegLock);
    transmit = L().Objects[obj].Transmit;
  }
  // The value written depends on the cached direction of the object.
  L().SetCtrl(obj, 1, transmit ? 0xEF : 0xE5);
  return 0;
}
int ClearTransferRequest(TFamily &f, int obj) {
  if (!f.Open) return -46;
  if (BadObj(obj)) return -14;
  L().SetCtrl(obj, 1, 0xDF);
  return 0;
}
int IsTransferEnd(TFamily &f, int obj) {
  // Answers 1 (ended) when closed or out of range. Otherwise it reads the same field as
  // IsTransferRequested and returns the opposite.
  if (!f.Open || BadObj(obj)) return 1;
  return FieldSet(L().GetCtrl(obj, 1), 4) ? 0 : 1;
}
int WaitForTransferEnd(TFamily &f, int obj) {
  return f.Open ? L().WaitForTransferEnd(obj) : -46;
}
int IsTransferRequested(TFamily &f, int obj) {
  return ObjQuery(f, obj, 1, 4);
}
// Only the cached flag and counter change here; the card is not touched.
int CheckMsgLost(TFamily &f, int obj, int flag) {
  if (!f.Open || BadObj(obj)) return 0;
  std::lock_guard<std::recursive_mutex> lock(L().Card.RegLock);
  L().Objects[obj].MsgLostCheck = flag != 0;
  return 0;
}
uint32_t GetMsgLostCounter(TFamily &f, int obj) {
  if (!f.Open || BadObj(obj)) return 0;
  std::lock_guard<std::recursive_mutex> lock(L().Card.RegLock);
  return L().Objects[obj].MsgLostCounter;
}
int ClearMsgLostCounter(TFamily &f, int obj) {
  if (!f.Open || BadObj(obj)) return 0;
  std::lock_guard<std::recursive_mutex> lock(L().Card.RegLock);
  L().Objects[obj].MsgLostCounter = 0;
  return 0;
}
int IsMsgLost(TFamily &f, int obj) {
  return ObjQuery(f, obj, 1, 2);
}
int SetMsgLost(TFamily &f, int obj) {
  // SetUpdate and ClearUpdate write the same values as SetMsgLost and ClearMsgLost.
  return ObjWrite(f, obj, 1, 0xFB);
}
int ClearMsgLost(TFamily &f, int obj) {
  return ObjWrite(f, obj, 1, 0xF7);
}
int IsInt(TFamily &f, int obj) {
  return ObjQuery(f, obj, 0, 0);
}
int SetInt(TFamily &f, int obj) {
  return ObjWrite(f, obj, 0, 0xFE);
}
int ClearInt(TFamily &f, int obj) {
  if (!f.Open || BadObj(obj)) return 0;
  L().SetCtrl(obj, 0, 0xFD);
  // Besides the register write, the library is told the object has been handled.
  L().MarkHandled(obj);
  return 0;
}
int IsRemote(TFamily &f, int obj) {
  return ObjQuery(f, obj, 1, 6);
}
int SetRemote(TFamily &f, int obj) {
  return ObjWrite(f, obj, 1, 0xBF);
}
int ClearRemote(TFamily &f, int obj) {
  return ObjWrite(f, obj, 1, 0x7F);
}
int SetUpdate(TFamily &f, int obj) {
  return ObjWrite(f, obj, 1, 0xFB);
}
int ClearUpdate(TFamily &f, int obj) {
  return ObjWrite(f, obj, 1, 0xF7);
}

// Sets or clears one bit through ControlBits: 0x08 for the error interrupt, 0x04 for status, 0x02
// for global, and BusOff uses 0x01.
int CtrlFlag(TFamily &f, uint8_t bit, int flag) {
  if (!f.Open) return 0;
  L().ControlBits(bit, flag != 0);
  return 0;
}
int ErrorInt(TFamily &f, int flag) {
  return CtrlFlag(f, 0x08, flag);
}
int StatusInt(TFamily &f, int flag) {
  return CtrlFlag(f, 0x04, flag);
}
int GlobalInt(TFamily &f, int flag) {
  return CtrlFlag(f, 0x02, flag);
}
int HwInt(TFamily &f, int flag) {
  // The library gets -1 when the family is closed, otherwise 0 or 1, and its result is returned
  // unchanged.
  return L().HwInt(f.Open ? (flag != 0 ? 1 : 0) : -1);
}

// which: 0 by direction, 1 receive, 2 transmit.
int LocalIntImpl(TFamily &f, int obj, int flag, int which) {
  if (!f.Open) return -46;
  if (BadObj(obj)) return -14;
  DxTervoLib &l = L();
  // IntCs is taken before RegLock. The interrupt thread holds IntCs while it runs a handler, so
  // this change does not interleave with one.
  std::lock_guard<std::recursive_mutex> intLock(l.IntCs);
  std::lock_guard<std::recursive_mutex> lock(l.Card.RegLock);
  TObject &o = l.Objects[obj];
  // With which 0 the cached direction decides: a transmit object gets its transmit interrupt set,
  // and any other object its receive interrupt.
  bool tx = which == 2 || (which == 0 && o.Transmit);
  if (tx) {
    o.TxInt = flag != 0;
    l.SetCtrl(obj, 0, flag ? 0xEF : 0xDF);
  } else {
    o.RxInt = flag != 0;
    l.SetCtrl(obj, 0, flag ? 0xFB : 0xF7);
  }
  return 0;
}
int LocalInt(TFamily &f, int obj, int flag) {
  return LocalIntImpl(f, obj, flag, 0);
}
int LocalRxInt(TFamily &f, int obj, int flag) {
  return LocalIntImpl(f, obj, flag, 1);
}
int LocalTxInt(TFamily &f, int obj, int flag) {
  return LocalIntImpl(f, obj, flag, 2);
}

// The family is ignored: both twins share one set of counters.
int GetIntCounter(TFamily &, uint32_t *counts) {
  DxTervoLib &l = L();
  // A null pointer turns statistics off and returns without filling anything. Otherwise statistics
  // are turned on and `counts` must hold 9 entries.
  if (!counts) {
    l.StatsOn = false;
    return 0;
  }
  l.StatsOn = true;
  uint32_t total = 0;
  uint32_t lost = 0;
  l.Wd.IntCount(&total, &lost);
  // The dropped count is added only when the plug-in call reports result 0.
  if (l.Wd.PluginOpened()) {
    // Messages the plug-in's full ring dropped are lost interrupts to the caller.
    uint32_t dropped = 0;
    int32_t result = 0;
    l.Wd.PluginCall(KpMsgDropped, &dropped, &result);
    if (result == 0) lost += dropped;
  }
  // The total is the sum of the interrupt, receive, transmit and empty counts. Entry 4 is always
  // 0.
  counts[0] = l.Stats[StatInt] + l.Stats[StatRx] + l.Stats[StatTx] + l.Stats[StatEmpty];
  counts[1] = lost;
  counts[2] = l.Stats[StatInt];
  counts[3] = l.Stats[StatErr];
  counts[4] = 0;
  counts[5] = l.Stats[StatRx];
  counts[6] = l.Stats[StatTx];
  counts[7] = l.Stats[StatObj];
  counts[8] = l.Stats[StatEmpty];
  return 0;
}

void EnterCriticalSection(TFamily &, int n) {
  // Sections 0 to 3 exist. Any other number is ignored both here and on leaving, so a call out of
  // range neither blocks nor unlocks.
  if (n >= 0 && n < 4) L().AppCs[n].lock();
}
void LeaveCriticalSection(TFamily &, int n) {
  if (n >= 0 && n < 4) L().AppCs[n].unlock();
}
void EnterIntCriticalSection(TFamily &) {
  // IntCs is a recursive mutex: one thread may enter it repeatedly, and it must leave on the same
  // thread as many times.
  L().IntCs.lock();
}
void LeaveIntCriticalSection(TFamily &) {
  L().IntCs.unlock();
}

int GetStatus(TFamily &f) {
  return f.Open ? L().Card.RegRead(0x01) : 0;
}
int SetStatus(TFamily &f, int value) {
  if (f.Open) L().Card.RegWrite(0x01, static_cast<uint8_t>(value));
  return 0;
}
int GetError(TFamily &f) {
  // A closed family gives -46, while GetStatus gives 0 in that case.
  return f.Open ? DxTervoLib::StatusErrorCode(L().Card.RegRead(0x01)) : -46;
}
int ClearError(TFamily &f) {
  if (!f.Open) return -46;
  DxTervoLib &l = L();
  std::lock_guard<std::recursive_mutex> lock(l.Card.RegLock);
  // Under RegLock the sequence sets bit 0 of register 0x00, zeroes register 0x01 while that bit is
  // set, then writes back the original value.
  uint8_t c = l.Card.RegRead(0x00);
  l.Card.RegWrite(0x00, static_cast<uint8_t>(c | 0x01));
  l.Card.RegWrite(0x01, 0x00);
  l.Card.RegWrite(0x00, c);
  return 0;
}
int GetLastError(TFamily &f) {
  return f.Open ? L().LastError.load() : 0;
}
void ClearLastError(TFamily &f) {
  if (f.Open) L().LastError = 0;
}
uint32_t GetErrorCounter(TFamily &f) {
  return f.Open ? L().ErrorCounter.load() : 0;
}
void ClearErrorCounter(TFamily &f) {
  if (f.Open) L().ErrorCounter = 0;
}
int SetErrorLed(TFamily &f, int flag) {
  if (!f.Open) return 0;
  DxTervoLib &l = L();
  std::lock_guard<std::recursive_mutex> lock(l.Card.RegLock);
  uint8_t v = l.Card.RegRead(0xDF);
  // A nonzero flag clears bit 0 of register 0xDF; a zero flag sets it.
  l.Card.RegWrite(0xDF, flag ? static_cast<uint8_t>(v & ~0x01) : static_cast<uint8_t>(v | 0x01));
  return 0;
}
int BusOff(TFamily &f, int flag) {
  if (!f.Open) return 0;
  L().ControlBits(0x01, flag != 0);
  // The library keeps its own copy of the state besides the control bit.
  L().BusOffState = flag != 0;
  return 0;
}
int SetLanguage(TFamily &, int language) {
  // Any value other than 1 is stored as 0, and the stored value is returned. This works even when
  // no family is open.
  int v = language == 1 ? 1 : 0;
  L().Language = v;
  return v;
}
int SetReg(TFamily &f, int reg, int value) {
  // Both the register number and the value are cut to 8 bits: reg 0x1DF addresses 0xDF.
  if (f.Open) L().Card.RegWrite(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
  return 0;
}
int GetReg(TFamily &f, int reg) {
  return f.Open ? L().Card.RegRead(static_cast<uint8_t>(reg)) : 0;
}
int GetBaseAddr(TFamily &) {
  // Answers even with the family closed.
  return static_cast<int>(L().Card.Base);
}
int GetIrq(TFamily &f) {
  return f.Open ? L().Card.Irq : 0;
}
int GetMode(TFamily &f) {
  return f.Open ? L().Card.Mode : 0;
}
int GetCardId(TFamily &f) {
  return f.Open ? L().Card.CardId : 0;
}
int SetCardWaitStates(TFamily &, int n) {
  // Masked to 6 bits: 70 becomes 6.
  L().Card.WaitStates = n & 0x3F;
  return 0;
}
int SetBaseAddrECP(TFamily &f, int port) {
  // Stored per family and cut to 16 bits, whether or not the family is open.
  f.EcpBase = static_cast<unsigned>(port) & 0xFFFF;
  return 0;
}
int Delay(TFamily &, int ms) {
  // Waits on the library's clock, so a stepped test clock ends the delay as soon as it passes
  // `end`.
  DxClock *clock = L().TimeSource.get();
  const auto start = clock->Now();
  // A negative or zero time does not wait.
  const auto end = start + std::chrono::milliseconds(ms > 0 ? ms : 0);
  while (clock->Now() < end)
    clock->Pause(std::chrono::milliseconds(1), end);
  // Returns the time actually elapsed on that clock, which may exceed the request.
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock->Now() - start).count());
}
int SetIntThreadStackSize(TFamily &, int bytes) {
  L().StackSize = bytes;
  return 0;
}
int GetLibVersion(TFamily &) {
  return TERVO32_LIB_VERSION;
}
int EnableKernelPlugIn(TFamily &, int flag) {
  L().KernelPlugin = flag != 0;
  return 0;
}
double InitTimeStampCounter(TFamily &, int ms) {
  return L().InitTimeStampCounter(ms);
}
double GetTimeStampCounterFreq(TFamily &) {
  L().RefineTimeStampCounter();
  return L().TsFreq.load();
}
uint32_t GetTimeStampCounter(TFamily &, uint32_t *counter) {
  // The 64-bit reading is split into low and high words in `counter`, which may be null, and the
  // low word is returned.
  uint64_t t = DxTervoLib::ReadTsc();
  if (counter) {
    counter[0] = static_cast<uint32_t>(t);
    counter[1] = static_cast<uint32_t>(t >> 32);
  }
  return static_cast<uint32_t>(t);
}
double Ticks2us(TFamily &, uint32_t low, uint32_t high) {
  L().RefineTimeStampCounter();
  double freq = L().TsFreq.load();
  // Returns 0 while the frequency is still 0.
  if (freq == 0.0) return 0.0;
  // Rebuilds the 64-bit count and divides it by TsFreq: low 5000, high 0 with TsFreq 1000 gives 5.
  return (static_cast<double>(high) * 4294967296.0 + low) / freq;
}

// String functions: the C family returns static text; the twin keeps its own copy per function.
const char *Keep(TFamily &f, int slot, const char *text) {
  // The C family gets the static text directly. The other family gets a per-slot copy, valid until
  // the same function is called again on that family.
  if (&f == &L().CanFam) return text;
  f.Strings[slot] = text;
  return f.Strings[slot].c_str();
}
const char *GetErrorTxt(TFamily &f, int code) {
  return Keep(f, 0, ErrorTxt(code));
}
const char *GetLibVersionStr(TFamily &f) {
  return Keep(f, 1, "1.62");
}
const char *GetLibSignStr(TFamily &f) {
  return Keep(f, 2, LibSign);
}

// Handler setters: the C family sets the C slot; the twin sets its slot and clears the C one.
template <typename Fn> void SetHandler(TFamily &f, THandlerPair<Fn> &pair, Fn fn) {
  // The C family sets only its own slot. The twin sets its slot and also clears the C slot, so a
  // handler set earlier through the C family is dropped.
  if (&f == &L().CanFam) {
    pair.C = fn;
  } else {
    pair.Std = fn;
    pair.C = nullptr;
  }
}
void SetErrorIntHandle(TFamily &f, can_errorIntHandle_t fn) {
  SetHandler(f, L().ErrorHandler, fn);
}
void SetStatusIntHandle(TFamily &f, can_statusIntHandle_t fn) {
  SetHandler(f, L().StatusHandler, fn);
}
void SetRxIntHandle(TFamily &f, can_rxIntHandle_t fn) {
  SetHandler(f, L().RxHandler, fn);
}
void SetTxIntHandle(TFamily &f, can_txIntHandle_t fn) {
  SetHandler(f, L().TxHandler, fn);
}
void SetObjIntHandle(TFamily &f, can_objIntHandle_t fn) {
  SetHandler(f, L().ObjHandler, fn);
}
void SetKpMsgIntHandle(TFamily &f, can_kpMsgIntHandle_t fn) {
  SetHandler(f, L().KpMsgHandler, fn);
}

} // namespace
} // namespace tervo32

using namespace tervo32;

// Defines can_<name> and vbcan_<name> calling <Impl>(family, args...).
#define TWIN(ret, name, Impl, params, ...)                                                                   \
  TERVO32_EXPORT ret can_##name params {                                                                     \
    return Impl(Lib().CanFam __VA_OPT__(, ) __VA_ARGS__);                                                    \
  }                                                                                                          \
  TERVO32_EXPORT ret vbcan_##name params {                                                                   \
    return Impl(Lib().VbFam __VA_OPT__(, ) __VA_ARGS__);                                                     \
  }

// Each line defines one exported pair. `__VA_OPT__` (C++20) drops the comma for functions without
// arguments.
TWIN(int, open, Open, (int port, int irq, int mode, int baudIndex), port, irq, mode, baudIndex)
TWIN(void, close, Close, (void))
TWIN(int, setBaudRate, SetBaudRate, (int index), index)
TWIN(int, setTiming, SetTiming, (int brp, int sjw, int tseg1, int tseg2, int spl), brp, sjw, tseg1, tseg2,
     spl)
TWIN(int, config, Config, (int obj, uint32_t id, int extended, int dlc, int direction, int rxInt, int txInt),
     obj, id, extended, dlc, direction, rxInt, txInt)
TWIN(int, valid, Valid, (int obj, int flag), obj, flag)
TWIN(int, isValid, IsValid, (int obj), obj)
TWIN(int, clear, Clear, (int obj), obj)
TWIN(uint32_t, setId, SetId, (int obj, uint32_t id), obj, id)
TWIN(uint32_t, changeId, ChangeId, (int obj, uint32_t id, int extended), obj, id, extended)
TWIN(uint32_t, getId, GetId, (int obj), obj)
TWIN(int, setDataLen, SetDataLen, (int obj, int dlc), obj, dlc)
TWIN(int, getDataLen, GetDataLen, (int obj), obj)
TWIN(int, getDir, GetDir, (int obj), obj)
TWIN(int, isIdExtd, IsIdExtd, (int obj), obj)
TWIN(int, setStdGlobalMask, SetStdGlobalMask, (uint32_t mask), mask)
TWIN(int, setExtGlobalMask, SetExtGlobalMask, (uint32_t mask), mask)
TWIN(int, setObj14Mask, SetObj14Mask, (uint32_t mask), mask)
TWIN(int, rdData, RdData, (int obj, unsigned char *data), obj, data)
TWIN(int, wrData, WrData, (int obj, const unsigned char *data), obj, data)
TWIN(int, getData, GetData, (int obj, unsigned char *data), obj, data)
TWIN(int, putData, PutData, (int obj, const unsigned char *data), obj, data)
TWIN(int, isNewData, IsNewData, (int obj), obj)
TWIN(int, setNewData, SetNewData, (int obj), obj)
TWIN(int, clearNewData, ClearNewData, (int obj), obj)
TWIN(int, transferRequest, TransferRequest, (int obj), obj)
TWIN(int, clearTransferRequest, ClearTransferRequest, (int obj), obj)
TWIN(int, isTransferEnd, IsTransferEnd, (int obj), obj)
TWIN(int, waitForTransferEnd, WaitForTransferEnd, (int obj), obj)
TWIN(int, isTransferRequested, IsTransferRequested, (int obj), obj)
TWIN(int, checkMsgLost, CheckMsgLost, (int obj, int flag), obj, flag)
TWIN(uint32_t, getMsgLostCounter, GetMsgLostCounter, (int obj), obj)
TWIN(int, clearMsgLostCounter, ClearMsgLostCounter, (int obj), obj)
TWIN(int, isMsgLost, IsMsgLost, (int obj), obj)
TWIN(int, setMsgLost, SetMsgLost, (int obj), obj)
TWIN(int, clearMsgLost, ClearMsgLost, (int obj), obj)
TWIN(int, isInt, IsInt, (int obj), obj)
TWIN(int, setInt, SetInt, (int obj), obj)
TWIN(int, clearInt, ClearInt, (int obj), obj)
TWIN(int, isRemote, IsRemote, (int obj), obj)
TWIN(int, setRemote, SetRemote, (int obj), obj)
TWIN(int, clearRemote, ClearRemote, (int obj), obj)
TWIN(int, setUpdate, SetUpdate, (int obj), obj)
TWIN(int, clearUpdate, ClearUpdate, (int obj), obj)
TWIN(int, errorInt, ErrorInt, (int flag), flag)
TWIN(int, statusInt, StatusInt, (int flag), flag)
TWIN(int, globalInt, GlobalInt, (int flag), flag)
TWIN(int, hwInt, HwInt, (int flag), flag)
TWIN(int, localInt, LocalInt, (int obj, int flag), obj, flag)
TWIN(int, localRxInt, LocalRxInt, (int obj, int flag), obj, flag)
TWIN(int, localTxInt, LocalTxInt, (int obj, int flag), obj, flag)
TWIN(int, getIntCounter, GetIntCounter, (uint32_t * counts), counts)
TWIN(void, enterCriticalSection, EnterCriticalSection, (int n), n)
TWIN(void, leaveCriticalSection, LeaveCriticalSection, (int n), n)
TWIN(void, enterIntCriticalSection, EnterIntCriticalSection, (void))
TWIN(void, leaveIntCriticalSection, LeaveIntCriticalSection, (void))
TWIN(void, setErrorIntHandle, SetErrorIntHandle, (can_errorIntHandle_t fn), fn)
TWIN(void, setStatusIntHandle, SetStatusIntHandle, (can_statusIntHandle_t fn), fn)
TWIN(void, setRxIntHandle, SetRxIntHandle, (can_rxIntHandle_t fn), fn)
TWIN(void, setTxIntHandle, SetTxIntHandle, (can_txIntHandle_t fn), fn)
TWIN(void, setObjIntHandle, SetObjIntHandle, (can_objIntHandle_t fn), fn)
TWIN(void, setKpMsgIntHandle, SetKpMsgIntHandle, (can_kpMsgIntHandle_t fn), fn)
TWIN(int, getStatus, GetStatus, (void))
TWIN(int, setStatus, SetStatus, (int value), value)
TWIN(int, getError, GetError, (void))
TWIN(int, clearError, ClearError, (void))
TWIN(int, getLastError, GetLastError, (void))
TWIN(void, clearLastError, ClearLastError, (void))
TWIN(uint32_t, getErrorCounter, GetErrorCounter, (void))
TWIN(void, clearErrorCounter, ClearErrorCounter, (void))
TWIN(int, setErrorLed, SetErrorLed, (int flag), flag)
TWIN(int, busOff, BusOff, (int flag), flag)
TWIN(const char *, getErrorTxt, GetErrorTxt, (int code), code)
TWIN(int, setLanguage, SetLanguage, (int language), language)
TWIN(int, setReg, SetReg, (int reg, int value), reg, value)
TWIN(int, getReg, GetReg, (int reg), reg)
TWIN(int, getBaseAddr, GetBaseAddr, (void))
TWIN(int, getIrq, GetIrq, (void))
TWIN(int, getMode, GetMode, (void))
TWIN(int, getCardId, GetCardId, (void))
TWIN(int, setCardWaitStates, SetCardWaitStates, (int n), n)
TWIN(int, setBaseAddrECP, SetBaseAddrECP, (int port), port)
TWIN(int, delay, Delay, (int ms), ms)
TWIN(int, setIntThreadStackSize, SetIntThreadStackSize, (int bytes), bytes)
TWIN(int, getLibVersion, GetLibVersion, (void))
TWIN(const char *, getLibVersionStr, GetLibVersionStr, (void))
TWIN(const char *, getLibSignStr, GetLibSignStr, (void))
TWIN(int, enableKernelPlugIn, EnableKernelPlugIn, (int flag), flag)
TWIN(double, initTimeStampCounter, InitTimeStampCounter, (int ms), ms)
TWIN(double, getTimeStampCounterFreq, GetTimeStampCounterFreq, (void))
TWIN(uint32_t, getTimeStampCounter, GetTimeStampCounter, (uint32_t * counter), counter)
TWIN(double, ticks2us, Ticks2us, (uint32_t low, uint32_t high), low, high)

TERVO32_EXPORT int tervo32_set_port_backend(const Tervo32PortBackend *backend) {
  DxTervoLib &l = Lib();
  // Refused with -45, the "already open" code, while either family is open.
  if (l.AnyOpen()) return -45;
  // A null backend passes these checks. A non-null one needs all three callbacks, or it gets -39.
  if (backend && (!backend->claim || !backend->read_port || !backend->write_port)) return -39;
  l.Wd.SetBackend(backend);
  return 0;
}

TERVO32_EXPORT void tervo32_set_kp_msg_handler(tervo32_kp_msg_handler_t handler, void *context) {
  DxTervoLib &l = Lib();
  // The interrupt thread calls the handler holding IntCs: once this has the lock, no message is
  // being handled with the previous one.
  std::lock_guard<std::recursive_mutex> lock(l.IntCs);
  l.KpCtxHandler = handler;
  // With no handler the stored context is null.
  l.KpCtx = handler ? context : nullptr;
}
