// The program's start-up steps, one line per window or data module at its place in the order.
#include "shell/App_startup.h"

#include "shell/Dlg_about.h"
#include "shell/Form_control_center.h"

namespace {

// A module that is just one window the control center keeps until the program ends.
class TWindowModule : public TAppModule {
public:
  explicit TWindowModule(std::unique_ptr<QWidget> window) : Window_(std::move(window)) {}
  QWidget *Window() override { return Window_.get(); }

private:
  std::unique_ptr<QWidget> Window_;
};

std::unique_ptr<TAppModule> CreateAbout(DAppContext &ctx) {
  auto about = std::make_unique<TFormAbout>(&ctx.ControlCenter);
  ctx.ControlCenter.SetAboutBox(about.get());
  // Parented to the control center for centring; the module still owns it and deletes it first.
  return std::make_unique<TWindowModule>(std::move(about));
}

} // namespace

void RegisterAppModules(DStartupRegistry &registry) {
  registry.Register(StartupSlot::About, QStringLiteral("FormAbout"), CreateAbout);
}
