#include "AppScenes.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "app/MacRecentListView.hpp"
#include "app/PopoverView.hpp"
#include "app/PromptPanelController.hpp"
#include "app/PromptPanelView.hpp"
#include "app/SendPanelView.hpp"
#include "server/PairPrompt.hpp"
#include "ui/IncomingRequestCard.hpp"
#include "ui/NearbyDevicesView.hpp"
#include "ui/PairPromptContent.hpp"
#include "ui/PairingView.hpp"
#include "ui/Theme.hpp"

namespace velto::gallery {
namespace {

const QDateTime now = QDateTime(QDate(2026, 5, 4), QTime(12, 0));

SharedOfferPrompt offer(const std::string& id, const std::string& sender, bool known, std::vector<OfferItem> items) {
  OfferPrompt prompt;
  prompt.id = id;
  prompt.sender.id = std::string(64, 'a');
  prompt.sender.name = sender;
  prompt.sender.platform = DevicePlatform::android;
  if (known) {
    KnownDevice device;
    device.id = prompt.sender.id;
    device.name = sender;
    prompt.sender.known = device;
  }
  prompt.items = std::move(items);
  return std::make_shared<const OfferPrompt>(std::move(prompt));
}

std::vector<RecentEntry> recents(int count) {
  const std::vector<std::tuple<RecentEntry::Kind, const char*, const char*, bool>> examples{
      {RecentEntry::Kind::file, "Quarterly report final version.pdf", "Pixel 8", true},
      {RecentEntry::Kind::url, "https://example.com/articles/velto", "Anna's iPhone", false},
      {RecentEntry::Kind::text, "Meet at the station at 6", "Office PC", true},
      {RecentEntry::Kind::photo, "IMG_2041.jpg", "Pixel 8", true},
      {RecentEntry::Kind::text, "Door code 4711", "Anna's iPhone", false},
  };
  std::vector<RecentEntry> list;
  for (int i = 0; i < count; ++i) {
    const auto& [kind, title, peer, received] = examples[std::size_t(i) % examples.size()];
    RecentEntry entry;
    entry.id = "recent-" + std::to_string(i);
    entry.kind = kind;
    entry.title = QString::fromUtf8(title);
    entry.peerName = QString::fromUtf8(peer);
    entry.received = received;
    entry.date = now.addSecs(-300 * (i + 1) * (i + 1));
    if (kind == RecentEntry::Kind::url) entry.url = entry.title;
    if (kind == RecentEntry::Kind::text) entry.text = entry.title;
    list.push_back(entry);
  }
  return list;
}

// Popovers and panels are drawn on the window background they have on screen.
class Backdrop : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::color(ColorToken::veBackground)); }
};

QWidget* onBackdrop(QWidget* content) {
  auto* backdrop = new Backdrop;
  auto* layout = new QVBoxLayout(backdrop);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  return backdrop;
}

QWidget* popover(const PopoverState& state) {
  auto* view = new PopoverView({}, {});
  view->setState(state);
  return onBackdrop(view);
}

PopoverState busy() {
  PopoverState state;
  state.deviceName = QStringLiteral("Workstation");
  state.now = now;
  state.offers = {offer("o1", "Pixel 8", true, {OfferItem::makeFile("i1", "Holiday.jpg", 2'400'000, "image/jpeg")}),
                  offer("o2", "Guest laptop", false,
                        {OfferItem::makeText("i2", "Hello there"), OfferItem::makeURL("i3", "https://example.com/")})};
  state.transfers = {{"t1", QStringLiteral("Pixel 8"), 24'000'000, 0.42}};
  state.devices = {
      {"mac", QStringLiteral("MacBook Pro"), DevicePlatform::macos, true, true, false, SendIndicator::sending(0.6)},
      {"pc", QStringLiteral("Office PC"), DevicePlatform::windows, true, true, false, SendIndicator::connecting()},
      {"ipad", QStringLiteral("Anna's iPhone"), DevicePlatform::ios, true, true, false, SendIndicator::done()},
      {"tab", QStringLiteral("Tablet"), DevicePlatform::android, true, true, false,
       SendIndicator::failed(QStringLiteral("Not reachable"))},
      {"new", QStringLiteral("Pixel 8"), DevicePlatform::android, false, true, true, SendIndicator::idle()},
      {"away", QStringLiteral("Desktop"), DevicePlatform::windows, true, false, false, SendIndicator::idle()},
  };
  state.recents = recents(5);
  return state;
}

std::vector<DevicePicker::Device> pickerDevices() {
  using D = DevicePicker::Device;
  return {D{"mac", QStringLiteral("MacBook Pro"), DevicePlatform::macos, QStringLiteral("Ready"), SendIndicator::sending(0.3)},
          D{"pc", QStringLiteral("Office PC"), DevicePlatform::windows, QStringLiteral("Not nearby"), SendIndicator::idle()}};
}

QWidget* sendPanel(std::vector<ItemsPreview::Item> staged) {
  auto* view = new SendPanelView({});
  view->setState({std::move(staged), pickerDevices(),
                  {DevicePicker::Device{"new", QStringLiteral("Pixel 8"), DevicePlatform::android,
                                        DevicePicker::nearbySubtitle(), SendIndicator::idle()}}});
  return onBackdrop(view);
}

