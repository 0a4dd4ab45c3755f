/*
 * Implements the recorder declared in the header. Start resets the per-recording state, opens the
 * first file and launches Run on the writer thread. Push copies frames into Queue under
 * QueueMutex, and Run swaps the whole queue out, writes it, rotates files by size and writes the
 * drop count as a comment. Fail keeps the first error and stops Push from accepting, after which
 * Run counts the rest of each batch as dropped and closes the file. Stop sets StopRequested, wakes
 * the writer and joins it, so Run writes its last batch before the result is built.
 */
#include "trace/Trace_recorder.h"

#include <algorithm>
#include <chrono>

namespace {
// The writer wakes at the latest this often, and at once when this many frames wait.
constexpr std::chrono::milliseconds WakeInterval(20);
constexpr size_t WakeFrames = 4096;
} // namespace

DTraceRecorder::DTraceRecorder(std::shared_ptr<DxClock> clock) : Clock(std::move(clock)) {}

DTraceRecorder::~DTraceRecorder() {
  // Stop runs only when a writer thread exists, so destroying an idle or already stopped recorder
  // does nothing, and Run never outlives the members it uses.
  if (Writer.joinable()) Stop();
}

std::string DTraceRecorder::RotatedPath(const std::string &path, int index) {
  if (index == 0) return path;
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot inside a directory name does not count as an extension: for "dir.v2/trace" the last dot
  // is before the last slash, so the number is appended at the end, giving "dir.v2/trace_003" for
  // index 3.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
  char num[16];
  // The number is zero-padded to three digits, so "a/b.log" with index 12 becomes "a/b_012.log".
  std::snprintf(num, sizeof num, "_%03d", index);
  return path.substr(0, dot) + num + path.substr(dot);
}

std::string DTraceRecorder::Error() const {
  std::lock_guard<std::mutex> lock(ErrorMutex);
  // A recording's failure takes precedence, so a Start that is refused while a failed recording
  // runs still reports that failure.
  return ErrorText.empty() ? RefusalText : ErrorText;
}

// Options.MakeWriter, when set, replaces the choice by extension, and a null writer means the
// extension is not a trace format. Only a path that opened is appended to Files, so Files.size()
// is the next rotation index.
bool DTraceRecorder::OpenFile(const std::string &path) {
  File = Options.MakeWriter ? Options.MakeWriter(path) : MakeTraceWriter(path);
  if (!File) {
    Fail(path + ": not a trace file name (.log, .asc, .trc or .blf)");
    return false;
  }
  if (File->Open(path) != 0) {
    Fail(File->Error());
    File.reset();
    return false;
  }
  Files.push_back(path);
  return true;
}

int DTraceRecorder::Start(const std::string &path, const DxTraceRecordOptions &options) {
  if (Writer.joinable()) {
    std::lock_guard<std::mutex> lock(ErrorMutex);
    // The running recording's own outcome stays as it is.
    RefusalText = "a recording is already running";
    return -1;
  }
  Options = options;
  // With a limit of zero every Push would drop its frame, so the limit is raised to one.
  if (Options.QueueFrames == 0) Options.QueueFrames = 1;
  BasePath = path;
  // These members belong to the writer thread once it runs, so they are reset here while no writer
  // exists.
  Files.clear();
  ClosedBytes = 0;
  DropsWritten = 0;
  LastTimeNs = 0;
  Failed = false;
  WrittenCount = 0;
  DroppedCount = 0;
  BytesCount = 0;
  {
    std::lock_guard<std::mutex> lock(ErrorMutex);
    ErrorText.clear();
    RefusalText.clear();
  }
  // A failed open leaves Accepting false and starts no thread, so Push keeps refusing and Stop
  // returns an empty result.
  if (!OpenFile(path)) return -1;
  {
    std::lock_guard<std::mutex> lock(QueueMutex);
    Queue.clear();
    Queue.reserve(Options.QueueFrames);
    StopRequested = false;
    // Under the queue's lock: a receive thread still in Push from the last recording reads these.
    QueueLimit = Options.QueueFrames;
    // The writer is woken early at half the queue's capacity, capped at WakeFrames and at least 1.
    // Example: 262144 frames gives min(4096, 131072) = 4096, and a 1-frame queue gives max(1, 0) =
    // 1.
    WakeAt = std::max<size_t>(1, std::min(WakeFrames, Options.QueueFrames / 2));
  }
  // This is set only after the queue and limits are ready and before the thread starts.
  Accepting = true;
  Writer = std::thread([this] { Run(); });
  return 0;
}

