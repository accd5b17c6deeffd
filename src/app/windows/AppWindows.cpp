/*
 * Binds the application's models to the popover and the prompt panel. Each observable the
 * constructor subscribes to leads to scheduleRefresh(), which folds a burst of changes into one
 * refreshShown() on the next turn of the event loop. That redraw reads the models afresh through
 * popoverState(), panelState() and sendPanelState(), which keep nothing between calls. User input
 * goes the other way, from the views' callbacks to sources_.operations. On the queued path a
 * hidden popover is just marked stale, and it is drawn when it is about to open.
 */
#include "app/windows/AppWindows.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/windows/PanelClosing.hpp"
#include "core/ReceiverModel.hpp"
#include "core/SendController.hpp"
#include "core/VeltoCore.hpp"
#include "discovery/VeltoAdvertiser.hpp"
#include "platform/qt/Updater.hpp"
#include "ui/design/Formatting.hpp"
#include "ui/pairing/IncomingPairView.hpp"
#include "ui/transfers/IncomingRequestCard.hpp"
#include "ui/devices/NearbyDevicesView.hpp"
#include "ui/pairing/OutgoingPairingView.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto {
namespace {

// An empty local name counts as none, so the row falls back to the device's own name and not to a
// blank.
QString shownName(const KnownDevice& device) {
  return fromUTF8(device.localName && !device.localName->empty() ? *device.localName : device.name);
}

std::vector<std::filesystem::path> paths(const QList<QUrl>& urls) {
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : urls) {
    // URLs that are not local files are dropped, so the result can be shorter than the input, or
    // empty.
    if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
  }
  return files;
}

ItemsPreview::Item previewItem(const OutgoingItem& item) {
  // Only files carry a size; links and texts pass 0.
  if (const auto* file = item.file()) return {OfferItemKind::file, fromUTF8(file->name), file->size};
  if (std::holds_alternative<OutgoingItem::Link>(item.value)) return {OfferItemKind::url, fromUTF8(item.displayName()), 0};
  return {OfferItemKind::text, fromUTF8(item.displayName()), 0};
}

// Calls an operation that the application may have left out.
template <class Operation, class... Arguments>
void call(const Operation& operation, Arguments&&... arguments) {
  if (operation) operation(std::forward<Arguments>(arguments)...);
}

}  // namespace

// Members are built in the order the header declares them: windows_ comes before panel_, so it
// exists when panel_ receives it and is destroyed after it.
AppWindows::AppWindows(ShellSources sources, PopoverWindow::Mode mode, QObject* parent)
    : QObject(parent),
      sources_(std::move(sources)),
      panel_(windows_,
             {[this] { return panelState(); }, [this](const PromptPanelChoice& choice) { return makePanelContent(choice); },
              [this] {
                panelClosedByUser({sources_.showingNearby, sources_.showingSend, sources_.outgoingPairing});
              }}) {
  // Must be set before the popover can report its visibility: the visibilityChanged action calls
  // it unchecked, and an empty std::function throws.
  popoverBrowsing_ = browseWhileVisible();
  view_ = new PopoverView(popoverActions(), sources_.services);
  popover_ = std::make_unique<PopoverWindow>(mode, view_, view_->detachFooter());
  // Lets eventFilter() see each Show and Hide, including those that do not start in this class.
  popover_->installEventFilter(this);
  // Any way the popover opens, it is drawn afresh (the recent rows' "… ago" too, which no model
  // change moves), and sized and placed by what it will show.
  connect(popover_.get(), &PopoverWindow::aboutToOpen, this, [this] {
    popoverStale_ = true;
    bringPopoverUpToDate();
  });
  windows_.setPopover(popover_.get());

  // The parameter is generic because the observables carry different types. The value is ignored,
  // since a redraw reads the models again.
  const auto redraw = [this](const auto&) { scheduleRefresh(); };
  subscriptions_.push_back(sources_.core.settings().subscribe(redraw));
  subscriptions_.push_back(sources_.core.knownDevices().subscribe(redraw));
  subscriptions_.push_back(sources_.core.browser().devices.subscribe(redraw));
  subscriptions_.push_back(sources_.receiver.notice().subscribe(redraw));
  subscriptions_.push_back(sources_.receiver.isAdvertising().subscribe(redraw));
  subscriptions_.push_back(sources_.receiver.offerPrompts().subscribe(redraw));
  subscriptions_.push_back(sources_.receiver.pairPrompts().subscribe(redraw));
  subscriptions_.push_back(sources_.receiver.incoming().subscribe(redraw));
  subscriptions_.push_back(sources_.receiver.recents().subscribe(redraw));
  subscriptions_.push_back(sources_.sender.states().subscribe(redraw));
  subscriptions_.push_back(sources_.staged.subscribe(redraw));
  subscriptions_.push_back(sources_.outgoingPairing.subscribe(redraw));
  subscriptions_.push_back(sources_.showingNearby.subscribe(redraw));
  subscriptions_.push_back(sources_.showingSend.subscribe(redraw));
  subscriptions_.push_back(sources_.onboardingPending.subscribe(redraw));
  setUpdater(sources_.updater);
  // Draws at once, so the popover has its content before the event loop first runs.
  refresh();
}

