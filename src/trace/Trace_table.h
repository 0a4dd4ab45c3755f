#pragma once
// DTraceTable: the rows of a trace file as a table a window scrolls through, for files far larger
// than memory. Open starts indexing on a worker thread; rows become readable as soon as the worker
// has passed them (the first checkpoints are published after a few thousand records), so the first
// screen shows long before a file of millions of frames is indexed. Rows are read through a block
// cache: a block of BlockRows consecutive records is parsed once, starting at the checkpoint the
// worker put at its first row, and kept while it is among the last CacheBlocks used.
//
// On top: a filter (identifier range and mask, channel) that turns the table into the list of the
// rows it keeps, going to a time, finding the next frame with an identifier or data pattern, and
// the cell texts of every column (times absolute or relative to a chosen frame, channel names the
// file carries, names of the monitor's objects with the frame's identifier).
//
// Threads and locks: a table belongs to its owner thread (the window's), which calls every method.
// One worker thread at a time runs a job (index, filter, find) with a reader of its own; it shares
// with the owner only `MarkMutex` (the checkpoints and the rows known, which it appends to) and
// the atomics of progress and cancel. A finished job's result stays with the worker until the
// owner's Poll takes it over (after joining the worker), so results never change under the owner.

#include "trace/Trace_codec.h"
#include "trace/Trace_index.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

enum class DxTraceJob { None, Index, Filter, Find };

enum class DxTraceColumn { Time, Channel, Direction, Id, Flags, Length, Data, Objects, Count };

// What Poll tells the owner: a job that ended, and whether the rows it shows changed.
struct DxTraceTableEvent {
  DxTraceJob Finished = DxTraceJob::None;
  int Result = 0;                   // the job's: 0 ok, -1 failed (Error()), -2 cancelled
  bool RowsGrown = false;           // more rows are known (indexing)
  bool RowsReset = false;           // the row list was replaced (filter applied or cleared)
  uint64_t FoundRow = ~uint64_t(0); // Find: the view row found, NotFound when none was
};

// A monitor object's name for its identifier.
struct DxTraceObjectName {
  uint32_t Id = 0;
  bool Extended = false;
  std::string Name;
};

class DTraceTable {
public:
  static constexpr uint64_t NotFound = ~uint64_t(0);
  static constexpr uint64_t BlockRows = 256;
  static constexpr size_t CacheBlocks = 64;

  DTraceTable() = default;
  ~DTraceTable(); // cancels a running job and joins it
  DTraceTable(const DTraceTable &) = delete;
  DTraceTable &operator=(const DTraceTable &) = delete;

  // Opens `path` and starts indexing it. 0 started; -1 the file cannot be read or is not a trace
  // (Error()). A table already open is closed first (its job cancelled).
  int Open(const std::string &path);
  void Close();
  const std::string &Path() const { return FilePath; }
  const std::string &Error() const { return ErrorText; }

  // --- the owner's timer ---
  DxTraceTableEvent Poll();
  // Joins the running job (tests, and a window that must have the result now); Poll applies it.
  void Wait();
  void Cancel(); // asks the running job to end; its Poll result is then -2
  DxTraceJob Running() const { return Job; }
  // Bytes the running job has read and the file's size.
  uint64_t ProgressDone() const { return BytesDone.load(); }
  uint64_t ProgressTotal() const { return BytesTotal.load(); }

  // --- the rows ---
  bool Indexed() const { return IndexDone; }
  uint64_t FileRows() const { return KnownRows; } // records indexed so far (all, once Indexed)
  uint64_t RowCount() const { return Filtered ? FilterRows.size() : KnownRows; }
  bool IsFiltered() const { return Filtered; }
  // The record at `row` of the view (the filter's list when one is applied); false past the end.
  bool Frame(uint64_t row, DxTraceFrame &frame);
  uint64_t FileRowOf(uint64_t row) const { return Filtered ? FilterRows[row] : row; }
  // The view row showing file row `fileRow`, or the first one after it; NotFound when none.
  uint64_t ViewRowOf(uint64_t fileRow) const;
  uint64_t SkipCount() const { return Skipped; }
  const std::string &SkipSummary() const { return SkipText; }
  int64_t FirstTimeNs() const { return FirstNs; }
  const std::vector<std::string> &ChannelNames() const { return Channels; }
  // Channels seen while indexing, ascending.
  const std::vector<uint16_t> &ChannelsSeen() const { return SeenChannels; }
  // Blocks parsed since Open, for checking that scrolling reads each block once.
  uint64_t BlockReads() const { return BlocksRead; }

