#pragma once
// DBC databases: the messages of a bus with their signals, read from and written to the DBC text
// format. The reader is tolerant: a statement with a syntax error is reported with its line and
// column and skipped, unknown keywords are skipped, and what the database cannot hold (attributes,
// comments, node lists) is counted. Content it refuses (identifiers out of range, signals outside
// their frame or longer than 64 bits, duplicates) is reported by name and left out.
//
// No shared state; a database is a plain value.

#include "can/Dbc_signal.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct DDbcSignal {
  std::string Name;
  DxSignalLayout Layout;
  double Factor = 1.0;
  double Offset = 0.0;
  double Min = 0.0;
  double Max = 0.0;
  std::string Unit;
  int32_t MuxRole = MuxNone;
  int64_t MuxValue = 0; // MuxSelected: the multiplexer's raw value for which the signal is present
  std::vector<DxValueText> Values;
  int Line = 0;
};

struct DDbcMessage {
  uint32_t Id = 0; // 0..0x7FF, or 0..0x1FFFFFFF when Extended
  bool Extended = false;
  std::string Name;
  int Length = 8; // bytes
  std::string Sender;
  std::vector<DDbcSignal> Signals;
  int Line = 0;
  // The identifier as received frames carry it: bit 29 set for an extended identifier.
  uint32_t FrameId() const;
};

struct DDbcIssue {
  int Line = 0;
  int Column = 0;
  std::string Text; // English
};
// "line 3, column 7: text"
std::string IssueText(const DDbcIssue &issue);

class DDbcDatabase {
public:
  std::vector<DDbcMessage> Messages;
  std::vector<DDbcIssue> Errors;   // syntax errors; each skipped its statement
  std::vector<DDbcIssue> Warnings; // content left out or changed, by name
  int SkippedAttributes = 0;       // attribute definitions, defaults and values
  int SkippedComments = 0;
  int SkippedOther = 0; // node lists, unattached value tables, environment variables, unknown sections, ...

  // The message for a frame identifier (bit 29: extended), nullptr when none.
  const DDbcMessage *FindByFrameId(uint32_t frameId) const;
  const DDbcMessage *FindByName(std::string_view name) const;
  // Rebuilds the lookups after Messages changed.
  void Index();

private:
  std::unordered_map<uint32_t, size_t> ById;
};

// Reads DBC text. Never throws on bad input; see Errors and Warnings.
DDbcDatabase ParseDbc(std::string_view text);

// Files larger than this are refused before reading.
constexpr int64_t DbcMaxFileBytes = 64 * 1024 * 1024;
// Reads a DBC file into db. Returns 0 when the file was read (db may still carry Errors), -1 when it
// cannot be read or is too large (error says why, in English).
int LoadDbcFile(const std::string &path, DDbcDatabase &db, std::string *error);

// DBC text of the messages (the counters and issues are not written). Names are written as they are:
// the caller makes them DBC identifiers (MakeDbcName).
std::string WriteDbc(const DDbcDatabase &db);
// Saves WriteDbc's text atomically. 0 or -1 with error.
int SaveDbcFile(const std::string &path, const DDbcDatabase &db, std::string *error);

// A DBC identifier made of text: characters outside [A-Za-z0-9_] become '_', a leading digit gets a
// '_' before it, an empty text becomes "_".
std::string MakeDbcName(std::string_view text);

// Scaled values of the signals a frame carries: the multiplexer's value chooses which multiplexed
// signals apply; signals beyond the end of a frame shorter than the message are left out. In the
// message's signal order.
struct DDbcValue {
  const DDbcSignal *Signal;
  double Value;
};
std::vector<DDbcValue> DecodeMessage(const DDbcMessage &msg, const uint8_t *data, size_t len);
// True when the signal applies to a frame whose multiplexer reads muxRaw (signals without
// multiplexing always apply). hasMux: the message has a multiplexer signal.
bool SignalApplies(int32_t role, int64_t muxValue, bool hasMux, int64_t muxRaw);
