/*
 * Implements the trace table. Open starts an index job on the worker; it records a checkpoint
 * (row, time, position) at each BlockRows-th record and publishes the checkpoints and the row
 * count under MarkMutex. Poll, run on the owner's timer, copies the published count into KnownRows
 * and, once JobEnded is set, joins the worker and takes over the job's results. Row access goes
 * through Frame, FileFrame, LoadBlock and ReadAt, and ReadAt either seeks the owner's RowReader to
 * the nearest checkpoint or reads on from where it stopped. Filter and find jobs use readers of
 * their own, read only the rows known when they started and report through the same Job fields.
 */
#include "trace/Trace_table.h"

#include "trace/Trace_io.h"

#include <algorithm>
#include <cstdio>

namespace {

// Records between two publications of the worker's progress: small enough that the first rows
// show at once, large enough that the lock is taken rarely.
constexpr uint64_t PublishEvery = 4096;

// The identifier keeps its low 29 bits and an extended one gets the top bit, so standard 0x123
// keys as 0x123 and extended 0x123 as 0x80000123, and the two never share names.
uint32_t NameKey(uint32_t id, bool extended) {
  return (id & 0x1FFFFFFFu) | (extended ? 0x80000000u : 0u);
}

} // namespace

DTraceTable::~DTraceTable() {
  // The job is cancelled and joined before any member is freed, since the worker's lambda uses
  // this table.
  Close();
}

// Each caller gets a reader of its own, so the worker and the owner never share one; `error` is
// filled on a bad name or a failed open.
std::unique_ptr<DxTraceReader> DTraceTable::OpenReader(std::string &error) const {
  auto reader = MakeTraceReader(FilePath);
  if (!reader) {
    error = FilePath + ": not a trace file name (.log, .asc, .trc, .blf or .lgo)";
    return nullptr;
  }
  if (reader->Open(FilePath) != 0) {
    error = reader->Error();
    return nullptr;
  }
  return reader;
}

bool DTraceTable::OpenRowReader(std::string &error) {
  RowReader = OpenReader(error);
  // ReaderRow 0 means the next record read is row 0; NotFound marks a reader that must be sought
  // or reopened before use.
  ReaderRow = RowReader ? 0 : NotFound;
  // A new reader has read nothing yet, which ReadAt checks before it seeks.
  ReaderPrimed = false;
  return RowReader != nullptr;
}

void DTraceTable::Close() {
  // Cancel, then join: jobs check CancelFlag every PublishEvery records.
  Cancel();
  Join();
  Job = DxTraceJob::None;
  RowReader.reset();
  ReaderRow = NotFound;
  Cache.clear();
  CacheUse.clear();
  BlocksRead = 0;
  KnownRows = 0;
  IndexDone = false;
  Filtered = false;
  FilterRows.clear();
  Skipped = 0;
  SkipText.clear();
  FirstNs = 0;
  Channels.clear();
  SeenChannels.clear();
  TimeOriginNs = 0;
  RelativeTime = false;
  std::lock_guard<std::mutex> lock(MarkMutex);
  Marks.clear();
  MarkedRows = 0;
}

int DTraceTable::Open(const std::string &path) {
  Close();
  FilePath = path;
  ErrorText.clear();
  // The row reader opens here so that a bad name or an unreadable file is reported at once through
  // ErrorText.
  if (!OpenRowReader(ErrorText)) return -1;
  // IndexJob sets JobResult itself, and the lambda returns it so that StartJob's thread stores the
  // same value.
  StartJob(DxTraceJob::Index, [this] {
    IndexJob();
    return JobResult;
  });
  return 0;
}

void DTraceTable::Join() {
  if (Worker.joinable()) Worker.join();
}

void DTraceTable::Cancel() {
  // Only a started job that has not yet been polled is flagged; StartJob clears the flag.
  if (Job != DxTraceJob::None) CancelFlag = true;
}

void DTraceTable::Wait() {
  Join();
}

void DTraceTable::StartJob(DxTraceJob job, std::function<int()> body) {
  // Joining first keeps a single worker, and the job fields are reset before the new thread
  // starts, so it sees them reset.
  Join();
  Job = job;
  CancelFlag = false;
  JobEnded = false;
  JobResult = 0;
  JobError.clear();
  BytesDone = 0;
  BytesTotal = 0;
  Worker = std::thread([this, body = std::move(body)] {
    JobResult = body();
    // JobEnded is set after JobResult, so Poll never takes over a result before it is final.
    JobEnded = true;
  });
}

