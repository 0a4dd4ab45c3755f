#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Dx_python.h"

#include "base/App_debug.h"
#include "base/App_tr.h"
#include "script/Host_module.h"
#include "script/Pym_can.h"
#include "script/Pym_com.h"
#include "script/Pym_sys.h"
#include "script/Pym_tim.h"
#include "script/Pym_usb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

const char *const HookRun = "import qz.Vexo; qz.Vexo.OnRunScript(globals())\n";
const char *const HookEnd = "import qz.Vexo; qz.Vexo.OnEndScript(globals())\n";

// The abort exception: a KeyboardInterrupt whose default text is "UserAbort...". It is raised as
// a class by the asynchronous-exception machinery, which instantiates it without arguments;
// presenting it as builtins.KeyboardInterrupt keeps the traceback's last line the familiar
// "KeyboardInterrupt: UserAbort...".
const char *const UserAbortSource = "class KeyboardInterrupt(KeyboardInterrupt):\n"
                                    "    def __init__(self, *args):\n"
                                    "        super().__init__(*(args or ('UserAbort...',)))\n"
                                    "KeyboardInterrupt.__module__ = 'builtins'\n";

// Owned reference, released with the interpreter lock held by whoever drops it.
struct PyRef {
  PyObject *P = nullptr;
  explicit PyRef(PyObject *p = nullptr) : P(p) {}
  ~PyRef() { Py_XDECREF(P); }
  PyRef(const PyRef &) = delete;
  PyRef &operator=(const PyRef &) = delete;
  explicit operator bool() const { return P != nullptr; }
  PyObject *get() const { return P; }
};

// A C string would silently end the text at a NUL character: refuse such text instead.
PyObject *Compile(const std::string &source, const char *fileName) {
  if (source.find('\0') != std::string::npos) {
    PyErr_SetString(PyExc_SyntaxError, "source code string cannot contain null bytes");
    return nullptr;
  }
  return Py_CompileString(source.c_str(), fileName, Py_file_input);
}

// Longer waits are taken as "for ever" without overflowing the clock arithmetic.
constexpr int64_t MaxWaitMs = int64_t(1) << 40; // about 35 years

// How long a module function whose wait a stop ended waits for the abort that follows the stop
// callback; the stop sequence delivers it well within this.
constexpr int64_t StopAbortWaitMs = 5000;

} // namespace

DxPython::DxPython(std::string programName, std::string pythonHome, DScriptContext &context)
    : ProgramName(std::move(programName)), PythonHome(std::move(pythonHome)), Ctx(context) {
  Init();
}

DxPython::~DxPython() {
  Finalize();
}

void DxPython::AddModule(const char *name, PyModuleInitFn init) {
  if (ModuleCount >= MaxModules) return;
  Modules[ModuleCount++] = ModuleEntry{name, init};
}

void DxPython::SetOutput(OutputSink stdOut, OutputSink errOut) {
  std::lock_guard<std::mutex> lock(SinkMutex);
  StdOutSink = std::move(stdOut);
  ErrOutSink = std::move(errOut);
}

void DxPython::WriteOut(const std::string &text, bool fromScript) {
  Write(&DxPython::StdOutSink, text, fromScript);
}

void DxPython::WriteErr(const std::string &text, bool fromScript) {
  Write(&DxPython::ErrOutSink, text, fromScript);
}

void DxPython::Write(OutputSink DxPython::*pane, const std::string &text, bool fromScript) {
  OutputSink sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex);
    sink = this->*pane;
  }
  if (sink) sink(text, fromScript);
}

void DxPython::Init() {
  if (Initialized) return;
  ModuleCount = 0;
  AddModule("qz_sys", PyInit_qz_sys);
  AddModule("qz_tim", PyInit_qz_tim);
  AddModule("qz_can", PyInit_qz_can);
  AddModule("qz_com", PyInit_qz_com);
  AddModule("qz_usb", PyInit_qz_usb);
  AddModule("_qz_host", PyInit__qz_host);

  InitError = AppTr("DxPython", "ERROR: Python can't be initialized") + "\n";
  if (Py_IsInitialized()) {
    // Another host owns the runtime; this one stays unusable rather than share it.
    return;
  }
  for (int i = 0; i < ModuleCount; ++i)
    PyImport_AppendInittab(Modules[i].Name, Modules[i].Init);

  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  // The program owns its signals; sys.argv is set per run.
  config.install_signal_handlers = 0;
  config.parse_argv = 0;
  PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, ProgramName.c_str());
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status) || !Py_IsInitialized()) {
    std::string detail = status.err_msg ? status.err_msg : "";
    WriteErr(InitError, false);
    if (!detail.empty()) InitError += "ERROR: " + detail + "\n";
    return;
  }
  OwnsRuntime = true;
  MainThreadState = PyThreadState_Get();
  if (MainThreadState && SubInterpreter == nullptr) {
    SubInterpreter = Py_NewInterpreter();
    if (SubInterpreter && SetUpSubInterpreter()) {
      Initialized = true;
      InitError.clear();
    } else {
      WriteErr(InitError, false);
    }
  }
  // Release the interpreter lock so that the script thread can take it for a run.
  PyEval_SaveThread();
}

