#pragma once
// The CAN monitor's side of DBC databases: messages become RX objects with their signals as
// bit-level variables, and RX objects with their variables become messages, so that an exported
// database imports back to the same objects. No dialog, no shared state.

#include "can/Can_obj.h"
#include "can/Dbc_file.h"

#include <string>
#include <vector>

struct DDbcImportSummary {
  int Messages = 0; // objects made
  int Signals = 0;  // variables made
  int SkippedAttributes = 0;
  int SkippedComments = 0;
  int SkippedOther = 0;
  std::vector<std::string> Notes; // what was left out or changed, by name (English)
};

// One RX object per picked message (picked[i] for db.Messages[i]; every message when picked is
// empty). The summary receives the database's counters and warnings and what the conversion left
// out (signals beyond the monitor's eight data bytes).
DCanObjList DbcToObjects(const DDbcDatabase &db, const std::vector<bool> &picked, DDbcImportSummary &summary);
// The variable for a signal (also used to fill a variable from a signal in tests and tools).
DCanVar SignalToVariable(const DDbcSignal &signal);

struct DDbcExportSummary {
  int Messages = 0;
  int Signals = 0;
  std::vector<std::string> Notes; // objects and variables left out or renamed, by name (English)
};

// A database of the list's RX objects with a single identifier (no ranges, not SDO) and their
// variables. Byte-mapped variables become Intel or Motorola signals over their bytes; string
// variables have no DBC form and are left out; names become DBC identifiers, unique per scope.
DDbcDatabase ObjectsToDbc(const DCanObjList &list, DDbcExportSummary &summary);
