#pragma once
// The virtual CAN bus of the simulated bench.
//
// Usage:
//   DxVirtualBus bus;                                   // starts its bus thread
//   DxBusPort port(bus, 4, [](const ICanRxObj_t &m) {   // baud code 4 = 125 kBit/s
//     ... called on the bus thread for every frame another port sends at the same rate ...
//   });
//   port.Attach();
//   int rc = port.Send(msg);   // 0, or DxBusNoAck when no other listener at this rate
//   bus.WaitIdle();            // every frame sent so far has been delivered
//
// Delivery: every frame goes to every other attached, listening port at the sender's baud code, on
// the bus thread, one frame at a time and in send order, so callbacks never re-enter and may send
// frames themselves. The sender's record gets its time stamp (10 us units since the bus was created,
// on the bus's clock) when Send queues it. The bus's clock is the bench's one clock: the nodes and
// adapters on the bus take their deadlines from it, so a test can step the whole bench's time.
//
// Locking: `QueueMutex` guards the frame queue and the idle state; `PortsMutex` guards the port
// list; `DeliverMutex` is held by the bus thread while it runs the callbacks of one frame. Detach
// (and the port's destructor) take `DeliverMutex` to wait until no callback of that port runs any
// more, unless they are called from the bus thread itself. Rule for users: never hold a lock that
// your own bus callback takes while you detach a port, and never block in a callback waiting for
// another thread that may be detaching.

#include "base/Clock.h"
#include "can/Can_msg.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class DxVirtualBus;

// Result of DxBusPort::Send when no other port at the sender's rate listens: on a real bus the
// frame would lack its acknowledge slot and nobody would receive it.
constexpr int DxBusNoAck = -1;
// Result of DxBusPort::Send on a port that is not attached.
constexpr int DxBusNotAttached = -2;

// Baud codes of the bus use the adapter's scale: 0 = 1 MBit/s ... 8 = 10 kBit/s.
// Returns the bit rate in kBit/s for a baud code (0 for an unknown code) and the reverse (-1 when the
// rate is not one of the nine).
int BusBaudCodeToKbit(int baudCode);
int BusKbitToBaudCode(int kbit);

// One attachment to the bus: a CAN controller. Owned by whoever embeds it (node, adapter, test).
class DxBusPort {
public:
  using RxFn = std::function<void(const ICanRxObj_t &)>;

  DxBusPort(DxVirtualBus &bus, int baudCode, RxFn onRx);
  ~DxBusPort(); // detaches and waits until its callback no longer runs
  DxBusPort(const DxBusPort &) = delete;
  DxBusPort &operator=(const DxBusPort &) = delete;

  void Attach();
  void Detach();
  bool IsAttached() const { return Attached.load(); }

  // Queues the frame for delivery (its TimeStamp is set from the bus clock). 0, DxBusNoAck or
  // DxBusNotAttached. A Dlc above 8 is delivered as 8.
  int Send(const ICanRxObj_t &msg);

  void SetBaudCode(int code) { BaudCode.store(code); }
  int GetBaudCode() const { return BaudCode.load(); }
  // A port that does not listen (CAN controller stopped) neither receives nor acknowledges.
  void SetListening(bool on) { Listening.store(on); }
  bool IsListening() const { return Listening.load(); }

  DxVirtualBus &Bus() { return OwnerBus; }

private:
  friend class DxVirtualBus;
  DxVirtualBus &OwnerBus;
  RxFn OnRx;
  std::atomic<int> BaudCode;
  std::atomic<bool> Listening{true};
  std::atomic<bool> Attached{false};
};

class DxVirtualBus {
public:
  // Called on the bus thread for every frame sent, whether anybody acknowledged it or not.
  using TapFn = std::function<void(const ICanRxObj_t &msg, int baudCode, bool acknowledged)>;

  explicit DxVirtualBus(std::shared_ptr<DxClock> clock = DxRealClock());
  ~DxVirtualBus(); // stops the bus thread; ports must be detached before (their owners do it)
  DxVirtualBus(const DxVirtualBus &) = delete;
  DxVirtualBus &operator=(const DxVirtualBus &) = delete;

  // Time since the bus was created in 10 us units (wraps at 2^32, about 11.9 hours).
  uint32_t Now10us() const;

  void SetTap(TapFn tap);

  // The clock of the bus and of everything on it.
  const std::shared_ptr<DxClock> &Clock() const { return TimeSource; }

  // Blocks until every frame queued before (and every frame those deliveries sent) is delivered.
  void WaitIdle();

  uint64_t FramesSent() const { return SentCount.load(); }
  uint64_t FramesUnacknowledged() const { return NoAckCount.load(); }

private:
  friend class DxBusPort;
  struct Item {
    ICanRxObj_t Msg;
    const DxBusPort *From;
    int BaudCode;
    bool Acked;
  };

  void AttachPort(DxBusPort *port);
  void DetachPort(DxBusPort *port);
  int Enqueue(DxBusPort *from, const ICanRxObj_t &msg);
  void Run();

  const std::shared_ptr<DxClock> TimeSource;
  const DxClock::TimePoint Epoch;
  std::mutex PortsMutex;
  std::vector<DxBusPort *> Ports; // guarded by PortsMutex

  std::mutex QueueMutex;
  std::condition_variable QueueCond; // new item or stop
  std::condition_variable IdleCond;  // queue drained and nothing being delivered
  std::deque<Item> Queue;            // guarded by QueueMutex
  bool Delivering = false;           // guarded by QueueMutex
  TapFn Tap;                         // guarded by QueueMutex (copied before use)

  std::mutex DeliverMutex;
  std::atomic<bool> StopFlag{false};
  std::atomic<uint64_t> SentCount{0};
  std::atomic<uint64_t> NoAckCount{0};
  std::thread::id BusThreadId;
  std::thread Thread;
};