void AppWindows::setUpdater(Updater* updater) {
  // Disconnecting first means that passing the same updater again, as the constructor does, leaves
  // one connection and not two. The previous updater must still exist at this point.
  if (sources_.updater) disconnect(sources_.updater, nullptr, this, nullptr);
  sources_.updater = updater;
  if (updater) connect(updater, &Updater::availableVersionChanged, this, [this] { scheduleRefresh(); });
  scheduleRefresh();
}

AppWindows::~AppWindows() {
  subscriptions_.clear();
  // The popover's last visibility report releases the browser through this object's members;
  // its last hide tells the model nothing, which may be gone already.
  popover_->removeEventFilter(this);
  // windows_ was given a bare pointer to the popover, so it has to let go before the popover is
  // deleted.
  windows_.setPopover(nullptr);
  // Deleted here and not with the other members: popoverBrowsing_ is declared after popover_ and
  // would be destroyed before it, yet the last visibility report still calls it.
  popover_.reset();
}

void AppWindows::activate() {
  // The popover wins when both are on screen. The panel may not exist yet, hence the null check
  // below.
  QWidget* window = popover_->isVisible() ? static_cast<QWidget*>(popover_.get()) : panel_.panel();
  if (!window || !window->isVisible()) return;
  window->raise();
  window->activateWindow();
}

void AppWindows::scheduleRefresh() {
  // Ten model changes in one turn start one timer and cause one redraw; the other nine return
  // here.
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before drawing, so a change that comes during the redraw queues another one and is
    // not lost.
    refreshQueued_ = false;
    refreshShown();
  });
}

void AppWindows::refresh() {
  popoverStale_ = true;
  bringPopoverUpToDate();
  panel_.refresh();
  // sendPanel_ is a QPointer and turns null when the panel is deleted, so nobody has to reset it.
  if (sendPanel_) sendPanel_->setState(sendPanelState());
}

// A peer can change the models many times a second (offers, progress): only what shows is
// redrawn.
void AppWindows::refreshShown() {
  popoverStale_ = true;
  // If hidden, the popover keeps its stale mark, and the next opening draws it.
  if (popover_->isVisible()) bringPopoverUpToDate();
  panel_.refresh();
  if (sendPanel_ && sendPanel_->isVisible()) sendPanel_->setState(sendPanelState());
}

void AppWindows::bringPopoverUpToDate() {
  // Opening draws through aboutToOpen, so the Show event that follows normally finds nothing stale
  // and does not draw a second time.
  if (!popoverStale_) return;
  popoverStale_ = false;
  view_->setState(popoverState());
}