void DTraceTable::IndexJob() {
  std::string error;
  auto reader = OpenReader(error);
  if (!reader) {
    JobError = error;
    JobResult = -1;
    return;
  }
  BytesTotal = reader->FileSize();
  std::vector<DxTraceCheckpoint> pending;
  // One flag for each possible 16-bit channel value, so any frame's channel indexes it without a
  // bounds check.
  std::vector<uint8_t> seen(65536);
  DxTraceFrame f;
  DxTracePos pos;
  uint64_t n = 0;
  bool wantMark = true;
  // The checkpoints and MarkedRows change together under one lock, so Poll never counts rows ahead
  // of the checkpoints gathered for them.
  auto publish = [&] {
    std::lock_guard<std::mutex> lock(MarkMutex);
    Marks.insert(Marks.end(), pending.begin(), pending.end());
    MarkedRows = n;
    pending.clear();
  };
  for (;;) {
    // A BLF record continued from an earlier container cannot be sought to: the mark moves on.
    bool marked = wantMark && reader->Tell(pos);
    if (!reader->Next(f)) break;
    // wantMark stays set until a record's position can be told, so the checkpoint passes to a
    // later record; for example, if record 256 cannot be sought to, record 257 gets the mark.
    if (marked) {
      pending.push_back({n, f.TimeNs, pos});
      wantMark = false;
    }
    if (n == 0) JobFirstNs = f.TimeNs;
    seen[f.Channel] = 1;
    ++n;
    // Example: when record 255 is passed n becomes 256, so record 256, the first of block 1, gets
    // the next checkpoint.
    if (n % BlockRows == 0) wantMark = true;
    // Cancellation is checked only where rows are published, so a cancelled index keeps every row
    // it has published.
    if (n % PublishEvery == 0) {
      publish();
      BytesDone = reader->BytesRead();
      if (CancelFlag) {
        JobResult = -2;
        return;
      }
    }
  }
  // The last partial run of rows is published; only this path fills the summary of the whole file.
  publish();
  BytesDone = reader->FileSize();
  JobSkipped = reader->SkipCount();
  JobSkipText = reader->SkipSummary();
  JobChannels = reader->ChannelNames();
  JobSeen.clear();
  for (size_t ch = 0; ch < seen.size(); ++ch)
    if (seen[ch]) JobSeen.push_back(static_cast<uint16_t>(ch));
  // A reader error fails the job, but the rows already published stay readable.
  if (!reader->Error().empty()) {
    JobError = reader->Error();
    JobResult = -1;
    return;
  }
  JobResult = 0;
}

DxTraceTableEvent DTraceTable::Poll() {
  DxTraceTableEvent ev;
  if (Job == DxTraceJob::None) return ev;
  // JobEnded is loaded once, before MarkedRows is read, so when it is true every row the job
  // published is counted in this call.
  const bool ended = JobEnded.load();
  // The join makes the worker's Job fields the owner's to read.
  if (ended) Join();
  if (Job == DxTraceJob::Index) {
    std::lock_guard<std::mutex> lock(MarkMutex);
    if (MarkedRows != KnownRows) {
      KnownRows = MarkedRows;
      ev.RowsGrown = true;
    }
    // FirstNs follows the first checkpoint while indexing runs, so times show before the job ends.
    if (!Marks.empty() && Marks.front().Record == 0) FirstNs = Marks.front().TimeNs;
  }
  if (!ended) return ev;
  ev.Finished = Job;
  ev.Result = JobResult;
  if (JobResult == -1) ErrorText = JobError;
  switch (Job) {
  case DxTraceJob::Index:
    IndexDone = true;
    // A cancelled index keeps the rows it reached; the summary is the complete file's only.
    if (JobResult != -2) {
      Skipped = JobSkipped;
      SkipText = JobSkipText;
      Channels = JobChannels;
      SeenChannels = JobSeen;
    }
    // JobFirstNs is set with the first record, so it holds a time only when rows exist.
    if (KnownRows) FirstNs = JobFirstNs;
    break;
  case DxTraceJob::Filter:
    if (JobResult == 0) {
      FilterRows.swap(JobRows);
      Filtered = true;
      ev.RowsReset = true;
    }
    JobRows.clear();
    break;
  case DxTraceJob::Find:
    // A file row found by the job becomes a view row through ViewRowOf.
    ev.FoundRow = JobResult == 0 && JobFound != NotFound ? ViewRowOf(JobFound) : NotFound;
    break;
  default:
    break;
  }
  // Job becomes None again here, so a second Poll after the end returns an empty event.
  Job = DxTraceJob::None;
  return ev;
}

