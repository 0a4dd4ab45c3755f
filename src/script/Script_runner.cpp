#include "script/Script_runner.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

DScriptRunner::DScriptRunner(vexo::GuiDispatcher &gui, DScriptContext &context, std::string programPath,
                             std::string pythonDir)
    : Gui(gui), Output(DScriptOutput::Create(gui)), Alive(std::make_shared<DScriptRunner *>(this)) {
  std::weak_ptr<DScriptRunner *> alive = Alive;
  Thread = std::make_unique<TDxThreadPython>(
      gui, context,
      [alive](int state, int result) {
        if (auto self = alive.lock(); self && *self) (*self)->OnState(state, result);
      },
      std::move(programPath), std::move(pythonDir));
}

DScriptRunner::~DScriptRunner() {
  *Alive = nullptr;
  Thread.reset();
}

void DScriptRunner::SetOutput(OutputSink stdOut, OutputSink errOut) {
  StdOut = std::move(stdOut);
  ErrOut = std::move(errOut);
}

void DScriptRunner::SetStateHandler(RunStateHandler handler) {
  StateHandler = std::move(handler);
}

void DScriptRunner::PrepareOutput() {
  Output->SetSinks(StdOut, ErrOut, ConsoleMode);
  Thread->SetOutput(Output->StdOutWriter(), Output->ErrOutWriter());
}

int DScriptRunner::StartRun(bool syntaxOnly, std::string text, const std::string &path) {
  if (Thread->Running() || Thread->State() == RunStateRunning || Thread->State() == RunStatePausing)
    return ScriptRunnerBusy;
  PrepareOutput();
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
    PrepareOutput();
    CurrentPath = path;
    return Thread->Start(std::string(), path, syntaxOnly);
  }
  return StartRun(syntaxOnly, std::move(text), path);
}

int DScriptRunner::RunText(bool syntaxOnly, const std::string &text, const std::string &path) {
  return StartRun(syntaxOnly, text, path);
}

void DScriptRunner::Pause() {
  Thread->Pause();
}
void DScriptRunner::Continue() {
  Thread->Continue();
}

void DScriptRunner::Stop() {
  RunFileModeFlag = false;
  Thread->Stop(false);
}

void DScriptRunner::OnState(int state, int result) {
  if (state == RunStateFinished) LastResultValue = result;
  if (StateHandler) StateHandler(state, result);
  if (state == RunStateFinished && RunFileModeFlag && OnRunFileEnd) {
    RunFileModeFlag = false;
    OnRunFileEnd(result);
  }
}
