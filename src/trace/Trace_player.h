#pragma once
// DTracePlayer: plays a trace onto a bus through a send callback, on its own thread, keeping the
// recorded spacing between frames (scaled by a speed factor), once or in a loop. Frames recorded
// as transmitted can be skipped or included; channels can be mapped. Time comes from a DxClock
// (tests step a DxManualClock), and Stop ends a wait between frames at once.
//
// Threads and locks: Play, Stop and Wait are called from one controlling thread; the counters
// and Running from any thread. The frames (or the reader), the callback and the options belong
// to the play thread while it runs. `Mutex` guards StopFlag and is the lock of the waits on
// `Cond` (Stop notifies it); the callback is called without it.

#include "base/Clock.h"
#include "trace/Trace_codec.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct DxTracePlayOptions {
  double Speed = 1.0;                      // 2: twice as fast; 0 or less: no waits at all
  bool Loop = false;                       // start again after the last frame until Stop
  bool IncludeTx = false;                  // also play frames recorded as transmitted (TraceTx)
  std::map<uint16_t, uint16_t> ChannelMap; // recorded channel -> channel to send on (others kept)
};

class DTracePlayer {
public:
  // 0 sent; anything else ends the play with that code (Result()).
  using SendFn = std::function<int(const DxTraceFrame &frame)>;

  explicit DTracePlayer(std::shared_ptr<DxClock> clock = DxRealClock());
  ~DTracePlayer(); // stops and waits
  DTracePlayer(const DTracePlayer &) = delete;
  DTracePlayer &operator=(const DTracePlayer &) = delete;

  // Starts playing; -1 when a play is still running.
  int Play(std::vector<DxTraceFrame> frames, SendFn send, const DxTracePlayOptions &options = {});
  // Plays straight from an opened reader (counting its frames first for the progress, so the
  // file is read once more per loop); the reader must be able to Seek back to its first frame.
  int Play(std::unique_ptr<DxTraceReader> reader, SendFn send, const DxTracePlayOptions &options = {});
  void Stop(); // ends the play at once, also in a wait
  void Wait(); // until the play has ended

  bool Running() const { return Active.load(); }
  uint64_t Done() const { return DoneCount.load(); }   // frames of this pass handled (sent or skipped)
  uint64_t Total() const { return TotalCount.load(); } // frames per pass (0 while counting)
  uint64_t Sent() const { return SentCount.load(); }   // over all passes
  uint64_t Passes() const { return PassCount.load(); } // completed passes
  int Result() const { return ResultCode.load(); }

private:
  int Begin(SendFn send, const DxTracePlayOptions &options);
  void Run();
  bool NextFrame(DxTraceFrame &frame, bool restart);
  bool WaitUntil(DxClock::TimePoint deadline); // false when stopped

  std::shared_ptr<DxClock> Clock;
  std::mutex Mutex;
  std::condition_variable Cond;
  bool StopFlag = false; // guarded by Mutex

  std::thread Thread;
  std::atomic<bool> Active{false};
  std::atomic<uint64_t> DoneCount{0}, TotalCount{0}, SentCount{0}, PassCount{0};
  std::atomic<int> ResultCode{0};

  // The play thread's own while it runs:
  std::vector<DxTraceFrame> Frames;
  std::unique_ptr<DxTraceReader> Reader;
  DxTracePos ReaderStart;
  size_t Index = 0;
  SendFn Send;
  DxTracePlayOptions Options;
};
