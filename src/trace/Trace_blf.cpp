// Vector BLF: a binary log of objects ("LOBJ") packed into zlib-compressed log containers.

#include "trace/Trace_formats.h"

#include <chrono>
#include <cstring>
#include <zlib.h>

using namespace vexo::trace;

namespace {

// Only the first 72 bytes of the header hold the fields used here. The reader skips the rest by
// the header size stored in the file, and the writer fills it with zeros.
constexpr size_t FileHeaderSize = 144;
constexpr size_t FileHeaderFields = 72; // what the header's fields take of it
constexpr size_t BaseHeaderSize = 16;
constexpr size_t V1HeaderSize = 32;
constexpr size_t ContainerHeaderSize = 32; // base header and the container's own fields
// Size bounds: up to 64 MiB for a top-level object and 1 MiB for an object inside container data.
// Anything larger is treated as damage and skipped.
constexpr uint32_t MaxObjectSize = 64u << 20;
constexpr uint32_t MaxInnerObjectSize = 1u << 20;

enum : uint32_t {
  ObjCanMessage = 1,
  ObjCanError = 2,
  ObjLogContainer = 10,
  ObjAppText = 65,
  ObjCanErrorExt = 73,
  ObjCanMessage2 = 86,
};
// Bit 31 of a CAN message id marks a 29-bit identifier; the low 29 bits carry the id.
constexpr uint32_t IdExtendedBit = 0x80000000u;
constexpr uint8_t MsgFlagTx = 0x01;
constexpr uint8_t MsgFlagRemote = 0x80;
// Time flag values in a version 1 or 2 object header: 1 means stamps in 10 µs units, 2 means
// nanoseconds.
constexpr uint32_t TimeTenMicros = 1;
constexpr uint32_t TimeOneNanos = 2;

// Little-endian accessors. They work byte by byte, so neither host byte order nor alignment
// matters.
inline uint16_t Get16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t Get64(const uint8_t *p) {
  return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32;
}
inline void Put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t *p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Writes eight 16-bit fields: year, month, week day, day, hour, minute, second, millisecond. The
// time is therefore kept only to the millisecond.
void PutSystemTime(uint8_t *p, int64_t ns) {
  DxLocalTime t = LocalFromNs(ns);
  uint16_t v[8] = {static_cast<uint16_t>(t.Year),    static_cast<uint16_t>(t.Month),
                   static_cast<uint16_t>(t.WeekDay), static_cast<uint16_t>(t.Day),
                   static_cast<uint16_t>(t.Hour),    static_cast<uint16_t>(t.Minute),
                   static_cast<uint16_t>(t.Second),  static_cast<uint16_t>(t.Millisecond)};
  for (int i = 0; i < 8; ++i)
    Put16(p + 2 * i, v[i]);
}

// Reads the layout PutSystemTime writes, ignoring the week day at offset 4. A second of 60 is
// accepted.
int64_t GetSystemTime(const uint8_t *p) {
  DxLocalTime t;
  t.Year = Get16(p);
  t.Month = Get16(p + 2);
  t.Day = Get16(p + 6);
  t.Hour = Get16(p + 8);
  t.Minute = Get16(p + 10);
  t.Second = Get16(p + 12);
  t.Millisecond = Get16(p + 14);
  if (t.Year < 1970 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31 || t.Hour > 23 ||
      t.Minute > 59 || t.Second > 60 || t.Millisecond > 999)
    return 0; // not a date: offsets are then all the time there is
  return NsFromLocal(t);
}

bool IsSignature(const uint8_t *p) {
  return std::memcmp(p, "LOBJ", 4) == 0;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

} // namespace

int DTraceBlfReader::Open(const std::string &path) {
  if (In.Open(path, ErrorText, Size) != 0) return -1;
  uint8_t h[FileHeaderFields];
  size_t got = 0;
  // The first 72 bytes must be present and begin with "LOGG". The header size sits at offset 4,
  // the object count at 32 and the start date at 40.
  if (!In.ReadBytes(h, sizeof h, got) || std::memcmp(h, "LOGG", 4) != 0) {
    ErrorText = path + ": not a BLF file (no LOGG header)";
    return -1;
  }
  HeaderSize = Get32(h + 4);
  // Header sizes outside 72..4096 are refused rather than used to skip into the data.
  if (HeaderSize < FileHeaderFields || HeaderSize > 4096) {
    ErrorText = path + ": BLF header size " + std::to_string(HeaderSize) + " is not plausible";
    return -1;
  }
  HeaderObjects = Get32(h + 32);
  StartNs = GetSystemTime(h + 40);
  In.SkipBytes(HeaderSize - FileHeaderFields);
  Data.clear();
  Pos = 0;
  // The first object starts right after the header, whatever its declared size.
  DataBase = HeaderSize;
  DataBaseSkip = 0;
  return 0;
}

// Reads the next top-level object: a container's data (or a lone object) is appended to Data.
// False at the end of the file.
bool DTraceBlfReader::NextContainer() {
  for (;;) {
    uint64_t offset = In.Offset();
    uint8_t h[BaseHeaderSize];
    size_t got = 0;
    // A short read at the end is silent when the leftover bytes are all zero, which counts as
    // padding. Other leftovers are reported as a cut header.
    if (!In.ReadBytes(h, sizeof h, got)) {
      bool padding = true;
      for (size_t i = 0; i < got; ++i)
        padding = padding && h[i] == 0;
      if (!padding) Skip(offset, "file cut in the middle of an object header");
      return false;
    }
    // Resynchronises with a 4-byte window moved one byte at a time; at is the file offset of the
    // window's first byte. A gap under 8 bytes passes as padding. A longer gap, or a nonzero tail
    // with no signature, is reported.
    if (!IsSignature(h)) {
      // Look for the next signature from the byte after: a few bytes are padding other writers
      // put between objects, more is damage.
      uint64_t at = offset + 1;
      In.Seek(at, 0);
      uint8_t w[4];
      size_t have = 0;
      bool found = false, nonZero = h[0] != 0;
      for (;;) {
        uint8_t c = 0;
        size_t one = 0;
        if (!In.ReadBytes(&c, 1, one)) break;
        nonZero = nonZero || c != 0;
        if (have < 4) {
          w[have++] = c;
        } else {
          std::memmove(w, w + 1, 3);
          w[3] = c;
          ++at;
        }
        if (have == 4 && IsSignature(w)) {
          found = true;
          break;
        }
      }
      if ((found && at - offset >= 8) || (!found && nonZero)) Skip(offset, "no object signature");
      if (!found) return false;
      In.Seek(at, 0);
      continue;
    }
    uint32_t objSize = Get32(h + 8);
    uint32_t type = Get32(h + 12);
    // After an implausible size the search restarts one byte further, so the scan looks for the
    // next signature.
    if (objSize < BaseHeaderSize || objSize > MaxObjectSize) {
      Skip(offset, "object size " + std::to_string(objSize) + " is not plausible");
      In.Seek(offset + 1, 0);
      continue;
    }
    // Data holds container bytes from the object at DataBase onward, and DataBaseSkip counts bytes
    // erased from its front. DataBaseSkip + Pos thus stays the offset Tell reports and Seek
    // replays. An object cut at a container's end keeps its head here until the next container's
    // bytes are appended.
    if (Data.size() == Pos) {
      // Nothing carried over: the data starts with this object.
      Data.clear();
      Pos = 0;
      DataBase = offset;
      DataBaseSkip = 0;
    } else if (Pos > 0) {
      Data.erase(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Pos));
      DataBaseSkip += Pos;
      Pos = 0;
    }
    Packed.resize(objSize - BaseHeaderSize);
    if (!In.ReadBytes(Packed.data(), Packed.size(), got)) {
      Skip(offset, "file cut in the middle of an object");
      return false;
    }
    // Skips objSize % 4 bytes after the object, the same count the writer adds: a 50-byte object
    // is followed by 2.
    In.SkipBytes(objSize % 4);
    // A lone object is appended with its header, so ParseObject reads it like one from a
    // container.
    if (type != ObjLogContainer) {
      // A lone object outside a container.
      Data.insert(Data.end(), h, h + sizeof h);
      Data.insert(Data.end(), Packed.begin(), Packed.end());
      return true;
    }
    if (Packed.size() < ContainerHeaderSize - BaseHeaderSize) {
      Skip(offset, "container too short");
      continue;
    }
    // Container fields: method at body offset 0 and uncompressed size at 8. The payload follows
    // the 16 bytes of container fields.
    uint16_t method = Get16(Packed.data());
    uint32_t rawSize = Get32(Packed.data() + 8);
    const uint8_t *payload = Packed.data() + (ContainerHeaderSize - BaseHeaderSize);
    size_t payloadSize = Packed.size() - (ContainerHeaderSize - BaseHeaderSize);
    if (method == 0) {
      Data.insert(Data.end(), payload, payload + payloadSize);
      return true;
    }
    // Only method 2 (zlib) is unpacked. On an unknown method or broken data, Data is dropped,
    // including any carried-over head, so a split object is never joined with unrelated bytes.
    if (method != 2 || rawSize > MaxObjectSize) {
      Skip(offset, method != 2 ? "unknown compression method " + std::to_string(method)
                               : "container size not plausible");
      Data.clear();
      Pos = 0;
      continue;
    }
    size_t before = Data.size();
    Data.resize(before + rawSize);
    uLongf outSize = rawSize;
    // rawSize reserves the room. uncompress sets outSize to the bytes it produced, and Data is
    // trimmed to them.
    int rc = uncompress(Data.data() + before, &outSize, payload, static_cast<uLong>(payloadSize));
    if (rc != Z_OK) {
      Skip(offset, "broken zlib data");
      Data.clear();
      Pos = 0;
      continue;
    }
    Data.resize(before + outSize);
    return true;
  }
}

