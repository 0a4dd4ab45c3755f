/*
 * Implements frame filtering and a row index over one trace file. Build reads the file once,
 * keeping a checkpoint (row, time, reader position) every `every` records. Every later lookup goes
 * through SeekTo, which repositions the single reader using Cursor, the row the reader returns
 * next. Read, ReadRange, FindTime, FindNext and Filter each advance Cursor once per successful
 * Next, and SeekTo's shortcuts depend on it staying exact.
 */
#include "trace/Trace_index.h"

#include <algorithm>

bool DxTraceFilter::Matches(const DxTraceFrame &f) const {
  // IdMask 0, the default, lets the mask test pass for any id, leaving only the range check;
  // IdMask 0x700 with IdValue 0x100 keeps 11-bit ids 0x100..0x1FF.
  if (f.Id < IdFrom || f.Id > IdTo || (f.Id & IdMask) != (IdValue & IdMask)) return false;
  if (Channel >= 0 && f.Channel != Channel) return false;
  if (DataLength) {
    // A remote frame carries no data, so it never passes a data pattern, whatever its Dlc.
    if (f.Dlc < DataLength || (f.Flags & TraceRemote)) return false;
    for (uint8_t i = 0; i < DataLength; ++i)
      if ((f.Data[i] & DataMask[i]) != (DataValue[i] & DataMask[i])) return false;
  }
  return true;
}

bool DxTraceFilter::SetDataPattern(const std::string &text) {
  uint8_t value[8] = {}, mask[8] = {};
  uint8_t n = 0;
  size_t i = 0;
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || n == 8) return false;
    if (text[i] == '?' && text[i + 1] == '?') {
      mask[n] = 0;
    } else {
      int hi = hex(text[i]), lo = hex(text[i + 1]);
      if (hi < 0 || lo < 0) return false;
      value[n] = static_cast<uint8_t>(hi << 4 | lo);
      mask[n] = 0xFF;
    }
    ++n;
    i += 2;
  }
  // Text of only spaces reaches here with n 0, which turns data matching off.
  DataLength = n;
  std::copy(value, value + 8, DataValue);
  std::copy(mask, mask + 8, DataMask);
  return true;
}

bool DTraceIndex::Reopen() {
  Reader = MakeTraceReader(Path);
  if (!Reader) {
    ErrorText = Path + ": not a trace file name (.log, .asc, .trc, .blf or .lgo)";
    return false;
  }
  if (Reader->Open(Path) != 0) {
    ErrorText = Reader->Error();
    Reader.reset();
    return false;
  }
  // A freshly opened reader returns row 0 next.
  Cursor = 0;
  return true;
}

int DTraceIndex::Build(const std::string &path, uint64_t every, const ProgressFn &progress) {
  Path = path;
  Marks.clear();
  Records = 0;
  FirstNs = LastNs = 0;
  ErrorText.clear();
  if (every == 0) every = 1;
  if (!Reopen()) return -1;
  DxTraceFrame f;
  bool wantMark = true;
  DxTracePos pos;
  for (;;) {
    // Tell runs before Next because it describes the record Next returns. When Tell fails, as for
    // a BLF record continued from an earlier container, the mark moves to the next record that can
    // be sought.
    bool marked = wantMark && Reader->Tell(pos);
    if (!Reader->Next(f)) break;
    if (marked) {
      Marks.push_back({Records, f.TimeNs, pos});
      wantMark = false;
    }
    if (Records == 0) FirstNs = f.TimeNs;
    LastNs = f.TimeNs;
    ++Records;
    // With every 1024, marks fall at rows 0, 1024, 2048 and so on, each shifted later only where
    // Tell failed.
    if (Records % every == 0) wantMark = true;
    // The callback runs once per 65536 records; a false return abandons the build with -2, leaving
    // the counts and marks partial.
    if (progress && (Records & 0xFFFF) == 0 && !progress(Reader->BytesRead(), Reader->FileSize())) return -2;
  }
  if (!Reader->Error().empty()) {
    ErrorText = Reader->Error();
    return -1;
  }
  Skipped = Reader->SkipCount();
  Summary = Reader->SkipSummary();
  // The loop read to the end, so the reader's next row is Records.
  Cursor = Records;
  if (progress) progress(Reader->FileSize(), Reader->FileSize());
  return 0;
}

