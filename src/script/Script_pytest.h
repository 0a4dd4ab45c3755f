#pragma once
// The test bench's run: the script text that runs pytest in the program's interpreter with the
// qz package's plugin (python/qz/pytest_plugin.py), which sets the run's exit status to pytest's
// (DScriptContext::ExitStatus). The unattended "--pytest" run and the script window's
// "Run as test" both run it through a DScriptRunner.

#include <string>
#include <vector>

// pytest's exit statuses the program itself gives when pytest could not say (qz_sys never set).
constexpr int PytestExitInterrupted = 2;
constexpr int PytestExitInternalError = 3;

// The texts of the summary the plugin writes to the messages (Python str.format with the counts
// {passed} {failed} {errors} {skipped} {xfailed} {xpassed}), in the user's language.
struct DPytestSummaryTexts {
  std::string Head;        // "Test run: {passed} passed, {failed} failed, {errors} errors, {skipped} skipped"
  std::string Xfailed;     // ", {xfailed} failed as expected", added when there are any
  std::string Xpassed;     // ", {xpassed} passed unexpectedly", likewise
  std::string Interrupted; // " (interrupted)"
};

// The script running pytest with args (test paths and pytest's options, UTF-8, passed as they
// are). summary: the plugin writes a summary with each failure's location (a traceback's
// 'File "...", line N' line) to the messages; null: none (pytest's own report says it all).
std::string PytestRunText(const std::vector<std::string> &args, const DPytestSummaryTexts *summary);

// The exit status of a finished test run: the plugin's, else interrupted for a run stopped before
// pytest could say, else an internal error (pytest missing, the plugin failing).
int PytestExitStatus(int exitStatusSet, int runResult);
