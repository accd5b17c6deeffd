#include "app/MacModel.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include <asio/post.hpp>
#include <QMimeData>
#include <QPointer>

#include "app/clipboard/CoreClipboardPorts.hpp"
#include "app/shelf/DropShelfController.hpp"
#include "app/clipboard/MacClipboardSync.hpp"
#include "app/MacNotifier.hpp"
#include "app/onboarding/MacOnboarding.hpp"
#include "app/windows/PanelClosing.hpp"
#include "app/ShellWindows.hpp"
#include "core/ReceiverModel.hpp"
#include "core/SendController.hpp"
#include "kit/Text.hpp"
#include "kit/Velto.hpp"
#include "runtime/Loggers.hpp"
#include "platform/qt/Clipboard.hpp"
#include "platform/qt/Updater.hpp"
#include "platform/qt/Workspace.hpp"
#include "platform/qt/LoginItem.hpp"
#include "ui/design/Formatting.hpp"

namespace velto {
namespace {

// How often at most a peer's texts replace what the clipboard holds: a person sees no delay in
// it, and a device sending texts as fast as it can costs a few writes a second.
constexpr auto textWriteSpacing = std::chrono::milliseconds(200);

// Until the window layer is attached nothing is shown.
class NoWindows final : public ShellWindows {
 public:
  void showPanel(bool) override {}
  void hidePanelIfEmpty() override {}
  void togglePopover() override {}
  void openPopover() override {}
  void closePopover() override {}
  void activate() override {}
  void bringSettingsToFront(QWidget*) override {}
};

}  // namespace

MacModel::MacModel(VeltoCore& core, DesktopServices services, QObject* parent)
    : QObject(parent),
      core_(core),
      services_(std::move(services)),
      dropShelf_(std::make_unique<DropShelfController>(core_.runtime(), services_.defaults, ShelfDesktop::system(),
                                                       loader_)),
      onboarding_(std::make_unique<MacOnboarding>(services_.defaults)) {
  launchAtLogin_.set(services_.loginItem.isEnabled());
  ReceiverModel::Options options;
  options.defaults = services_.defaults;
  // A desktop takes files from a few devices on its network: two loops keep one busy upload
  // from holding back another connection and cost two threads however many cores there are
  // (a connection's TLS and disk writes keep up with a LAN on one core).
  options.eventLoopThreads = desktopEventLoops;
  receiver_ = std::make_unique<ReceiverModel>(core_, std::move(options));
  sender_ = std::make_unique<SendController>(core_);
  clipboardCore_ = std::make_unique<CoreClipboardSyncCore>(core_);
  clipboard_ = std::make_unique<MacClipboardSync>(
      core_.runtime(), *clipboardCore_,
      MacClipboardSync::Desktop{services_.clipboard, services_.session, services_.idle, services_.secureInput,
                                services_.pasteAccess},
      std::make_shared<PeerRepFetcher>(&core_.runtime().clock()));
  textWrites_.setSingleShot(true);
  connect(&textWrites_, &QTimer::timeout, this, &MacModel::writePendingText);
}

MacModel::~MacModel() {
  start_.cancel();
  // Nothing here hears of the models' last changes as they go.
  subscriptions_.clear();
  // The receiver goes first: its clipboard hooks call into the clipboard sync until it stops.
  receiver_.reset();
}

void MacModel::setWindows(ShellWindows* windows) {
  windows_ = windows != nullptr ? windows->lifetime() : std::weak_ptr<ShellWindows*>();
}

ShellWindows& MacModel::windows() const {
  static NoWindows none;
  const auto windows = windows_.lock();
  return windows ? **windows : none;
}

void MacModel::launch() {
  if (launched_) return;
  launched_ = true;

  updater_ = services_.makeUpdater ? services_.makeUpdater(services_.notifier) : std::make_unique<NullUpdater>();

  // The receiver model's own save function already moves each file into the user's Downloads
  // folder, looked up afresh for each file.

  // Texts and saved files are taken from the receiver's events rather than from onText and
  // onFileSaved: an event names its transfer, so the texts of one offer reach the clipboard
  // together instead of each replacing the one before, and its files make one notification.
  receiver_->onEvent = [this](ReceiverEvent event) { onReceiverEvent(std::move(event)); };
  receiver_->onURL = [this](const std::string& link, const RemoteSender& sender) { onURL(link, sender); };
  receiver_->onFilesReceived = [this](const std::vector<std::filesystem::path>& files, const RemoteSender& sender) {
    onFilesReceived(files, sender);
  };
  receiver_->onOfferPrompt = [this](const OfferPrompt& prompt) { onOfferPrompt(prompt); };
  receiver_->onPairPrompt = [this](const PairPrompt& prompt) { onPairPrompt(prompt); };
  receiver_->onPromptsChanged = [this] { onPromptsChanged(); };

  sender_->onSent = [this](const SentRecord& record) { receiver_->recordSent(record); };
  receiver_->clipboardHooks = clipboard_->hooks(core_.settingsStore());
  clipboard_->onNotice = [this](const std::string& notice) { receiver_->setNotice(notice); };
  clipboard_->postNotification = [this](const NotificationRequest& request) { services_.notifier.post(request); };
  // The popover does not tell what the clipboard holds: a peer's item or a received text that
  // lands there while it shows is announced once it closes, if it is still on the clipboard.
  clipboard_->holdCopied = [this] { return windows().popoverShown(); };

  MacNotifier::setUp(services_.notifier, [this](const NotificationResponse& response) { didReceive(response); });

  dropShelf_->setModel(*this);
  dropShelf_->refresh();
  followReceiverStatus();

  start_ = core_.runtime().spawn([this]() -> asio::awaitable<void> {
    co_await receiver_->start();
    // The clipboard sync follows the settings and the session from here on.
    clipboard_->start();
    if (const auto port = receiver_->port().get())
      Loggers::receiver().info("receiving on port {} as {}", *port, core_.identity().id);
  });

  auto& store = onboarding_->store();
  const auto completed = store.completedVersion(MacOnboarding::isExistingUser(core_, *services_.defaults));
  onboardingPending_.set(onboardingIncomplete());
  if (onboardingPending_.get())
    onboarding_->show(*this, OnboardingFlow(completed, store.resumeStep(), store.available()));

  // Each request is taken a turn later: the receiver model tells it from inside its change.
  subscriptions_.push_back(receiver_->pendingPairing().subscribe([this](const auto& pairing) {
    if (!pairing) return;
    asio::post(core_.runtime().executor(), [model = QPointer<MacModel>(this)] {
      if (model) model->takePendingPairing();
    });
  }));
}

bool MacModel::onboardingIncomplete() const {
  const auto& store = onboarding_->store();
  return store.completedVersion(MacOnboarding::isExistingUser(core_, *services_.defaults)) <
         OnboardingFlow::version(store.available());
}

void MacModel::followReceiverStatus() {
  if (const auto& notice = core_.identityNotice()) receiver_->setNotice(*notice);
  subscriptions_.push_back(receiver_->lastError().subscribe([this](const std::optional<std::string>& error) {
    if (error) receiver_->setNotice(*error);
  }));
  subscriptions_.push_back(receiver_->advertisingError().subscribe([this](const auto&) { showAdvertisingNotice(); }));
  subscriptions_.push_back(receiver_->isAdvertising().subscribe([this](bool) { showAdvertisingNotice(); }));
}

void MacModel::showAdvertisingNotice() {
  const auto& error = receiver_->advertisingError().get();
  if (error && receiving() && !receiver_->isAdvertising().get()) {
    advertisingNotice_ = std::string(notAnnouncedNotice) + *error + ". Velto announces itself through the Avahi daemon.";
    receiver_->setNotice(advertisingNotice_);
    return;
  }
  // Taken down only while the line still shows it: a later notice stays.
  if (advertisingNotice_ && receiver_->notice().get() == advertisingNotice_) receiver_->setNotice(std::nullopt);
  advertisingNotice_.reset();
}

void MacModel::takePendingPairing() {
  if (auto pairing = receiver_->takePendingPairing()) startPairing(std::move(pairing));
}

void MacModel::startPairing(std::shared_ptr<OutgoingPairing> pairing) {
  if (const auto previous = outgoingPairing.get(); previous && previous != pairing) refuseIfUnfinished(*previous);
  showingNearby.set(false);
  outgoingPairing.set(std::move(pairing));
  windows().showPanel(true);
}

void MacModel::onReceiverEvent(ReceiverEvent event) {
  if (const auto* accepted = std::get_if<ReceiverEvent::TransferAccepted>(&event.value)) {
    const auto& items = accepted->info.items;
    const auto count = [&](OfferItemKind kind) {
      return static_cast<std::size_t>(
          std::count_if(items.begin(), items.end(), [kind](const OfferItem& item) { return item.kind == kind; }));
    };
    const std::size_t texts = count(OfferItemKind::text);
    const bool files = count(OfferItemKind::file) > 0;
    if (texts > 0 || files) accepted_[accepted->info.id] = AcceptedTransfer{accepted->info.sender, texts, {}, files, {}};
  } else if (auto* received = std::get_if<ReceiverEvent::TextReceived>(&event.value)) {
    auto found = accepted_.find(received->transferID);
    if (found == accepted_.end()) return copyText(std::move(received->text), std::move(received->from));
    AcceptedTransfer& transfer = found->second;
    // An offer of one text, the usual one, goes as it is, without gathering.
    if (transfer.expectedTexts == 1 && !transfer.holdsFiles) {
      copyText(std::move(received->text), std::move(transfer.sender));
      accepted_.erase(found);
      return;
    }
    transfer.texts.push_back(std::move(received->text));
    if (transfer.texts.size() != transfer.expectedTexts) return;
    copyTexts(transfer.texts, transfer.sender, transfer.holdsFiles && core_.settings().get().copyReceivedFiles);
    if (!transfer.holdsFiles) accepted_.erase(found);
  } else if (const auto* saved = std::get_if<ReceiverEvent::FileSaved>(&event.value)) {
    auto& files = accepted_.try_emplace(saved->transferID, AcceptedTransfer{saved->from, 0, {}, true, {}}).first->second.saved;
    // One saved file per item: a peer that uploads an item twice does not grow the list.
    if (std::none_of(files.begin(), files.end(), [&](const auto& file) { return file.item.id == saved->item.id; }))
      files.push_back({saved->item, saved->saved});
  } else if (const auto* finished = std::get_if<ReceiverEvent::TransferFinished>(&event.value)) {
    if (auto done = accepted_.extract(finished->transferID))
      announceSavedFiles(done.mapped(), core_.settings().get().copyReceivedFiles);
  } else if (const auto* ended = std::get_if<ReceiverEvent::TransferEnded>(&event.value)) {
    // What arrived before the transfer broke off is in Downloads, not on the clipboard.
    if (auto done = accepted_.extract(ended->transferID)) announceSavedFiles(done.mapped(), false);
  }
}

void MacModel::copyTexts(const std::vector<std::string>& texts, const RemoteSender& sender, bool filesFollow) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += texts[i];
  }
  // The offer's files take the clipboard once they are in: the text would be there only until
  // then, and the notification would name what the clipboard no longer holds.
  if (filesFollow) {
    announceReceived(MacNotifier::receivedText(joined, sender));
    return;
  }
  copyText(std::move(joined), sender);
}

