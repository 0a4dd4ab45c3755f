#pragma once
// DTraceIndex: makes a trace file of millions of frames addressable by row without holding it in
// memory. Build reads the file once and keeps the position of every K-th record (and its time),
// the count and the first and last time; row N is then read by seeking to the checkpoint at or
// before it and reading forward. On top: reading a range of rows, going to a time, finding the
// next frame whose identifier, channel or data match, and the rows a filter keeps.
//
// Threads and locks: an index belongs to one thread (a window builds it on a worker thread and
// hands it over when Build returns); the progress callback runs on that thread. Build's progress
// and cancel go through the callback's return value.

#include "trace/Trace_codec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct DxTraceFilter {
  // Identifier range (inclusive) and mask: a frame passes when IdFrom <= Id <= IdTo and
  // (Id & IdMask) == (IdValue & IdMask).
  uint32_t IdFrom = 0, IdTo = 0x1FFFFFFF;
  uint32_t IdMask = 0, IdValue = 0;
  int Channel = -1; // -1: any
  // Data bytes: a frame passes when it has at least DataLength bytes and each masked byte matches.
  uint8_t DataLength = 0;
  uint8_t DataValue[8] = {};
  uint8_t DataMask[8] = {};

  bool Matches(const DxTraceFrame &f) const;
  // "11 ?? 3F": hex bytes, "??" for any byte. False (nothing changed) on other text.
  bool SetDataPattern(const std::string &text);
};

struct DxTraceCheckpoint {
  uint64_t Record = 0;
  int64_t TimeNs = 0;
  DxTracePos Pos;
};

class DTraceIndex {
public:
  static constexpr uint64_t NotFound = ~uint64_t(0);
  // Bytes read and the file's size; return false to cancel.
  using ProgressFn = std::function<bool(uint64_t bytesDone, uint64_t bytesTotal)>;

  // Indexes `path` with a checkpoint every `every` records. 0 ok, -1 the file cannot be read
  // (Error()), -2 cancelled by the progress callback.
  int Build(const std::string &path, uint64_t every = 1024, const ProgressFn &progress = {});

  uint64_t Count() const { return Records; }
  int64_t FirstTimeNs() const { return FirstNs; }
  int64_t LastTimeNs() const { return LastNs; }
  const std::vector<DxTraceCheckpoint> &Checkpoints() const { return Marks; }
  uint64_t SkipCount() const { return Skipped; }
  std::string SkipSummary() const { return Summary; }
  const std::string &Error() const { return ErrorText; }

  // Record `row` (0-based); false past the end or on a read error.
  bool Read(uint64_t row, DxTraceFrame &frame);
  // Up to `count` records from `row` on, appended to `out`; returns how many.
  size_t ReadRange(uint64_t row, size_t count, std::vector<DxTraceFrame> &out);
  // The first record at or after `timeNs` (records in time order), NotFound when none is.
  uint64_t FindTime(int64_t timeNs);
  // The first record at or after `from` that `filter` passes, NotFound when none does.
  uint64_t FindNext(uint64_t from, const DxTraceFilter &filter);
  // Every record `filter` passes, in order. 0 ok, -2 cancelled.
  int Filter(const DxTraceFilter &filter, std::vector<uint64_t> &rows, const ProgressFn &progress = {});

private:
  bool SeekTo(uint64_t row); // the reader's next record is `row`
  bool Reopen();

  std::string Path;
  std::unique_ptr<DxTraceReader> Reader;
  uint64_t Cursor = 0; // the row the reader returns next
  std::vector<DxTraceCheckpoint> Marks;
  uint64_t Records = 0;
  int64_t FirstNs = 0, LastNs = 0;
  uint64_t Skipped = 0;
  std::string Summary;
  std::string ErrorText;
};
