#include "script/Script_runner.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

DScriptRunner::DScriptRunner(vexo::GuiDispatcher &gui, DScriptContext &context, std::string programPath,
                             std::string pythonDir, DScriptOutputSinks sinks, std::shared_ptr<DxClock> clock)
    : OutputStage(DScriptOutput::Create(gui, std::move(sinks), std::move(clock))),
      Alive(std::make_shared<DScriptRunner *>(this)) {
  std::weak_ptr<DScriptRunner *> alive = Alive;
  Thread = std::make_unique<TDxThreadPython>(
      gui, context,
      [alive](int state, int result) {
        if (auto self = alive.lock(); self && *self) (*self)->OnState(state, result);
      },
      std::move(programPath), std::move(pythonDir), OutputStage->Writer(PaneOutput),
      OutputStage->Writer(PaneMessages));
}

DScriptRunner::~DScriptRunner() {
  *Alive = nullptr;
  Thread.reset();
  // Threads a script left running may still write: their text goes nowhere from now on.
  OutputStage->Close();
}

void DScriptRunner::SetStateHandler(RunStateHandler handler) {
  StateHandler = std::move(handler);
}

int DScriptRunner::StartRun(bool syntaxOnly, std::string text, const std::string &path) {
  if (Thread->Running() || Thread->State() == RunStateRunning || Thread->State() == RunStatePausing)
    return ScriptRunnerBusy;
  OutputStage->SetDirect(ConsoleMode);
  text += "\n";
  CurrentPath = path;
  return Thread->Start(text, path, syntaxOnly, ConsoleMode ? path : std::string());
}

int DScriptRunner::RunFile(bool syntaxOnly, const std::string &filePath) {
  if (Thread->Running()) return ScriptRunnerBusy;
  std::string path = filePath;
  std::string text;
  if (!filePath.empty()) {
    std::error_code ec;
    auto full = std::filesystem::absolute(filePath, ec);
    if (!ec) path = full.lexically_normal().string();
    if (std::filesystem::is_regular_file(path, ec)) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      if (in.good() || in.eof()) text = content.str();
    }
  }
  // An unreadable file runs as an empty script: StartRun's "\n" alone is not run.
  if (text.empty()) {
    if (Thread->Running()) return ScriptRunnerBusy;
    OutputStage->SetDirect(ConsoleMode);
    CurrentPath = path;
    return Thread->Start(std::string(), path, syntaxOnly);
  }
  return StartRun(syntaxOnly, std::move(text), path);
}

int DScriptRunner::RunText(bool syntaxOnly, const std::string &text, const std::string &path) {
  return StartRun(syntaxOnly, text, path);
}

// The callbacks' output (written here, on the GUI thread) is in the panes when these return.
void DScriptRunner::Pause() {
  Thread->Pause();
  OutputStage->Flush();
}
void DScriptRunner::Continue() {
  Thread->Continue();
  OutputStage->Flush();
}

void DScriptRunner::Stop() {
  RunFileModeFlag = false;
  Thread->Stop(false);
  OutputStage->Flush();
}

void DScriptRunner::OnState(int state, int result) {
  // What the run wrote before the change is in the panes when the handler sees it.
  OutputStage->Flush();
  if (state == RunStateFinished) LastResultValue = result;
  if (StateHandler) StateHandler(state, result);
  if (state == RunStateFinished && RunFileModeFlag && OnRunFileEnd) {
    RunFileModeFlag = false;
    OnRunFileEnd(result);
  }
}