int DTraceTable::StartFilter(const DxTraceFilter &filter) {
  if (Job != DxTraceJob::None || !IndexDone) {
    ErrorText = "the file is still being read";
    return -1;
  }
  // The count is taken now, so the job reads exactly the rows that were indexed.
  const uint64_t rows = KnownRows;
  StartJob(DxTraceJob::Filter, [this, filter, rows] {
    JobRows.clear();
    auto reader = OpenReader(JobError);
    if (!reader) return -1;
    BytesTotal = reader->FileSize();
    DxTraceFrame f;
    for (uint64_t n = 0; n < rows && reader->Next(f); ++n) {
      // Rows are added in file order, so FilterRows stays sorted, which the binary searches in
      // ViewRowOf and StartFind need.
      if (filter.Matches(f)) JobRows.push_back(n);
      // Example: progress and cancel are checked after rows 4095, 8191 and so on.
      if ((n + 1) % PublishEvery == 0) {
        BytesDone = reader->BytesRead();
        if (CancelFlag) return -2;
      }
    }
    if (!reader->Error().empty()) {
      JobError = reader->Error();
      return -1;
    }
    return 0;
  });
  return 0;
}

void DTraceTable::ClearFilter() {
  if (Job == DxTraceJob::Filter) {
    Cancel();
    Join();
    Job = DxTraceJob::None;
    JobRows.clear();
  }
  Filtered = false;
  FilterRows.clear();
  // clear keeps the capacity, so shrink_to_fit frees the memory of a large selection.
  FilterRows.shrink_to_fit();
}

int DTraceTable::StartFind(uint64_t after, const DxTraceFilter &what) {
  if (Job != DxTraceJob::None || !IndexDone) {
    ErrorText = "the file is still being read";
    return -1;
  }
  // `after` is a view row; the search starts just past its file row. Example: FilterRows {5, 9,
  // 40} with `after` 1 gives `from` 10.
  const uint64_t from = after == NotFound ? 0 : FileRowOf(after) + 1;
  // When `after` is the last selected row, a job is still started, so Poll reports NotFound the
  // usual way.
  if (Filtered && after != NotFound && after + 1 >= FilterRows.size()) {
    // Past the last row of the selection: nothing to search.
    StartJob(DxTraceJob::Find, [this] {
      JobFound = NotFound;
      return 0;
    });
    return 0;
  }
  DxTracePos pos;
  uint64_t markRow = 0;
  bool haveMark = false;
  {
    std::lock_guard<std::mutex> lock(MarkMutex);
    // upper_bound followed by one step back gives the last checkpoint at or before `from`; with
    // none, the job reads from row 0.
    auto it = std::upper_bound(Marks.begin(), Marks.end(), from,
                               [](uint64_t r, const DxTraceCheckpoint &m) { return r < m.Record; });
    if (it != Marks.begin()) {
      --it;
      pos = it->Pos;
      markRow = it->Record;
      haveMark = true;
    }
  }
  // The selection is sorted: a frame outside it is no answer.
  std::vector<uint64_t> selection = Filtered ? FilterRows : std::vector<uint64_t>();
  const bool filtered = Filtered;
  const uint64_t rows = KnownRows;
  // The lambda captures copies of the selection, the checkpoint and the counts, so the worker
  // reads nothing the owner may change.
  StartJob(DxTraceJob::Find, [=, this] {
    JobFound = NotFound;
    auto reader = OpenReader(JobError);
    if (!reader) return -1;
    BytesTotal = reader->FileSize();
    uint64_t n = 0;
    if (haveMark) {
      if (!reader->Seek(pos)) {
        JobError = "cannot seek in the file";
        return -1;
      }
      n = markRow;
    }
    DxTraceFrame f;
    // `next` walks the sorted selection beside n, starting at the first selected row not before
    // `from`.
    auto next = std::lower_bound(selection.begin(), selection.end(), from);
    for (; n < rows && reader->Next(f); ++n) {
      if ((n + 1) % PublishEvery == 0) {
        BytesDone = reader->BytesRead();
        if (CancelFlag) return -2;
      }
      // Rows between the checkpoint and `from` are read only to move the reader on; progress and
      // cancel are still checked for them.
      if (n < from) continue;
      if (filtered) {
        while (next != selection.end() && *next < n)
          ++next;
        // Past the last selected row nothing can match, so the search ends with JobFound still
        // NotFound.
        if (next == selection.end()) break;
        if (*next != n) continue;
      }
      if (what.Matches(f)) {
        JobFound = n;
        return 0;
      }
    }
    return 0;
  });
  return 0;
}