void MacModel::copyText(std::string text, RemoteSender sender) {
  pendingText_.emplace(std::move(text), std::move(sender));
  if (!textWrites_.isActive()) textWrites_.start(0);
}

void MacModel::writePendingText() {
  if (!pendingText_) return;
  textWrites_.start(textWriteSpacing);
  const std::string text = std::move(pendingText_->first);
  RemoteSender sender = std::move(pendingText_->second);
  pendingText_.reset();
  auto data = std::make_unique<QMimeData>();
  data->setText(fromUTF8(text));
  const int written = services_.clipboard.write(std::move(data));
  // "Copied" only once other programs paste it: a desktop may turn the write down. The
  // notification shows no more than its preview, so that is all it keeps.
  auto shown = Text::prefixCharacters(text, MacNotifier::textPreviewLength);
  services_.clipboard.whenWritten(written, [self = QPointer<MacModel>(this), shown = std::move(shown),
                                           sender = std::move(sender), written](bool took) {
    if (!self) return;
    if (!took) return self->announceReceived(MacNotifier::receivedText(shown, sender));
    // The open popover lists the text in Recent, but not that it is on the clipboard: its
    // "Copied" waits, with the clipboard sync's, until the popover closes.
    self->clipboard_->announceCopied(MacNotifier::copiedText(shown, sender), written);
  });
}

