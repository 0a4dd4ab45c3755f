// The DBC reader takes any bytes: nothing it reads may crash it, every message it keeps decodes any
// frame, and what it keeps writes and reads back without errors to the same messages and signals.

#include "can/Dbc_file.h"
#include "can/Dbc_import.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  const DDbcDatabase db = ParseDbc(text);
  for (const DDbcIssue &e : db.Errors)
    (void)IssueText(e);
  uint8_t frame[64] = {};
  for (size_t i = 0; i < sizeof frame && i < size; ++i)
    frame[i] = data[size - 1 - i];
  for (const DDbcMessage &m : db.Messages)
    (void)DecodeMessage(m, frame, static_cast<size_t>(m.Length));
  DDbcImportSummary summary;
  DCanObjList objects = DbcToObjects(db, {}, summary);
  for (DCanObj &o : objects)
    for (DCanVar &v : o.Variables)
      DecodeRxVariable(v, o);
  const DDbcDatabase again = ParseDbc(WriteDbc(db));
  if (!again.Errors.empty() || again.Messages.size() != db.Messages.size()) abort();
  for (size_t i = 0; i < db.Messages.size(); ++i)
    if (again.Messages[i].Signals.size() != db.Messages[i].Signals.size()) abort();
  return 0;
}