bool DTraceRecorder::Push(const DxTraceFrame &frame) {
  // Acquire: Start's settings are visible once the recording accepts frames.
  if (!Accepting.load(std::memory_order_acquire)) return false;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(QueueMutex);
    if (StopRequested) return false; // the writer has taken its last batch
    // A full queue drops the frame instead of waiting for the disk; the writer later writes the
    // running count into the file.
    if (Queue.size() >= QueueLimit) {
      DroppedCount.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    Queue.push_back(frame);
    // The writer is notified only at the exact fill level; later pushes rely on its timed wake.
    wake = Queue.size() == WakeAt;
  }
  if (wake) Wake.notify_one();
  return true;
}

// Only the first reason is kept. Failed makes Run drop the rest of its batch, and clearing
// Accepting makes Push refuse.
void DTraceRecorder::Fail(const std::string &why) {
  {
    std::lock_guard<std::mutex> lock(ErrorMutex);
    if (ErrorText.empty()) ErrorText = why;
  }
  Failed = true;
  Accepting = false;
}

void DTraceRecorder::WriteDrops(int64_t timeNs) {
  uint64_t dropped = DroppedCount.load(std::memory_order_relaxed);
  // A comment is written only when the count has changed since the last one, so a recording
  // without losses gets none; it carries the time of the last written frame.
  if (!File || dropped == DropsWritten) return;
  DropsWritten = dropped;
  File->Comment("Vexo recorder: " + std::to_string(dropped) +
                    " frames dropped so far (the disk did not keep up)",
                timeNs);
}

void DTraceRecorder::Run() {
  std::vector<DxTraceFrame> batch;
  // Both buffers end up with this capacity after the swaps, so neither side reallocates while the
  // queue stays within its limit.
  batch.reserve(Options.QueueFrames);
  for (;;) {
    bool stop;
    {
      std::unique_lock<std::mutex> lock(QueueMutex);
      // The writer waits only when there is nothing to do; a notify from Push or Stop, or the
      // WakeInterval timeout, ends the wait.
      if (Queue.empty() && !StopRequested) Clock->WaitUntil(lock, Wake, Clock->Now() + WakeInterval);
      // The swap takes the whole queue in constant time and hands Push the emptied batch buffer,
      // so the lock is not held while writing.
      batch.swap(Queue);
      // The flag is read under the same lock as the swap, and Push checks it under that lock, so
      // every accepted frame is in some batch.
      stop = StopRequested;
    }
    for (const DxTraceFrame &f : batch) {
      if (Failed) {
        DroppedCount.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      // The check comes before each write, so the frame that finds the file at the limit becomes
      // the first frame of the next file. The drop count goes into the old file before it closes.
      if (Options.RotateBytes && File->BytesWritten() >= Options.RotateBytes) {
        WriteDrops(LastTimeNs);
        if (File->Close() != 0) {
          Fail(File->Error());
          DroppedCount.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        ClosedBytes += File->BytesWritten(); // after Close: the file's size
        // Files.size() counts the files opened so far, so the second file gets index 1,
        // "name_001".
        if (!OpenFile(RotatedPath(BasePath, static_cast<int>(Files.size())))) {
          DroppedCount.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
      }
      if (File->Write(f) != 0) {
        Fail(File->Error());
        DroppedCount.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      LastTimeNs = f.TimeNs;
      WrittenCount.fetch_add(1, std::memory_order_relaxed);
    }
    batch.clear();
    // Progress is published once per batch as the bytes of the closed files plus those of the open
    // file.
    if (File && !Failed) {
      WriteDrops(LastTimeNs);
      BytesCount.store(ClosedBytes + File->BytesWritten(), std::memory_order_relaxed);
    }
    if (Failed && File) {
      // Complete what was written so that it stays readable.
      File->Close();
      ClosedBytes += File->BytesWritten();
      BytesCount.store(ClosedBytes, std::memory_order_relaxed);
      File.reset();
    }
    // The loop ends only after the batch taken together with the flag has been written.
    if (stop) break;
  }
  // At a normal end the final drop count is written before the close, and a close error is still
  // reported through Fail.
  if (File) {
    WriteDrops(LastTimeNs);
    if (File->Close() != 0) Fail(File->Error());
    ClosedBytes += File->BytesWritten();
    BytesCount.store(ClosedBytes, std::memory_order_relaxed);
    File.reset();
  }
}

DxTraceRecordResult DTraceRecorder::Stop() {
  DxTraceRecordResult r;
  // With no writer thread the result is all zero, with no files and no error, even after a Start
  // that failed.
  if (!Writer.joinable()) return r;
  // A Push already past the Accepting check is stopped by StopRequested under the queue's lock.
  Accepting = false;
  {
    std::lock_guard<std::mutex> lock(QueueMutex);
    StopRequested = true;
  }
  Wake.notify_one();
  Writer.join();
  // After the join the writer no longer touches Files or the counters, so they are read here
  // without a lock.
  r.Written = Written();
  r.Dropped = Dropped();
  r.Bytes = Bytes();
  r.Files = Files;
  {
    std::lock_guard<std::mutex> lock(ErrorMutex);
    r.Error = ErrorText;
  }
  return r;
}