bool AppWindows::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popover_.get() && event->type() == QEvent::Show) {
    // Shown by other means than opening (the window manager's): still the models as they are.
    bringPopoverUpToDate();
    call(sources_.operations.popoverOpened);
  }
  if (watched == popover_.get() && event->type() == QEvent::Hide) call(sources_.operations.popoverClosed);
  // The filter only watches: the event is passed on, so the popover still handles its own showing
  // and hiding.
  return QObject::eventFilter(watched, event);
}

PopoverActions AppWindows::popoverActions() {
  // The lambdas below capture this reference, which binds them to the member and not to a local.
  // They stay valid after this method returns, for as long as this object lives.
  const ShellSources::Operations& ops = sources_.operations;
  PopoverActions actions;
  actions.setReceiving = [&ops](bool on) { call(ops.setReceiving, on); };
  // Operations assigned directly are copied as they are, so an empty one gives an empty action;
  // those wrapped in a lambda go through call(), which skips an empty one.
  actions.dismissNotice = ops.dismissNotice;
  actions.finishSetup = ops.finishSetup;
  actions.decide = ops.decide;
  actions.showPairing = [this] { panel_.show(true); };
  actions.addDevice = ops.showNearby;
  actions.chooseFiles = [&ops](const std::string& id, const QString& name) {
    // Passing a pair names the device that gets the files; the send panel passes nullopt to choose
    // files without one.
    call(ops.chooseFiles, std::pair{id, name.toStdString()});
  };
  actions.sendClipboard = [&ops](const std::string& id, const QString& name) { call(ops.sendClipboard, id, name.toStdString()); };
  actions.addAsMyDevice = ops.pairWithNearby;
  actions.sendFiles = [&ops](const std::string& id, const QString& name, const QList<QUrl>& files) {
    call(ops.send, paths(files), id, name.toStdString());
  };
  actions.seeAllRecents = ops.showRecent;
  actions.installUpdate = [this, &ops] {
    closePopover();
    call(ops.installUpdate);
  };
  actions.openDownloads = ops.openDownloads;
  actions.openSettings = ops.openSettings;
  actions.keepOpenToDrag = ops.showSendPanel;
  actions.showWelcome = ops.showWelcome;
  actions.quit = ops.quit;
  actions.visibilityChanged = [this](bool visible) { popoverBrowsing_(visible); };
  return actions;
}

std::function<void(bool visible)> AppWindows::browseWhileVisible() {
  if (sources_.operations.browseWhileVisible) return sources_.operations.browseWhileVisible();
  // A callable that does nothing, so callers can invoke the result without testing whether the
  // operation was supplied.
  return [](bool) {};
}

PopoverState AppWindows::popoverState() const {
  PopoverState state;
  const ReceiveSettings& settings = sources_.core.settings().get();
  state.receiving = settings.receiving;
  state.advertising = sources_.receiver.isAdvertising().get();
  // As peers list it: the announcement names an unnamed device "Velto".
  state.deviceName = fromUTF8(VeltoAdvertiser::instanceName(settings.name));
  if (const auto& notice = sources_.receiver.notice().get()) state.notice = fromUTF8(*notice);
  state.onboardingPending = sources_.onboardingPending.get();
  state.offers = sources_.receiver.offerPrompts().get();
  // Pairing counts in both directions: a peer asking us, or a pairing we started.
  state.pairingInProgress = !sources_.receiver.pairPrompts().get().empty() || sources_.outgoingPairing.get() != nullptr;
  for (const auto& [id, transfer] : sources_.receiver.incoming().get()) {
    state.transfers.push_back({id, fromUTF8(transfer.senderName), transfer.total, transfer.fraction()});
  }
  // Paired devices in view, unpaired devices in view, then paired devices that are away.
  const std::vector<KnownDevice> mine = sources_.core.myDevices();
  auto known = [&](const KnownDevice& device, bool ready) {
    return PopoverDevice{device.id, shownName(device), device.platform, true, ready, false,
                         SendIndicator::of(sources_.sender.state(device.id))};
  };
  // The paired list is walked twice to get the order. With A paired and near, B paired and away,
  // and C near but unpaired, the rows come out as A, C, B.
  for (const KnownDevice& device : mine) {
    if (sources_.core.isNearby(device.id)) state.devices.push_back(known(device, true));
  }
  for (const NearbyDevice& device : sources_.core.nearbyUnknown()) {
    state.devices.push_back({device.id, fromUTF8(device.name), device.platform, false, true, true,
                             SendIndicator::of(sources_.sender.state(device.id))});
  }
  for (const KnownDevice& device : mine) {
    if (!sources_.core.isNearby(device.id)) state.devices.push_back(known(device, false));
  }
  for (const auto& item : sources_.receiver.recents().get()) state.recents.push_back(RecentEntry::of(*item));
  // Without an updater both fields keep their defaults.
  if (sources_.updater) {
    state.availableVersion = sources_.updater->availableVersion();
    state.canCheckForUpdates = sources_.updater->canCheckForUpdates();
  }
  // Taken once per state, so all recent rows measure their age against the same moment.
  state.now = RecentEntry::now(sources_.core.runtime().clock());
  return state;
}

