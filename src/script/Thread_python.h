#pragma once
// TDxThreadPython: the one worker thread on which scripts run. It owns the interpreter host,
// runs one script at a time on command, reports run states to the GUI thread, and implements
// pause, continue and stop by moving the interpreter lock between the script thread and the GUI
// thread.
//
// Threads:
// - GUI thread: construction, SetOutput, Start, Pause, Continue, Stop, destruction; the state
//   handler runs there (posted through the GuiDispatcher, in order).
// - script thread: the thread body and everything the script calls.
// Ownership of fields: State and Paused belong to the GUI thread. Running is written by the
// script thread only (atomic). Command and WakeEvent carry commands to the script thread.
// ParamMutex guards the parameters of the next run (text, path, syntax-only, sinks) and Result.

#include "base/Event.h"
#include "script/Dx_python.h"
#include "script/Gui_dispatcher.h"
#include "script/Script_context.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

enum RunState : int { RunStateIdle = 0, RunStateRunning = 1, RunStatePausing = 2, RunStateFinished = 5 };

// Receives every posted run state with the result of the last run, on the GUI thread.
using RunStateHandler = std::function<void(int State, int Result)>;

class TDxThreadPython {
public:
  // Creates the host (initialising Python on this, the GUI thread) and starts the thread.
  // Registers itself in Context.ThreadPython.
  TDxThreadPython(vexo::GuiDispatcher &Gui, DScriptContext &Context, RunStateHandler OnState,
                  std::string ProgramName, std::string PythonDir);
  ~TDxThreadPython();
  TDxThreadPython(const TDxThreadPython &) = delete;
  TDxThreadPython &operator=(const TDxThreadPython &) = delete;

  void SetOutput(OutputSink StdOut, OutputSink ErrOut);
  // Starts a run unless one is in progress (state 1 already); always 0.
  int Start(const std::string &Text, const std::string &Path, bool SyntaxOnly);
  void Pause();
  void Continue();
  // Stops the run in progress: continue callback when paused, stop callback, then the abort.
  // EndThread: also end the thread; a script that ignores the abort then ends the process
  // (exit code 0), since nothing else can stop it.
  bool Stop(bool EndThread);

  // Script thread: runs Fn on the GUI thread while the caller waits. Do not hold the
  // interpreter lock while calling (the GUI thread may be waiting for it).
  bool RunOnGui(const std::function<void()> &Fn);

  bool Running() const { return RunningFlag.load(); }
  bool Paused() const { return PausedFlag; }
  int State() const { return CurrentState; }
  int Result();
  DxPython &Python() { return Host; }
  vexo::GuiDispatcher &Gui() { return GuiRef; }

private:
  void Execute();
  bool PostState(int State);
  void SendCommand(int Command);
  void WaitThreadEnd();

  vexo::GuiDispatcher &GuiRef;
  DScriptContext &Ctx;
  RunStateHandler OnState;
  DxPython Host;

  int CurrentState = RunStateIdle;
  bool PausedFlag = false;
  std::atomic<bool> RunningFlag{false};
  bool RunRequested = false; // script thread
  bool EndLoop = false;      // script thread

  std::mutex ParamMutex;
  std::string ScriptText;
  std::string ScriptPath;
  bool SyntaxOnly = false;
  OutputSink StdOutSink;
  OutputSink ErrOutSink;
  int LastResult = 0;

  std::atomic<int> Command{0};
  vexo::Event WakeEvent;
  vexo::Event EndedEvent; // set by the thread body as its last act
  std::thread Thread;
};