bool DTraceIndex::SeekTo(uint64_t row) {
  if (!Reader || row >= Records) return false;
  if (row == Cursor) return true;
  auto it = std::upper_bound(Marks.begin(), Marks.end(), row,
                             [](uint64_t r, const DxTraceCheckpoint &m) { return r < m.Record; });
  if (it != Marks.begin()) {
    --it;
    // Reading on from where the reader is beats seeking back to an earlier checkpoint.
    if (!(Cursor <= row && Cursor >= it->Record)) {
      if (!Reader->Seek(it->Pos)) return false;
      Cursor = it->Record;
    }
  } else if (Cursor > row && !Reopen()) {
    return false;
  }
  DxTraceFrame f;
  while (Cursor < row) {
    if (!Reader->Next(f)) return false;
    ++Cursor;
  }
  return true;
}

bool DTraceIndex::Read(uint64_t row, DxTraceFrame &frame) {
  if (!SeekTo(row) || !Reader->Next(frame)) return false;
  ++Cursor;
  return true;
}

size_t DTraceIndex::ReadRange(uint64_t row, size_t count, std::vector<DxTraceFrame> &out) {
  size_t n = 0;
  DxTraceFrame f;
  if (!SeekTo(row)) return 0;
  // Stopping at Records keeps reads within the count Build found.
  while (n < count && Cursor < Records && Reader->Next(f)) {
    ++Cursor;
    out.push_back(f);
    ++n;
  }
  return n;
}

uint64_t DTraceIndex::FindTime(int64_t timeNs) {
  if (Records == 0) return NotFound;
  // The last checkpoint before the time, then forward.
  auto it = std::lower_bound(Marks.begin(), Marks.end(), timeNs,
                             [](const DxTraceCheckpoint &m, int64_t t) { return m.TimeNs < t; });
  // lower_bound finds the first mark at or after timeNs; the scan starts from the mark before it,
  // because records after that earlier mark may already reach the time.
  uint64_t row = it == Marks.begin() ? 0 : std::prev(it)->Record;
  if (!SeekTo(row)) return NotFound;
  DxTraceFrame f;
  while (Cursor < Records && Reader->Next(f)) {
    ++Cursor;
    // Cursor has already moved past the frame, so its row is Cursor - 1.
    if (f.TimeNs >= timeNs) return Cursor - 1;
  }
  return NotFound;
}

uint64_t DTraceIndex::FindNext(uint64_t from, const DxTraceFilter &filter) {
  if (!SeekTo(from)) return NotFound;
  DxTraceFrame f;
  while (Cursor < Records && Reader->Next(f)) {
    ++Cursor;
    if (filter.Matches(f)) return Cursor - 1;
  }
  return NotFound;
}

int DTraceIndex::Filter(const DxTraceFilter &filter, std::vector<uint64_t> &rows,
                        const ProgressFn &progress) {
  rows.clear();
  if (Records == 0 || !SeekTo(0)) return 0;
  DxTraceFrame f;
  while (Cursor < Records && Reader->Next(f)) {
    // The row is recorded before Cursor advances, so Cursor is still this frame's row.
    if (filter.Matches(f)) rows.push_back(Cursor);
    ++Cursor;
    // Cancelling returns -2 and leaves `rows` holding only the matches found so far.
    if (progress && (Cursor & 0xFFFF) == 0 && !progress(Reader->BytesRead(), Reader->FileSize())) return -2;
  }
  return 0;
}