// Reads one object at Pos. NeedMore asks the caller for the next container, Skipped moves Pos on
// without a frame, and Got fills f.
DTraceBlfReader::ObjKind DTraceBlfReader::ParseObject(DxTraceFrame &f) {
  size_t avail = Data.size() - Pos;
  if (avail < BaseHeaderSize) return NeedMore;
  const uint8_t *o = Data.data() + Pos;
  // Up to 7 bytes before a signature are taken as padding and skipped silently.
  if (!IsSignature(o)) {
    size_t k = 1;
    while (k < 8 && k + 4 <= avail && !IsSignature(o + k))
      ++k;
    if (k < 8 && k + 4 <= avail) {
      Pos += k; // padding
      return Skipped;
    }
    // With fewer than 12 bytes left, more data may complete a signature, so the decision waits.
    if (avail < 12) return NeedMore;
    Skip(DataBase, "no object signature at data offset " + std::to_string(DataBaseSkip + Pos));
    size_t next = Pos + 1;
    while (next + 4 <= Data.size() && !IsSignature(Data.data() + next))
      ++next;
    // Jumps to the next signature. When none remains, the rest of Data is discarded.
    Pos = next + 4 <= Data.size() ? next : Data.size();
    return Skipped;
  }
  uint16_t headerSize = Get16(o + 4);
  uint16_t version = Get16(o + 6);
  uint32_t objSize = Get32(o + 8);
  uint32_t type = Get32(o + 12);
  // A bad header moves Pos only past the signature, so the next call rescans from there.
  if (headerSize < BaseHeaderSize || objSize < headerSize || objSize > MaxInnerObjectSize) {
    Skip(DataBase, "bad object header at data offset " + std::to_string(DataBaseSkip + Pos));
    Pos += 4;
    return Skipped;
  }
  // An object longer than the remaining data continues in the next container.
  if (objSize > avail) return NeedMore; // continues in the next container
  size_t start = Pos;
  // Pos passes the whole object before its type is checked, so objects of other types are skipped
  // by their size.
  Pos += objSize;
  if (type != ObjCanMessage && type != ObjCanMessage2 && type != ObjCanError && type != ObjCanErrorExt)
    return Skipped; // other buses and events
  // The time flag and stamp at offsets 16 and 24 exist only in a version 1 or 2 header of at least
  // 32 bytes.
  if ((version != 1 && version != 2) || headerSize < V1HeaderSize) {
    Skip(DataBase, "unknown object header version at data offset " + std::to_string(DataBaseSkip + start));
    return Skipped;
  }
  uint32_t timeFlags = Get32(o + 16);
  uint64_t stamp = Get64(o + 24);
  // With flag 1, a stamp of 150 gives 1,500,000 ns. Any other flag is read as nanoseconds.
  int64_t ns = timeFlags == TimeTenMicros ? static_cast<int64_t>(stamp * 10000) : static_cast<int64_t>(stamp);
  const uint8_t *b = o + headerSize;
  size_t bodySize = objSize - headerSize;
  f = DxTraceFrame();
  f.TimeNs = StartNs + ns;
  // Message body: channel at 0, flags at 2, length at 3, id at 4, eight data bytes at 8.
  if (type == ObjCanMessage || type == ObjCanMessage2) {
    if (bodySize < 16) {
      Skip(DataBase, "CAN message too short at data offset " + std::to_string(DataBaseSkip + start));
      return Skipped;
    }
    uint8_t flags = b[2];
    uint8_t dlc = b[3];
    uint32_t id = Get32(b + 4);
    if (dlc > 8) {
      Skip(DataBase, "length above 8 at data offset " + std::to_string(DataBaseSkip + start));
      return Skipped;
    }
    f.Channel = Get16(b);
    f.Dlc = dlc;
    f.Id = id & 0x1FFFFFFF;
    if (id & IdExtendedBit) f.Flags |= TraceExtended;
    if (flags & MsgFlagTx) f.Flags |= TraceTx;
    if (flags & MsgFlagRemote)
      f.Flags |= TraceRemote;
    else
      std::memcpy(f.Data, b + 8, dlc);
    return Got;
  }
  // The short error object carries only the channel.
  if (type == ObjCanError) {
    if (bodySize < 4) {
      Skip(DataBase, "CAN error too short at data offset " + std::to_string(DataBaseSkip + start));
      return Skipped;
    }
    f.Channel = Get16(b);
    f.Flags = TraceError;
    return Got;
  }
  // Extended error body, as Write produces it: channel at 0, length at 10 (capped at 8), id at 16,
  // data at 24.
  if (bodySize < 32) {
    Skip(DataBase, "CAN error too short at data offset " + std::to_string(DataBaseSkip + start));
    return Skipped;
  }
  f.Channel = Get16(b);
  f.Flags = TraceError;
  f.Dlc = b[10] > 8 ? 8 : b[10];
  f.Id = Get32(b + 16) & 0x1FFFFFFF;
  std::memcpy(f.Data, b + 24, f.Dlc);
  return Got;
}

