#include "base/App_tr.h"

#include <atomic>

namespace {

std::atomic<vexo::TranslateHook> Hook{nullptr};

} // namespace

void vexo::SetTranslateHook(TranslateHook hook) {
  Hook.store(hook);
}

std::string AppTr(const char *context, const char *text) {
  const vexo::TranslateHook hook = Hook.load();
  if (!hook || !text) return text ? std::string(text) : std::string();
  return hook(context, text);
}
