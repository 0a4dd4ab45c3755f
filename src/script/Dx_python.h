#pragma once
// DxPython: the embedded CPython interpreter host.
//
// One host per process. It registers the program's built-in modules (qz_sys, qz_tim, qz_can,
// qz_com when present, qz_usb), starts the interpreter once and creates one sub-interpreter in
// which every script runs; modules and __main__ persist from one run to the next.
//
// Stopping a run takes three steps, all from the GUI thread: PrepareRun (before the run is
// handed to the script thread) clears what the previous run left; RequestStop announces the stop:
// every wait of the run's thread made through src/base (a reply wait deep in a connection, say)
// ends at once, qz_tim.Delay gives the interpreter lock up, and a module function whose wait ended
// that way gives the lock up in TakeStop; Interrupt then delivers the user abort, either to such a
// wait or as an asynchronous exception that Python takes at its next check (every backward jump
// of a loop checks). Once the abort is delivered the stop source is cleared, so that the script's
// own clean-up (finally blocks, except handlers) can wait and talk to devices again.
//
// Threads and locks:
// - Construction, Finalize, PrepareRun, AcquireRun, ReleaseRun, Interrupt, RequestStop: the GUI
//   thread.
// - Run: the script thread. The interpreter lock is held by whichever thread runs Python.
// - RunMutex guards RunThreadState: a run publishes its thread state under it before taking the
//   interpreter lock and withdraws it, with the interpreter lock released, before the state is
//   deleted. AcquireRun holds RunMutex while it waits for the interpreter lock, so a withdrawn
//   state is never taken. Nobody waits for RunMutex while holding the interpreter lock.
//   RunThreadIdent and RunThread are written under RunMutex and read by the run's own thread or
//   with the interpreter lock held (atomics, for the script's other threads).
// - HeldThreadState/HeldDepth: the thread that holds the lock through AcquireRun (the GUI thread,
//   or the script thread's pause holder) and only while it holds it; HolderThread (atomic) names
//   that thread, so a nested call on it counts and every other thread waits for the lock.
// - SinkMutex guards both output sinks; sinks are called outside it.
// - WaitMutex guards AbortGen, the abort generation the interruptible waits watch; AbortPending
//   and StopAnnounced are atomics. RunStop is the run thread's stop source (its own lock).

#include "base/Stop_source.h"
#include "script/Script_context.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

struct _object;
typedef struct _object PyObject;
struct _ts;
typedef struct _ts PyThreadState;

// Receives text for one output pane. FromScript is true for text the script's own code wrote
// through qz_sys, false for the host's status texts.
using OutputSink = std::function<void(const std::string &text, bool fromScript)>;

using PyModuleInitFn = PyObject *(*)();

// The text of the exception that ends a run on the user's stop request.
inline constexpr const char *UserAbortText = "UserAbort...";
// The result of a run that ended with the user's stop (the abort reached the end of the script):
// not an error of the script, though a run that was stopped did not succeed either.
inline constexpr int RunResultStopped = -2;

class DxPython {
public:
  static constexpr int MaxModules = 10;
  static constexpr int ArgBufferSize = 520;

  // programName: full path of the program file. pythonHome: the folder of the qz package
  // (PythonDir); it goes first on sys.path. Initialises Python.
  DxPython(std::string programName, std::string pythonHome, DScriptContext &context);
  ~DxPython();
  DxPython(const DxPython &) = delete;
  DxPython &operator=(const DxPython &) = delete;

  void Init();
  void Finalize();
  void AddModule(const char *name, PyModuleInitFn init);

  // The panes' writers, given once before the first run (TDxThreadPython); Finalize drops them.
  void SetOutput(OutputSink stdOut, OutputSink errOut);
  void WriteOut(const std::string &text, bool fromScript);
  void WriteErr(const std::string &text, bool fromScript);

  // 0 success, -1 the script ended with an uncaught exception (or a non-zero SystemExit), the
  // syntax check failed, the run was stopped before the script began, or Python could not be
  // started (with a message). fileName names the script in tracebacks and syntax errors; empty
  // gives Python's "<string>" for a run and "" for a syntax check.
  int Run(const std::string &text, const std::string &path, bool syntaxOnly,
          const std::string &fileName = {});

