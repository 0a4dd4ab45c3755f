#include "script/Thread_python.h"

#include "base/App_tr.h"
#include "script/Pym_sys.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void ExitNow(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

} // namespace

TDxThreadPython::TDxThreadPython(vexo::GuiDispatcher &gui, DScriptContext &context, RunStateHandler onState,
                                 std::string programName, std::string pythonDir, OutputSink stdOut,
                                 OutputSink errOut)
    : GuiRef(gui), Ctx(context), OnState(std::move(onState)),
      Host(std::move(programName), std::move(pythonDir), context) {
  Host.SetOutput(std::move(stdOut), std::move(errOut));
  Ctx.ThreadPython = this;
  Thread = std::thread([this] { Execute(); });
}

TDxThreadPython::~TDxThreadPython() {
  Stop(true);
  SendCommand(2);
  WaitThreadEnd();
  {
    std::lock_guard<std::mutex> lock(PauseMutex);
    PauseQuit = true;
  }
  PauseCond.notify_all();
  if (PauseHolder.joinable()) PauseHolder.join(); // no run any more: it holds nothing, waits for nothing
  Host.Finalize();
  TDxThreadPython *self = this;
  Ctx.ThreadPython.compare_exchange_strong(self, nullptr);
}

int TDxThreadPython::Result() {
  std::lock_guard<std::mutex> lock(ParamMutex);
  return LastResult;
}

bool TDxThreadPython::PostState(int state) {
  if (state == CurrentState) return false;
  CurrentState = state;
  const int result = Result();
  if (OnState) GuiRef.Post([handler = OnState, state, result] { handler(state, result); });
  return true;
}

void TDxThreadPython::SendCommand(int command) {
  Command = command;
  WakeEvent.Set();
}

int TDxThreadPython::Start(const std::string &text, const std::string &path, bool syntaxOnly,
                           const std::string &fileName) {
  // The parameters only change for a run that really starts: the running script's are in use.
  if (CurrentState == RunStateRunning || RunningFlag || RunActive) return 0;
  {
    std::lock_guard<std::mutex> lock(ParamMutex);
    ScriptText = text;
    ScriptPath = path;
    SyntaxOnly = syntaxOnly;
    ScriptFileName = fileName;
  }
  Ctx.TakeSettingsSnapshot();
  Ctx.ExitStatus.store(-1);
  Host.PrepareRun();
  if (PostState(RunStateRunning)) {
    StopGraceSpent = false;
    RunActive = true;
    SendCommand(1);
  }
  return 0;
}

void TDxThreadPython::Execute() {
  while (!EndLoop) {
    if (!RunRequested) {
      WakeEvent.Wait();
      const int command = Command.exchange(0);
      if (command == 1)
        RunRequested = true;
      else if (command == 2) {
        RunRequested = false;
        EndLoop = true;
      }
    }
    if (RunRequested) {
      RunRequested = false;
      std::string text, path, fileName;
      bool syntaxOnly = false;
      {
        std::lock_guard<std::mutex> lock(ParamMutex);
        LastResult = 0;
        text = ScriptText;
        path = ScriptPath;
        syntaxOnly = SyntaxOnly;
        fileName = ScriptFileName;
      }
      RunningFlag = true;
      int result = 0;
      if (!text.empty()) result = Host.Run(text, path, syntaxOnly, fileName);
      {
        std::lock_guard<std::mutex> lock(ParamMutex);
        LastResult = result;
      }
      RunningFlag = false;
      RunActive = false;
      GuiRef.RunOnGui([this] {
        // A pause still waiting for the lock when the run ended is void.
        if (PausedFlag) {
          PausedFlag = false;
          ReleasePause();
        }
        PostState(RunStateFinished);
      });
    }
  }
  // A run requested but overtaken by the end command never happens.
  RunActive = false;
  ThreadEnded = true;
  EndedEvent.Set();
}

void TDxThreadPython::Pause() {
  if (!RunningFlag || PausedFlag) return;
  if (!PostState(RunStatePausing)) return;
  PausedFlag = true;
  {
    std::lock_guard<std::mutex> lock(PauseMutex);
    PauseWanted = true;
    PauseRequested = true;
  }
  PauseCond.notify_all();
  if (!PauseHolder.joinable()) PauseHolder = std::thread([this] { HoldPauses(); });
}