void MacModel::announceSavedFiles(const AcceptedTransfer& transfer, bool readyToPaste) {
  if (transfer.saved.empty()) return;
  announceReceived(MacNotifier::filesSaved(transfer.saved, transfer.sender, readyToPaste));
}

void MacModel::announceReceived(NotificationRequest request) {
  // The open popover lists the item in Recent at once, and notification servers put their
  // bubbles in the corner where the popover opens: a bubble would only cover it. (What lands on
  // the clipboard goes through the clipboard sync, which holds its bubble until the popover
  // closes, holdCopied.)
  if (windows().popoverShown()) return;
  services_.notifier.post(std::move(request));
}

void MacModel::onURL(const std::string& link, const RemoteSender& sender) {
  announceReceived(MacNotifier::link(link, sender));
}

void MacModel::onFilesReceived(const std::vector<std::filesystem::path>& files, const RemoteSender&) {
  if (core_.settings().get().copyReceivedFiles) clipboard_->copyReceivedFiles(files);
}

void MacModel::onOfferPrompt(const OfferPrompt& prompt) {
  // The open popover shows the offer's card; a notification that stays until the offer is
  // answered would cover the popover in the corner they share.
  if (windows().popoverShown()) {
    heldOffers_.push_back(prompt.id);
  } else {
    notifiedOffers_.insert(prompt.id);
    services_.notifier.post(MacNotifier::offer(prompt));
  }
  windows().showPanel(false);
}

