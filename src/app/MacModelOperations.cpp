// The operations that the screens call on the application model: the switches over the receive
// settings, the login item, staging and sending files and the clipboard, choosing files, and
// the Recent window.
#include "app/MacModel.hpp"

#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QUrl>

#include <memory>
#include <optional>

#include "app/BrowserHold.hpp"
#include "app/ClipboardStaging.hpp"
#include "app/MacOnboarding.hpp"
#include "app/MacRecentListView.hpp"
#include "app/MacSettingsView.hpp"
#include "app/ShellWindows.hpp"
#include "core/ReceiverModel.hpp"
#include "core/SendController.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Folders.hpp"
#include "platform/InstanceFolder.hpp"
#include "platform/qt/Clipboard.hpp"
#include "platform/qt/FilePicker.hpp"
#include "platform/qt/LoginItem.hpp"
#include "platform/qt/PasteAccess.hpp"
#include "runtime/Loggers.hpp"

namespace velto {
namespace {

std::vector<OutgoingItem> fileItems(const std::vector<std::filesystem::path>& files) {
  QList<QUrl> urls;
  for (const auto& file : files) urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  return ClipboardStaging::fileItems(urls);
}

// A pasted picture becomes "Pasted image.png" in a folder of its own among this process's
// outgoing copies, which go when the process ends.
std::optional<std::filesystem::path> savePastedImage(const QImage& image) {
  static std::optional<InstanceFolder> outgoing;
  try {
    if (!outgoing) outgoing.emplace(InstanceFolder::claim(Folders::privateCacheFolder() / "VeltoOutgoing"));
    const std::filesystem::path folder = outgoing->path() / VeltoCrypto::randomUUID();
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / ClipboardStaging::pastedImageName;
    if (!image.save(QString::fromStdString(file.string()), "PNG")) return std::nullopt;
    return file;
  } catch (const std::filesystem::filesystem_error& error) {
    Loggers::clipboard().warn("couldn't keep a pasted image: {}", error.what());
    return std::nullopt;
  }
}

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
  ReceiveSettings settings = core_.settings().get();
  settings.receiving = on;
  core_.setSettings(settings);
  receiver_->advertiseIfNeeded();
  showAdvertisingNotice();
}

bool MacModel::clipboardSync() const { return core_.settings().get().clipboardSync; }

void MacModel::setClipboardSync(bool on) {
  if (on && !core_.settings().get().clipboardSync &&
      services_.pasteAccess.behaviour() != PasteAccess::Behaviour::alwaysAllow) {
    showClipboardPermissionNote();
  }
  ReceiveSettings settings = core_.settings().get();
  settings.clipboardSync = on;
  core_.setSettings(settings);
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

void MacModel::setLaunchAtLogin(bool on) {
  if (const std::optional<QString> notice = services_.loginItem.change(on)) {
    receiver_->setNotice(notice->toStdString());
  }
  launchAtLogin_.set(services_.loginItem.isEnabled());
}

void MacModel::onboardingChanged() { onboardingPending_.set(onboardingIncomplete()); }

void MacModel::stage(const std::vector<std::filesystem::path>& files) { staged.set(fileItems(files)); }

void MacModel::stageClipboard() {
  const ClipboardStaging found = ClipboardStaging::read(services_.clipboard.contents(), savePastedImage);
  if (found.empty) receiver_->setNotice(std::string(ClipboardStaging::emptyNotice));
  if (found.items) staged.set(*found.items);
}

void MacModel::send(const std::vector<std::filesystem::path>& files, const std::string& deviceID,
                    const std::string& name) {
  std::vector<OutgoingItem> items = fileItems(files);
  if (items.empty()) return;
  sender_->send(std::move(items), deviceID, name);
}

void MacModel::sendClipboard(const std::string& deviceID, const std::string& name) {
  const ClipboardStaging found = ClipboardStaging::read(services_.clipboard.contents(), savePastedImage);
  if (found.empty) receiver_->setNotice(std::string(ClipboardStaging::emptyNotice));
  if (!found.items || found.items->empty()) return;
  sender_->send(*found.items, deviceID, name);
}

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

void MacModel::pairWithNearby(const std::string& deviceID) {
  for (const NearbyDevice& device : core_.nearbyUnknown()) {
    if (device.id == deviceID) return startPairing(OutgoingPairing::make(device, core_));
  }
}

void MacModel::closeOutgoingPairing(const std::string& pairingID) {
  const auto& pairing = outgoingPairing.get();
  if (!pairing || pairing->id() != pairingID) return;
  outgoingPairing.set(nullptr);
  windows().hidePanelIfEmpty();
}

std::function<void(bool visible)> MacModel::browseWhileVisible() { return holdBrowserWhileVisible(core_.browser()); }

void MacModel::chooseFiles(std::optional<SendTarget> target) {
  windows().activate();
  windows().closePopover();
  FilePicker::Request request;
  request.acceptLabel = target ? QStringLiteral("Send") : QStringLiteral("Choose");
  request.message = target ? QStringLiteral("Choose files to send to ") + QString::fromStdString(target->name)
                           : QStringLiteral("Choose files to send");
  const std::optional<std::vector<std::filesystem::path>> files = services_.filePicker.chooseFiles(request);
  if (!files) return;
  stage(*files);
  if (target) send(*files, target->deviceID, target->name);
  showingSend.set(true);
  windows().showPanel(true);
}

void MacModel::showRecent() {
  if (!recentWindow_) {
    auto window = std::make_unique<RecentWindow>(MacRecentActions::Services{&services_.workspace, &services_.clipboard});
    RecentWindow* recent = window.get();
    const auto show = [this, recent](const std::vector<RecentItem>& items) {
      std::vector<RecentEntry> entries;
      for (const RecentItem& item : items) entries.push_back(RecentEntry::of(item));
      recent->list()->setEntries(entries, QDateTime::currentDateTime());
    };
    show(receiver_->recents().get());
    subscriptions_.push_back(receiver_->recents().subscribe(show));
    recentWindow_ = std::move(window);
  }
  static_cast<RecentWindow*>(recentWindow_.get())->present();
  windows().closePopover();
}

void MacModel::openSettings() {
  services_.defaults->setString("velto.settingsTab", "general");
  if (!settingsWindow_) {
    settingsWindow_ = new MacSettingsView(MacSettingsView::sources(*this));
    settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
  }
  windows().bringSettingsToFront(settingsWindow_);
}

void MacModel::showWelcome() {
  onboarding_->show(*this, OnboardingFlow(0, std::nullopt, onboarding_->store().available()));
}

}  // namespace velto
