/*
 * Keeps the start-up steps and runs them. Register appends, and Run orders the steps by slot and
 * hands each created module to the control center in that order.
 */
#include "shell/App_startup.h"

#include "core/App_cmd_line.h"
#include "shell/Form_control_center.h"

#include <algorithm>

void DStartupRegistry::Register(StartupSlot slot, const QString &name, StartupStep step) {
  Entries.push_back({slot, name, std::move(step)});
}

std::vector<QString> DStartupRegistry::Run(DAppContext &ctx) const {
  std::vector<const Entry *> order;
  for (const Entry &e : Entries)
    order.push_back(&e);
  // The sort is stable, so steps of one slot keep the order they were registered in.
  std::stable_sort(order.begin(), order.end(),
                   [](const Entry *a, const Entry *b) { return int(a->Slot) < int(b->Slot); });
  std::vector<QString> ran;
  for (const Entry *e : order) {
    std::unique_ptr<TAppModule> module = e->Step(ctx);
    ran.push_back(e->Name);
    if (module) ctx.ControlCenter.AddModule(e->Name, std::move(module));
  }
  return ran;
}
