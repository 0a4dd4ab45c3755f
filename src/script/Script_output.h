#pragma once
// DScriptOutput: the one way from the threads that write script output to the two panes.
//
// Queued (the windows): a write appends the text to one batch (DOutputBatch: order kept across
// both panes, each pane bounded to MaxLines lines) and returns at once. The batch crosses to the
// GUI thread in one hand-over per Period at most: its pacing thread posts a delivery when text is
// waiting and Period has passed since the last one, and the delivery calls the sinks with
// everything collected. A writer that finds MaxBytes held (lines can be long) has the batch
// delivered through one GUI round trip and goes on, so even then memory stays bounded. Writes on
// the GUI thread go into the same batch, behind what is there. When the dispatcher refuses work
// (closing down), the text is dropped: only the GUI thread may call the sinks.
// Direct (console runs): each write calls its sink on the writing thread, in order.
// Close (the runner's end): later writes are dropped and the sinks are never called again.
//
// Threads and locks: Mutex guards Batch, DeliveryPosted, LastDelivery, Ending and the pacing
// thread's wake-ups (Wake). DeliverMutex serialises every call of the sinks (deliveries and
// direct writes) so text never interleaves or reorders; Sinks and Closed are written under both
// locks and read under either. Direct is an atomic, written on the GUI thread between runs.
// Deliver and Flush run on the GUI thread; Write on any thread; the pacing thread only posts.

#include "base/Clock.h"
#include "script/Dx_python.h"
#include "script/Gui_dispatcher.h"
#include "script/Output_batch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The two panes' sinks, given once to the runner: Output (standard output) and Messages (error
// output and status texts). Either may be empty (that pane's text is dropped).
struct DScriptOutputSinks {
  OutputSink Output;
  OutputSink Messages;
};

class DScriptOutput : public std::enable_shared_from_this<DScriptOutput> {
public:
  // The lines each pane keeps (the window's panes keep as many).
  static constexpr size_t MaxLines = 10000;
  // Bytes the batch may hold before a writer has it delivered: room for the line limit at 128
  // bytes a line, so ordinary floods never wait for the GUI thread.
  static constexpr size_t MaxBytes = MaxLines * 128;
  // The least time between two deliveries: the panes are written once between two repaints.
  static constexpr std::chrono::milliseconds Period{20};

  static std::shared_ptr<DScriptOutput> Create(vexo::GuiDispatcher &gui, DScriptOutputSinks sinks,
                                               std::shared_ptr<DxClock> clock = DxRealClock());
  ~DScriptOutput();
  DScriptOutput(const DScriptOutput &) = delete;
  DScriptOutput &operator=(const DScriptOutput &) = delete;

  // GUI thread, between runs: console mode on (sinks called on the writer) or off. What is queued
  // is delivered first.
  void SetDirect(bool direct);
  bool IsDirect() const { return Direct.load(); }
  // Writers for the host: one per pane, keeping this object alive.
  OutputSink Writer(DScriptPane pane);

  void Write(DScriptPane pane, const std::string &text, bool fromScript);
  // GUI thread: delivers everything collected now.
  void Flush();
  // GUI thread: forgets what is collected for the pane (the pane was cleared).
  void Clear(DScriptPane pane);
  // GUI thread: no sink is called after this returns; later writes are dropped.
  void Close();

private:
  DScriptOutput(vexo::GuiDispatcher &gui, DScriptOutputSinks sinks, std::shared_ptr<DxClock> clock);
  // Pacing thread: posts a delivery when text waits and Period has passed since the last one.
  void Pace();
  // GUI thread: takes the batch and calls the sinks (under DeliverMutex); posted: the paced
  // delivery, after which the pacing thread may post the next.
  void Deliver(bool posted = false);

  vexo::GuiDispatcher &Gui;
  const std::shared_ptr<DxClock> Clock;
  std::mutex Mutex;
  std::condition_variable Wake;
  DOutputBatch Batch{MaxLines};
  bool DeliveryPosted = false;
  DxClock::TimePoint LastDelivery{};
  bool Ending = false;
  std::atomic<bool> Direct{false};
  std::mutex DeliverMutex;
  DScriptOutputSinks Sinks;
  bool Closed = false;
  std::thread Pacer;
};