  // Takes the interpreter lock with the run's thread state current. False (and nothing taken)
  // when no run is in progress. Nested calls on the thread that holds it count.
  bool AcquireRun();
  void ReleaseRun();
  // Clears the stop state of the previous run; called before a run is handed to the script thread,
  // so that a stop arriving before the run begins is kept for it.
  void PrepareRun();
  // Announces a stop (see the header comment); a run that has not begun will not run the script.
  void RequestStop();
  // Delivers KeyboardInterrupt("UserAbort...") to the run in progress (see the header comment).
  void Interrupt();
  // After Interrupt, while the run goes on: when the abort still waits to be raised as an
  // asynchronous exception, signals it again. CPython 3.11 can lose that signal when the
  // interpreter lock changes hands at the wrong moment (a busy loop then never looks at the
  // pending exception); the lock hand-over made here also makes the script look at once.
  void RepeatPendingAbort();

  bool IsInitialized() const { return Initialized; }
  bool IsRunInProgress();
  const std::string &InitErrorText() const { return InitError; }
  DScriptContext &Context() { return Ctx; }

  // --- for the script modules (interpreter lock held) ---
  // Waits ms milliseconds. keepLock: keep the interpreter lock unless a stop is announced.
  // Returns 0 when the time passed (or an abort is pending as an asynchronous exception), -1 with
  // KeyboardInterrupt("UserAbort...") set when the run was aborted during the wait. Only the run's
  // own thread takes the abort; the script's other threads wait their time.
  int WaitMs(int64_t ms, bool keepLock);
  // For a module function whose wait failed or ended early: when a stop of the run is pending on
  // this thread, waits (lock released) for the abort, sets it as the current exception and
  // returns true; otherwise false and nothing happens.
  bool TakeStop();
  // True on the thread that holds the lock through AcquireRun (the pause holder, the GUI thread's
  // callbacks): output calls made there must keep the lock.
  bool HoldsRunLock() const { return HolderThread.load() == std::this_thread::get_id(); }
  // True on the thread that runs the script (not on threads the script started).
  bool IsRunThread() const { return RunThread.load() == std::this_thread::get_id(); }
  // Prints the pending Python error to sys.stderr. SystemExit never ends the process here: its
  // code decides the result (0 for None or 0, -1 otherwise). The user abort prints its one line,
  // without a traceback, and gives RunResultStopped.
  int PrintPendingError();

private:
  bool SetUpSubInterpreter();
  int RunSource(const std::string &source, const char *fileName);
  void WakeWaiters();
  // Sets the abort as the current exception when one is pending for this thread; true if so.
  bool TakeAbort();
  // Raises an abort pending as an asynchronous exception on this thread now (it becomes the
  // current exception); false when none is pending.
  bool RaiseAsyncAbort();

  struct ModuleEntry {
    const char *Name;
    PyModuleInitFn Init;
  };
  ModuleEntry Modules[MaxModules] = {};
  int ModuleCount = 0;

  std::mutex SinkMutex;
  OutputSink StdOutSink;
  OutputSink ErrOutSink;
  // Calls the sink of that pane, copied under SinkMutex, outside the lock.
  void Write(OutputSink DxPython::*pane, const std::string &text, bool fromScript);

  std::string ProgramName;
  std::string PythonHome;
  char ArgBuffer[ArgBufferSize] = {};
  DScriptContext &Ctx;

  bool Initialized = false;
  bool OwnsRuntime = false;
  std::string InitError;
  PyThreadState *MainThreadState = nullptr;
  PyThreadState *SubInterpreter = nullptr;
  PyObject *UserAbortType = nullptr; // KeyboardInterrupt subclass carrying "UserAbort..."

  std::mutex RunMutex;
  PyThreadState *RunThreadState = nullptr;
  std::atomic<unsigned long> RunThreadIdent{0};
  std::atomic<std::thread::id> RunThread{};

  PyThreadState *HeldThreadState = nullptr;
  int HeldDepth = 0;
  std::atomic<std::thread::id> HolderThread{};

  std::mutex WaitMutex;
  std::condition_variable WaitCond;
  uint64_t AbortGen = 0;
  std::atomic<bool> AbortPending{false};
  std::atomic<bool> StopAnnounced{false};
  vexo::StopSource RunStop;
};
