// The settings reader takes any bytes: nothing in the file may crash it, a save must keep the
// sections it does not own, the saved values must read back unchanged, and a second save must
// write the same text. Works on the ini text in
// memory; the file layer around it is covered by the unit tests.

#include "base/App_par.h"
#include "base/Ini_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string WithoutBlankLines(const std::string &text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    if (text.find_first_not_of(" \t\r\n", pos) < end) out.append(text, pos, end - pos);
    pos = end;
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vexo::DxIniFile ini;
  ini.LoadText(std::string_view(reinterpret_cast<const char *>(data), size));
  const auto sections = ini.Sections();

  DAppPar par("/nonexistent/fuzz.ini", false);
  par.ReadFrom(ini);
  par.WriteTo(ini);

  const std::string text = ini.SaveText();
  vexo::DxIniFile saved;
  saved.LoadText(text);
  // A saved file reads back to the same document: repeated saves do not drift (blank lines
  // aside, which the parser may place differently around a leading comment once).
  if (WithoutBlankLines(saved.SaveText()) != WithoutBlankLines(text)) abort();
  DAppPar back("/nonexistent/fuzz.ini", false);
  back.ReadFrom(saved);
  if (!back.SameHardwareSettings(par) || back.CmFileName != par.CmFileName ||
      back.LastFocusedForm != par.LastFocusedForm || back.ScriptFileName != par.ScriptFileName ||
      !(back.CmObjListColWidth == par.CmObjListColWidth) ||
      !(back.CmVarViewColWidth == par.CmVarViewColWidth))
    abort();
  for (const auto &s : sections)
    if (!saved.HasSection(s)) abort();
  return 0;
}