bool DTraceBlfReader::Next(DxTraceFrame &frame) {
  for (;;) {
    ObjKind kind = ParseObject(frame);
    if (kind == Got) return true;
    if (kind == Skipped) continue;
    if (!NextContainer()) {
      // At the end of the file, nonzero bytes left in Data mean an object was cut off, while zeros
      // pass as padding.
      bool rest = false;
      for (size_t i = Pos; i < Data.size() && !rest; ++i)
        rest = Data[i] != 0;
      if (rest)
        Skip(DataBase,
             "file cut in the middle of an object at data offset " + std::to_string(DataBaseSkip + Pos));
      Data.clear();
      Pos = 0;
      if (In.Failed()) ErrorText = "read error";
      return false;
    }
  }
}

bool DTraceBlfReader::Tell(DxTracePos &pos) {
  // Once Data is used up, the next record begins at the file's next top-level object. Otherwise
  // the position is DataBase plus the offset into the data that starts there.
  if (Pos == Data.size()) {
    // The next record starts in the next object of the file.
    pos.Offset = In.Offset();
    pos.Inner = 0;
  } else {
    pos.Offset = DataBase;
    pos.Inner = static_cast<uint32_t>(DataBaseSkip + Pos);
  }
  pos.Line = 0;
  return true;
}

