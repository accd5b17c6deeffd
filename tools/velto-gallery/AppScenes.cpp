/*
 * Builds the gallery's example scenes for the tray application's windows and the drop shelf, as
 * sheets whose cells pair a caption with a factory for a widget and, in places, a width. The
 * helpers make fixed data and wrap views, and the cell lambdas combine them. A widget exists only
 * once a renderer calls its factory, which happens once per colour scheme, so a factory must
 * return a new widget each time and hold copies of what it captures. appSheets is the way in and
 * appends the onboarding and shelf sheets to its own. Shelf controllers and temporary files stay
 * in static storage until the program ends.
 */
#include "AppScenes.hpp"

#include "OnboardingScenes.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <fstream>

#include "app/clipboard/ClipboardStaging.hpp"
#include "app/shelf/DropShelfController.hpp"
#include "app/shelf/DropShelfOnboardingScreen.hpp"
#include "app/shelf/DropShelfSettingsGroup.hpp"
#include "app/shelf/DropShelfView.hpp"
#include "app/shelf/DropShelfWaitingGroup.hpp"
#include "app/settings/MacDevicesTab.hpp"
#include "ui/devices/DevicePage.hpp"
#include "ui/design/controls/VeLinkRow.hpp"
#include "app/windows/MacRecentListView.hpp"
#include "app/settings/MacSettingsView.hpp"
#include "app/shelf/ShortcutRecorder.hpp"
#include "app/windows/PopoverView.hpp"
#include "app/windows/PopoverWindow.hpp"
#include "app/windows/PromptPanelController.hpp"
#include "app/windows/PromptPanelView.hpp"
#include "app/windows/SendPanelView.hpp"
#include "server/PairPrompt.hpp"
#include "ui/transfers/IncomingRequestCard.hpp"
#include "ui/devices/NearbyDevicesView.hpp"
#include "ui/pairing/PairPromptContent.hpp"
#include "ui/pairing/PairingView.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "World.hpp"

namespace velto::gallery {
namespace {

// Stands in for the current time, so that ages counted from it come out the same on each run. The
// example dates and the views' own clock must both use it, or the two drift apart.
const QDateTime now = QDateTime(QDate(2026, 5, 4), QTime(12, 0));

// Every offer made here has the same sender id, 64 times the letter a, whatever the sender's name.
// `known` decides whether the sender carries a KnownDevice with that id and name or leaves `known`
// unset, as for a stranger.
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

// Gives `count` entries, newest first, by going round the five examples. With a count above five
// the titles repeat, but the ids stay distinct: entry 5 shows the report again as "recent-5".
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
    // The steps back grow with the square of the position: 5, 20, 45, 80 and 125 minutes, so five
    // entries run from 11:55 back to 09:55 and show ages in both minutes and hours.
    entry.date = now.addSecs(-300 * (i + 1) * (i + 1));
    // Only links and texts carry their content in a field of its own; files and photos keep both
    // fields at their defaults.
    if (kind == RecentEntry::Kind::url) entry.url = entry.title;
    if (kind == RecentEntry::Kind::text) entry.text = entry.title;
    list.push_back(entry);
  }
  return list;
}

// Popovers and panels are drawn on the window background they have on screen.
class Backdrop : public QWidget {
 protected:
  // The colour is looked up at each paint, so the backdrop follows the scheme that is set when the
  // cell is rendered.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::color(ColorToken::veBackground)); }
};

// The layout makes `content` a child of the backdrop, so the caller owns only the returned widget
// and deleting it deletes both.
QWidget* onBackdrop(QWidget* content) {
  auto* backdrop = new Backdrop;
  auto* layout = new QVBoxLayout(backdrop);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  return backdrop;
}

// For popovers without extra parts. Scenes that need waiting sends or a window around the view
// build the PopoverView themselves, because this returns only the backdrop.
QWidget* popover(const PopoverState& state) {
  auto* view = new PopoverView({}, {});
  view->setState(state);
  return onBackdrop(view);
}