// With a filter, the first selected row at or after fileRow is returned. Example: FilterRows {5,
// 9, 40} and fileRow 7 give view row 1 (file row 9), and fileRow 41 gives NotFound.
uint64_t DTraceTable::ViewRowOf(uint64_t fileRow) const {
  if (!Filtered) return fileRow < KnownRows ? fileRow : NotFound;
  auto it = std::lower_bound(FilterRows.begin(), FilterRows.end(), fileRow);
  return it == FilterRows.end() ? NotFound : static_cast<uint64_t>(it - FilterRows.begin());
}

bool DTraceTable::ReadAt(uint64_t fileRow, size_t count, std::vector<DxTraceFrame> &out) {
  if (!RowReader || fileRow >= KnownRows) return false;
  DxTraceCheckpoint mark;
  bool haveMark = false;
  {
    std::lock_guard<std::mutex> lock(MarkMutex);
    // Finds the last checkpoint at or before fileRow.
    auto it = std::upper_bound(Marks.begin(), Marks.end(), fileRow,
                               [](uint64_t r, const DxTraceCheckpoint &m) { return r < m.Record; });
    if (it != Marks.begin()) {
      mark = *std::prev(it);
      haveMark = true;
    }
  }
  // Reading on from where the reader is beats seeking back to a checkpoint.
  DxTraceFrame f;
  // The reader reads on when it sits at or before fileRow and not behind the checkpoint. Example:
  // reader at 300, checkpoint 512 and fileRow 600: it seeks to 512 and skips 88 records instead of
  // 300.
  const bool readOn =
      ReaderRow != NotFound && ReaderRow <= fileRow && (!haveMark || ReaderRow >= mark.Record);
  if (!readOn) {
    if (haveMark) {
      // Some formats learn their start time or columns from the lines read with the first record,
      // not in Open: a reader that went straight to a checkpoint would not know them.
      if (!ReaderPrimed) {
        if (!RowReader->Next(f)) {
          ReaderRow = NotFound;
          return false;
        }
        ReaderPrimed = true;
      }
      if (!RowReader->Seek(mark.Pos)) {
        ReaderRow = NotFound;
        return false;
      }
      ReaderRow = mark.Record;
    } else {
      std::string error;
      // With no checkpoint before fileRow, the reader is reopened and reads from the first record.
      if (!OpenRowReader(error)) return false;
    }
  }
  while (ReaderRow < fileRow) {
    if (!RowReader->Next(f)) {
      ReaderRow = NotFound;
      return false;
    }
    ++ReaderRow;
    ReaderPrimed = true;
  }
  size_t n = 0;
  // Reading stops at KnownRows, so a block never holds records that the index has not counted.
  while (n < count && ReaderRow < KnownRows) {
    if (!RowReader->Next(f)) {
      ReaderRow = NotFound;
      break;
    }
    ++ReaderRow;
    ReaderPrimed = true;
    out.push_back(f);
    ++n;
  }
  // A short read still returns true with fewer frames, and its callers check how many they got.
  return n > 0;
}

const DTraceTable::Block *DTraceTable::LoadBlock(uint64_t block) {
  const uint64_t first = block * BlockRows;
  // The last block is shorter: with 1000 known rows, block 3 starts at row 768 and wants 232 rows.
  const uint64_t want = std::min<uint64_t>(BlockRows, KnownRows - first);
  auto it = Cache.find(block);
  if (it != Cache.end()) {
    // A hit moves the block to the front of CacheUse, the recency order, in constant time.
    CacheUse.splice(CacheUse.begin(), CacheUse, it->second.Use);
    // Read while indexing had not reached its end: read again now that more rows are known.
    if (it->second.Frames.size() >= want) return &it->second;
    CacheUse.erase(it->second.Use);
    Cache.erase(it);
  }
  Block b;
  b.First = first;
  b.Frames.reserve(want);
  if (!ReadAt(first, want, b.Frames)) return nullptr;
  ++BlocksRead;
  // The least recently used blocks at the back are evicted, so at most CacheBlocks blocks stay
  // cached.
  while (Cache.size() >= CacheBlocks) {
    Cache.erase(CacheUse.back());
    CacheUse.pop_back();
  }
  CacheUse.push_front(block);
  // The block keeps its iterator into CacheUse, so a later hit can move it without searching.
  b.Use = CacheUse.begin();
  return &Cache.emplace(block, std::move(b)).first->second;
}

