#pragma once
// DTraceRecorder: records frames into a trace file on its own thread. Receive threads hand frames
// to Push, which never waits for the disk: a bounded queue sits between them, and a frame that
// finds it full is dropped and counted. The writer thread drains the queue in batches, writes
// them in the format of the file's extension, starts a numbered file when the size limit is
// reached (name.log, name_001.log, name_002.log, ...; no frame is lost at the switch) and writes
// the number of frames dropped so far into the file as a comment where the format carries one.
// A write that fails (disk full, no permission) ends the recording: the file written so far is
// completed and closed, Error() says why, and Push refuses further frames.
//
// Threads and locks: Push may be called from any number of threads at once, Start/Stop and the
// counters from any thread (Start and Stop not concurrently with each other). `QueueMutex` guards
// Queue and StopRequested and is held only to append a frame or to swap the queue out. The trace
// writer, the file names and the rotation state belong to the writer thread between Start and
// Stop. `ErrorMutex` guards ErrorText. The counters are atomics.

#include "base/Clock.h"
#include "trace/Trace_codec.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DxTraceRecordOptions {
  uint64_t RotateBytes = 0;     // 0: one file; otherwise a new file when one reaches this size
  size_t QueueFrames = 1 << 18; // frames the queue holds before Push drops
  // Makes the writer for each file (default: by extension); tests wrap it to fail or to wait.
  std::function<std::unique_ptr<DxTraceWriter>(const std::string &path)> MakeWriter;
};

struct DxTraceRecordResult {
  uint64_t Written = 0; // frames in the files
  uint64_t Dropped = 0; // frames pushed but not written (queue full, or after a write error)
  uint64_t Bytes = 0;   // bytes of all files
  std::vector<std::string> Files;
  std::string Error; // empty when the recording ended by Stop without a failure
};

class DTraceRecorder {
public:
  explicit DTraceRecorder(std::shared_ptr<DxClock> clock = DxRealClock());
  ~DTraceRecorder(); // stops a recording in progress
  DTraceRecorder(const DTraceRecorder &) = delete;
  DTraceRecorder &operator=(const DTraceRecorder &) = delete;

  // Opens `path` and starts the writer thread. 0 ok; -1 the file cannot be created or its
  // extension is not a trace format (Error() says which), or a recording is already running.
  int Start(const std::string &path, const DxTraceRecordOptions &options = {});
  // Queues a copy of `frame`; false when it was dropped (queue full) or nothing is recording.
  bool Push(const DxTraceFrame &frame);
  // Writes what is queued, completes and closes the file and ends the thread.
  DxTraceRecordResult Stop();

  bool Running() const { return Accepting.load(std::memory_order_relaxed); }
  uint64_t Written() const { return WrittenCount.load(std::memory_order_relaxed); }
  uint64_t Dropped() const { return DroppedCount.load(std::memory_order_relaxed); }
  uint64_t Bytes() const { return BytesCount.load(std::memory_order_relaxed); }
  // Why the last Start failed or the recording failed (the failure wins), "" when neither.
  std::string Error() const;

  // "dir/name_003.log" for index 3 of "dir/name.log" (index 0: the path itself).
  static std::string RotatedPath(const std::string &path, int index);

private:
  void Run();
  bool OpenFile(const std::string &path);
  void Fail(const std::string &why);
  void WriteDrops(int64_t timeNs);

  std::shared_ptr<DxClock> Clock;
  DxTraceRecordOptions Options;
  std::string BasePath;
  size_t QueueLimit = 1; // QueueMutex: Options.QueueFrames, for Push
  size_t WakeAt = 1;     // QueueMutex: queue length at which Push wakes the writer before its interval

  std::mutex QueueMutex;
  std::condition_variable Wake;
  std::vector<DxTraceFrame> Queue; // guarded by QueueMutex
  bool StopRequested = false;      // guarded by QueueMutex

  std::atomic<bool> Accepting{false};
  std::atomic<uint64_t> WrittenCount{0};
  std::atomic<uint64_t> DroppedCount{0};
  std::atomic<uint64_t> BytesCount{0};

  mutable std::mutex ErrorMutex;
  std::string ErrorText;   // guarded by ErrorMutex: the recording's failure
  std::string RefusalText; // guarded by ErrorMutex: why the last Start was refused while one ran

  std::thread Writer;
  // The writer thread's own, between Start and Stop:
  std::unique_ptr<DxTraceWriter> File;
  std::vector<std::string> Files;
  uint64_t ClosedBytes = 0;
  uint64_t DropsWritten = 0;
  int64_t LastTimeNs = 0;
  bool Failed = false;
};
