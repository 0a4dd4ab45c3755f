/*
 * Builds a test bench around a script runner whose two output sinks append the output pane to Out
 * and the message pane to Err, and both panes to Both in arrival order, while the state handler
 * records each state with its result. Start clears the captures and starts the text; Run then
 * processes GUI requests on the test thread until the last recorded state is finished or the
 * timeout passes. SharedBench keeps one bench for the whole process, built on first use.
 */
#include "script/support/Script_fixture.h"

#include <gtest/gtest.h>

std::string TestPythonDir() {
  return std::string(VEXO_SOURCE_DIR) + "/python";
}

ScriptBench::ScriptBench() {
  Runner = std::make_unique<DScriptRunner>(Gui, Context, std::string(VEXO_BIN_DIR) + "/vexo", TestPythonDir(),
                                           DScriptOutputSinks{[this](const std::string &t, bool) {
                                                                Out += t;
                                                                Both += t;
                                                              },
                                                              [this](const std::string &t, bool) {
                                                                Err += t;
                                                                Both += t;
                                                              }});
  Runner->SetStateHandler([this](int s, int r) { States.emplace_back(s, r); });
}

// Runner is reset first because its sinks write to Out, Err, Both and States, which are declared
// after it and so would be destroyed before it.
ScriptBench::~ScriptBench() {
  Runner.reset();
}

void ScriptBench::Clear() {
  // GUI requests still queued from an earlier run are processed before the captures are cleared,
  // so their output can't leak into the next run's text.
  Gui.ProcessPending();
  Out.clear();
  Err.clear();
  Both.clear();
  States.clear();
}

void ScriptBench::Start(const std::string &text, const std::string &path, bool syntaxOnly) {
  Clear();
  ASSERT_EQ(Runner->RunText(syntaxOnly, text, path), 0);
}

bool ScriptBench::Finished() const {
  return !States.empty() && States.back().first == RunStateFinished;
}

int ScriptBench::LastResult() const {
  // -999 marks a run that hasn't finished, the same value Run returns on timeout.
  return Finished() ? States.back().second : -999;
}

bool ScriptBench::WaitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
  return Gui.WaitAndProcess(pred, timeout);
}

bool ScriptBench::WaitForOut(const std::string &text, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return Out.find(text) != std::string::npos; }, timeout);
}

bool ScriptBench::WaitFinished(std::chrono::milliseconds timeout) {
  return WaitFor([this] { return Finished(); }, timeout);
}

int ScriptBench::Run(const std::string &text, const std::string &path, bool syntaxOnly,
                     std::chrono::milliseconds timeout) {
  Start(text, path, syntaxOnly);
  if (!WaitFinished(timeout)) {
    ADD_FAILURE() << "script did not finish; output:\n" << Out << "\nmessages:\n" << Err;
    return -999;
  }
  return LastResult();
}

ScriptBench &SharedBench() {
  // A function-local static is built on the first call and lives until the process exits.
  static ScriptBench bench;
  return bench;
}
