#pragma once
// A script runner with a queue dispatcher whose GUI thread is the test thread, capturing both
// output panes and the run states. One per test process: the interpreter is started once.

#include "script/Gui_dispatcher.h"
#include "script/Script_context.h"
#include "script/Script_runner.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ScriptBench {
public:
  ScriptBench();
  ~ScriptBench();

  vexo::QueueGuiDispatcher Gui;
  DScriptContext Context;
  std::unique_ptr<DScriptRunner> Runner;

  std::string Out;
  std::string Err;
  std::string Both; // both panes in the order the text arrived
  std::vector<std::pair<int, int>> States;

  // Clears the captured output and states.
  void Clear();
  // Runs text (as if from a file at path) and processes GUI requests until it finished.
  // Returns the run's result; fails the test when it does not finish within timeout.
  int Run(const std::string &text, const std::string &path = {}, bool syntaxOnly = false,
          std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Starts without waiting.
  void Start(const std::string &text, const std::string &path = {}, bool syntaxOnly = false);
  // Processes GUI requests until pred holds; false on timeout.
  bool WaitFor(const std::function<bool()> &pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool WaitForOut(const std::string &text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool WaitFinished(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool Finished() const;
  int LastResult() const;
};

// The process's bench, created on first use.
ScriptBench &SharedBench();
// Folder of the qz package used by the tests.
std::string TestPythonDir();
