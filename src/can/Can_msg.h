#pragma once
// The 20-byte CAN message record every interface delivers received frames in and takes frames to
// send in; scripts receive buffered frames in it and the USB link carries it byte for byte.
// Packed: Id and TimeStamp are misaligned. Read fields by value (copy into a local, or write +f.Id
// in a macro that takes references such as EXPECT_EQ); never take a pointer or reference to one.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct ICanRxObj_t {
  uint16_t Marker;    // 0xFFFF in every record the program builds; never interpreted
  uint32_t Id;        // bits 0..28 identifier, bit 29 extended frame
  uint8_t Flags;      // 0x40 remote-transmission request, 0x80 error frame
  uint8_t Dlc;        // 0..8; producers clamp larger values
  uint32_t TimeStamp; // units of 10 microseconds
  uint8_t Data[8];
};
#pragma pack(pop)

static_assert(sizeof(ICanRxObj_t) == 20);
static_assert(offsetof(ICanRxObj_t, Marker) == 0);
static_assert(offsetof(ICanRxObj_t, Id) == 2);
static_assert(offsetof(ICanRxObj_t, Flags) == 6);
static_assert(offsetof(ICanRxObj_t, Dlc) == 7);
static_assert(offsetof(ICanRxObj_t, TimeStamp) == 8);
static_assert(offsetof(ICanRxObj_t, Data) == 12);

constexpr uint32_t CanIdExtendedFlag = 0x20000000u;
constexpr uint8_t CanFlagRemote = 0x40u;
// An error frame an interface reports (Linux CAN): Id carries the kernel's error class bits and
// Data its details. Only the receive listeners see it (a recording keeps it); it matches no object
// and never reaches the scripts' message buffer.
constexpr uint8_t CanFlagError = 0x80u;
constexpr uint16_t CanMarkerDefault = 0xFFFFu;

// Which interface a received frame came from: the RX-object log, scripts and recordings tell the
// interfaces apart by it.
enum CanSource : uint8_t {
  CanSourceUnknown = 0, // built by the program itself (the monitor's test frame)
  CanSourceUsb = 1,
  CanSourceParallelPort = 2,
  CanSourceLinux = 3,
};
constexpr int CanSourceCount = 4;

// A received frame as the receive path hands it to its listeners: the record with its time stamp
// replaced by the host's receive time, so that frames of every interface share one clock, and
// beside it what the record cannot carry.
struct DCanRxFrame {
  ICanRxObj_t Rec{};        // TimeStamp: host receive time, 10 us since the engine started
  int64_t HostTimeNs = 0;   // the same instant in ns since the Unix epoch (absolute, never steps back)
  uint32_t DeviceStamp = 0; // the interface's own stamp in 10 us units, as it delivered it
  uint8_t Source = CanSourceUnknown;
  uint8_t Tx = 0; // 1: a frame this program transmitted
};
