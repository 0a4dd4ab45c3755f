#pragma once
// DScriptRunner: runs script files and texts on the script thread, the way the script window's
// run action does, without any window: the program's unattended run (-x FILE) uses it directly,
// the script window wraps it.
//
// Wiring (GUI thread, in this order):
//   1. a vexo::GuiDispatcher for the GUI thread and a DScriptContext with AppPar, CanMonitor and
//      InterfCanUsb filled in (entries for parts that do not exist stay null);
//   2. DScriptRunner runner(gui, context, programPath, pythonDir, {writeOutput, writeMessages})
//      -- starts Python and the thread; the sinks are the panes for the runner's whole life;
//   3. runner.SetStateHandler(showRunState); runner.SetConsole(true) for a run without windows
//      (see there);
//   4. runner.RunFile(false, path) (with SetRunFileMode(true) and SetOnRunFileEnd(...) for an
//      unattended run), or RunText(...) for an editor tab;
//   5. destroy the runner before the monitor and the interface manager: it stops a running
//      script, ends the thread and finalises Python.
//
// Threads: every member is for the GUI thread. The handlers given here are called on the GUI
// thread, and so are the sinks, unless console mode is on: script text is collected from the
// writing threads and delivered in batches, in order (DScriptOutput).

#include "script/Dx_python.h"
#include "script/Gui_dispatcher.h"
#include "script/Script_context.h"
#include "script/Script_output.h"
#include "script/Thread_python.h"

#include <functional>
#include <memory>
#include <string>

// RunFile/RunText: a run is in progress already; the window tells the user.
constexpr int ScriptRunnerBusy = 1;

class DScriptRunner {
public:
  // sinks: the Output and Messages panes; clock paces the deliveries to them.
  DScriptRunner(vexo::GuiDispatcher &gui, DScriptContext &context, std::string programPath,
                std::string pythonDir, DScriptOutputSinks sinks,
                std::shared_ptr<DxClock> clock = DxRealClock());
  ~DScriptRunner();
  DScriptRunner(const DScriptRunner &) = delete;
  DScriptRunner &operator=(const DScriptRunner &) = delete;

  // Console mode (runs without windows, "-x FILE --console"): the sinks are called on the thread
  // that writes, in order, without the GUI thread; tracebacks and syntax errors name the script
  // file by its path instead of "<string>". Takes effect with the next run.
  void SetConsole(bool on) { ConsoleMode = on; }
  bool Console() const { return ConsoleMode; }
  // Receives the run states as they change: 1 running, 2 pausing, 5 finished (with the run's
  // result: 0 success, -1 error, RunResultStopped when the user's stop ended it). The window shows 5
  // as idle, error or stopped. Everything written before
  // a change has reached the sinks when the handler is called.
  void SetStateHandler(RunStateHandler handler);

  // Runs (or only checks) the file: its full path becomes CurrentScriptPath; a file that does not
  // exist or cannot be read runs as an empty script (no run, the state still ends with 5).
  // Returns 0, or ScriptRunnerBusy when a run is in progress (nothing else happens then).
  int RunFile(bool syntaxOnly, const std::string &filePath);
  // Runs (or checks) a text, e.g. an editor tab's, with path as its file (may be empty).
  int RunText(bool syntaxOnly, const std::string &text, const std::string &path);

  void Pause();
  void Continue();
  // Stops the run in progress (and leaves run-file mode, as a user's stop does).
  void Stop();

  // Run-file mode: when the run finishes, OnRunFileEnd(result) is called after the state
  // handler; the program then ends (exit status non-zero for a result other than 0).
  void SetRunFileMode(bool on) { RunFileModeFlag = on; }
  bool RunFileMode() const { return RunFileModeFlag; }
  void SetOnRunFileEnd(std::function<void(int result)> handler) { OnRunFileEnd = std::move(handler); }

  bool IsRunning() const { return Thread->Running(); }
  int State() const { return Thread->State(); }
  int LastResult() const { return LastResultValue; }
  const std::string &CurrentScriptPath() const { return CurrentPath; }
  TDxThreadPython &ThreadPython() { return *Thread; }
  DxPython &Python() { return Thread->Python(); }
  // The way to the panes, also for text that is not the script's (other processes, the window).
  DScriptOutput &Output() { return *OutputStage; }

private:
  int StartRun(bool syntaxOnly, std::string text, const std::string &path);
  void OnState(int state, int result);

  std::shared_ptr<DScriptOutput> OutputStage;
  bool ConsoleMode = false;
  // Posted state notifications may outlive the runner; they check this token first.
  std::shared_ptr<DScriptRunner *> Alive;
  RunStateHandler StateHandler;
  std::function<void(int)> OnRunFileEnd;
  bool RunFileModeFlag = false;
  int LastResultValue = 0;
  std::string CurrentPath;
  std::unique_ptr<TDxThreadPython> Thread;
};
