#pragma once
// The trace file formats behind one pair of interfaces: DxTraceWriter streams frames into a file,
// DxTraceReader pulls them out one at a time without reading the file whole. The format follows
// the file's extension: .log (candump -l), .asc (Vector ASC), .trc (PEAK TRC 2.1), .blf (Vector
// BLF); the CAN monitor's saved RX-object log (.lgo) is read too, never written. Failures are integer codes
// with a readable Error(); nothing throws.
//
// Readers skip every malformed line or record, count it and keep the first ones with their line
// number (text formats) or byte offset (BLF) for the report; SkipSummary() says it in one line.
//
// Threads and locks: a reader or writer belongs to the thread that uses it; none is shared.

#include "trace/Trace_frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class DxTraceFormat { Unknown, Log, Asc, Trc, Blf, Lgo };

// By the extension of `path` (case-insensitive); Unknown for anything else.
DxTraceFormat TraceFormatOf(const std::string &path);

// Where a record starts, for seeking back to it: text formats use Offset (the line's byte offset)
// and Line (its 1-based number); BLF uses Offset (the container's byte offset) and Inner (the
// record's offset in the container's data).
struct DxTracePos {
  uint64_t Offset = 0;
  uint64_t Line = 0;
  uint32_t Inner = 0;
};

struct DxTraceSkip {
  uint64_t Where = 0; // line number, or byte offset for BLF
  std::string Reason;
};

class DxTraceReader {
public:
  virtual ~DxTraceReader();

  // Opens the file and reads its header. 0 ok, -1 it cannot be read or is not of this format
  // (Error() says why).
  virtual int Open(const std::string &path) = 0;
  // The next frame; false at the end of the file (or after a read error: Error() is then set).
  virtual bool Next(DxTraceFrame &frame) = 0;
  // Where the frame Next returns next starts; false when this point cannot be sought back to
  // (a BLF record continued from an earlier container).
  virtual bool Tell(DxTracePos &pos) = 0;
  // Continues reading at a point Tell gave for this file (the header stays as read).
  virtual bool Seek(const DxTracePos &pos) = 0;
  // Bytes of the file consumed so far and its size, for progress.
  virtual uint64_t BytesRead() const = 0;
  uint64_t FileSize() const { return Size; }

  uint64_t SkipCount() const { return Skipped; }
  const std::vector<DxTraceSkip> &Skips() const { return SkipList; } // the first MaxSkipsKept
  // "3 records skipped: line 4: bad hex in data; ..." or "" when none were.
  std::string SkipSummary() const;
  const std::string &Error() const { return ErrorText; }
  // The channel names the file used (index = channel - 1), where the format names channels.
  virtual std::vector<std::string> ChannelNames() const { return {}; }

  static constexpr size_t MaxSkipsKept = 100;

protected:
  void Skip(uint64_t where, std::string reason);
  uint64_t Skipped = 0;
  uint64_t Size = 0;
  std::vector<DxTraceSkip> SkipList;
  std::string ErrorText;
};

class DxTraceWriter {
public:
  virtual ~DxTraceWriter();

  // Creates (truncates) the file. 0 ok, -1 it cannot be written (Error() says why).
  virtual int Open(const std::string &path) = 0;
  // 0 ok, -1 a write failed; the writer then stays failed and writes nothing more.
  virtual int Write(const DxTraceFrame &frame) = 0;
  // A comment or event line at `timeNs` where the format carries one (ASC, TRC, BLF); the candump
  // log has none and ignores it. 0 ok, -1 a write failed.
  virtual int Comment(const std::string &text, int64_t timeNs) = 0;
  // Completes and closes the file (ASC's end block, BLF's last container and header). 0 ok, -1 a
  // write failed.
  virtual int Close() = 0;
  // Bytes handed to the file so far (including buffered ones, for BLF before compression), for
  // rotation and status; after Close, the size of the file.
  virtual uint64_t BytesWritten() const = 0;
  const std::string &Error() const { return ErrorText; }

protected:
  std::string ErrorText;
};

std::unique_ptr<DxTraceReader> MakeTraceReader(DxTraceFormat format);
std::unique_ptr<DxTraceWriter> MakeTraceWriter(DxTraceFormat format); // nullptr for Lgo
// By extension; nullptr for an unknown one.
std::unique_ptr<DxTraceReader> MakeTraceReader(const std::string &path);
std::unique_ptr<DxTraceWriter> MakeTraceWriter(const std::string &path);
