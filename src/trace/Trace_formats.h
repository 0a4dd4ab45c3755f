#pragma once
// The four trace formats' readers and writers (Trace_codec.h describes the interfaces; the
// factory there picks one by extension).
//
// Time stamps: every format keeps absolute time. The candump log writes seconds since the epoch
// with microseconds. ASC and TRC write a start time in the header (local time, to the
// millisecond, as their peers read it) and microsecond offsets from it; BLF writes the start as
// a local SYSTEMTIME and nanosecond offsets. The start is the first record's time cut to the
// millisecond; a later record stamped before it is written at the start.
//
// Threads and locks: as Trace_codec.h (each object belongs to one thread).

#include "trace/Trace_codec.h"
#include "trace/Trace_io.h"

#include <map>
#include <string>
#include <vector>

// candump -l: "(1699999999.123456) can0 123#DEADBEEF", "R" remote, 8-digit extended ids, error
// frames with the CAN_ERR_FLAG bit in the id, an optional " T"/" R" direction at the end.
// Channels "canN" and "vcanN" are channel N+1; other names get channels 1001, 1002, ... in the
// order they appear; "any" is channel 0.
class DTraceLogReader : public DxTraceReader {
public:
  int Open(const std::string &path) override;
  bool Next(DxTraceFrame &frame) override;
  bool Tell(DxTracePos &pos) override;
  bool Seek(const DxTracePos &pos) override;
  uint64_t BytesRead() const override { return In.Offset(); }
  std::vector<std::string> ChannelNames() const override;

private:
  bool ParseLine(std::string_view line, DxTraceFrame &frame, const char *&why);
  uint16_t ChannelOf(std::string_view name);
  vexo::trace::DxTraceInput In;
  std::map<std::string, uint16_t, std::less<>> Channels;
  uint16_t NextOther = 1001;
};

class DTraceLogWriter : public DxTraceWriter {
public:
  int Open(const std::string &path) override;
  int Write(const DxTraceFrame &frame) override;
  int Comment(const std::string &, int64_t) override { return Out.Failed() ? -1 : 0; }
  int Close() override;
  uint64_t BytesWritten() const override { return Out.Bytes(); }

private:
  vexo::trace::DxTraceOutput Out;
};

// The CAN monitor's saved RX-object log (.lgo, read only): tab-separated name, "291 (123h)",
// grouped microseconds, counter and hex data per line. The log keeps no channel (0), no direction
// and no remote flag; a 29-bit identifier is one above 7FFh or one with the receive record's
// extended flag. Its times count from the monitor's start (or a chosen origin), not the epoch,
// and a log kept without "Record all" is in row order, not time order.
class DTraceLgoReader : public DxTraceReader {
public:
  int Open(const std::string &path) override;
  bool Next(DxTraceFrame &frame) override;
  bool Tell(DxTracePos &pos) override;
  bool Seek(const DxTracePos &pos) override;
  uint64_t BytesRead() const override { return In.Offset(); }

private:
  bool ParseLine(std::string_view line, DxTraceFrame &frame, const char *&why);
  vexo::trace::DxTraceInput In;
};

// Vector ASC. Writes "base hex timestamps absolute" with a Begin/End Triggerblock; reads hex or
// dec bases, absolute or relative (delta) time stamps, lines with or without the direction and
// with trailing attributes, and ignores events it does not know (statistics, chip states, CAN FD
// lines are counted as skipped).
class DTraceAscReader : public DxTraceReader {
public:
  int Open(const std::string &path) override;
  bool Next(DxTraceFrame &frame) override;
  bool Tell(DxTracePos &pos) override;
  bool Seek(const DxTracePos &pos) override;
  uint64_t BytesRead() const override { return In.Offset(); }

private:
  enum LineKind { NotFrame, Frame, Bad };
  LineKind ParseLine(std::string_view line, DxTraceFrame &frame, const char *&why);
  vexo::trace::DxTraceInput In;
  bool Decimal = false;
  bool RelativeTimes = false;
  int64_t StartNs = 0;
  int64_t LastOffsetNs = 0;
};

