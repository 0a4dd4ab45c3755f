/*
 * Implements DTracePlayer. Play stores the frames or the reader, and Begin resets the counters and
 * starts Run on a new thread. Run counts a reader's frames once, then on each pass sends every
 * frame once its offset from the pass's first frame, divided by Speed, has passed on the Clock.
 * Stop sets StopFlag under Mutex and wakes the wait on Cond. Run also checks the flag between
 * frames and between passes, and Wait joins the thread.
 */
#include "trace/Trace_player.h"

#include <chrono>

DTracePlayer::DTracePlayer(std::shared_ptr<DxClock> clock) : Clock(std::move(clock)) {}

DTracePlayer::~DTracePlayer() {
  Stop();
  Wait();
}

int DTracePlayer::Begin(SendFn send, const DxTracePlayOptions &options) {
  // Joins the last thread before Thread is reassigned; assigning to a joinable std::thread
  // terminates the program.
  Wait();
  Send = std::move(send);
  Options = options;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    // Cleared under Mutex so a Stop aimed at an earlier play does not end this one.
    StopFlag = false;
  }
  DoneCount = 0;
  SentCount = 0;
  PassCount = 0;
  ResultCode = 0;
  Index = 0;
  // Set before the thread starts so Running() is true as soon as Play returns.
  Active = true;
  Thread = std::thread([this] { Run(); });
  return 0;
}

int DTracePlayer::Play(std::vector<DxTraceFrame> frames, SendFn send, const DxTracePlayOptions &options) {
  if (Active) return -1;
  Wait();
  Frames = std::move(frames);
  Reader.reset();
  TotalCount = Frames.size();
  return Begin(std::move(send), options);
}

int DTracePlayer::Play(std::unique_ptr<DxTraceReader> reader, SendFn send,
                       const DxTracePlayOptions &options) {
  if (Active || !reader) return -1;
  Wait();
  Frames.clear();
  Reader = std::move(reader);
  // The reader's current position becomes the start of every pass, so it must be at its first
  // frame here.
  Reader->Tell(ReaderStart);
  TotalCount = 0;
  return Begin(std::move(send), options);
}

void DTracePlayer::Stop() {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    StopFlag = true;
  }
  Cond.notify_all();
}

void DTracePlayer::Wait() {
  if (Thread.joinable()) Thread.join();
}

// Loops because the clock's wait may return before the deadline; returns false only after Stop.
bool DTracePlayer::WaitUntil(DxClock::TimePoint deadline) {
  std::unique_lock<std::mutex> lock(Mutex);
  while (!StopFlag && Clock->Now() < deadline)
    Clock->WaitUntil(lock, Cond, deadline);
  return !StopFlag;
}

bool DTracePlayer::NextFrame(DxTraceFrame &frame, bool restart) {
  if (Reader) {
    if (restart && !Reader->Seek(ReaderStart)) return false;
    return Reader->Next(frame);
  }
  if (restart) Index = 0;
  if (Index >= Frames.size()) return false;
  frame = Frames[Index++];
  return true;
}

void DTracePlayer::Run() {
  if (Reader) {
    // Count once for the progress.
    uint64_t total = 0;
    DxTraceFrame f;
    while (Reader->Next(f)) {
      ++total;
      // StopFlag is checked every 65536 frames so Stop also ends the counting.
      if ((total & 0xFFFF) == 0) {
        std::lock_guard<std::mutex> lock(Mutex);
        if (StopFlag) break;
      }
    }
    TotalCount = total;
  }
  for (bool first = true;; first = false) {
    DoneCount = 0;
    DxTraceFrame frame;
    // A reader is always rewound, since counting left it at its end; the vector needs it only from
    // the second pass on.
    bool restart = Reader != nullptr || !first;
    bool any = false;
    int64_t firstNs = 0;
    DxClock::TimePoint start = Clock->Now();
    while (NextFrame(frame, restart)) {
      restart = false;
      if (!any) {
        any = true;
        firstNs = frame.TimeNs;
      }
      if ((frame.Flags & TraceTx) && !Options.IncludeTx) {
        ++DoneCount;
        continue;
      }
      if (Options.Speed > 0) {
        // Measured from the pass's first frame, not the previous frame: a frame 3 s after the
        // first at Speed 2 is sent 1.5 s after the pass began.
        double gap = static_cast<double>(frame.TimeNs - firstNs) / Options.Speed;
        if (!WaitUntil(start + std::chrono::nanoseconds(static_cast<int64_t>(gap)))) break;
      } else {
        std::lock_guard<std::mutex> lock(Mutex);
        if (StopFlag) break;
      }
      auto mapped = Options.ChannelMap.find(frame.Channel);
      if (mapped != Options.ChannelMap.end()) frame.Channel = mapped->second;
      int rc = Send(frame);
      // A failed send ends the play at once with its code as Result(), and PassCount is not
      // raised.
      if (rc != 0) {
        ResultCode = rc;
        Active = false;
        return;
      }
      ++SentCount;
      ++DoneCount;
    }
    {
      std::lock_guard<std::mutex> lock(Mutex);
      if (StopFlag) break;
    }
    ++PassCount;
    // A pass with no frames ends looping, so an empty trace does not spin.
    if (!Options.Loop || !any) break;
  }
  Active = false;
}
