#pragma once
// Card access: the printer-port registers, the adapter's configuration latch and identification,
// the transfer modes and the port sequences of a controller register read and write.
//
// Threads and locks: RegLock (recursive) serialises every register access and every change of the
// port state; the library holds it across multi-step operations. The driver layer serialises the
// port steps themselves. TimeSource (the clock of the reset's pause; the real one unless a test
// of the card sets another) is set only while no other thread uses the card.

#include "base/Clock.h"
#include "tervo32/Wd_driver.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace tervo32 {

enum { ModeSpp = 0, ModeEpp = 1, ModePs2 = 2, ModeAuto = 3 };

uint8_t StatusNibble(uint8_t s);

class DxCard {
public:
  explicit DxCard(DxWinDriver &wd) : Wd(wd) {}

  // can_open's port part: search or take the port, check the card, reset it and choose the mode.
  int Open(int port, int irq, int mode, unsigned ecpBase);
  // After Open, with the plug-in opened: tells the plug-in the port and mode, and goes through it
  // for register access from now on.
  void UsePluginAccess();
  // Restores the port registers and unregisters the card.
  void Release();

  uint8_t RegRead(uint8_t reg);
  void RegWrite(uint8_t reg, uint8_t value);
  void RegReadBlock(uint8_t reg, uint8_t *data, unsigned count);
  void RegWriteBlock(uint8_t reg, const uint8_t *data, unsigned count);

  // Pieces of Open, public for callers that test the port steps.
  int SetupPort(unsigned base, unsigned ecpBase, int irq);
  void Latch(uint8_t value);
  // Holds the card in reset for ResetPause (not on an emulated card, which needs no time).
  void AdapterReset();
  static constexpr std::chrono::milliseconds ResetPause{100};
  bool EcrTest();
  // The card id as the status nibbles give it; -33 when no port is set up.
  int ReadCardIdRaw();
  // -33, -34 (id outside 0x50..0x57) or 0 with CardId stored.
  int ReadCardId();
  int ModeTest(int mode);
  void SetMode(int mode);

  std::recursive_mutex RegLock;
  unsigned Base = 0;
  unsigned EcpBase = 0; // effective ECP base (0: none)
  int Irq = -1;
  int Mode = ModeSpp;
  int CardId = 0xDD;
  int WaitStates = 6;
  uint8_t ConfigValue = 0;
  bool EcrPresent = false;
  uint8_t EcrModeBits = 0x00; // bits 7..5 for the current mode
  uint8_t EppEcrBits = 0x80;  // the ECR mode bits under which EPP passed its test
  bool PortSetUp = false;
  bool UsePlugin = false; // register access through the plug-in (after it was told the port)
  std::shared_ptr<DxClock> TimeSource = DxRealClock();

private:
  void WritePort(unsigned port, uint8_t value) { Wd.Transfer(port, WdWriteByte, value); }
  uint8_t ReadPort(unsigned port) { return Wd.Transfer(port, WdReadByte, 0); }
  bool EcrUsable() const { return EcpBase != 0 && EcpBase != 0xFFFF; }
  void SetEcrMode(uint8_t bits);
  int CardCheck();

  DxWinDriver &Wd;
  uint8_t SavedData = 0;
  uint8_t SavedControl = 0;
  uint8_t SavedEcr = 0;
};

} // namespace tervo32