class DTraceAscWriter : public DxTraceWriter {
public:
  int Open(const std::string &path) override;
  int Write(const DxTraceFrame &frame) override;
  int Comment(const std::string &text, int64_t timeNs) override;
  int Close() override;
  uint64_t BytesWritten() const override { return Out.Bytes(); }

private:
  void Header(int64_t timeNs);
  char *PutOffset(char *p, int64_t timeNs);
  vexo::trace::DxTraceOutput Out;
  bool Started = false;
  int64_t StartNs = 0;
};

// PEAK TRC. Writes version 2.1 (columns N,O,T,B,I,d,R,L,D; DT data, RR remote, ER error frames);
// reads 2.1 by its $COLUMNS, 2.0, 1.1 and 1.0.
class DTraceTrcReader : public DxTraceReader {
public:
  int Open(const std::string &path) override;
  bool Next(DxTraceFrame &frame) override;
  bool Tell(DxTracePos &pos) override;
  bool Seek(const DxTracePos &pos) override;
  uint64_t BytesRead() const override { return In.Offset(); }

private:
  enum LineKind { NotFrame, Frame, Bad };
  LineKind ParseLine(std::string_view line, DxTraceFrame &frame, const char *&why);
  void HeaderLine(std::string_view line);
  vexo::trace::DxTraceInput In;
  std::string Columns; // one letter per column
  int64_t StartNs = 0;
};

class DTraceTrcWriter : public DxTraceWriter {
public:
  int Open(const std::string &path) override;
  int Write(const DxTraceFrame &frame) override;
  int Comment(const std::string &text, int64_t timeNs) override;
  int Close() override;
  uint64_t BytesWritten() const override { return Out.Bytes(); }

private:
  void Header(int64_t timeNs);
  vexo::trace::DxTraceOutput Out;
  bool Started = false;
  int64_t StartNs = 0;
  uint64_t Number = 0;
};

// Vector BLF: LOG_CONTAINER objects (zlib or stored) holding CAN_MESSAGE (1), CAN_MESSAGE2 (86),
// CAN_ERROR (2) and CAN_ERROR_EXT (73) objects with header version 1 or 2 and 10 µs or 1 ns time
// stamps; objects may continue in the next container. Writes CAN_MESSAGE and CAN_ERROR_EXT with
// 1 ns stamps, comments as APP_TEXT, 128 KiB containers compressed with zlib.
class DTraceBlfReader : public DxTraceReader {
public:
  int Open(const std::string &path) override;
  bool Next(DxTraceFrame &frame) override;
  bool Tell(DxTracePos &pos) override;
  bool Seek(const DxTracePos &pos) override;
  uint64_t BytesRead() const override { return In.Offset(); }
  uint32_t ObjectCount() const { return HeaderObjects; }

private:
  bool NextContainer();
  enum ObjKind { NeedMore, Skipped, Got };
  ObjKind ParseObject(DxTraceFrame &frame);
  vexo::trace::DxTraceInput In;
  // The data of the containers read since DataBase (byte offset of a container in the file),
  // less its first DataBaseSkip bytes; Pos is the next object in it.
  std::vector<uint8_t> Data;
  size_t Pos = 0;
  uint64_t DataBase = 0;
  uint64_t DataBaseSkip = 0;
  std::vector<uint8_t> Packed;
  int64_t StartNs = 0;
  uint32_t HeaderObjects = 0;
  uint64_t HeaderSize = 0;
};

class DTraceBlfWriter : public DxTraceWriter {
public:
  int Open(const std::string &path) override;
  int Write(const DxTraceFrame &frame) override;
  int Comment(const std::string &text, int64_t timeNs) override;
  int Close() override;
  uint64_t BytesWritten() const override { return Out.Bytes() + Pending.size(); }
  static constexpr size_t ContainerSize = 128 * 1024;

private:
  void AddObject(uint32_t type, int64_t timeNs, const void *body, size_t size);
  void FlushContainer();
  vexo::trace::DxTraceOutput Out;
  std::vector<uint8_t> Pending;
  std::vector<uint8_t> Packed;
  bool Started = false;
  int64_t StartNs = 0;
  int64_t LastNs = 0;
  uint32_t Objects = 0;
  uint64_t Uncompressed = 0;
};