void MacModel::popoverOpened() {
  if (!windows().popoverShown()) return;
  QStringList shown;
  for (const auto& prompt : receiver_->offerPrompts().get()) {
    if (notifiedOffers_.erase(prompt->id) == 0) continue;
    shown << fromUTF8(prompt->id);
    heldOffers_.push_back(prompt->id);
  }
  if (!shown.isEmpty()) services_.notifier.remove(shown);
}

void MacModel::popoverClosed() {
  clipboard_->releaseCopied();
  for (const std::string& id : std::exchange(heldOffers_, {})) {
    const auto prompt = receiver_->offerPrompt(id);
    if (!prompt) continue;
    notifiedOffers_.insert(id);
    services_.notifier.post(MacNotifier::offer(*prompt));
  }
}

void MacModel::onPairPrompt(const PairPrompt&) { windows().showPanel(false); }

void MacModel::onPromptsChanged() {
  // Only the notifications of offers that are settled go: the text, link and file
  // notifications stay for the user to read.
  std::set<std::string> pending;
  for (const auto& prompt : receiver_->offerPrompts().get()) pending.insert(prompt->id);
  QStringList settled;
  for (auto it = notifiedOffers_.begin(); it != notifiedOffers_.end();) {
    if (pending.count(*it)) {
      ++it;
      continue;
    }
    settled << fromUTF8(*it);
    it = notifiedOffers_.erase(it);
  }
  if (!settled.isEmpty()) services_.notifier.remove(settled);
  windows().hidePanelIfEmpty();
}

void MacModel::didReceive(const NotificationResponse& response) {
  const auto& info = response.userInfo;
  const bool click = response.action == Notifier::defaultAction;
  if (const auto id = info.value("prompt"); !id.isEmpty()) {
    if (const auto prompt = receiver_->offerPrompt(id.toStdString())) {
      if (response.action == "accept")
        receiver_->decide(*prompt, OfferDecision::accept);
      else if (response.action == "decline")
        receiver_->decide(*prompt, OfferDecision::decline);
      else
        windows().showPanel(true);
      return;
    }
  }
  if (info.contains("url")) {
    if (const auto link = Velto::webURL(info.value("url").toStdString());
        link && (click || response.action == "open")) {
      services_.workspace.open(QUrl(fromUTF8(*link)));
      return;
    }
  }
  if (const auto path = info.value("path"); !path.isEmpty()) {
    services_.workspace.reveal(path.toStdString());
    return;
  }
  if (info.contains("update")) {
    windows().activate();
    updater_->checkForUpdates();
  }
}

}  // namespace velto
