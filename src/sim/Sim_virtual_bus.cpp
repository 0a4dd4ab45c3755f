/*
 * Runs the virtual CAN bus: baud code conversion, ports that attach and send, and a bus thread
 * that delivers frames. A send goes through Enqueue, which decides then and there whether any
 * other listening port at the sender's rate acknowledges, stamps the frame and queues it. The bus
 * thread pops one item at a time and, holding DeliverMutex, calls the tap and then every matching
 * port's callback, recomputing the targets at delivery time. When the queue is drained and nothing
 * is being delivered, it wakes WaitIdle. DetachPort uses DeliverMutex to wait out a delivery that
 * may still hold the port.
 */
#include "sim/Sim_virtual_bus.h"

#include <algorithm>

namespace {
// Indexed by baud code: for example, code 4 gives 125 kBit/s and code 8 gives 10 kBit/s.
constexpr int KbitOfCode[9] = {1000, 800, 500, 250, 125, 100, 50, 20, 10};
}

int BusBaudCodeToKbit(int baudCode) {
  // An unknown code such as 9 or -1 yields 0.
  if (baudCode < 0 || baudCode > 8) return 0;
  return KbitOfCode[baudCode];
}

int BusKbitToBaudCode(int kbit) {
  // A linear search over the nine rates: 125 gives 4, and 300 matches nothing and yields -1.
  for (int i = 0; i < 9; ++i)
    if (KbitOfCode[i] == kbit) return i;
  return -1;
}

DxBusPort::DxBusPort(DxVirtualBus &bus, int baudCode, RxFn onRx)
    : OwnerBus(bus), OnRx(std::move(onRx)), BaudCode(baudCode) {}

DxBusPort::~DxBusPort() {
  Detach();
}

void DxBusPort::Attach() {
  // exchange makes a repeated Attach add the port only once.
  if (!Attached.exchange(true)) OwnerBus.AttachPort(this);
}

void DxBusPort::Detach() {
  // Only a port that was attached is removed from the list, so a second Detach, or the one in the
  // destructor, does nothing.
  if (Attached.exchange(false)) OwnerBus.DetachPort(this);
}

int DxBusPort::Send(const ICanRxObj_t &msg) {
  if (!Attached.load()) return DxBusNotAttached;
  return OwnerBus.Enqueue(this, msg);
}

DxVirtualBus::DxVirtualBus(std::shared_ptr<DxClock> clock)
    : TimeSource(clock ? std::move(clock) : DxRealClock()), Epoch(TimeSource->Now()) {
  Thread = std::thread([this] { Run(); });
  BusThreadId = Thread.get_id();
}

DxVirtualBus::~DxVirtualBus() {
  {
    // StopFlag is set under QueueMutex so the bus thread cannot check its wait predicate and then
    // miss the notification.
    std::lock_guard<std::mutex> lock(QueueMutex);
    StopFlag.store(true);
  }
  QueueCond.notify_all();
  // Frames still queued at this point are never delivered, because Run leaves as soon as it sees
  // the stop.
  if (Thread.joinable()) Thread.join();
}

uint32_t DxVirtualBus::Now10us() const {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(TimeSource->Now() - Epoch);
  // Truncates: 25 us since Epoch gives 2.
  return static_cast<uint32_t>(static_cast<uint64_t>(us.count()) / 10u);
}

void DxVirtualBus::SetTap(TapFn tap) {
  std::lock_guard<std::mutex> lock(QueueMutex);
  Tap = std::move(tap);
}

void DxVirtualBus::WaitIdle() {
  std::unique_lock<std::mutex> lock(QueueMutex);
  // Also returns once the bus is stopping, so a waiter does not hang on a bus that will deliver no
  // more.
  IdleCond.wait(lock, [this] { return (Queue.empty() && !Delivering) || StopFlag.load(); });
}

void DxVirtualBus::AttachPort(DxBusPort *port) {
  std::lock_guard<std::mutex> lock(PortsMutex);
  Ports.push_back(port);
}

void DxVirtualBus::DetachPort(DxBusPort *port) {
  {
    std::lock_guard<std::mutex> lock(PortsMutex);
    Ports.erase(std::remove(Ports.begin(), Ports.end(), port), Ports.end());
  }
  // A delivery snapshot taken before the removal may still hold the port: wait for it to finish.
  // On the bus thread itself that delivery is the caller, so waiting would deadlock.
  if (std::this_thread::get_id() != BusThreadId) {
    // The empty scope only waits until the running delivery, if any, releases the lock.
    std::lock_guard<std::mutex> wait(DeliverMutex);
  }
}

int DxVirtualBus::Enqueue(DxBusPort *from, const ICanRxObj_t &msg) {
  // The rate is taken from the sender when the frame is sent, and only the acknowledge decision is
  // made from the current port list. A later rate change by the sender does not change where this
  // frame goes.
  Item item{msg, from, from->GetBaudCode(), false};
  if (item.Msg.Dlc > 8) item.Msg.Dlc = 8;
  {
    std::lock_guard<std::mutex> lock(PortsMutex);
    for (const DxBusPort *p : Ports)
      if (p != from && p->IsListening() && p->GetBaudCode() == item.BaudCode) {
        item.Acked = true;
        break;
      }
  }
  {
    std::lock_guard<std::mutex> lock(QueueMutex);
    // Stamped while QueueMutex is held, so time stamps rise in queue order.
    item.Msg.TimeStamp = Now10us();
    Queue.push_back(item);
  }
  SentCount.fetch_add(1);
  if (!item.Acked) NoAckCount.fetch_add(1);
  QueueCond.notify_one();
  return item.Acked ? 0 : DxBusNoAck;
}

void DxVirtualBus::Run() {
  std::vector<DxBusPort *> targets;
  for (;;) {
    Item item;
    TapFn tap;
    {
      std::unique_lock<std::mutex> lock(QueueMutex);
      QueueCond.wait(lock, [this] { return StopFlag.load() || !Queue.empty(); });
      // Stop wins over pending items: queued frames are dropped.
      if (StopFlag.load()) break;
      item = Queue.front();
      Queue.pop_front();
      Delivering = true;
      // The tap is copied under the lock, so SetTap may replace it while a delivery is running.
      tap = Tap;
    }
    {
      std::lock_guard<std::mutex> deliver(DeliverMutex);
      if (tap) tap(item.Msg, item.BaudCode, item.Acked);
      // An unacknowledged frame reaches only the tap; no port receives it.
      if (item.Acked) {
        {
          std::lock_guard<std::mutex> lock(PortsMutex);
          targets.clear();
          for (DxBusPort *p : Ports)
            if (p != item.From && p->IsListening() && p->GetBaudCode() == item.BaudCode) targets.push_back(p);
        }
        for (DxBusPort *p : targets)
          if (p->OnRx && p->IsAttached()) p->OnRx(item.Msg);
      }
    }
    {
      std::lock_guard<std::mutex> lock(QueueMutex);
      Delivering = false;
      // Frames sent from inside callbacks are already queued, so idle is signalled only after they
      // are delivered too.
      if (Queue.empty()) IdleCond.notify_all();
    }
  }
  // Waiters in WaitIdle are woken on shutdown as well.
  std::lock_guard<std::mutex> lock(QueueMutex);
  Delivering = false;
  IdleCond.notify_all();
}
