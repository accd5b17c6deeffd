/*
 * Turns user actions into calls on the application model and gives the shell's windows the model
 * state they draw. sources() builds one closure per action and passes them on with the core,
 * receiver, sender and the rest in a single bundle. The closures hold the model by reference, so
 * it must outlive windows_. The updater follows separately, through launched(), once the windows
 * exist.
 */
#include "app/MacShellWindows.hpp"

#include <QUrl>

#include "app/MacModel.hpp"
#include "app/MacOnboarding.hpp"
#include "core/ReceiverModel.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/Updater.hpp"
#include "platform/qt/Workspace.hpp"

namespace velto {

// The mode is chosen once, here, from trayHost: a tray that appears later does not turn the window
// into a popover.
MacShellWindows::MacShellWindows(MacModel& model, bool trayHost, std::function<void()> quit)
    : model_(model),
      windows_(sources(model, std::move(quit)), trayHost ? PopoverWindow::Mode::tray : PopoverWindow::Mode::window) {}

void MacShellWindows::launched() { windows_.setUpdater(&model_.updater()); }

ShellSources MacShellWindows::sources(MacModel& model, std::function<void()> quit) {
  ShellSources::Operations ops;
  ops.setReceiving = [&model](bool on) { model.setReceiving(on); };
  ops.finishSetup = [&model] {
    OnboardingStore& store = model.onboarding().store();
    // Worked out first because completedVersion() takes it as an argument. The flow then continues
    // from the stored version and resume step.
    const bool existing = MacOnboarding::isExistingUser(model.core(), *model.services().defaults);
    model.onboarding().show(model, OnboardingFlow(store.completedVersion(existing), store.resumeStep(), store.available()));
  };
  ops.showWelcome = [&model] {
    // Unlike finishSetup, this ignores stored progress: version 0 and no resume step start the
    // flow from its beginning.
    model.onboarding().show(model, OnboardingFlow(0, std::nullopt, model.onboarding().store().available()));
  };
  ops.showRecent = [&model] { model.showRecent(); };
  ops.openDownloads = [&model] {
    Workspace& workspace = model.services().workspace;
    workspace.open(QUrl::fromLocalFile(QString::fromStdString(workspace.downloads().string())));
  };
  // The task captures the defaults handle, not the model, so the pool thread never touches the
  // model. The popover closes without waiting for the write.
  ops.openSettings = [&model] {
    // The settings window opens on its General tab. The write is synced to disk: on the pool.
    model.core().runtime().pool().submit(
        [defaults = model.services().defaults](std::stop_token) { defaults->setString("velto.settingsTab", "general"); });
    model.windows().closePopover();
  };
  ops.installUpdate = [&model] {
    model.windows().activate();
    model.updater().checkForUpdates();
  };
  ops.quit = std::move(quit);
  ops.chooseFiles = [&model](std::optional<std::pair<std::string, std::string>> device) {
    // Without a device the target stays empty and chooseFiles() gets nullopt.
    std::optional<MacModel::SendTarget> target;
    if (device) target = MacModel::SendTarget{device->first, device->second};
    model.chooseFiles(target);
  };
  ops.sendClipboard = [&model](const std::string& id, const std::string& name) { model.sendClipboard(id, name); };
  ops.send = [&model](const std::vector<std::filesystem::path>& files, const std::string& id, const std::string& name) {
    model.send(files, id, name);
  };
  ops.stage = [&model](const std::vector<std::filesystem::path>& files) { model.stage(files); };
  ops.stageClipboard = [&model] { model.stageClipboard(); };
  ops.startPairing = [&model](std::shared_ptr<OutgoingPairing> pairing) { model.startPairing(std::move(pairing)); };
  // The workspace and clipboard go in as plain addresses, so the model's services must stay in
  // place as long as the windows.
  return ShellSources{model.core(),
                      model.receiver(),
                      model.sender(),
                      model.staged,
                      model.outgoingPairing,
                      model.showingNearby,
                      model.showingSend,
                      model.onboardingPending(),
                      nullptr,
                      MacRecentActions::Services{&model.services().workspace, &model.services().clipboard},
                      std::move(ops)};
}

}  // namespace velto