// The fullest popover state, with something in each section. Other scenes start from it and clear
// what they don't want to show, so a change here also changes those pictures.
PopoverState busy() {
  PopoverState state;
  state.deviceName = QStringLiteral("Workstation");
  state.now = now;
  // One offer from a known sender with a single file and one from a stranger with two items, so
  // both kinds of sender and both item counts are drawn.
  state.offers = {offer("o1", "Pixel 8", true, {OfferItem::makeFile("i1", "Holiday.jpg", 2'400'000, "image/jpeg")}),
                  offer("o2", "Guest laptop", false,
                        {OfferItem::makeText("i2", "Hello there"), OfferItem::makeURL("i3", "https://example.com/")})};
  state.transfers = {{"t1", QStringLiteral("Pixel 8"), 24'000'000, 0.42}};
  // The six rows show the five send indicators between them: sending at 60 %, connecting, done,
  // failed with its reason, and idle for the last two.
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

// One device in the middle of a send at 30 % and one idle, so the picker shows a row with progress
// next to a plain one.
std::vector<DevicePicker::Device> pickerDevices() {
  using D = DevicePicker::Device;
  return {D{"mac", QStringLiteral("MacBook Pro"), DevicePlatform::macos, QStringLiteral("Ready"), SendIndicator::sending(0.3)},
          D{"pc", QStringLiteral("Office PC"), DevicePlatform::windows, QStringLiteral("Not nearby"), SendIndicator::idle()}};
}

// Only the staged items differ between scenes; an empty list gives the panel with nothing staged.
// The paired devices and the one nearby device are the same each time.
QWidget* sendPanel(std::vector<ItemsPreview::Item> staged) {
  auto* view = new SendPanelView({});
  view->setState({std::move(staged), pickerDevices(),
                  {DevicePicker::Device{"new", QStringLiteral("Pixel 8"), DevicePlatform::android,
                                        DevicePicker::nearbySubtitle(), SendIndicator::idle()}}});
  return onBackdrop(view);
}

// The panel's content as the panel lays it out, 380 wide.
QWidget* panel(std::function<QWidget*()> make, PromptPanelChoice::Content content) {
  // The view asks for its content by choice, but this factory ignores the choice and builds what
  // `make` gives. `make` is captured by value because the view keeps the function after panel()
  // has returned.
  auto* view = new PromptPanelView([make](const PromptPanelChoice&) { return make(); });
  PromptPanelState state;
  // Fills just the fields that belong to the wanted content and leaves the rest at their defaults,
  // so no other prompt competes for the panel. The ids "p" and "o" are never looked up here; they
  // only have to be present.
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

// The card becomes a child of the box, which the caller owns. The result is the same as that of
// padded() with its default margin.
QWidget* paddedCard(QWidget* card) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(card);
  return box;
}

// --- The drop shelf ---

DeviceEntry shelfDevice(const std::string& id, const char* name, DevicePlatform platform, bool ready) {
  // Shelf devices are all paired; `ready` is the one flag that varies, and the scenes use it to
  // tell a reachable device from one that is away.
  DeviceEntry entry;
  entry.id = id;
  entry.name = name;
  entry.platform = platform;
  entry.known = true;
  entry.ready = ready;
  return entry;
}

// The common start of the shelf scenes: shown, with three devices and the standard shortcut.
// Scenes refer to the devices by the ids "mac", "pixel" and "pc", so renaming one here means
// changing those scenes too.
DropShelfViewState shelfState() {
  DropShelfViewState state;
  // The third device is not ready, and its name contains a literal tag: a label that took names
  // for rich text would swallow the tag, and the picture would show it.
  state.devices = {shelfDevice("mac", "MacBook Pro", DevicePlatform::macos, true),
                   shelfDevice("pixel", "Pixel 8", DevicePlatform::android, true),
                   shelfDevice("pc", "Office PC <b>", DevicePlatform::windows, false)};
  state.presented = true;
  // Key caps and spoken text both come from the same standard shortcut, so the two can't disagree
  // in the picture.
  state.keys = keyCapsOf(ShelfShortcut::standard());
  state.spoken = QString::fromStdString(ShelfShortcut::standard().spoken());
  return state;
}

// `composited` is fixed when the view is made and is not part of the state, so a scene without a
// compositor needs a view of its own.
QWidget* shelfCard(const DropShelfViewState& state, bool composited) {
  auto* view = new DropShelfView(DropShelfView::Actions{}, composited);
  view->setState(state);
  return view;
}

// A probe that holds nothing: the shelf counts as available, as under X11.
class StillProbe : public ShelfProbe {
 public:
  void watch(bool) override {}
  // Each read gives a default-made input, so no drag or key ever reaches the controller and its
  // pictures don't depend on the real pointer or keyboard.
  ShelfInput read() override { return {}; }
  QPointF pointer() override { return {}; }
};

}  // namespace

