// The operations that the screens call on the application model: the switches over the receive
// settings, the login item, staging and sending files and the clipboard, choosing files, and
// the Recent window.
#include "app/MacModel.hpp"

#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <optional>

#include "app/BrowserHold.hpp"
#include "app/clipboard/ClipboardStaging.hpp"
#include "app/onboarding/MacOnboarding.hpp"
#include "app/windows/MacRecentListView.hpp"
#include "app/settings/MacSettingsView.hpp"
#include "app/ShellWindows.hpp"
#include "core/ReceiverModel.hpp"
#include "core/SendController.hpp"
#include "platform/qt/Clipboard.hpp"
#include "platform/qt/FilePicker.hpp"
#include "platform/qt/LoginItem.hpp"
#include "platform/qt/PasteAccess.hpp"
#include "platform/qt/WindowCentring.hpp"

namespace velto {
namespace {

// The box is modal: exec() returns only once it is dismissed, so the caller's next step waits for
// the user while the event loop keeps running.
void showClipboardPermissionNote() {
  QMessageBox note;
  note.setText(QStringLiteral("Allow Velto to read the clipboard"));
  note.setInformativeText(
      QStringLiteral("To sync what you copy, Velto needs to read the clipboard. When macOS asks, choose Allow. You can "
                     "change this in System Settings › Privacy & Security › Paste from Other Apps.\n\nPasswords and "
                     "anything copied from a password field are never synced."));
  note.setTextFormat(Qt::PlainText);
  note.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  note.exec();
}

}  // namespace

bool MacModel::receiving() const { return core_.settings().get().receiving; }

void MacModel::setReceiving(bool on) {
  // The settings are written as a whole, so the setter starts from the current ones and changes a
  // single field; a default-made value would reset the rest.
  ReceiveSettings settings = core_.settings().get();
  settings.receiving = on;
  core_.setSettings(settings);
  receiver_->advertiseIfNeeded();
  showAdvertisingNotice();
}

bool MacModel::clipboardSync() const { return core_.settings().get().clipboardSync; }

void MacModel::setClipboardSync(bool on) {
  // The stored value is compared before it is overwritten below, so the note comes just when sync
  // goes from off to on. Setting on when it is already on shows nothing, nor does a system that
  // always allows pasting.
  if (on && !core_.settings().get().clipboardSync &&
      services_.pasteAccess.behaviour() != PasteAccess::Behaviour::alwaysAllow) {
    showClipboardPermissionNote();
  }
  // Read after the note, not before it: events are handled while the note is open, and an earlier
  // copy would undo a setting changed meanwhile.
  ReceiveSettings settings = core_.settings().get();
  settings.clipboardSync = on;
  core_.setSettings(settings);
  // Switching sync on also lifts a pause left from before, in a second write. Switching it off
  // leaves clipboardPaused as it was.
  if (on) {
    settings.clipboardPaused = false;
    core_.setSettings(settings);
  }
}

bool MacModel::clipboardPreviews() const { return core_.settings().get().clipboardPreviews; }

void MacModel::setClipboardPreviews(bool on) {
  ReceiveSettings settings = core_.settings().get();
  settings.clipboardPreviews = on;
  core_.setSettings(settings);
}

// Returns before the change is done. The result comes later through launchAtLogin_, and a message
// from the login item goes to the receiver's notice.
void MacModel::setLaunchAtLogin(bool on) {
  // The autostart entry is written and synced to disk: on the pool, not on the GUI thread.
  struct Outcome {
    std::optional<QString> notice;
    bool enabled = false;
  };
  LoginItem& item = services_.loginItem;
  const Runtime runtime = core_.runtime();
  // The model is held weakly, as it can be destroyed while the pool works. The login item is held
  // by reference, so it must outlive the change.
  runtime.spawn([self = QPointer<MacModel>(this), runtime, &item, on]() -> asio::awaitable<void> {
    auto changing = runtime.runBlocking([&item, on] {
      auto notice = item.change(on);
      // The state is read back after the attempt, in the same job, so a refused change reports
      // what is really set and not what was asked for.
      return Outcome{std::move(notice), item.isEnabled()};
    });
    const Outcome outcome = co_await std::move(changing);
    if (!self) co_return;
    if (outcome.notice) self->receiver_->setNotice(outcome.notice->toStdString());
    // Told even when unchanged: a switch that a failed change left on goes back.
    self->launchAtLogin_.set(outcome.enabled, Notify::always);
  });
}

void MacModel::onboardingChanged() { onboardingPending_.set(onboardingIncomplete()); }

// Loads on the calling thread and replaces the whole staged list, even with an empty one when
// nothing could be loaded; stageClipboard keeps the old list in that case.
void MacModel::stage(const std::vector<std::filesystem::path>& files) {
  staged.set(loader_.loadNow(SharedItem::files(files)));
}

void MacModel::stageClipboard() {
  // Capturing the bare this is enough here, because loadClipboard calls the function only while
  // the model still exists.
  loadClipboard([this](std::vector<OutgoingItem> items) {
    if (!items.empty()) staged.set(std::move(items));
  });
}

// Sends straight from the paths and leaves the staged items alone. If no item could be loaded, no
// transfer starts.
void MacModel::send(const std::vector<std::filesystem::path>& files, const std::string& deviceID,
                    const std::string& name) {
  std::vector<OutgoingItem> items = loader_.loadNow(SharedItem::files(files));
  if (items.empty()) return;
  sender_->send(std::move(items), deviceID, name);
}

void MacModel::sendClipboard(const std::string& deviceID, const std::string& name) {
  // The device's ID and name are copied, since the references may be gone by the time the items
  // are loaded.
  loadClipboard([this, deviceID, name](std::vector<OutgoingItem> items) {
    if (!items.empty()) sender_->send(std::move(items), deviceID, name);
  });
}

// Reads the clipboard at once but loads what it found later, so a copy made in between does not
// change the result. `use` runs at most once: not for an empty clipboard, which gives a notice
// instead, and not after the model is gone. It can receive an empty list, which callers must
// check.
void MacModel::loadClipboard(std::function<void(std::vector<OutgoingItem>)> use) {
  const ClipboardStaging found = ClipboardStaging::read(services_.clipboard.contents());
  if (found.empty()) {
    receiver_->setNotice(std::string(ClipboardStaging::emptyNotice));
    return;
  }
  // Checking files and encoding a picture wait on the pool, not on the GUI thread.
  const Runtime runtime = core_.runtime();
  runtime.spawn([self = QPointer<MacModel>(this), runtime, found, loader = loader_,
                 use = std::move(use)]() -> asio::awaitable<void> {
    // The job gets its own copies of the findings and the loader, so it touches nothing of the
    // model from the pool.
    auto loading = runtime.runBlocking([found, loader] { return found.load(loader); });
    auto items = co_await std::move(loading);
    if (self) use(std::move(items));
  });
}

// The staged items stay staged, so they can go to another device as well; clearStaged empties
// them.
void MacModel::sendStaged(const std::string& deviceID, const std::string& name) {
  sender_->send(staged.get(), deviceID, name);
}

void MacModel::cancelSend(const std::string& deviceID) { sender_->cancel(deviceID); }

void MacModel::clearStaged() { staged.set({}); }

void MacModel::decide(const OfferPrompt& prompt, OfferDecision decision) { receiver_->decide(prompt, decision); }

void MacModel::dismissNotice() { receiver_->setNotice(std::nullopt); }

void MacModel::showNearby() {
  showingNearby.set(true);
  windows().showPanel(true);
}

// The flag is cleared first, so that the nearby list no longer counts when the panel is checked
// for being empty. With other content, such as the send panel, it stays open.
void MacModel::closeNearby() {
  showingNearby.set(false);
  windows().hidePanelIfEmpty();
}

void MacModel::showSendPanel() {
  showingSend.set(true);
  windows().showPanel(true);
}

void MacModel::closeSendPanel() {
  showingSend.set(false);
  windows().hidePanelIfEmpty();
}

// Looks the device up in the current list by its ID. One that has disappeared since it was shown
// matches nothing, and no pairing starts.
void MacModel::pairWithNearby(const std::string& deviceID) {
  for (const NearbyDevice& device : core_.nearbyUnknown()) {
    if (device.id == deviceID) return startPairing(OutgoingPairing::make(device, core_));
  }
}

void MacModel::closeOutgoingPairing(const std::string& pairingID) {
  const auto& pairing = outgoingPairing.get();
  // The ID must match, so a late close for an earlier pairing cannot end the one that replaced it.
  // `pairing` may refer to the signal's own value: do not use it after the set below.
  if (!pairing || pairing->id() != pairingID) return;
  outgoingPairing.set(nullptr);
  windows().hidePanelIfEmpty();
}

std::function<void(bool visible)> MacModel::browseWhileVisible() { return holdBrowserWhileVisible(core_.browser()); }

// With a target the chosen files are sent to it at once; without one they are only staged, and the
// device is picked in the send panel.
void MacModel::chooseFiles(std::optional<SendTarget> target) {
  windows().activate();
  windows().closePopover();
  FilePicker::Request request;
  request.acceptLabel = target ? QStringLiteral("Send") : QStringLiteral("Choose");
  request.message = target ? QStringLiteral("Choose files to send to ") + QString::fromStdString(target->name)
                           : QStringLiteral("Choose files to send");
  // The send panel stays above other windows: the dialog goes over it, not under it.
  request.above = windows().windowAbove();
  const std::optional<std::vector<std::filesystem::path>> files = services_.filePicker.chooseFiles(request);
  // No value means that nothing was chosen: the staged items and the panel stay as they were.
  if (!files) return;
  stage(*files);
  // The files are staged as well as sent, so the panel opened below has them too. send loads the
  // paths itself and does not take the staged list.
  if (target) send(*files, target->deviceID, target->name);
  showingSend.set(true);
  windows().showPanel(true);
}

void MacModel::showRecent() {
  // The window is built on the first call and kept; later calls only redraw it and bring it
  // forward.
  if (!recentWindow_) {
    auto window = std::make_unique<RecentWindow>(MacRecentActions::Services{&services_.workspace, &services_.clipboard});
    RecentWindow* recent = window.get();
    // The bare window pointer is good only while recentWindow_ holds this window. Whoever replaces
    // the window must also replace the subscription and recentShown_, which both keep this
    // function.
    const auto show = [this, recent](const std::vector<SharedRecentItem>& items) {
      std::vector<RecentEntry> entries;
      for (const auto& item : items) entries.push_back(RecentEntry::of(*item));
      recent->list()->setEntries(entries, RecentEntry::now(core_.runtime().clock()));
    };
    subscriptions_.push_back(receiver_->recents().subscribe(show));
    recentShown_ = [show, this] { show(receiver_->recents().get()); };
    recentWindow_ = std::move(window);
  }
  // Drawn afresh each time it comes forward: its rows' "… ago" moves with no change of the list.
  recentShown_();
  static_cast<RecentWindow*>(recentWindow_.get())->present();
  windows().closePopover();
}

void MacModel::storeSettingsTab(const std::string& tag) {
  // The write is synced to disk: off the GUI thread, and in order, so that the tab picked last
  // is the one stored.
  core_.queueStoreWrite([defaults = services_.defaults, tag] { defaults->setString("velto.settingsTab", tag); });
}

void MacModel::openSettings() {
  storeSettingsTab("general");
  if (!settingsWindow_) {
    MacSettingsView::Sources sources = MacSettingsView::sources(*this);
    // The write queued above may not have run yet, so the tab is given directly and not left to
    // what the store holds.
    sources.storedTab = "general";
    settingsWindow_ = new MacSettingsView(std::move(sources));
    // Closing the window deletes it. The test above counts on settingsWindow_ being null from then
    // on, so that the next call builds a new one.
    settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    placeOnScreen(*settingsWindow_, MacSettingsView::windowSize, /*fixedSize=*/true);
  } else {
    // An open window comes forward on General too, as a new one would.
    static_cast<MacSettingsView*>(settingsWindow_.data())->showTab("general");
  }
  windows().bringSettingsToFront(settingsWindow_);
}

void MacModel::showWelcome() {
  // Each call makes a new flow, with the steps that the store reports as available at that moment.
  onboarding_->show(*this, OnboardingFlow(0, std::nullopt, onboarding_->store().available()));
}

}  // namespace velto