bool DTraceTable::Frame(uint64_t row, DxTraceFrame &frame) {
  return row < RowCount() && FileFrame(FileRowOf(row), frame);
}

bool DTraceTable::FileFrame(uint64_t fileRow, DxTraceFrame &frame) {
  if (fileRow >= KnownRows) return false;
  const Block *b = LoadBlock(fileRow / BlockRows);
  // A block can hold fewer frames than it asked for, so the offset is checked against what was
  // actually read.
  if (!b || fileRow - b->First >= b->Frames.size()) return false;
  frame = b->Frames[fileRow - b->First];
  return true;
}

uint64_t DTraceTable::FindTime(int64_t timeNs) {
  if (KnownRows == 0) return NotFound;
  uint64_t row = 0;
  {
    std::lock_guard<std::mutex> lock(MarkMutex);
    // The search starts at the checkpoint before the first one at or after timeNs, then goes
    // forward through the block cache, relying on time order.
    auto it = std::lower_bound(Marks.begin(), Marks.end(), timeNs,
                               [](const DxTraceCheckpoint &m, int64_t t) { return m.TimeNs < t; });
    if (it != Marks.begin()) row = std::prev(it)->Record;
  }
  DxTraceFrame f;
  for (; row < KnownRows; ++row) {
    if (!FileFrame(row, f)) return NotFound;
    // Under a filter this maps to the first selected row at or after the record found.
    if (f.TimeNs >= timeNs) return ViewRowOf(row);
  }
  return NotFound;
}

int DTraceTable::ViewFrames(std::vector<DxTraceFrame> &frames) {
  frames.clear();
  // An empty file counts as success even though ReadAt returns false for it.
  if (!Filtered) return ReadAt(0, KnownRows, frames) || KnownRows == 0 ? 0 : -1;
  frames.reserve(FilterRows.size());
  for (uint64_t row : FilterRows)
    if (!ReadAt(row, 1, frames)) return -1;
  return 0;
}

bool DTraceTable::SetTimeOrigin(uint64_t row) {
  DxTraceFrame f;
  if (!Frame(row, f)) return false;
  TimeOriginNs = f.TimeNs;
  RelativeTime = true;
  return true;
}

// Names for the same identifier are joined with ", " in the order given, and empty names are
// skipped; "A" and "B" for extended 0x10 give "A, B".
void DTraceTable::SetObjectNames(const std::vector<DxTraceObjectName> &names) {
  ObjectNames.clear();
  for (const DxTraceObjectName &n : names) {
    if (n.Name.empty()) continue;
    std::string &text = ObjectNames[NameKey(n.Id, n.Extended)];
    if (!text.empty()) text += ", ";
    text += n.Name;
  }
}

std::string DTraceTable::TimeText(int64_t timeNs) const {
  char buf[48];
  if (RelativeTime) {
    const int64_t d = timeNs - TimeOriginNs;
    // The sign is printed separately from the magnitude, so d = -1500000 ns shows as "-0.001500".
    const uint64_t a = d < 0 ? static_cast<uint64_t>(-d) : static_cast<uint64_t>(d);
    std::snprintf(buf, sizeof buf, "%s%llu.%06llu", d < 0 ? "-" : "",
                  static_cast<unsigned long long>(a / 1000000000),
                  static_cast<unsigned long long>(a / 1000 % 1000000));
    return buf;
  }
  // Times counted from a start rather than the epoch (the monitor's own log) stay in seconds.
  constexpr int64_t Year2001Ns = 978307200LL * 1000000000LL;
  // Times below this threshold are shown as seconds and not as a time of day.
  if (timeNs < Year2001Ns) {
    const uint64_t a = timeNs < 0 ? static_cast<uint64_t>(-timeNs) : static_cast<uint64_t>(timeNs);
    std::snprintf(buf, sizeof buf, "%s%llu.%06llu", timeNs < 0 ? "-" : "",
                  static_cast<unsigned long long>(a / 1000000000),
                  static_cast<unsigned long long>(a / 1000 % 1000000));
    return buf;
  }
  const vexo::trace::DxLocalTime t = vexo::trace::LocalFromNs(timeNs);
  // Example: 250 µs after 12:03:04 local time prints as "12:03:04.000250".
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%06lld", t.Hour, t.Minute, t.Second,
                static_cast<long long>(timeNs / 1000 % 1000000));
  return buf;
}

