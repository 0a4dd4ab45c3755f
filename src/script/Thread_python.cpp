#include "script/Thread_python.h"

#include "script/Pym_sys.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

void ExitNow(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

} // namespace

TDxThreadPython::TDxThreadPython(vexo::GuiDispatcher &gui, DScriptContext &context, RunStateHandler onState,
                                 std::string programName, std::string pythonDir)
    : GuiRef(gui), Ctx(context), OnState(std::move(onState)),
      Host(std::move(programName), std::move(pythonDir), context) {
  Ctx.ThreadPython = this;
  Thread = std::thread([this] { Execute(); });
}

TDxThreadPython::~TDxThreadPython() {
  Stop(true);
  SendCommand(2);
  WaitThreadEnd();
  Host.Finalize();
  TDxThreadPython *self = this;
  Ctx.ThreadPython.compare_exchange_strong(self, nullptr);
}

void TDxThreadPython::SetOutput(OutputSink stdOut, OutputSink errOut) {
  std::lock_guard<std::mutex> lock(ParamMutex);
  StdOutSink = std::move(stdOut);
  ErrOutSink = std::move(errOut);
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

int TDxThreadPython::Start(const std::string &text, const std::string &path, bool syntaxOnly) {
  // The parameters only change for a run that really starts: the running script's are in use.
  if (CurrentState == RunStateRunning || RunningFlag) return 0;
  {
    std::lock_guard<std::mutex> lock(ParamMutex);
    ScriptText = text;
    ScriptPath = path;
    SyntaxOnly = syntaxOnly;
  }
  if (PostState(RunStateRunning)) SendCommand(1);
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
      std::string text, path;
      bool syntaxOnly = false;
      OutputSink out, err;
      {
        std::lock_guard<std::mutex> lock(ParamMutex);
        LastResult = 0;
        text = ScriptText;
        path = ScriptPath;
        syntaxOnly = SyntaxOnly;
        out = StdOutSink;
        err = ErrOutSink;
      }
      RunningFlag = true;
      int result = 0;
      if (!text.empty()) {
        Host.SetOutput(std::move(out), std::move(err));
        result = Host.Run(text, path, syntaxOnly);
      }
      {
        std::lock_guard<std::mutex> lock(ParamMutex);
        LastResult = result;
      }
      RunningFlag = false;
      GuiRef.RunOnGui([this] { PostState(RunStateFinished); });
    }
  }
  EndedEvent.Set();
}

void TDxThreadPython::Pause() {
  if (!RunningFlag || PausedFlag) return;
  if (!Host.AcquireRun()) return;
  QzSysCallCallback(QzCallback::Pause);
  if (PostState(RunStatePausing))
    PausedFlag = true;
  else
    Host.ReleaseRun();
}

void TDxThreadPython::Continue() {
  if (PausedFlag && PostState(RunStateRunning)) {
    PausedFlag = false;
    QzSysCallCallback(QzCallback::Continue);
    Host.ReleaseRun();
  }
}

bool TDxThreadPython::RunOnGui(const std::function<void()> &fn) {
  return GuiRef.RunOnGui(fn);
}

bool TDxThreadPython::Stop(bool endThread) {
  using namespace std::chrono;
  // Serve the script's GUI requests while waiting: a script blocked in one (output) can then
  // reach its end.
  auto serveFor = [this](milliseconds span, bool untilIdle) {
    const auto end = steady_clock::now() + span;
    do {
      GuiRef.ProcessPending();
      if (untilIdle && !RunningFlag) return;
      std::this_thread::sleep_for(milliseconds(2));
    } while (steady_clock::now() < end);
  };

  if (RunningFlag) {
    if (PausedFlag) Continue();
    Host.RequestStop();
    if (Host.AcquireRun()) {
      QzSysCallCallback(QzCallback::Stop);
      Host.ReleaseRun();
    }
    serveFor(milliseconds(50), false);
    if (endThread) {
      SendCommand(2);
      std::this_thread::sleep_for(milliseconds(10));
    }
    Host.Interrupt();
    serveFor(milliseconds(1000), true);
    if (endThread && RunningFlag) ExitNow(0);
  } else if (endThread) {
    SendCommand(2);
    WaitThreadEnd();
  }
  return true;
}

void TDxThreadPython::WaitThreadEnd() {
  if (!Thread.joinable()) return;
  // The thread's last act may be a RunOnGui (the finished state): serve until it has ended.
  while (!EndedEvent.Wait(std::chrono::milliseconds(5)))
    GuiRef.ProcessPending();
  Thread.join();
}
