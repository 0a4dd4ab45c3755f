// The settings reader takes any bytes: nothing in the file may crash it, a save must keep the
// sections it does not own, and the saved values must read back unchanged. Works on the ini text in
// memory; the file layer around it is covered by the unit tests.

#include "base/App_par.h"
#include "base/Ini_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vexo::DxIniFile ini;
  ini.LoadText(std::string_view(reinterpret_cast<const char *>(data), size));
  const auto sections = ini.Sections();

  DAppPar par("/nonexistent/fuzz.ini", false);
  par.ReadFrom(ini);
  par.WriteTo(ini);

  vexo::DxIniFile saved;
  saved.LoadText(ini.SaveText());
  DAppPar back("/nonexistent/fuzz.ini", false);
  back.ReadFrom(saved);
  if (!back.SameHardwareSettings(par) || back.CmFileName != par.CmFileName ||
      back.LastFocusedForm != par.LastFocusedForm || back.ScriptFileName != par.ScriptFileName ||
      !(back.CmObjListColWidth == par.CmObjListColWidth) || !(back.CmVarViewColWidth == par.CmVarViewColWidth))
    abort();
  for (const auto &s : sections)
    if (!saved.HasSection(s))
      abort();
  return 0;
}