// In the new sub-interpreter (its thread state current): the qz package folder goes first on
// sys.path, time.sleep becomes interruptible, and the abort exception is created.
bool DxPython::SetUpSubInterpreter() {
  // The script modules reach this host through their module state.
  if (!QzSysAttach(this)) return false;
  PyObject *sysPath = PySys_GetObject("path"); // borrowed
  if (sysPath && PyList_Check(sysPath) && !PythonHome.empty()) {
    PyRef dir(PyUnicode_DecodeFSDefault(PythonHome.c_str()));
    if (dir) PyList_Insert(sysPath, 0, dir.get());
  }
  PyErr_Clear();

  PyRef timeModule(PyImport_ImportModule("time"));
  PyRef sleep(QzTimNewSleepFunction());
  if (timeModule && sleep) PyObject_SetAttrString(timeModule.get(), "sleep", sleep.get());
  PyErr_Clear();

  PyRef ns(PyDict_New());
  if (!ns) return false;
  PyDict_SetItemString(ns.get(), "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(ns.get(), "__name__", PyRef(PyUnicode_FromString("builtins")).get());
  PyRef done(PyRun_String(UserAbortSource, Py_file_input, ns.get(), ns.get()));
  if (!done) {
    PyErr_Print();
    return false;
  }
  UserAbortType = PyDict_GetItemString(ns.get(), "KeyboardInterrupt");
  Py_XINCREF(UserAbortType);
  return UserAbortType != nullptr;
}

void DxPython::Finalize() {
  if (!Initialized) {
    ModuleCount = 0;
    return;
  }
  SetOutput(nullptr, nullptr);
  if (Py_IsInitialized()) {
    PyEval_RestoreThread(SubInterpreter);
    PyErr_Clear();
    // Threads a script started and left running would make ending the interpreter wait for
    // them for ever (or abort the process, for daemon threads). The program is ending anyway:
    // leave the interpreter as it is.
    int others = 0;
    for (PyThreadState *t = PyInterpreterState_ThreadHead(SubInterpreter->interp); t;
         t = PyThreadState_Next(t))
      if (t != SubInterpreter) ++others;
    if (others > 0) {
      DebugPrint("Python: %d script thread(s) still running, the interpreter is left as it is\n", others);
      QzSysAttach(nullptr); // those threads must not reach this host any more
      PyEval_SaveThread();
      Initialized = false;
      ModuleCount = 0;
      return;
    }
    DeleteScriptMsgBuffer();
    QzSysForget();
    Py_CLEAR(UserAbortType);
    Py_EndInterpreter(SubInterpreter);
    SubInterpreter = nullptr;
    PyThreadState_Swap(MainThreadState);
    PyErr_Clear();
    if (OwnsRuntime) Py_Finalize();
    OwnsRuntime = false;
    MainThreadState = nullptr;
  }
  Initialized = false;
  DeleteScriptMsgBuffer();
  ModuleCount = 0;
}

bool DxPython::IsRunInProgress() {
  std::lock_guard<std::mutex> lock(RunMutex);
  return RunThreadState != nullptr;
}

int DxPython::PrintPendingError() {
  if (!PyErr_Occurred()) return 0;
  if (UserAbortType && PyErr_ExceptionMatches(UserAbortType)) {
    // The user's stop: one line says so; a traceback would point at a line as if it were wrong.
    PyErr_Clear();
    PySys_WriteStderr("KeyboardInterrupt: %s\n", UserAbortText);
    PyErr_Clear();
    return RunResultStopped;
  }
  if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
    PyErr_Print();
    return -1;
  }
  // SystemExit from a script must not end the program: Python's default handling would.
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  PyRef t(type), v(value), b(tb);
  PyRef code(value ? PyObject_GetAttrString(value, "code") : nullptr);
  PyErr_Clear();
  if (!code || code.get() == Py_None) return 0;
  if (PyLong_Check(code.get())) {
    long n = PyLong_AsLong(code.get());
    PyErr_Clear();
    if (n == 0) return 0;
    PySys_FormatStderr("SystemExit: %ld\n", n);
  } else {
    PySys_FormatStderr("%S\n", code.get());
  }
  PyErr_Clear();
  return -1;
}

