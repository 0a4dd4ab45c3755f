/*
 * Carries script output from any writing thread to the two pane sinks. Write either calls a sink
 * at once (direct mode) or adds to Batch under Mutex. The pacing thread sleeps on Wake until text
 * is waiting and Period has passed, then posts one Deliver(true) to the GUI thread. Deliver takes
 * the whole batch under Mutex and calls the sinks under DeliverMutex. Close and the destructor end
 * this: Close stops all sink calls, and the destructor stops and joins the pacer.
 */
#include "script/Script_output.h"

std::shared_ptr<DScriptOutput> DScriptOutput::Create(vexo::GuiDispatcher &gui, DScriptOutputSinks sinks,
                                                     std::shared_ptr<DxClock> clock) {
  std::shared_ptr<DScriptOutput> output(new DScriptOutput(gui, std::move(sinks), std::move(clock)));
  // Started once the object is shared: the posted deliveries hold it weakly.
  output->Pacer = std::thread([raw = output.get()] { raw->Pace(); });
  return output;
}

DScriptOutput::DScriptOutput(vexo::GuiDispatcher &gui, DScriptOutputSinks sinks,
                             std::shared_ptr<DxClock> clock)
    : Gui(gui), Clock(clock ? std::move(clock) : DxRealClock()), Sinks(std::move(sinks)) {
  // Placing the last delivery one Period in the past lets the first batch be posted without a
  // wait.
  LastDelivery = Clock->Now() - Period;
}

DScriptOutput::~DScriptOutput() {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Ending = true;
  }
  Wake.notify_all();
  if (Pacer.joinable()) Pacer.join();
}

void DScriptOutput::SetDirect(bool direct) {
  Flush();
  Direct = direct;
}

OutputSink DScriptOutput::Writer(DScriptPane pane) {
  return [self = shared_from_this(), pane](const std::string &text, bool fromScript) {
    self->Write(pane, text, fromScript);
  };
}

void DScriptOutput::Write(DScriptPane pane, const std::string &text, bool fromScript) {
  if (text.empty()) return;
  if (Direct.load()) {
    std::lock_guard<std::mutex> deliverLock(DeliverMutex);
    const OutputSink &sink = pane == PaneMessages ? Sinks.Messages : Sinks.Output;
    if (!Closed && sink) sink(text, fromScript);
    return;
  }
  std::unique_lock<std::mutex> lock(Mutex);
  if (Closed) return;
  const bool wasEmpty = Batch.Empty();
  Batch.Append(pane, fromScript, text);
  // Only the first text of a batch wakes the pacer. While a delivery is posted, the pacer would
  // just go back to waiting.
  if (wasEmpty && !DeliveryPosted) Wake.notify_one();
  // This is a loop because other writers can refill the batch while the lock is released for the
  // GUI round trip.
  while (Batch.Bytes() >= MaxBytes && !Closed) {
    lock.unlock();
    bool delivered = true;
    if (Gui.IsGuiThread())
      Deliver();
    else
      delivered = Gui.RunOnGui([this] { Deliver(); });
    lock.lock();
    if (!delivered) Batch.Take(); // only the GUI thread may write the panes: dropped
  }
}

void DScriptOutput::Pace() {
  std::weak_ptr<DScriptOutput> weak = weak_from_this();
  std::unique_lock<std::mutex> lock(Mutex);
  while (!Ending) {
    if (Batch.Empty() || DeliveryPosted || Closed) {
      Wake.wait(lock);
      continue;
    }
    const DxClock::TimePoint due = LastDelivery + Period;
    // After any wake-up, whether from the deadline, a Write or the destructor, the loop checks
    // every condition again.
    if (Clock->Now() < due) {
      Clock->WaitUntil(lock, Wake, due);
      continue;
    }
    // DeliveryPosted stops further posts until the GUI thread runs Deliver(true). The post is made
    // without holding Mutex.
    DeliveryPosted = true;
    lock.unlock();
    Gui.Post([weak] {
      if (auto self = weak.lock()) self->Deliver(true);
    });
    lock.lock();
  }
}

void DScriptOutput::Deliver(bool posted) {
  std::lock_guard<std::mutex> deliverLock(DeliverMutex);
  std::vector<DOutputRun> runs;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    if (posted) DeliveryPosted = false;
    runs = Batch.Take();
    LastDelivery = Clock->Now();
  }
  // Closed is read under DeliverMutex alone, which Close also holds while setting it.
  if (Closed) return;
  for (const DOutputRun &run : runs) {
    const OutputSink &sink = run.Pane == PaneMessages ? Sinks.Messages : Sinks.Output;
    if (sink) sink(run.Text, run.FromScript);
  }
}

void DScriptOutput::Flush() {
  Deliver();
}

void DScriptOutput::Clear(DScriptPane pane) {
  std::lock_guard<std::mutex> lock(Mutex);
  Batch.Clear(pane);
}

void DScriptOutput::Close() {
  // The lock order is DeliverMutex then Mutex, the same as in Deliver, so the two cannot deadlock.
  std::lock_guard<std::mutex> deliverLock(DeliverMutex);
  std::lock_guard<std::mutex> lock(Mutex);
  Closed = true;
  Sinks = DScriptOutputSinks{};
  Batch.Take();
}
