/*
 * Builds the pytest run script as Python source. Every argument and summary text is written as
 * hex-encoded bytes, so no quoting can break the source. PytestExitStatus then chooses the run's
 * exit status: the one the plugin set, else interrupted for a stopped run, else internal error.
 */
#include "script/Script_pytest.h"

#include "script/Dx_python.h"

namespace {

// Any bytes as a Python expression giving that text: no quoting rules to get wrong.
std::string PythonText(const std::string &text) {
  static const char Hex[] = "0123456789abcdef";
  std::string out = "bytes.fromhex('";
  for (unsigned char c : text) {
    // Each byte becomes two hex digits; é (UTF-8 C3 A9) gives "c3a9". surrogateescape lets bytes
    // that are not valid UTF-8 reach Python unchanged instead of failing.
    out += Hex[c >> 4];
    out += Hex[c & 15];
  }
  return out + "').decode('utf-8', 'surrogateescape')";
}

} // namespace

std::string PytestRunText(const std::vector<std::string> &args, const DPytestSummaryTexts *summary) {
  std::string list;
  for (const std::string &arg : args)
    list += PythonText(arg) + ",\n    ";
  std::string texts = "None";
  if (summary != nullptr)
    texts = "{'head': " + PythonText(summary->Head) + ", 'xfailed': " + PythonText(summary->Xfailed) +
            ", 'xpassed': " + PythonText(summary->Xpassed) +
            ", 'interrupted': " + PythonText(summary->Interrupted) + "}";
  return "import qz.pytest_plugin as _qz_pytest\n"
         "_qz_pytest.main([\n    " +
         list + "], summary=" + texts +
         ")\n"
         "del _qz_pytest\n";
}

int PytestExitStatus(int exitStatusSet, int runResult) {
  // Any status of 0 or more was set through qz_sys and wins. -1 means none was set.
  if (exitStatusSet >= 0) return exitStatusSet;
  if (runResult == RunResultStopped) return PytestExitInterrupted;
  return PytestExitInternalError;
}