int DxPython::RunSource(const std::string &source, const char *fileName) {
  PyObject *mainModule = PyImport_AddModule("__main__"); // borrowed
  if (!mainModule) {
    PrintPendingError();
    return -1;
  }
  PyObject *globals = PyModule_GetDict(mainModule); // borrowed
  PyRef code(Compile(source, fileName));
  if (!code) {
    PrintPendingError();
    return -1;
  }
  PyRef result(PyEval_EvalCode(code.get(), globals, globals));
  if (!result) return PrintPendingError();
  return 0;
}

int DxPython::Run(const std::string &text, const std::string &path, bool syntaxOnly,
                  const std::string &fileName) {
  if (!Initialized) {
    // Reporting success here would let an unattended run look fine although nothing ran.
    WriteErr(InitError, false);
    return -1;
  }
  AbortPending = false;

  PyThreadState *ts = PyThreadState_New(SubInterpreter->interp);
  {
    std::lock_guard<std::mutex> lock(RunMutex);
    RunThreadState = ts;
    RunThreadIdent = PyThread_get_thread_ident();
    RunThread = std::this_thread::get_id();
  }
  // Waits of this thread in the lower layers end when the run is told to stop.
  vexo::ScopedStopSource stopScope(RunStop);
  PyEval_AcquireThread(ts);

  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (!dir.empty()) std::filesystem::current_path(dir, ec);
  }

  std::string source;
  source.reserve(text.size());
  std::copy_if(text.begin(), text.end(), std::back_inserter(source), [](char c) { return c != '\r'; });

  std::snprintf(ArgBuffer, sizeof ArgBuffer, "%s", path.c_str());
  {
    PyRef argv(PyList_New(1));
    PyRef arg(PyUnicode_DecodeFSDefault(ArgBuffer));
    if (argv && arg) {
      Py_INCREF(arg.get());
      PyList_SET_ITEM(argv.get(), 0, arg.get());
      PySys_SetObject("argv", argv.get());
    }
    PyErr_Clear();
  }

  RunSource(HookRun, "<string>");
  PyErr_Clear();

  int result = 0;
  if (StopAnnounced.load()) {
    // Stopped before the script began (an abort that hit the hook was swallowed with its error):
    // the script must not run unannounced.
    result = RunResultStopped;
    Py_BEGIN_ALLOW_THREADS WriteErr(std::string("KeyboardInterrupt: ") + UserAbortText + "\n", false);
    Py_END_ALLOW_THREADS
  } else if (syntaxOnly) {
    Py_BEGIN_ALLOW_THREADS WriteErr(AppTr("DxPython", "Syntax checking...") + "\n", false);
    Py_END_ALLOW_THREADS PyRef code(Compile(source, fileName.c_str()));
    if (code) {
      Py_BEGIN_ALLOW_THREADS WriteErr(AppTr("DxPython", "ok") + "\n", false);
      Py_END_ALLOW_THREADS
    } else {
      PrintPendingError();
      result = -1;
    }
  } else {
    result = RunSource(source, fileName.empty() ? "<string>" : fileName.c_str());
    DeleteScriptMsgBuffer();
  }

  // Withdraw the thread state from Interrupt/AcquireRun before the end hook: a late abort must
  // not hit the hook that restores the standard streams.
  PyThreadState *saved = PyEval_SaveThread();
  {
    std::lock_guard<std::mutex> lock(RunMutex);
    RunThreadState = nullptr;
  }
  PyEval_RestoreThread(saved);
  if (RaiseAsyncAbort()) PyErr_Clear();
  AbortPending = false;
  StopAnnounced = false;
  RunStop.Reset();
  PyErr_Clear();
  RunSource(HookEnd, "<string>");
  PyErr_Clear();

  RunThread = std::thread::id();
  PyThreadState_Clear(ts);
  PyThreadState_DeleteCurrent(); // releases the interpreter lock
  return result;
}

bool DxPython::AcquireRun() {
  // Nested on the thread that holds the lock; any other thread waits for the lock.
  if (HoldsRunLock()) {
    ++HeldDepth;
    return true;
  }
  std::lock_guard<std::mutex> lock(RunMutex);
  if (!Initialized || RunThreadState == nullptr) return false;
  PyEval_AcquireThread(RunThreadState);
  HeldThreadState = RunThreadState;
  HeldDepth = 1;
  HolderThread = std::this_thread::get_id();
  return true;
}

void DxPython::ReleaseRun() {
  if (!HoldsRunLock() || HeldDepth == 0) return;
  if (--HeldDepth > 0) return;
  // The fields belong to whoever holds the lock: cleared before it goes to the next holder.
  PyThreadState *held = HeldThreadState;
  HeldThreadState = nullptr;
  HolderThread = std::thread::id();
  PyEval_ReleaseThread(held);
}

void DxPython::WakeWaiters() {
  {
    std::lock_guard<std::mutex> lock(WaitMutex);
    ++AbortGen;
  }
  WaitCond.notify_all();
}