bool DTraceBlfReader::Seek(const DxTracePos &pos) {
  if (!In.Seek(pos.Offset, 0)) return false;
  Data.clear();
  Pos = 0;
  DataBase = pos.Offset;
  DataBaseSkip = 0;
  // Pos is set to 0 around each load so NextContainer keeps every byte read. Loading continues
  // until Data holds a full base header at the target offset, then Pos is clamped to the data
  // actually read.
  while (Data.size() < pos.Inner + BaseHeaderSize) {
    size_t keep = Pos;
    Pos = 0; // keep everything read so far: Inner counts from the first object's data
    bool more = NextContainer();
    Pos = keep;
    if (!more) break;
  }
  Pos = std::min<size_t>(pos.Inner, Data.size());
  return true;
}

int DTraceBlfWriter::Open(const std::string &path) {
  Started = false;
  Objects = 0;
  Uncompressed = 0;
  Pending.clear();
  if (Out.Open(path, ErrorText) != 0) return -1;
  // Writes a 144-byte header holding only the signature and size. Close patches in the counts and
  // times.
  uint8_t h[FileHeaderSize] = {};
  std::memcpy(h, "LOGG", 4);
  Put32(h + 4, FileHeaderSize);
  Out.Append(h, sizeof h);
  return 0;
}