// A shelf of its own for each picture, on settings in a folder of the gallery's own; shelves stay
// until the gallery ends, after the views that follow them.
DropShelfController& galleryShelf(bool available, bool enabled) {
  // Declared before the shelves on purpose: statics are destroyed in reverse order, so the
  // controllers go first, while the folder with their settings files still exists.
  static QTemporaryDir folder;
  static std::vector<std::unique_ptr<DropShelfController>> shelves;
  ShelfDesktop desktop;
  // Without a probe the desktop goes in as it was made, which is how the "unavailable" scenes are
  // produced.
  if (available) desktop.probe = std::make_unique<StillProbe>();
  // The number is the count of shelves made so far: shelf-0.json, then shelf-1.json and so on. As
  // no shelf is ever removed, no name is used twice and no shelf starts with another one's
  // settings.
  const std::string file = QDir(folder.path()).filePath(QStringLiteral("shelf-%1.json").arg(shelves.size())).toStdString();
  shelves.push_back(std::make_unique<DropShelfController>(World::shared().runtime(), std::make_shared<UserDefaults>(file),
                                                          std::move(desktop)));
  shelves.back()->setEnabled(enabled);
  // The reference stays valid when later calls grow the vector, because the vector moves only the
  // pointers and not the controllers.
  return *shelves.back();
}

namespace {

// A recorder over plain values; `keys` are pressed one after the other while it records.
// One key event: the key, the shortcut keys held after it, pressed or let go.
struct KeyStep {
  Qt::Key key;
  // The whole set of held keys and not the change: pressing Ctrl and then Shift is written as
  // ctrl, then ctrl | shift.
  std::uint32_t after;
  bool press;
};

QWidget* recorder(std::optional<ShelfShortcut> shortcut, bool recording, std::vector<KeyStep> keys) {
  // Shared with the port's last function, which the view may still call after this function has
  // returned; a plain local would be gone by then.
  auto held = std::make_shared<std::uint32_t>(0);
  // The first function gives the same shortcut whatever is recorded, and the two in the middle are
  // left empty, so a recording changes nothing outside the view.
  auto* view = new ShortcutRecorder(ShortcutRecorder::Port{[shortcut] { return shortcut; }, {}, {}, [held] { return *held; }});
  // Goes through the view's own button, as a user would, and has to come before the key steps so
  // that they arrive while the view is recording.
  if (recording) view->button()->click();
  for (const KeyStep& step : keys) {
    *held = step.after;
    // The event carries no modifiers; the view learns what is held by asking the port. That is why
    // the held set is updated before the event is sent.
    QKeyEvent event(step.press ? QEvent::KeyPress : QEvent::KeyRelease, step.key, Qt::NoModifier);
    // sendEvent returns only after the view has handled the event, so the event can live on the
    // stack and the next step can't change the held set too early.
    QCoreApplication::sendEvent(view, &event);
  }
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(view);
  return box;
}

// The item needs a path, so a small real file is written for it. All calls share one folder, and a
// repeated file name overwrites the earlier file with the same content. The device's name serves
// as its id as well.
QueuedSend waitingSend(const std::string& id, const char* device, const char* file) {
  static QTemporaryDir folder;
  const std::filesystem::path path = QDir(folder.path()).filePath(QString::fromUtf8(file)).toStdString();
  // The stream is a temporary and closes at the end of this statement, so the file is complete on
  // disk before the item is made from it.
  std::ofstream(path) << "example";
  QueuedSend send;
  send.id = id;
  send.deviceID = device;
  send.deviceName = device;
  send.items = {OutgoingItem::makeFile(path)};
  return send;
}

// Like paddedCard, but with a margin to choose; 0 gives a box that only holds the content.
QWidget* padded(QWidget* content, int margin = 16) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addWidget(content);
  return box;
}

