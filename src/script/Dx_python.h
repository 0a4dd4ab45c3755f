#pragma once
// DxPython: the embedded CPython interpreter host.
//
// One host per process. It registers the program's built-in modules (qz_sys, qz_tim, qz_can,
// qz_com when present, qz_usb), starts the interpreter once and creates one sub-interpreter in
// which every script runs; modules and __main__ persist from one run to the next.
//
// Threads and locks:
// - Construction, Finalize, AcquireRun, ReleaseRun, Interrupt, RequestStop: the GUI thread.
// - Run: the script thread. The interpreter lock is held by whichever thread runs Python.
// - RunMutex guards RunThreadState (and RunThreadIdent): a run publishes its thread state under it
//   before taking the interpreter lock and withdraws it, with the interpreter lock released,
//   before the state is deleted. AcquireRun holds RunMutex while it waits for the interpreter
//   lock, so a withdrawn state is never taken. Nobody waits for RunMutex while holding the
//   interpreter lock.
// - HeldThreadState/HeldDepth: GUI thread only (what AcquireRun took); HolderThread (atomic)
//   names that thread while it holds the lock, for output calls on other threads.
// - SinkMutex guards both output sinks; sinks are called outside it.
// - WaitMutex guards the abort generation the interruptible waits watch; AbortPending and
//   StopRequested are atomics.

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
using OutputSink = std::function<void(const std::string &Text, bool FromScript)>;

using PyModuleInitFn = PyObject *(*)();

// The text of the exception that ends a run on the user's stop request.
inline constexpr const char *UserAbortText = "UserAbort...";

class DxPython {
public:
  static constexpr int MaxModules = 10;
  static constexpr int ArgBufferSize = 520;

  // ProgramName: full path of the program file. PythonHome: the folder of the qz package
  // (PythonDir); it goes first on sys.path. Initialises Python.
  DxPython(std::string ProgramName, std::string PythonHome, DScriptContext &Context);
  ~DxPython();
  DxPython(const DxPython &) = delete;
  DxPython &operator=(const DxPython &) = delete;

  void Init();
  void Finalize();
  void AddModule(const char *Name, PyModuleInitFn Init);

  void SetOutput(OutputSink StdOut, OutputSink ErrOut);
  void WriteOut(const std::string &Text, bool FromScript);
  void WriteErr(const std::string &Text, bool FromScript);

  // 0 success, -1 the script ended with an uncaught exception (or a non-zero SystemExit) or the
  // syntax check failed, -1 with a message when Python could not be started.
  int Run(const std::string &Text, const std::string &Path, bool SyntaxOnly);

  // Takes the interpreter lock with the run's thread state current. False (and nothing taken)
  // when no run is in progress. Nested calls on the GUI thread count.
  bool AcquireRun();
  void ReleaseRun();
  // Ends the run in progress with KeyboardInterrupt("UserAbort..."), also out of time.sleep and
  // the qz_tim waits.
  void Interrupt();
  // Announces a stop: qz_tim.Delay gives the interpreter lock up from now on, so that the stop
  // callback and the abort can reach a script waiting in it.
  void RequestStop();
  // True from RequestStop until the next run starts: long waits outside Python give up on it.
  bool StopIsRequested() const { return StopRequested.load(); }

  bool IsInitialized() const { return Initialized; }
  bool IsRunInProgress();
  const std::string &InitErrorText() const { return InitError; }
  DScriptContext &Context() { return Ctx; }

  // --- for the script modules (script thread, interpreter lock held) ---
  // Waits Ms milliseconds. KeepLock: keep the interpreter lock unless a stop is requested.
  // Returns 0 when the time passed (or an abort is pending as an asynchronous exception), -1 with
  // KeyboardInterrupt("UserAbort...") set when the run was aborted during the wait.
  int WaitMs(int64_t Ms, bool KeepLock);
  // True on the GUI thread while it holds the lock through AcquireRun (pause, callbacks): output
  // calls made there must keep the lock.
  bool HoldsRunLock() const { return HolderThread.load() == std::this_thread::get_id(); }
  // Prints the pending Python error to sys.stderr. SystemExit never ends the process here: its
  // code decides the result (0 for None or 0, -1 otherwise).
  int PrintPendingError();

private:
  bool SetUpSubInterpreter();
  int RunSource(const std::string &Source, const char *FileName);
  void WakeWaiters();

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
  void Write(OutputSink DxPython::*Pane, const std::string &Text, bool FromScript);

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
  unsigned long RunThreadIdent = 0;

  PyThreadState *HeldThreadState = nullptr;
  int HeldDepth = 0;
  std::atomic<std::thread::id> HolderThread{};

  std::mutex WaitMutex;
  std::condition_variable WaitCond;
  uint64_t AbortGen = 0;
  std::atomic<bool> AbortPending{false};
  std::atomic<bool> StopRequested{false};
};