void TDxThreadPython::Continue() {
  if (PausedFlag && PostState(RunStateRunning)) {
    PausedFlag = false;
    ReleasePause();
  }
}

void TDxThreadPython::ReleasePause() {
  std::unique_lock<std::mutex> lock(PauseMutex);
  PauseWanted = false;
  PauseRequested = false;
  PauseCond.notify_all();
  // A holder that holds the lock lets it go at once (after the continue callback); one still
  // waiting for the lock lets it go as soon as it gets it, without holding the script.
  PauseCond.wait(lock, [this] { return !PauseHolding; });
}

void TDxThreadPython::HoldPauses() {
  std::unique_lock<std::mutex> lock(PauseMutex);
  for (;;) {
    PauseCond.wait(lock, [this] { return PauseQuit || PauseRequested; });
    if (PauseQuit) return;
    PauseRequested = false;
    lock.unlock();
    const bool held = Host.AcquireRun(); // waits while the script keeps the lock
    lock.lock();
    if (!held) continue; // the run ended meanwhile
    if (PauseWanted && !PauseQuit) {
      PauseHolding = true;
      lock.unlock();
      QzSysCallCallback(QzCallback::Pause);
      lock.lock();
      PauseCond.wait(lock, [this] { return !PauseWanted || PauseQuit; });
      lock.unlock();
      QzSysCallCallback(QzCallback::Continue);
      lock.lock();
    }
    Host.ReleaseRun();
    PauseHolding = false;
    PauseCond.notify_all();
  }
}

bool TDxThreadPython::RunOnGui(const std::function<void()> &fn) {
  return GuiRef.RunOnGui(fn);
}

void TDxThreadPython::ServeFor(std::chrono::milliseconds span, const std::function<bool()> &done) {
  const std::shared_ptr<DxClock> clock = Ctx.Clock();
  const auto end = clock->Now() + span;
  do {
    GuiRef.ProcessPending();
    if (done && done()) return;
    clock->Pause(std::chrono::milliseconds(2), end);
  } while (clock->Now() < end);
}

bool TDxThreadPython::Stop(bool endThread) {
  using namespace std::chrono;
  // Serve the script's GUI requests while waiting: a script blocked in one can then reach its end.
  if (RunActive && StopGraceSpent) {
    // An earlier stop of this run already waited its grace period in vain: ending the program
    // does not wait a second time.
    if (endThread && !ThreadEnded) ForcedEnd();
  } else if (RunActive) {
    if (PausedFlag) Continue();
    // Waits end and Delay lets the interpreter lock go, so the stop callback can run at once.
    Host.RequestStop();
    if (Host.AcquireRun()) {
      QzSysCallCallback(QzCallback::Stop);
      Host.ReleaseRun();
    }
    ServeFor(milliseconds(50), [this] { return !RunActive; });
    if (endThread) SendCommand(2);
    Host.Interrupt();
    const std::shared_ptr<DxClock> clock = Ctx.Clock();
    const auto graceEnd = clock->Now() + StopGrace;
    while (RunActive && clock->Now() < graceEnd) {
      ServeFor(milliseconds(50), [this] { return !RunActive; });
      if (RunActive) Host.RepeatPendingAbort();
    }
    if (RunActive) {
      StopGraceSpent = true;
      if (endThread && !ThreadEnded) ForcedEnd();
      Host.WriteErr(
          AppTr("TDxThreadPython", "The script does not respond to the stop request and keeps running.") +
              "\n",
          false);
    }
  }
  if (endThread) {
    SendCommand(2);
    WaitThreadEnd();
  }
  return true;
}

void TDxThreadPython::ForcedEnd() {
  std::fprintf(
      stderr, "Vexo: %s\n",
      AppTr("TDxThreadPython", "the script did not respond to the stop request; it ends with the program.")
          .c_str());
  {
    std::lock_guard<std::mutex> lock(ParamMutex);
    LastResult = -1;
  }
  CurrentState = RunStateFinished;
  if (OnState) OnState(RunStateFinished, -1);
  ExitNow(ForcedEndExitCode);
}

void TDxThreadPython::WaitThreadEnd() {
  if (!Thread.joinable()) return;
  // The thread's last act may be a RunOnGui (the finished state): serve until it has ended.
  while (!EndedEvent.Wait(std::chrono::milliseconds(5)))
    GuiRef.ProcessPending();
  Thread.join();
}