PromptPanelState AppWindows::panelState() const {
  PromptPanelState state;
  const auto& pairs = sources_.receiver.pairPrompts().get();
  // The first prompt in the queue is the one to show, while the count covers the whole queue: with
  // three waiting, the state holds the first id and 3. Offers below work the same way.
  if (!pairs.empty()) state.pairPrompt = pairs.front().id();
  state.pairPromptCount = pairs.size();
  if (const auto& pairing = sources_.outgoingPairing.get()) state.outgoingPairing = pairing->id();
  const auto& offers = sources_.receiver.offerPrompts().get();
  if (!offers.empty()) state.offerPrompt = offers.front()->id;
  state.offerPromptCount = offers.size();
  state.showingNearby = sources_.showingNearby.get();
  state.showingSend = sources_.showingSend.get();
  return state;
}

SendPanelState AppWindows::sendPanelState() const {
  SendPanelState state;
  for (const OutgoingItem& item : sources_.staged.get()) state.staged.push_back(previewItem(item));
  // Unlike in the popover, paired devices keep the core's order here; being away shows only in the
  // subtitle.
  for (const KnownDevice& device : sources_.core.myDevices()) {
    const bool inView = sources_.core.isNearby(device.id);
    state.mine.push_back({device.id, shownName(device), device.platform,
                          DevicePicker::knownSubtitle(inView, device.platform),
                          SendIndicator::of(sources_.sender.state(device.id))});
  }
  for (const NearbyDevice& device : sources_.core.nearbyUnknown()) {
    state.nearby.push_back({device.id, fromUTF8(device.name), device.platform, DevicePicker::nearbySubtitle(),
                            SendIndicator::of(sources_.sender.state(device.id))});
  }
  return state;
}

// Builds the widget for a choice made from panelState(). The key is looked up again in the models,
// and a prompt that has gone by then gives nullptr. The widgets are made without a parent, so the
// caller has to take them over.
QWidget* AppWindows::makePanelContent(const PromptPanelChoice& choice) {
  using Content = PromptPanelChoice::Content;
  switch (choice.content) {
    case Content::none: return nullptr;
    case Content::incomingPairing: return makeIncomingPairing(choice.key);
    case Content::outgoingPairing:
      // The key is not needed, as the model holds at most one outgoing pairing.
      return sources_.outgoingPairing.get() ? makeOutgoingPairing(sources_.outgoingPairing.get()) : nullptr;
    case Content::offer: {
      SharedOfferPrompt prompt = sources_.receiver.offerPrompt(choice.key);
      if (!prompt) return nullptr;
      auto* box = new QWidget;
      auto* layout = new QVBoxLayout(box);
      layout->setContentsMargins(16, 6, 16, 16);
      auto* card = new IncomingRequestCard(std::move(prompt), box);
      // The connection ends with the card that sends the signal, so the captured pointer is valid
      // whenever the lambda runs.
      connect(card, &IncomingRequestCard::decided, this,
              [this, card](OfferDecision decision) { call(sources_.operations.decide, card->prompt(), decision); });
      layout->addWidget(card);
      return box;
    }
    case Content::nearby: return makeNearbyList();
    case Content::send: return makeSendPanel();
  }
  return nullptr;
}

