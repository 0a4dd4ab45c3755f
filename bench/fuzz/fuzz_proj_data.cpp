// The monitor data file loader takes any bytes: nothing it reads may crash it, and what it loads
// must save and load again to the same list.

#include "can/Proj_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  DCanObjList list;
  DProjData::ObjectsFromText(text, list);
  for (DCanObj &o : list) {
    (void)ObjectListTexts(o);
    for (DCanVar &v : o.Variables) {
      DecodeRxVariable(v, o);
      (void)FormatVariableValue(v);
      (void)FormatMapStr(v);
    }
  }
  const std::string saved = DProjData::ObjectsToText(list);
  DCanObjList again;
  DProjData::ObjectsFromText(saved, again);
  if (again.size() != list.size() || DProjData::ObjectsToText(again) != saved) abort();
  return 0;
}