void DTraceBlfWriter::AddObject(uint32_t type, int64_t timeNs, const void *body, size_t size) {
  if (!Started) {
    Started = true;
    // The start is rounded down to a millisecond, as in the ASC writer. The header date then holds
    // it exactly, and a reader's StartNs plus each object's offset gives back the original time.
    StartNs = timeNs - ((timeNs % 1000000) + 1000000) % 1000000;
  }
  LastNs = timeNs;
  int64_t rel = timeNs - StartNs;
  uint32_t objSize = static_cast<uint32_t>(V1HeaderSize + size);
  size_t at = Pending.size();
  // Reserves the object plus objSize % 4 zero bytes, the padding the reader skips.
  Pending.resize(at + objSize + objSize % 4);
  uint8_t *p = Pending.data() + at;
  std::memcpy(p, "LOBJ", 4);
  Put16(p + 4, V1HeaderSize);
  Put16(p + 6, 1);
  Put32(p + 8, objSize);
  Put32(p + 12, type);
  Put32(p + 16, TimeOneNanos);
  Put32(p + 20, 0);
  // Stamps are nanoseconds after the start (time flag 2). Times before the start are written as 0.
  Put64(p + 24, static_cast<uint64_t>(rel < 0 ? 0 : rel));
  std::memcpy(p + V1HeaderSize, body, size);
  std::memset(p + objSize, 0, objSize % 4);
  ++Objects;
  // Objects collect in Pending until it reaches ContainerSize. Close flushes the remainder.
  if (Pending.size() >= ContainerSize) FlushContainer();
}