// Four sheets: the shelf itself, the shortcut recorder, the groups in settings and popover, and
// the onboarding screen. Each shelf scene changes its own fresh shelfState(), so no scene affects
// another.
std::vector<Sheet> shelfSheets() {
  constexpr std::uint32_t ctrl = ShelfShortcut::control;
  constexpr std::uint32_t alt = ShelfShortcut::option;
  constexpr std::uint32_t shift = ShelfShortcut::shift;
  const Sheet panel{
      QStringLiteral("drop-shelf"),
      {
          {QStringLiteral("empty, no drag (no compositor)"),
           [] {
             DropShelfViewState state = shelfState();
             // Removing the devices and waiting for a drag go together here: this is the shelf
             // before anything is dragged, drawn as for a desktop without a compositor.
             state.devices.clear();
             state.waitingForDrag = true;
             return shelfCard(state, false);
           }},
          {QStringLiteral("three devices, one targeted"),
           [] {
             DropShelfViewState state = shelfState();
             // Has to be one of the ids from shelfState(); "pixel" is the middle device.
             state.targeted = "pixel";
             return shelfCard(state, true);
           }},
          {QStringLiteral("dropped, sending at 42 %"),
           [] {
             DropShelfViewState state = shelfState();
             state.dropped = ShelfDrop{"mac", true};
             // Keyed by the same id as the drop in the line above, which ties the 42 % progress to
             // the device that took the drop.
             state.sends["mac"] = SendState::sending(0.42);
             return shelfCard(state, true);
           }},
          {QStringLiteral("dropped on a device that is away"),
           [] {
             DropShelfViewState state = shelfState();
             // The false goes with "pc", the one device in shelfState() that is not ready, and no
             // send state is set for it.
             state.dropped = ShelfDrop{"pc", false};
             return shelfCard(state, true);
           }},
      }};
  const Sheet recorders{
      QStringLiteral("shortcut-recorder"),
      {
          {QStringLiteral("shortcut set"), [] { return recorder(ShelfShortcut::standard(), false, {}); }},
          {QStringLiteral("no shortcut"), [] { return recorder(std::nullopt, false, {}); }},
          {QStringLiteral("recording"), [] { return recorder(ShelfShortcut::standard(), true, {}); }},
          {QStringLiteral("recording, Ctrl and Shift held"),
           [] { return recorder(ShelfShortcut::standard(), true, {{Qt::Key_Control, ctrl, true}, {Qt::Key_Shift, ctrl | shift, true}}); }},
          {QStringLiteral("a letter typed"), [] { return recorder(ShelfShortcut::standard(), true, {{Qt::Key_A, 0, true}}); }},
          {QStringLiteral("one key"),
           [] { return recorder(ShelfShortcut::standard(), true, {{Qt::Key_Shift, shift, true}, {Qt::Key_Shift, 0, false}}); }},
          {QStringLiteral("three keys"),
           [] {
             // Three presses build the set up from ctrl to all three keys. The single release then
             // reports nothing held, which stands for letting go of all of them at once.
             return recorder(ShelfShortcut::standard(), true,
                             {{Qt::Key_Control, ctrl, true},
                              {Qt::Key_Alt, ctrl | alt, true},
                              {Qt::Key_Shift, ctrl | alt | shift, true},
                              {Qt::Key_Shift, 0, false}});
           }},
      }};
  const Sheet groups{
      QStringLiteral("drop-shelf-groups"),
      {
          {QStringLiteral("settings, off"), [] { return padded(new DropShelfSettingsGroup(galleryShelf(true, false))); }, 460},
          {QStringLiteral("settings, on"), [] { return padded(new DropShelfSettingsGroup(galleryShelf(true, true))); }, 460},
          {QStringLiteral("settings, unavailable"), [] { return padded(new DropShelfSettingsGroup(galleryShelf(false, false))); }, 460},
          {QStringLiteral("waiting sends"),
           [] {
             // Two sends go to the same device and the third to another, with one file name that
             // is long for the width of 380 and one device name with a literal tag. The margin is
             // 0, so the group gets the full width.
             return padded(new DropShelfWaitingGroup(
                               {waitingSend("1", "Office PC", "Quarterly report final version with appendix.pdf"),
                                waitingSend("2", "Office PC", "Photo.jpg"), waitingSend("3", "Pixel 8 <i>", "Notes.txt")},
                               {}),
                           0);
           },
           380},
      }};
  // Each call of a factory makes another shelf, so drawing these three cells in two schemes adds
  // six controllers that stay until the end.
  const Sheet onboarding{
      QStringLiteral("drop-shelf-onboarding"),
      {
          {QStringLiteral("first run"), [] { return new DropShelfOnboardingScreen(galleryShelf(true, false)); }, 440},
          {QStringLiteral("turned on"), [] { return new DropShelfOnboardingScreen(galleryShelf(true, true)); }, 440},
          {QStringLiteral("unavailable"), [] { return new DropShelfOnboardingScreen(galleryShelf(false, false)); }, 440},
      }};
  return {panel, recorders, groups, onboarding};
}

}  // namespace

