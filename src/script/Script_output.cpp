#include "script/Script_output.h"

std::shared_ptr<DScriptOutput> DScriptOutput::Create(vexo::GuiDispatcher &gui) {
  return std::shared_ptr<DScriptOutput>(new DScriptOutput(gui));
}

void DScriptOutput::SetSinks(OutputSink stdOut, OutputSink errOut, bool direct) {
  std::lock_guard<std::mutex> deliverLock(DeliverMutex);
  std::lock_guard<std::mutex> lock(Mutex);
  StdOut = std::move(stdOut);
  ErrOut = std::move(errOut);
  Direct = direct;
}

OutputSink DScriptOutput::StdOutWriter() {
  return [self = shared_from_this()](const std::string &text, bool fromScript) {
    self->Write(false, text, fromScript);
  };
}

OutputSink DScriptOutput::ErrOutWriter() {
  return [self = shared_from_this()](const std::string &text, bool fromScript) {
    self->Write(true, text, fromScript);
  };
}

void DScriptOutput::Write(bool errorPane, const std::string &text, bool fromScript) {
  if (text.empty()) return;
  if (Direct.load() || Gui.IsGuiThread()) {
    if (!Direct.load()) Deliver(); // what was queued before comes first
    std::lock_guard<std::mutex> deliverLock(DeliverMutex);
    const OutputSink &sink = errorPane ? ErrOut : StdOut;
    if (sink) sink(text, fromScript);
    return;
  }
  bool post = false;
  {
    std::unique_lock<std::mutex> lock(Mutex);
    while (Bytes >= Capacity) {
      lock.unlock();
      const bool delivered = Gui.RunOnGui([this] { Deliver(); });
      lock.lock();
      if (!delivered) {
        Queue.clear();
        Bytes = 0;
      }
    }
    Queue.push_back(Chunk{errorPane, fromScript, text});
    Bytes += text.size();
    if (!DrainPosted) {
      DrainPosted = true;
      post = true;
    }
  }
  if (post) {
    Gui.Post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Deliver();
    });
  }
}

void DScriptOutput::Deliver() {
  std::lock_guard<std::mutex> deliverLock(DeliverMutex);
  std::deque<Chunk> batch;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    DrainPosted = false;
    batch.swap(Queue);
    Bytes = 0;
  }
  Emit(batch, StdOut, ErrOut);
}

void DScriptOutput::Emit(std::deque<Chunk> &batch, const OutputSink &out, const OutputSink &err) {
  auto it = batch.begin();
  while (it != batch.end()) {
    auto next = it + 1;
    std::string merged;
    std::string *text = &it->Text;
    if (next != batch.end() && next->ErrorPane == it->ErrorPane && next->FromScript == it->FromScript) {
      merged = std::move(it->Text);
      for (; next != batch.end() && next->ErrorPane == it->ErrorPane && next->FromScript == it->FromScript;
           ++next)
        merged += next->Text;
      text = &merged;
    }
    const OutputSink &sink = it->ErrorPane ? err : out;
    if (sink) sink(*text, it->FromScript);
    it = next;
  }
}
