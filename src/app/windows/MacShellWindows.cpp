/*
 * Binds the shell's windows to the application model. sources() packs the model's observable state
 * and one closure per user operation into a ShellSources, from which the windows are built; a
 * click in a window then runs a closure that calls the model. The closures hold the model by
 * reference, so it must outlive these windows. The updater is not among the sources: launched()
 * hands it over later.
 */
#include "app/windows/MacShellWindows.hpp"

#include <QUrl>

#include "app/shelf/DropShelfWaitingGroup.hpp"
#include "app/MacModel.hpp"
#include "app/onboarding/MacOnboarding.hpp"
#include "core/ReceiverModel.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/Updater.hpp"
#include "platform/qt/Workspace.hpp"

namespace velto {

// sources() runs in the initializer list, before windows_ exists, and reads the core, the
// receiver, the sender and the services. The model must have these ready before it creates this
// object.
MacShellWindows::MacShellWindows(MacModel& model, bool trayHost, std::function<void()> quit)
    : model_(model),
      windows_(sources(model, std::move(quit)), trayHost ? PopoverWindow::Mode::tray : PopoverWindow::Mode::window) {
  // The popover view takes the group into its own widget tree, which then owns it.
  windows_.popoverView().setWaitingSends(new DropShelfWaitingGroup(model.dropShelf()));
}

void MacShellWindows::launched() { windows_.setUpdater(&model_.updater()); }

QWidget* MacShellWindows::windowAbove() {
  // The panel may not exist or may be hidden; both give null, so a caller gets only a window that
  // is really on screen.
  QWidget* panel = windows_.panel().panel();
  return panel && panel->isVisible() ? panel : nullptr;
}

ShellSources MacShellWindows::sources(MacModel& model, std::function<void()> quit) {
  ShellSources::Operations ops;
  ops.setReceiving = [&model](bool on) { model.setReceiving(on); };
  ops.finishSetup = [&model] {
    // Everything is read at the click, not when the closure is made. Whether the user is an
    // existing one is settled first, since the completed version depends on it; the flow then gets
    // that version, the step to resume at and what is available.
    OnboardingStore& store = model.onboarding().store();
    const bool existing = MacOnboarding::isExistingUser(model.core(), *model.services().defaults);
    model.onboarding().show(model, OnboardingFlow(store.completedVersion(existing), store.resumeStep(), store.available()));
  };
  ops.showWelcome = [&model] { model.showWelcome(); };
  ops.showRecent = [&model] { model.showRecent(); };
  ops.openDownloads = [&model] {
    // The folder is asked for at each click, so a changed downloads location is followed.
    Workspace& workspace = model.services().workspace;
    workspace.open(QUrl::fromLocalFile(QString::fromStdString(workspace.downloads().string())));
  };
  ops.openSettings = [&model] { model.openSettings(); };
  ops.installUpdate = [&model] {
    // The application is brought forward before the check starts.
    model.windows().activate();
    model.updater().checkForUpdates();
  };
  // The one operation that does not go to the model: it is the caller's function, moved in.
  ops.quit = std::move(quit);
  ops.chooseFiles = [&model](std::optional<std::pair<std::string, std::string>> device) {
    // Without a device the target stays empty and is passed on so, leaving the choice of a
    // recipient open. With one, the pair's first part is the id and its second the name.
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
  ops.sendStaged = [&model](const std::string& id, const std::string& name) { model.sendStaged(id, name); };
  ops.cancelSend = [&model](const std::string& id) { model.cancelSend(id); };
  ops.clearStaged = [&model] { model.clearStaged(); };
  ops.decide = [&model](const OfferPrompt& prompt, OfferDecision decision) { model.decide(prompt, decision); };
  ops.dismissNotice = [&model] { model.dismissNotice(); };
  ops.showNearby = [&model] { model.showNearby(); };
  ops.closeNearby = [&model] { model.closeNearby(); };
  ops.showSendPanel = [&model] { model.showSendPanel(); };
  ops.closeSendPanel = [&model] { model.closeSendPanel(); };
  ops.pairWithNearby = [&model](const std::string& id) { model.pairWithNearby(id); };
  ops.closeOutgoingPairing = [&model](const std::string& id) { model.closeOutgoingPairing(id); };
  // The only closure here that returns something: the model's result goes to the caller, who holds
  // it from then on.
  ops.browseWhileVisible = [&model] { return model.browseWhileVisible(); };
  ops.popoverOpened = [&model] { model.popoverOpened(); };
  ops.popoverClosed = [&model] { model.popoverClosed(); };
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
