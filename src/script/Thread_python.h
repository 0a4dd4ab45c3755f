#pragma once
// TDxThreadPython: the one worker thread on which scripts run. It owns the interpreter host,
// runs one script at a time on command, reports run states to the GUI thread, and implements
// pause, continue and stop by moving the interpreter lock away from the script thread.
//
// A pause holds the interpreter lock, so the script stands still wherever it is. The lock is
// taken by a pause holder thread, never by the GUI thread: a script that keeps the lock for a
// while (qz_tim.Delay does, as a busy delay would) then only delays the pause, and the windows
// stay responsive meanwhile. The pause and continue callbacks run on the holder, with the lock.
//
// Threads:
// - GUI thread: construction, Start, Pause, Continue, Stop, destruction; the state
//   handler runs there (posted through the GuiDispatcher, in order).
// - script thread: the thread body and everything the script calls.
// Ownership of fields: State, Paused and StopGraceSpent belong to the GUI thread. Running is written by the
// script thread only (atomic). RunActive (atomic) is set by Start on the GUI thread and cleared by
// the script thread once that run has ended or will not happen; ThreadEnded (atomic) is set by the
// thread body as it returns. Command and WakeEvent carry commands to the script thread.
// ParamMutex guards the parameters of the next run (text, path, syntax-only, file name) and
// Result. PauseMutex guards PauseWanted, PauseRequested, PauseHolding and PauseQuit, the GUI
// thread's orders to the pause holder and its answer; PauseCond signals their changes. The holder
// never waits for PauseMutex while it waits for the interpreter lock.

#include "base/Event.h"
#include "script/Dx_python.h"
#include "script/Gui_dispatcher.h"
#include "script/Script_context.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

enum RunState : int { RunStateIdle = 0, RunStateRunning = 1, RunStatePausing = 2, RunStateFinished = 5 };

// Receives every posted run state with the result of the last run, on the GUI thread.
using RunStateHandler = std::function<void(int state, int result)>;

class TDxThreadPython {
public:
  // How long Stop waits for the run to end after the abort.
  static constexpr std::chrono::milliseconds StopGrace{1000};
  // The exit status of the program when a script that did not respond to the stop is ended with
  // the program: the run failed.
  static constexpr int ForcedEndExitCode = 1;

  // Creates the host (initialising Python on this, the GUI thread), hands it the panes' writers
  // for every run, and starts the thread. Registers itself in context.ThreadPython.
  TDxThreadPython(vexo::GuiDispatcher &gui, DScriptContext &context, RunStateHandler onState,
                  std::string programName, std::string pythonDir, OutputSink stdOut, OutputSink errOut);
  ~TDxThreadPython();
  TDxThreadPython(const TDxThreadPython &) = delete;
  TDxThreadPython &operator=(const TDxThreadPython &) = delete;

  // Starts a run unless one is in progress (state 1 already); always 0. fileName names the script
  // in tracebacks (DxPython::Run). The settings snapshot of the context is taken here.
  int Start(const std::string &text, const std::string &path, bool syntaxOnly,
            const std::string &fileName = {});
  void Pause();
  void Continue();
  // Stops the run in progress, also one started but not yet begun: continue callback when
  // paused, the stop announcement (waits end), stop callback, then the abort, and up to StopGrace
  // for the run to end. A script that does not end keeps running (a line in the messages says
  // so), unless endThread: then nothing else can stop it and the process ends with
  // ForcedEndExitCode after a line on stderr, the run's result set to -1 and the finished state
  // reported. The grace period runs once per run: a later stop of a run that did not respond
  // waits no more (with endThread it ends the process at once).
  bool Stop(bool endThread);

  // Script thread: runs fn on the GUI thread while the caller waits. Do not hold the
  // interpreter lock while calling (the GUI thread may be waiting for it).
  bool RunOnGui(const std::function<void()> &fn);

  bool Running() const { return RunningFlag.load(); }
  bool Paused() const { return PausedFlag; }
  int State() const { return CurrentState; }
  int Result();
  DxPython &Python() { return Host; }
  vexo::GuiDispatcher &Gui() { return GuiRef; }

private:
  void Execute();
  bool PostState(int state);
  void SendCommand(int command);
  void WaitThreadEnd();
  // The pause holder's body.
  void HoldPauses();
  // GUI thread: withdraws the pause; waits until the holder has let the lock go when it holds it.
  void ReleasePause();
  // Serves GUI requests for up to span, or until done() holds.
  void ServeFor(std::chrono::milliseconds span, const std::function<bool()> &done);
  [[noreturn]] void ForcedEnd();

  vexo::GuiDispatcher &GuiRef;
  DScriptContext &Ctx;
  RunStateHandler OnState;
  DxPython Host;

  int CurrentState = RunStateIdle;
  bool PausedFlag = false;
  bool StopGraceSpent = false; // a stop of the current run waited its grace period in vain
  std::atomic<bool> RunningFlag{false};
  std::atomic<bool> RunActive{false};
  std::atomic<bool> ThreadEnded{false};
  bool RunRequested = false; // script thread
  bool EndLoop = false;      // script thread

  std::mutex ParamMutex;
  std::string ScriptText;
  std::string ScriptPath;
  bool SyntaxOnly = false;
  std::string ScriptFileName;
  int LastResult = 0;

  std::mutex PauseMutex;
  std::condition_variable PauseCond;
  bool PauseWanted = false;    // the script is to be held
  bool PauseRequested = false; // a pause the holder has not taken up yet
  bool PauseHolding = false;   // the holder holds the lock for a pause
  bool PauseQuit = false;
  std::thread PauseHolder;

  std::atomic<int> Command{0};
  vexo::Event WakeEvent;
  vexo::Event EndedEvent; // set by the thread body as its last act
  std::thread Thread;
};