// The settings window on one tab, over the world's devices: one paired in view, two away, one
// blocked.
QWidget* settingsWindow(const char* tab, std::optional<std::string> device = std::nullopt) {
  // Static, so the value is still there after this function returns, for as long as a window may
  // look at it.
  static const Observable<bool> openAtLogin{true};
  const auto on = [] { return true; };
  const auto ignore = [](bool) {};
  // The switches read a fixed "on" and ignore changes, so the window shows stable values and
  // clicking one has no effect outside it. The drop shelf group is made through a function, with a
  // shelf of its own.
  auto* window = new MacSettingsView(MacSettingsView::Sources{
      World::shared().core(), tab, [](const std::string&) {}, openAtLogin, ignore, {on, ignore}, {on, ignore}, {}, {},
      [] {},
      []() -> QWidget* { return new DropShelfSettingsGroup(galleryShelf(true, true)); },
      QStringLiteral("~/Téléchargements"), {}});
  // Replaces whatever window type the view chose with that of a plain widget. It comes before the
  // renderer shows the widget, since changing the flags hides a visible one.
  window->setWindowFlags(Qt::Widget);
  // Without a device the devices tab is left as it opens; with one, its page is selected before
  // the window is returned.
  if (device) window->devicesTab()->select(*device);
  return window;
}

