#pragma once
// DxSimBench: the simulated bench described by a bench file: virtual CAN buses, simulated
// CAN-USB adapters on it and simulated CANopen nodes with their dictionaries and cyclic frames.
//
// Usage (the program's --sim, the script tests):
//   DxSimBench bench;
//   if (bench.LoadFile(path) != 0) { show bench.Error(); }    // or LoadDefault()
//   TDmoInterfCanUsb usb(par, bench.Driver());   // the D2xx driver listing the bench's adapters
//   ...
//   destroy the manager (or Shutdown) before the bench.
//
// Bench file (ini; comments are whole lines starting with ";" or "#"):
//   [Bench]
//   Adapters=1                      number of simulated CAN-USB adapters (0..32)
//   Serials=QZ000001;QZ000002       optional serial numbers; missing ones are QZ000001, QZ000002, ...
//   FirmwareVersion=0x01020304      optional, reported by every adapter
//   [Node <name>]                   one section per node
//   NodeId=1                        1..127, unique on its bus
//   Bus=1                           the bus segment the node is on (1..4, default 1); the
//                                   CAN-USB adapters are on bus 1
//   BitRate=125                     kBit/s: 1000, 800, 500, 250, 125, 100, 50, 20 or 10
//   SdoTimeout=1000                 ms the SDO server waits for the next segment
//   0x1000.0=u32,ro,0x00020192      dictionary entry: index.subindex = type, access, value
//                                   types u8 u16 u32 i8 i16 i32 f32 str dom; access ro wo rw const;
//                                   str takes the rest of the line as text, dom hex bytes
//   Cyclic=0x181,100,01 02 03       identifier, period in ms (0: only on remote request), data bytes
//                                   in hex; identifiers above 0x7FF are 29-bit; the key may repeat
//   Ramp=0x381,10,0,3000,15         identifier, period in ms, from, to, step: a 4-byte frame holding a
//                                   32-bit signed little-endian value that moves by step each period
//                                   from `from` to `to` and back; the key may repeat
//   Heartbeat=1000                  ms, the default of 0x1017.0 (creates that u16 entry; 0: none)
//   StartOperational=1              1: operational after power-on (default); 0: pre-operational
//                                   until an NMT start
//   Emcy=5000,0x4210,0x09,01 02     an EMCY sent once, ms after power-on: error code, error
//                                   register, up to 5 manufacturer bytes in hex; the key may repeat
//   EmcyTrigger=0x2010.0            writes of this entry send an EMCY (Sim_canopen_node.h); the
//                                   entry is created (u32, rw) unless the section defines it
//   [Serial]                        optional: a device on the serial line (Sim_serial_device.h);
//                                   the bench keeps its description, the program runs it on a pty
//   [ParallelPort]                  optional: a PC parallel port with the Quarnet50 CAN adapter on
//                                   it (Sim_parallel_port.h), its 82527 on the bench's bus
//   Base=0x378                      0x3BC, 0x378 or 0x278
//   Irq=7                           the port's interrupt line, 1..15
//   Ecr=1                           1: the port has an extended control register (default 0)
//   Epp=1                           1: EPP works on this port (default 0; not possible at 0x3BC)
//   Ps2=1                           1: the bidirectional (PS2) mode works on this port (default 0)
//   CardId=0x50                     the adapter's id byte; 0: no adapter on the port
//   Bus=1                           the bus segment its 82527 is on (1..4, default 1)
//   [Slcan]                         optional: a serial-line CAN adapter (Sim_slcan_adapter.h) on
//                                   a pty, plugged while the bench lives
//   Link=/tmp/vexo-slcan            the path the host opens (default /tmp/vexo-slcan-<pid>)
//   Version=1013                    the 4 characters of its "V" answer
//   SerialNumber=SL01               the 4 characters of its "N" answer
//   Bus=1                           the bus segment it is on (1..4, default 1)
//
// A file with an error builds nothing: Load* returns -1 and Error() says "<file>:<line>: <why>".
// Threads: load and destroy on one thread; the bench's own threads are those of its bus, nodes and
// adapters.

#include "sim/Sim_canopen_node.h"
#include "sim/Sim_parallel_port.h"
#include "sim/Sim_serial_device.h"
#include "sim/Sim_slcan_adapter.h"
#include "sim/Sim_usb_adapter.h"
#include "sim/Sim_virtual_bus.h"

#include <memory>
#include <string>
#include <vector>

class DxSimBench {
public:
  static constexpr int MaxAdapters = 32;
  static constexpr int MaxBuses = 4;

  DxSimBench();
  ~DxSimBench(); // detaches the adapters, stops everything
  DxSimBench(const DxSimBench &) = delete;
  DxSimBench &operator=(const DxSimBench &) = delete;

  int LoadFile(const std::string &path);
  int LoadText(const std::string &text, const std::string &name = "bench");
  // The bench the program runs without a file (the same as examples/bench.ini).
  int LoadDefault();
  static const char *DefaultBenchText();

  const std::string &Error() const { return ErrorText; }
  // Bus segment 1 (the CAN-USB adapters') or another one, created when first asked for.
  DxVirtualBus &Bus(int number = 1);
  std::shared_ptr<DxSimD2xx> Driver() { return SimDriver; }
  std::vector<std::shared_ptr<DxSimUsbAdapter>> Adapters() { return SimDriver->Adapters(); }
  DxSimCanNode *Node(uint8_t nodeId);
  const std::vector<std::unique_ptr<DxSimCanNode>> &Nodes() const { return NodeList; }
  // The [Serial] section, or nullptr when the bench has none.
  const DxSimSerialConfig *SerialConfig() const { return HasSerial ? &Serial : nullptr; }
  // The [ParallelPort] section's port, or nullptr when the bench has none.
  DxSimParallelPort *ParallelPort() { return PPort.get(); }
  // What the program installs in the parallel-port library (without a port, claims fail with -39).
  // Valid while the bench lives.
  Tervo32PortBackend PortBackend() { return DxSimParallelPort::Backend(PPort.get()); }
  // The [Slcan] section's adapter on its pty, or nullptr when the bench has none.
  DxSimSlcanPty *Slcan() { return SlcanPty.get(); }

private:
  std::unique_ptr<DxVirtualBus> VBus;
  std::vector<std::unique_ptr<DxVirtualBus>> MoreBuses; // segments 2.., before whatever is on them
  std::shared_ptr<DxSimD2xx> SimDriver;
  std::vector<std::unique_ptr<DxSimCanNode>> NodeList;
  DxSimSerialConfig Serial;
  bool HasSerial = false;
  std::unique_ptr<DxSimParallelPort> PPort; // declared after VBus: leaves the bus before it goes
  std::unique_ptr<DxSimSlcanPty> SlcanPty;  // likewise
  std::string ErrorText;
};