void DxPython::PrepareRun() {
  std::lock_guard<std::mutex> lock(WaitMutex);
  StopAnnounced = false;
  AbortPending = false;
  RunStop.Reset();
}

void DxPython::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(WaitMutex);
    StopAnnounced = true;
  }
  WaitCond.notify_all();
  RunStop.RequestStop();
}

void DxPython::Interrupt() {
  if (!Initialized || !IsRunInProgress()) return;
  // A script waiting in time.sleep, qz_tim or a module's failed wait takes the abort itself as
  // soon as it wakes...
  AbortPending = true;
  WakeWaiters();
  // ...and one running Python code gets it as an asynchronous exception.
  if (!AcquireRun()) return;
  if (AbortPending.exchange(false)) PyThreadState_SetAsyncExc(RunThreadIdent.load(), UserAbortType);
  // From here on the script's clean-up may wait again.
  RunStop.Reset();
  ReleaseRun();
  // A wait entered after the first wake-up returns now and lets the exception fire.
  WakeWaiters();
}

void DxPython::RepeatPendingAbort() {
  if (!AcquireRun()) return;
  // Signalling it anew makes the script's next check see it; an abort already raised (and maybe
  // being handled by the script's clean-up) is not repeated.
  if (HeldThreadState->async_exc != nullptr) PyThreadState_SetAsyncExc(RunThreadIdent.load(), UserAbortType);
  ReleaseRun();
}

bool DxPython::TakeAbort() {
  if (!AbortPending.exchange(false)) return false;
  RunStop.Reset();
  PyErr_SetString(UserAbortType ? UserAbortType : PyExc_KeyboardInterrupt, UserAbortText);
  return true;
}

bool DxPython::RaiseAsyncAbort() {
  PyThreadState *ts = PyThreadState_Get();
  if (ts->async_exc == nullptr) return false;
  // Let the interpreter raise it: that also clears its "asynchronous exception" signal, which
  // clearing the field by hand (or PyThreadState_SetAsyncExc with null) would leave set for good,
  // slowing every loop of later runs.
  PyRef ns(PyDict_New());
  PyRef done(ns ? PyRun_String("pass", Py_file_input, ns.get(), ns.get()) : nullptr);
  if (done || !PyErr_Occurred()) {
    Py_CLEAR(ts->async_exc);
    PyErr_SetString(UserAbortType ? UserAbortType : PyExc_KeyboardInterrupt, UserAbortText);
  }
  return true;
}

int DxPython::WaitMs(int64_t ms, bool keepLock) {
  const bool runThread = IsRunThread();
  if (runThread && TakeAbort()) return -1;
  const std::shared_ptr<DxClock> clock = Ctx.Clock();
  const auto deadline = clock->Now() + std::chrono::milliseconds(std::clamp<int64_t>(ms, 0, MaxWaitMs));
  std::unique_lock<std::mutex> lock(WaitMutex);
  const uint64_t gen = AbortGen;
  // An abort generation change means: an abort is pending (taken below), or it was delivered as
  // an asynchronous exception, which fires as soon as this returns. Threads the script started
  // themselves wait their time: the abort is for the script.
  auto aborted = [&] { return runThread && AbortGen != gen; };
  // The clock's waits may end early: each loop looks at the time and the wake-up reasons again.
  auto waitFor = [&](std::unique_lock<std::mutex> &held, const auto &done) {
    while (!done() && clock->Now() < deadline)
      clock->WaitUntil(held, WaitCond, deadline);
  };
  if (keepLock) {
    waitFor(lock, [&] { return aborted() || StopAnnounced.load(); });
    if (aborted() || clock->Now() >= deadline) {
      lock.unlock();
      return runThread && TakeAbort() ? -1 : 0;
    }
    // A stop was announced: wait on without the interpreter lock so the stop callback and the
    // abort can reach this script.
  }
  lock.unlock();
  Py_BEGIN_ALLOW_THREADS;
  {
    std::unique_lock<std::mutex> relock(WaitMutex);
    waitFor(relock, aborted);
  }
  Py_END_ALLOW_THREADS;
  return runThread && TakeAbort() ? -1 : 0;
}

bool DxPython::TakeStop() {
  if (!IsRunThread() || !StopAnnounced.load()) return false;
  PyErr_Clear(); // the abort replaces whatever the module was about to raise
  // The stop callback runs first (it needs the interpreter lock), then the abort arrives here or
  // as an asynchronous exception; either way the script gets the abort, not the module's error.
  if (RaiseAsyncAbort() || TakeAbort()) return true;
  if (WaitMs(StopAbortWaitMs, false) != 0) return true;
  if (RaiseAsyncAbort()) return true;
  PyErr_SetString(UserAbortType ? UserAbortType : PyExc_KeyboardInterrupt, UserAbortText);
  return true;
}
