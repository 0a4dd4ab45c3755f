#pragma once
// DScriptOutput: carries what scripts write from the threads that write it to the two panes.
//
// Queued (the windows): a write appends the text to a bounded queue and returns at once; the GUI
// thread delivers the queue in batches (one posted delivery at a time), so a script does not wait
// for the GUI per write. Order is kept across both panes. A writer that finds the queue full has it
// delivered through one GUI round trip and goes on, so a flood runs at the pace of the panes
// instead of growing memory. Writes on the GUI thread itself (callbacks, status texts) deliver the
// queue first and then their own text. When the dispatcher refuses work (closing down, the panes
// are going), the queued text is dropped: only the GUI thread may touch the panes.
// Direct (console runs): each write calls its sink on the writing thread, in order.
//
// Threads and locks: Mutex guards the queue, its byte count and DrainPosted. DeliverMutex
// serialises every call of the sinks (GUI-thread deliveries, direct writes) so text never
// interleaves or reorders; the sinks are written under both locks, read under either. Direct is
// an atomic, read without a lock. Deliver runs on the GUI thread; Write on any thread.

#include "script/Dx_python.h"
#include "script/Gui_dispatcher.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class DScriptOutput : public std::enable_shared_from_this<DScriptOutput> {
public:
  // Bytes the queue may hold before a writer has it delivered.
  static constexpr size_t Capacity = size_t(1) << 20;

  static std::shared_ptr<DScriptOutput> Create(vexo::GuiDispatcher &gui);
  DScriptOutput(const DScriptOutput &) = delete;
  DScriptOutput &operator=(const DScriptOutput &) = delete;

  // The panes' sinks (called on the GUI thread when queued); direct: call them on the writer.
  void SetSinks(OutputSink stdOut, OutputSink errOut, bool direct);
  // Sinks for the host that write into this object; they keep it alive.
  OutputSink StdOutWriter();
  OutputSink ErrOutWriter();

  void Write(bool errorPane, const std::string &text, bool fromScript);
  // GUI thread: delivers everything queued now.
  void Deliver();

private:
  explicit DScriptOutput(vexo::GuiDispatcher &gui) : Gui(gui) {}

  struct Chunk {
    bool ErrorPane;
    bool FromScript;
    std::string Text;
  };
  // Calls the sinks for Batch in order, merging neighbours of the same pane and kind.
  void Emit(std::deque<Chunk> &batch, const OutputSink &out, const OutputSink &err);

  vexo::GuiDispatcher &Gui;
  std::mutex Mutex;
  std::deque<Chunk> Queue;
  size_t Bytes = 0;
  bool DrainPosted = false;
  std::atomic<bool> Direct{false};
  OutputSink StdOut;
  OutputSink ErrOut;
  std::mutex DeliverMutex;
};