QWidget* AppWindows::makeIncomingPairing(const std::string& id) {
  for (const IncomingPair& pair : sources_.receiver.pairPrompts().get()) {
    // The panel knows the prompt by id alone, so the entry is searched for in the current list.
    if (pair.id() == id) return new IncomingPairView(sources_.receiver, pair);
  }
  return nullptr;
}

QWidget* AppWindows::makeOutgoingPairing(const std::shared_ptr<OutgoingPairing>& pairing) {
  // The view closes only the pairing it shows, also when its delayed close comes late.
  return new OutgoingPairingView(sources_.core.runtime(), pairing,
                                 [this](const std::string& id) { call(sources_.operations.closeOutgoingPairing, id); });
}

QWidget* AppWindows::makeNearbyList() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 4, 16, 4);
  auto* title = new VeText(QStringLiteral("Nearby devices"), textFont(TextStyle::headline), ColorToken::veInk, box);
  title->setHeading(true);
  header->addWidget(title);
  header->addStretch(1);
  auto* done = new VeTextButton(QStringLiteral("Done"), textFont(TextStyle::body), ColorToken::veAccent, {}, box);
  connect(done, &QAbstractButton::clicked, this, [this] { call(sources_.operations.closeNearby); });
  header->addWidget(done);
  layout->addLayout(header);
  auto* list = new NearbyDevicesView(
      sources_.core, [this](const NearbyDevice& device) { call(sources_.operations.pairWithNearby, device.id); }, box);
  // Discovery runs while the list shows, through the model.
  const auto browsing = browseWhileVisible();
  list->onShown = [browsing] { browsing(true); };
  list->onHidden = [browsing] { browsing(false); };
  // The stretch gives the list all the height the header leaves.
  layout->addWidget(list, 1);
  return box;
}

QWidget* AppWindows::makeSendPanel() {
  const ShellSources::Operations& ops = sources_.operations;
  SendPanelActions actions;
  actions.done = ops.closeSendPanel;
  actions.stage = [&ops](const QList<QUrl>& files) { call(ops.stage, paths(files)); };
  actions.clear = ops.clearStaged;
  actions.stageClipboard = ops.stageClipboard;
  actions.chooseFiles = [&ops] { call(ops.chooseFiles, std::nullopt); };
  // Tapping a device sends what is staged, whereas files dropped on a device, further down, go
  // straight to it and leave the staged items out.
  actions.picker.send = [&ops](const std::string& id, const QString& name) { call(ops.sendStaged, id, name.toStdString()); };
  actions.picker.cancel = ops.cancelSend;
  actions.picker.tapWithoutItems = [&ops](const std::string& id, const QString& name) {
    call(ops.chooseFiles, std::pair{id, name.toStdString()});
  };
  actions.picker.addDevice = ops.pairWithNearby;
  actions.picker.showNearby = ops.showNearby;
  actions.picker.drop = [&ops](const std::string& id, const QString& name, const QList<QUrl>& files) {
    call(ops.send, paths(files), id, name.toStdString());
  };
  actions.visibilityChanged = browseWhileVisible();
  auto* panel = new SendPanelView(std::move(actions));
  // Filled before it is handed over, so the panel does not show empty until the next model change.
  panel->setState(sendPanelState());
  // Remembered so that later refreshes reach this panel; a newly made panel replaces the earlier
  // one here.
  sendPanel_ = panel;
  return panel;
}

}  // namespace velto