  // --- jobs on the worker (after indexing; -1 with Error() while another job runs) ---
  int StartFilter(const DxTraceFilter &filter);
  void ClearFilter(); // back to every row (cancels a running filter)
  // The next frame after view row `after` (NotFound: from the top) that `what` passes and, with a
  // filter applied, the filter too; Poll reports the view row.
  int StartFind(uint64_t after, const DxTraceFilter &what);
  // The first view row at or after `timeNs` (records in time order); NotFound when none.
  uint64_t FindTime(int64_t timeNs);
  // The frames of the view (the filter's selection, or every row), in order, for replay.
  int ViewFrames(std::vector<DxTraceFrame> &frames);

  // --- cell texts ---
  bool RelativeTime = false;
  int64_t TimeOriginNs = 0;
  // Makes the time of view row `row` the origin and switches to relative times.
  bool SetTimeOrigin(uint64_t row);
  void SetObjectNames(const std::vector<DxTraceObjectName> &names);
  std::string CellText(const DxTraceFrame &frame, DxTraceColumn column) const;
  std::string TimeText(int64_t timeNs) const;
  std::string ChannelText(uint16_t channel) const;
  // "HH:MM:SS.ffffff" (local time on the day of the first frame) or seconds ("12.5", from the
  // origin in relative mode, from the first frame otherwise). False on other text.
  bool ParseTime(const std::string &text, int64_t &timeNs) const;

private:
  struct Block {
    uint64_t First = 0;
    std::vector<DxTraceFrame> Frames;
    std::list<uint64_t>::iterator Use;
  };
  void Join();
  void StartJob(DxTraceJob job, std::function<int()> body);
  void IndexJob();
  const Block *LoadBlock(uint64_t block);
  bool ReadAt(uint64_t fileRow, size_t count, std::vector<DxTraceFrame> &out);
  std::unique_ptr<DxTraceReader> OpenReader(std::string &error) const;
  bool OpenRowReader(std::string &error);
  bool FileFrame(uint64_t fileRow, DxTraceFrame &frame);

  std::string FilePath;
  std::string ErrorText;

  // Owner thread.
  std::unique_ptr<DxTraceReader> RowReader;
  uint64_t ReaderRow = NotFound; // the record the row reader returns next
  bool ReaderPrimed = false;     // the row reader has read a record since it was opened
  std::unordered_map<uint64_t, Block> Cache;
  std::list<uint64_t> CacheUse; // most recent first
  uint64_t BlocksRead = 0;
  uint64_t KnownRows = 0;
  bool IndexDone = false;
  bool Filtered = false;
  std::vector<uint64_t> FilterRows;
  uint64_t Skipped = 0;
  std::string SkipText;
  int64_t FirstNs = 0;
  std::vector<std::string> Channels;
  std::vector<uint16_t> SeenChannels;
  std::unordered_map<uint32_t, std::string> ObjectNames; // key: id | extended << 31
  DxTraceJob Job = DxTraceJob::None;
  std::thread Worker;

  // Shared with the worker.
  mutable std::mutex MarkMutex;
  std::vector<DxTraceCheckpoint> Marks; // MarkMutex: one at every BlockRows-th record
  uint64_t MarkedRows = 0;              // MarkMutex: records the worker has passed
  std::atomic<uint64_t> BytesDone{0}, BytesTotal{0};
  std::atomic<bool> CancelFlag{false};
  std::atomic<bool> JobEnded{false};

  // The worker's until JobEnded, then the owner's.
  int JobResult = 0;
  std::string JobError;
  uint64_t JobSkipped = 0;
  std::string JobSkipText;
  std::vector<std::string> JobChannels;
  std::vector<uint16_t> JobSeen;
  int64_t JobFirstNs = 0;
  std::vector<uint64_t> JobRows;
  uint64_t JobFound = NotFound;
};
