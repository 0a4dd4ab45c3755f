// The EDS/DCF reader takes any bytes: nothing it reads may crash it, and every entry it keeps can
// be encoded, formatted and have its node id resolved. What it read, written back and read again,
// writes the same text.

#include "can/Can_eds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DCanEds eds;
  eds.LoadText(std::string_view(reinterpret_cast<const char *>(data), size));
  for (const auto &e : eds.Errors())
    (void)e.Text();
  for (const auto &[index, object] : eds.Objects())
    for (const DEdsEntry &e : object.Entries) {
      if (e.Index != index || !EdsDataTypeName(e.DataType)) abort();
      std::vector<uint8_t> bytes;
      (void)EdsEncodeValue(e, e.DefaultValue, 127, bytes);
      (void)EdsFormatValue(e, bytes);
      (void)EdsResolveNodeId(e.ParameterValue, 1);
    }
  for (EdsFileKind kind : {EdsFileKind::Eds, EdsFileKind::Dcf}) {
    const std::string text = eds.Text(kind);
    DCanEds again;
    again.LoadText(text);
    if (again.Text(kind) != text) abort();
  }
  return 0;
}