void DTraceBlfWriter::FlushContainer() {
  if (Pending.empty()) return;
  // bound enters as the largest possible compressed size and comes back as the actual size. The
  // extra 4 bytes leave room for the up-to-3 padding bytes written after the container.
  uLongf bound = compressBound(static_cast<uLong>(Pending.size()));
  Packed.resize(ContainerHeaderSize + bound + 4);
  int rc = compress2(Packed.data() + ContainerHeaderSize, &bound, Pending.data(),
                     static_cast<uLong>(Pending.size()), Z_BEST_SPEED);
  uint16_t method = 2;
  size_t payload = bound;
  if (rc != Z_OK) {
    // Stored instead: readers take uncompressed containers as well.
    method = 0;
    payload = Pending.size();
    Packed.resize(ContainerHeaderSize + payload + 4);
    std::memcpy(Packed.data() + ContainerHeaderSize, Pending.data(), payload);
  }
  uint32_t objSize = static_cast<uint32_t>(ContainerHeaderSize + payload);
  uint8_t *p = Packed.data();
  std::memset(p, 0, ContainerHeaderSize);
  std::memcpy(p, "LOBJ", 4);
  Put16(p + 4, BaseHeaderSize);
  Put16(p + 6, 1);
  Put32(p + 8, objSize);
  Put32(p + 12, ObjLogContainer);
  Put16(p + 16, method);
  // The uncompressed size goes at offset 24, the place where the reader takes rawSize from.
  Put32(p + 24, static_cast<uint32_t>(Pending.size()));
  std::memset(p + objSize, 0, objSize % 4);
  Out.Append(p, objSize + objSize % 4);
  // Uncompressed sums each container header and its raw data, for the file header's uncompressed
  // size.
  Uncompressed += ContainerHeaderSize + Pending.size();
  Pending.clear();
}

int DTraceBlfWriter::Write(const DxTraceFrame &f) {
  if (Out.Failed()) {
    ErrorText = Out.Error();
    return -1;
  }
  uint8_t dlc = f.Dlc > 8 ? 8 : f.Dlc;
  // Error frames become extended error objects with a 32-byte body. All other frames become
  // 16-byte message objects, in the layouts ParseObject reads.
  if (f.Flags & TraceError) {
    uint8_t b[32] = {};
    Put16(b, f.Channel);
    b[10] = dlc;
    Put32(b + 16, f.Id & 0x1FFFFFFF);
    std::memcpy(b + 24, f.Data, dlc);
    AddObject(ObjCanErrorExt, f.TimeNs, b, sizeof b);
  } else {
    uint8_t b[16] = {};
    Put16(b, f.Channel);
    b[2] = static_cast<uint8_t>(((f.Flags & TraceTx) ? MsgFlagTx : 0) |
                                ((f.Flags & TraceRemote) ? MsgFlagRemote : 0));
    b[3] = dlc;
    Put32(b + 4, (f.Id & 0x1FFFFFFF) | ((f.Flags & TraceExtended) ? IdExtendedBit : 0));
    if (!(f.Flags & TraceRemote)) std::memcpy(b + 8, f.Data, dlc);
    AddObject(ObjCanMessage, f.TimeNs, b, sizeof b);
  }
  return 0;
}

int DTraceBlfWriter::Comment(const std::string &text, int64_t timeNs) {
  // Text body: the text length at offset 8, the text from offset 16.
  std::vector<uint8_t> b(16 + text.size());
  Put32(b.data() + 8, static_cast<uint32_t>(text.size()));
  std::memcpy(b.data() + 16, text.data(), text.size());
  AddObject(ObjAppText, timeNs, b.data(), b.size());
  if (Out.Failed()) {
    ErrorText = Out.Error();
    return -1;
  }
  return 0;
}

int DTraceBlfWriter::Close() {
  if (!Out.IsOpen()) return ErrorText.empty() ? 0 : -1;
  FlushContainer();
  // When no object was written, both header dates are set to the current time.
  if (!Started) StartNs = LastNs = NowNs();
  uint8_t h[FileHeaderSize] = {};
  std::memcpy(h, "LOGG", 4);
  Put32(h + 4, FileHeaderSize);
  h[12] = 2; // the binary log version other tools write
  h[13] = 6;
  h[14] = 8;
  h[15] = 1;
  // Header fields: file size at 16, uncompressed size at 24, object count at 32, first and last
  // dates at 40 and 56.
  Put64(h + 16, Out.Bytes());
  Put64(h + 24, FileHeaderSize + Uncompressed);
  Put32(h + 32, Objects);
  PutSystemTime(h + 40, StartNs);
  PutSystemTime(h + 56, LastNs);
  // Overwrites the placeholder header that Open wrote at offset 0.
  Out.Patch(0, h, sizeof h);
  int rc = Out.Close();
  if (rc != 0) ErrorText = Out.Error();
  return rc;
}