// The states are built first and then captured by value, because the cells run long after this
// function's locals are gone. Derived states are copies, so `empty` must be filled in before
// `off`, `clipboardEmpty` and `unannounced` are taken from it.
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
  PopoverState clipboardEmpty = empty;
  // Uses the application's own text and not a copy of it, so the picture follows when the wording
  // changes.
  clipboardEmpty.notice = QString::fromUtf8(ClipboardStaging::emptyNotice);
  PopoverState unannounced = empty;
  unannounced.advertising = false;
  unannounced.notice = QStringLiteral(
      "Nearby devices can't see this device: Daemon not running. Velto announces itself through the Avahi daemon.");

  const Sheet popovers{QStringLiteral("popover"),
                       {
                           {QStringLiteral("empty"), [=] { return popover(empty); }},
                           {QStringLiteral("receiving off"), [=] { return popover(off); }},
                           {QStringLiteral("one-line notice"), [=] { return popover(clipboardEmpty); }},
                           {QStringLiteral("not announced, no avahi daemon"), [=] { return popover(unannounced); }},
                           {QStringLiteral("offers transfer devices recent"), [] { return popover(busy()); }},
                           {QStringLiteral("notice setup pairing update"), [=] { return popover(attention); }},
                           {QStringLiteral("drop shelf sends waiting"),
                            [=] {
                              auto* view = new PopoverView({}, {});
                              PopoverState state = busy();
                              // With offers and transfers cleared, the waiting sends appear with
                              // just the devices and recent entries around them.
                              state.offers.clear();
                              state.transfers.clear();
                              view->setState(state);
                              view->setWaitingSends(new DropShelfWaitingGroup(
                                  {waitingSend("w1", "Office PC", "Slides.pdf"), waitingSend("w2", "Desktop", "Holiday.jpg")}, {}));
                              return onBackdrop(view);
                            }},
                           {QStringLiteral("window by the tray, taller than a 768 screen: scrolls"),
                            [] {
                              auto* view = new PopoverView({}, {});
                              PopoverState state = busy();
                              // A third offer on top of the busy state adds to the height, so that
                              // the content outgrows the 768 high screen.
                              state.offers.push_back(offer("o3", "Tablet", true, {OfferItem::makeText("i4", "Notes")}));
                              view->setState(state);
                              // The footer is taken out of the view and handed to the window
                              // separately, which lets it stay in place while the rest scrolls.
                              auto* window = new PopoverWindow(PopoverWindow::Mode::tray, view, view->detachFooter());
                              window->setWindowFlags(Qt::Widget);
                              window->fitTo(QRect(0, 0, 1366, 768));
                              return window;
                            }},
                           {QStringLiteral("window by the tray on a 1024x600 screen, notice and error line: "
                                           "the bottom bar stays"),
                            [=] {
                              auto* view = new PopoverView({}, {});
                              PopoverState state = busy();
                              state.offers.clear();
                              state.transfers.clear();
                              // Borrows the long notice of `attention`, which takes several lines
                              // and leaves even less of the 600 high screen to the content.
                              state.notice = attention.notice;
                              state.recents = recents(3);
                              view->setState(state);
                              auto* window = new PopoverWindow(PopoverWindow::Mode::tray, view, view->detachFooter());
                              window->setWindowFlags(Qt::Widget);
                              window->fitTo(QRect(0, 0, 1024, 600));
                              return window;
                            }},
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
             // The inner lambda takes its own copy of `pair`, because the panel view keeps that
             // lambda after the outer one has returned.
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
                   // A stranger's offer with a file and a link; the last panel scenes but one use
                   // a known sender with a single text instead.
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
             // The cast holds because panel() always makes a PromptPanelView and only returns it
             // as a QWidget.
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
          {QStringLiteral("window on a screen too short for the pairing: scrolls"),
           [=] {
             auto* view = static_cast<PromptPanelView*>(panel([=] { return new PairingView(pairingContent(pair, true)); },
                                                              PromptPanelChoice::Content::incomingPairing));
             auto* window = new PromptPanel(view);
             window->setWindowFlags(Qt::Widget);
             // The limit has to be set first: adjustSize then takes the window's size from a hint
             // made with the 440 high screen in mind.
             window->fitTo(QRect(0, 0, 1024, 440));
             window->adjustSize();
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
                            // The same clock that recents() counts back from, so the newest entry
                            // is 5 minutes old here as in the popover.
                            list->setEntries(recents(5), now);
                            list->resize(460, 480);
                            return list;
                          },
                          460},
                     }};
  const Sheet settings{QStringLiteral("settings-window"),
                       {
                           {QStringLiteral("general"), [] { return settingsWindow("general"); }},
                           {QStringLiteral("clipboard"), [] { return settingsWindow("clipboard"); }},
                           {QStringLiteral("devices"), [] { return settingsWindow("devices"); }},
                           {QStringLiteral("drop shelf"), [] { return settingsWindow("dropShelf"); }},
                           {QStringLiteral("device page"),
                            [] { return settingsWindow("devices", std::string(64, 'c')); }},
                           {QStringLiteral("blocked device page"),
                            [] { return settingsWindow("devices", std::string(64, 'd')); }},
                           {QStringLiteral("removal asked in a sheet"),
                            [] {
                              // The device has to be selected before the click below, since the
                              // remove row belongs to the page of the selected device. The cast is
                              // valid because settingsWindow always makes a MacSettingsView.
                              QWidget* window = settingsWindow("devices", std::string(64, 'c'));
                              static_cast<MacSettingsView*>(window)->devicesTab()->page()->removeRow()->click();
                              return window;
                            }},
                       }};
  std::vector<Sheet> all{popovers, panels, send, recent, settings};
  // The returned vector lives until the loop ends, so its sheets can be moved out one by one. The
  // order here is the order in which the caller gets the sheets.
  for (Sheet& sheet : onboardingSheets()) all.push_back(std::move(sheet));
  for (Sheet& sheet : shelfSheets()) all.push_back(std::move(sheet));
  return all;
}

}  // namespace velto::gallery