std::string DTraceTable::ChannelText(uint16_t channel) const {
  // Channel 0 shows "-", and channel k uses the file's name at index k-1 when there is one: with
  // names {"A"}, channel 1 shows "A" and channel 2 shows "2".
  if (channel == 0) return "-";
  if (channel <= Channels.size() && !Channels[channel - 1].empty()) return Channels[channel - 1];
  return std::to_string(channel);
}

std::string DTraceTable::CellText(const DxTraceFrame &f, DxTraceColumn column) const {
  using vexo::trace::PutByte;
  using vexo::trace::PutHex;
  char buf[32];
  switch (column) {
  case DxTraceColumn::Time:
    return TimeText(f.TimeNs);
  case DxTraceColumn::Channel:
    return ChannelText(f.Channel);
  case DxTraceColumn::Direction:
    return (f.Flags & TraceTx) ? "Tx" : "Rx";
  case DxTraceColumn::Id: {
    const bool ext = (f.Flags & TraceExtended) != 0;
    // The width given to PutHex is 8 for extended identifiers and 3 for standard ones.
    return std::string(buf, PutHex(buf, f.Id, ext ? 8 : 3));
  }
  case DxTraceColumn::Flags: {
    std::string s;
    for (auto [bit, name] : {std::pair{TraceExtended, "ext"}, {TraceRemote, "rtr"}, {TraceError, "err"}}) {
      if (!(f.Flags & bit)) continue;
      if (!s.empty()) s += ' ';
      s += name;
    }
    return s;
  }
  case DxTraceColumn::Length:
    return std::to_string(f.Dlc);
  case DxTraceColumn::Data: {
    // A remote frame carries no data, so its data cell stays empty whatever its length.
    if (f.Flags & TraceRemote) return {};
    char *p = buf;
    // At most 8 bytes are shown whatever Dlc says, which keeps the text inside buf.
    for (uint8_t i = 0; i < f.Dlc && i < 8; ++i) {
      if (i) *p++ = ' ';
      p = PutByte(p, f.Data[i]);
    }
    return std::string(buf, p);
  }
  case DxTraceColumn::Objects: {
    auto it = ObjectNames.find(NameKey(f.Id, (f.Flags & TraceExtended) != 0));
    return it == ObjectNames.end() ? std::string() : it->second;
  }
  default:
    return {};
  }
}

bool DTraceTable::ParseTime(const std::string &text, int64_t &timeNs) const {
  std::string s(vexo::trace::TrimBlank(text));
  // A decimal comma is accepted as a point.
  std::replace(s.begin(), s.end(), ',', '.');
  if (s.empty()) return false;
  const size_t colon = s.find(':');
  if (colon == std::string::npos) {
    int64_t ns = 0;
    if (!vexo::trace::ParseFixed(s, 1000000000, ns)) return false;
    // Plain seconds are an offset from the origin in relative mode, or from the first frame
    // otherwise: "12,5" gives FirstNs plus 12.5 s.
    timeNs = (RelativeTime ? TimeOriginNs : FirstNs) + ns;
    return true;
  }
  uint32_t h = 0, m = 0, sec = 0;
  const size_t colon2 = s.find(':', colon + 1);
  if (colon2 == std::string::npos) return false;
  // The fraction is looked for only after the second colon.
  const size_t dot = s.find('.', colon2);
  const std::string secText =
      s.substr(colon2 + 1, dot == std::string::npos ? std::string::npos : dot - colon2 - 1);
  if (!vexo::trace::ParseDec(s.substr(0, colon), h) ||
      !vexo::trace::ParseDec(s.substr(colon + 1, colon2 - colon - 1), m) ||
      !vexo::trace::ParseDec(secText, sec) || h > 23 || m > 59 || sec > 59)
    return false;
  int64_t fraction = 0;
  // A "0" is prefixed so that the fraction is read as a number below one second.
  if (dot != std::string::npos && !vexo::trace::ParseFixed("0" + s.substr(dot), 1000000000, fraction))
    return false;
  // The date is the first frame's local day; only the time of day is replaced.
  vexo::trace::DxLocalTime t = vexo::trace::LocalFromNs(FirstNs);
  t.Hour = static_cast<int>(h);
  t.Minute = static_cast<int>(m);
  t.Second = static_cast<int>(sec);
  t.Millisecond = 0;
  timeNs = vexo::trace::NsFromLocal(t) + fraction;
  return true;
}