// The panel's content as the panel lays it out, 380 wide.
QWidget* panel(std::function<QWidget*()> make, PromptPanelChoice::Content content) {
  auto* view = new PromptPanelView([make](const PromptPanelChoice&) { return make(); });
  PromptPanelState state;
  switch (content) {
    case PromptPanelChoice::Content::incomingPairing: state.pairPrompt = "p"; state.pairPromptCount = 1; break;
    case PromptPanelChoice::Content::outgoingPairing: state.outgoingPairing = "o"; break;
    case PromptPanelChoice::Content::offer: state.offerPrompt = "o"; state.offerPromptCount = 1; break;
    case PromptPanelChoice::Content::nearby: state.showingNearby = true; break;
    case PromptPanelChoice::Content::send: state.showingSend = true; break;
    case PromptPanelChoice::Content::none: break;
  }
  view->setState(state);
  return view;
}

QWidget* paddedCard(QWidget* card) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(card);
  return box;
}

}  // namespace

std::vector<Sheet> appSheets() {
  PopoverState empty;
  empty.deviceName = QStringLiteral("Workstation");
  empty.now = now;
  PopoverState attention = busy();
  attention.notice = QStringLiteral("Couldn't find Guest laptop nearby to add it. Open Velto on it and add it from Nearby.");
  attention.onboardingPending = true;
  attention.pairingInProgress = true;
  attention.availableVersion = QStringLiteral("2.0");
  attention.offers.clear();
  attention.recents = recents(3);
  PopoverState off = empty;
  off.receiving = false;

  const Sheet popovers{QStringLiteral("popover"),
                       {
                           {QStringLiteral("empty"), [=] { return popover(empty); }},
                           {QStringLiteral("receiving off"), [=] { return popover(off); }},
                           {QStringLiteral("offers transfer devices recent"), [] { return popover(busy()); }},
                           {QStringLiteral("notice setup pairing update"), [=] { return popover(attention); }},
                       }};

  PairPrompt pair;
  pair.id = "p";
  pair.name = "Pixel 8";
  pair.platformName = "android";
  pair.code = "4821";
  const Sheet panels{
      QStringLiteral("panel"),
      {
          {QStringLiteral("incoming pairing"),
           [=] {
             return panel([=] { return new PairingView(pairingContent(pair, true)); },
                          PromptPanelChoice::Content::incomingPairing);
           }},
          {QStringLiteral("outgoing pairing"),
           [] {
             return panel(
                 [] {
                   PairingView::Content content;
                   content.peerName = QStringLiteral("Office PC");
                   content.peerPlatform = DevicePlatform::windows;
                   content.code = QStringLiteral("0193");
                   const OutgoingPairingLook look = OutgoingPairingLook::confirming();
                   content.status = look.status;
                   content.busy = look.busy;
                   return new PairingView(content);
                 },
                 PromptPanelChoice::Content::outgoingPairing);
           }},
          {QStringLiteral("offer"),
           [] {
             return panel(
                 [] {
                   return paddedCard(new IncomingRequestCard(offer(
                       "o", "Guest laptop", false,
                       {OfferItem::makeFile("a", "Slides.key", 18'000'000, "application/octet-stream"),
                        OfferItem::makeURL("b", "https://example.com/agenda")})));
                 },
                 PromptPanelChoice::Content::offer);
           }},
          {QStringLiteral("nearby"),
           [] {
             return panel(
                 [] {
                   auto* list = new NearbyDevicesView;
                   list->setDevices({{"a", QStringLiteral("Pixel 8"), DevicePlatform::android},
                                     {"b", QStringLiteral("Guest laptop"), DevicePlatform::windows}});
                   return list;
                 },
                 PromptPanelChoice::Content::nearby);
           }},
          {QStringLiteral("send"), [] { return panel([] { return sendPanel({}); }, PromptPanelChoice::Content::send); }},
          {QStringLiteral("window with its close button"),
           [] {
             auto* view = static_cast<PromptPanelView*>(panel(
                 [] {
                   return paddedCard(new IncomingRequestCard(
                       offer("o", "Pixel 8", true, {OfferItem::makeText("a", "See you at 6")})));
                 },
                 PromptPanelChoice::Content::offer));
             auto* window = new PromptPanel(view);
             window->setWindowFlags(Qt::Widget);
             return window;
           }},
      }};

  const Sheet send{QStringLiteral("send-panel"),
                   {
                       {QStringLiteral("nothing staged"), [] { return sendPanel({}); }, 380},
                       {QStringLiteral("two files staged"),
                        [] {
                          return sendPanel({{OfferItemKind::file, QStringLiteral("Report.pdf"), 1'200'000},
                                            {OfferItemKind::file, QStringLiteral("Photo.jpg"), 3'400'000}});
                        },
                        380},
                   }};

  const Sheet recent{QStringLiteral("recent-window"),
                     {
                         {QStringLiteral("five items"),
                          [] {
                            auto* list = new MacRecentListView({});
                            list->setEntries(recents(5), now);
                            list->resize(460, 480);
                            return list;
                          },
                          460},
                     }};
  return {popovers, panels, send, recent};
}

}  // namespace velto::gallery
