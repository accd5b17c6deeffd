/*
 * Builds the gallery's sheets of devices, controls, cards, pairing and transfers. Each sheet
 * function returns a name and a list of cells, and a cell pairs a caption with a closure that
 * makes its widget, so building the sheets creates no widgets. Small factories inside each
 * function turn sample values into such closures, and most wrap the result with padded(). Closures
 * outlive the function that makes them and therefore hold their data by value. Most sheets pass
 * plain values to the views, while the bound sheet reads the shared World when a cell is made, and
 * needs that world to be filled.
 */
#include "Scenes.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "server/OfferPrompt.hpp"
#include "server/PairPrompt.hpp"
#include "World.hpp"
#include "ui/devices/DeviceCircle.hpp"
#include "ui/devices/DeviceEntry.hpp"
#include "ui/devices/DeviceGlyph.hpp"
#include "ui/devices/DevicePicker.hpp"
#include "ui/devices/DeviceTile.hpp"
#include "ui/design/GradientProgressBar.hpp"
#include "ui/pairing/IncomingPairView.hpp"
#include "ui/transfers/IncomingProgressRow.hpp"
#include "ui/transfers/IncomingRequestCard.hpp"
#include "ui/transfers/ItemsPreview.hpp"
#include "ui/devices/NearbyDevicesView.hpp"
#include "ui/pairing/OutgoingPairingView.hpp"
#include "ui/pairing/PairPromptContent.hpp"
#include "ui/pairing/PairingView.hpp"
#include "ui/transfers/ReceivingCard.hpp"
#include "ui/transfers/RecentLine.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeBorderedButton.hpp"
#include "ui/design/controls/VeCard.hpp"
#include "ui/design/controls/VeChip.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "ui/design/controls/VeLinkRow.hpp"
#include "ui/design/controls/VePrimaryButton.hpp"
#include "ui/design/controls/VeSectionLabel.hpp"
#include "ui/design/controls/VeSegmentedRow.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"
#include "ui/design/controls/VeToggleRow.hpp"

namespace velto::gallery {
namespace {

// Used by the failed tile and the failed circle, to show an error too long for either. It has
// static storage, so the closures can use it without capturing it.
const QString longFailure =
    QStringLiteral("Couldn't connect to the device: the connection timed out after 30 seconds while waiting");

// Symbols drawn one per cell in the icon sheet.
class SymbolSwatch : public QWidget {
 public:
  explicit SymbolSwatch(QString name) : name_(std::move(name)) { setFixedSize(48, 48); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Colours are looked up while painting, not when the swatch is made, so the same widget code
    // serves both colour schemes.
    QPainter painter(this);
    // The prefix test comes first, so tray icons do not go through the symbol painters below. A
    // margin of 8 on each side of the 48 square leaves 32 by 32 for the icon. Of the names with
    // this prefix, only the exact "MenuBarIcon" passes true.
    if (name_.startsWith(QLatin1String("MenuBar"))) {
      Symbols::trayIcon(name_ == QLatin1String("MenuBarIcon")).paint(&painter, rect().adjusted(8, 8, -8, -8));
    } else if (name_.endsWith(QLatin1String(".circle.fill"))) {
      // Names ending in ".circle.fill" are drawn in two colours, white and the accent; one ink
      // colour would not tell the symbol from its disc.
      Symbols::paintPalette(painter, name_, Symbols::box(QRectF(rect()).center(), 26), Qt::white,
                            Theme::color(ColorToken::veAccent));
    } else {
      Symbols::paint(painter, name_, Symbols::box(QRectF(rect()).center(), 26), Theme::color(ColorToken::veInk));
    }
  }

 private:
  QString name_;
};

// The tile has no parent, so the caller owns it. An empty subtitle is passed where the indicator
// is what the cell is meant to show.
QWidget* tile(const QString& name, DevicePlatform platform, bool known, const QString& subtitle,
              const SendIndicator& indicator) {
  auto* widget = new DeviceTile;
  widget->setDevice(name, platform, known, subtitle);
  widget->setIndicator(indicator);
  return widget;
}

// Circles sit on the popover's group surface, which their background-coloured disc stands out from.
class Surface : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ColorToken::veSurface));
  }
};

// The circle is a child of the surface, and only the surface is returned. The margins take 12 from
// the width: a cell of 96 leaves 84 for a circle of size 52, and the cell of 120 leaves 108 for
// size 72.
QWidget* circle(int size, const QString& name, DevicePlatform platform, bool known, bool ready,
                const SendIndicator& indicator) {
  auto* surface = new Surface;
  auto* layout = new QVBoxLayout(surface);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* widget = new DeviceCircle(size, std::nullopt, surface);
  widget->setDevice(name, platform, known, ready);
  widget->setIndicator(indicator);
  layout->addWidget(widget);
  return surface;
}

// Puts the widget from `make` in a box with room around it. `make` gets the box as parent and runs
// before this function returns, which is why the inner closures may capture by reference while the
// outer ones, which run later, must copy. Being a template, it takes a closure that returns any
// widget pointer type.
template <class Make>
QWidget* padded(Make make, int padding = 8) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(padding, padding, padding, padding);
  layout->addWidget(make(box));
  return box;
}

// The sending cells cover both ends and the middle, 0, 0.5 and 1, since an empty and a full
// indicator are the edge cases. `mac` is copied into each closure because it is gone when the cell
// is drawn.
Sheet tileSheet() {
  const QString mac = QStringLiteral("MacBook Pro");
  return {QStringLiteral("tile"),
          {
              {QStringLiteral("ready"), [=] { return tile(mac, DevicePlatform::macos, true, QStringLiteral("Ready"), SendIndicator::idle()); }},
              {QStringLiteral("sending 0"), [=] { return tile(mac, DevicePlatform::macos, true, {}, SendIndicator::sending(0)); }},
              {QStringLiteral("sending 0.5"), [=] { return tile(mac, DevicePlatform::macos, true, {}, SendIndicator::sending(0.5)); }},
              {QStringLiteral("sending 1"), [=] { return tile(mac, DevicePlatform::macos, true, {}, SendIndicator::sending(1)); }},
              {QStringLiteral("connecting"), [=] { return tile(mac, DevicePlatform::macos, true, {}, SendIndicator::connecting()); }},
              {QStringLiteral("waiting"), [=] { return tile(mac, DevicePlatform::macos, true, {}, SendIndicator::waiting()); }},
              {QStringLiteral("done"), [=] { return tile(mac, DevicePlatform::macos, true, {}, SendIndicator::done()); }},
              {QStringLiteral("failed long"), [=] { return tile(mac, DevicePlatform::macos, true, {}, SendIndicator::failed(longFailure)); }},
              {QStringLiteral("away"), [] { return tile(QStringLiteral("Office PC"), DevicePlatform::windows, true, QStringLiteral("Not nearby"), SendIndicator::idle()); }},
              {QStringLiteral("iphone away"), [] { return tile(QStringLiteral("Anna's iPhone"), DevicePlatform::ios, true, QStringLiteral("Open Velto on iPhone"), SendIndicator::idle()); }},
              {QStringLiteral("unpaired"), [] { return tile(QStringLiteral("Pixel 8"), DevicePlatform::android, false, QStringLiteral("Will ask to accept"), SendIndicator::idle()); }},
              {QStringLiteral("unpaired sending 0.5"), [] { return tile(QStringLiteral("Pixel 8"), DevicePlatform::android, false, {}, SendIndicator::sending(0.5)); }},
              {QStringLiteral("long name"), [] { return tile(QStringLiteral("The family room desktop computer"), DevicePlatform::windows, true, QStringLiteral("Ready"), SendIndicator::idle()); }},
          }};
}

Sheet circleSheet() {
  const QString mac = QStringLiteral("MacBook Pro");
  // Gives the circles a common width of 96. The size 72 cell is written out in full because it
  // needs a wider one.
  auto cell = [](QString state, std::function<QWidget*()> make) { return Cell{std::move(state), std::move(make), 96}; };
  return {QStringLiteral("circle"),
          {
              cell(QStringLiteral("ready"), [=] { return circle(52, mac, DevicePlatform::macos, true, true, SendIndicator::idle()); }),
              cell(QStringLiteral("away"), [] { return circle(52, QStringLiteral("Office PC"), DevicePlatform::windows, true, false, SendIndicator::idle()); }),
              cell(QStringLiteral("away connecting"), [] { return circle(52, QStringLiteral("Office PC"), DevicePlatform::windows, true, false, SendIndicator::connecting()); }),
              cell(QStringLiteral("unpaired"), [] { return circle(52, QStringLiteral("Pixel 8"), DevicePlatform::android, false, true, SendIndicator::idle()); }),
              cell(QStringLiteral("sending 0"), [=] { return circle(52, mac, DevicePlatform::macos, true, true, SendIndicator::sending(0)); }),
              cell(QStringLiteral("sending 0.5"), [=] { return circle(52, mac, DevicePlatform::macos, true, true, SendIndicator::sending(0.5)); }),
              cell(QStringLiteral("sending 1"), [=] { return circle(52, mac, DevicePlatform::macos, true, true, SendIndicator::sending(1)); }),
              cell(QStringLiteral("waiting"), [=] { return circle(52, mac, DevicePlatform::macos, true, true, SendIndicator::waiting()); }),
              cell(QStringLiteral("done"), [=] { return circle(52, mac, DevicePlatform::macos, true, true, SendIndicator::done()); }),
              cell(QStringLiteral("failed long"), [=] { return circle(52, mac, DevicePlatform::macos, true, true, SendIndicator::failed(longFailure)); }),
              cell(QStringLiteral("iphone long name"), [] { return circle(52, QStringLiteral("Anna's iPhone 15 Pro Max of the family"), DevicePlatform::ios, true, true, SendIndicator::idle()); }),
              Cell{QStringLiteral("size 72"), [=] { return circle(72, mac, DevicePlatform::macos, true, true, SendIndicator::sending(0.3)); }, 120},
          }};
}

Sheet glyphSheet() {
  std::vector<Cell> cells;
  // Two cells for each platform, paired and unpaired, so a platform added to allCases appears here
  // without further work. One more cell after the loop shows a smaller size.
  for (DevicePlatform platform : DevicePlatforms::allCases) {
    for (bool known : {true, false}) {
      // The length is passed along with the pointer, so the raw value does not need a terminating
      // zero.
      const QString state = QString::fromUtf8(rawValue(platform).data(), qsizetype(rawValue(platform).size())) +
                            (known ? QStringLiteral(" paired") : QStringLiteral(" unpaired"));
      // The loop variables are copied, as the closure runs after the loop has ended; a reference
      // would no longer refer to this round's platform.
      cells.push_back({state, [platform, known] { return padded([&](QWidget* parent) { return new DeviceGlyph(platform, known, 64, parent); }); }});
    }
  }
  cells.push_back({QStringLiteral("size 44"), [] { return padded([](QWidget* parent) { return new DeviceGlyph(DevicePlatform::ios, false, 44, parent); }); }});
  return {QStringLiteral("glyph"), cells};
}

Sheet buttonSheet() {
  // Returns a closure for one mix of the two flags. The outer closure copies them, and the inner
  // one can refer to those copies because padded() calls it at once.
  auto primary = [](bool enabled, bool pressed) {
    return [=] {
      return padded([&](QWidget* parent) {
        auto* button = new VePrimaryButton(QStringLiteral("Codes match, add device"), parent);
        button->setEnabled(enabled);
        // Set after the enabled flag on purpose of order: a Qt button that gets disabled while
        // down drops its down state, so the reverse order would lose the disabled and pressed
        // picture.
        button->setDown(pressed);
        return button;
      });
    };
  };
  return {QStringLiteral("buttons"),
          {
              {QStringLiteral("primary enabled"), primary(true, false), 260},
              {QStringLiteral("primary pressed"), primary(true, true), 260},
              {QStringLiteral("primary disabled"), primary(false, false), 260},
              {QStringLiteral("primary disabled pressed"), primary(false, true), 260},
              {QStringLiteral("bordered"), [] { return padded([](QWidget* parent) { return new VeBorderedButton(QStringLiteral("Codes don't match"), 44, parent); }); }, 260},
              {QStringLiteral("bordered pressed"), [] { return padded([](QWidget* parent) { auto* b = new VeBorderedButton(QStringLiteral("Decline"), 36, parent); b->setDown(true); return b; }); }, 200},
              {QStringLiteral("bordered disabled"), [] { return padded([](QWidget* parent) { auto* b = new VeBorderedButton(QStringLiteral("Decline"), 36, parent); b->setEnabled(false); return b; }); }, 200},
              {QStringLiteral("chip"), [] { return padded([](QWidget* parent) { return new VeChip(QStringLiteral("Open"), parent); }); }},
              {QStringLiteral("chip pressed"), [] { return padded([](QWidget* parent) { auto* c = new VeChip(QStringLiteral("Copy"), parent); c->setDown(true); return c; }); }},
              {QStringLiteral("text button"), [] { return padded([](QWidget* parent) { return new VeTextButton(QStringLiteral("Add device"), textFont(TextStyle::subheadline, QFont::DemiBold), ColorToken::veAccent, QStringLiteral("plus"), parent); }); }},
          }};
}

Sheet switchSheet() {
  // The same two-layer closure as for the buttons, here for the four mixes of on and enabled. The
  // switch is set through its quiet setter before the enabled flag is applied.
  auto toggle = [](bool on, bool enabled) {
    return [=] {
      return padded([&](QWidget* parent) {
        auto* widget = new VeSwitch(QStringLiteral("Receiving"), parent);
        widget->setCheckedQuietly(on);
        widget->setEnabled(enabled);
        return widget;
      });
    };
  };
  // The number in each option is its value, and a control is given the value to select. With 0, 1
  // and 2 on offer, 1 selects "Auto", while the "no match" cell passes 7, which belongs to no
  // option.
  const QList<VeSegmented::Option> options{{QStringLiteral("Ask"), 0}, {QStringLiteral("Auto"), 1}, {QStringLiteral("Only mine"), 2}};
  // Makes a group with no title, action, footer or fill and lets `fill` add the rows. The function
  // is copied into the closure, since the rows are made anew each time the cell is.
  auto group = [](std::function<void(VeGroup*)> fill) {
    return [fill] {
      auto* widget = new VeGroup(std::nullopt, std::nullopt, {}, std::nullopt, false, 12, 0);
      fill(widget);
      // The group was made without a parent, so it is given the box here, before padded() adds it
      // to the layout.
      return padded([&](QWidget* parent) { widget->setParent(parent); return widget; });
    };
  };
  return {QStringLiteral("switches"),
          {
              {QStringLiteral("switch on"), toggle(true, true)},
              {QStringLiteral("switch off"), toggle(false, true)},
              {QStringLiteral("switch on disabled"), toggle(true, false)},
              {QStringLiteral("switch off disabled"), toggle(false, false)},
              {QStringLiteral("toggle rows"), group([](VeGroup* g) {
                 g->addRow(new VeToggleRow(QStringLiteral("Share the clipboard"), true, true));
                 g->addRow(new VeToggleRow(QStringLiteral("Show previews"), false, false));
               }), 320},
              {QStringLiteral("segmented auto"), [options] { return padded([&](QWidget* parent) { return new VeSegmented(options, 1, parent); }); }},
              {QStringLiteral("segmented no match"), [options] { return padded([&](QWidget* parent) { return new VeSegmented(options, 7, parent); }); }},
              {QStringLiteral("segmented row"), group([options](VeGroup* g) {
                 g->addRow(new VeSegmentedRow(QStringLiteral("From my devices"), options, 0, false));
               }), 380},
          }};
}

Sheet groupSheet() {
  // Covers a row with a short value, one with a value too long for the line, and two with no value
  // at all, the last of them in red.
  auto linkRows = [](VeGroup* group) {
    group->addRow(new VeLinkRow(QStringLiteral("Device name"), QStringLiteral("Studio Linux"), ColorToken::veInk, true, true));
    group->addRow(new VeLinkRow(QStringLiteral("Downloads"), QStringLiteral("/home/anna/Downloads/a/very/long/folder/name"), ColorToken::veInk, true, false));
    group->addRow(new VeLinkRow(QStringLiteral("Open Notifications settings"), std::nullopt, ColorToken::veInk, true, true));
    group->addRow(new VeLinkRow(QStringLiteral("Remove device"), std::nullopt, ColorToken::systemRed, false, false));
  };
  // Here `action` says only whether there is something to call; the title of the action is passed
  // separately, so a title without an action can be shown. A height of 0 leaves the group at its
  // natural height.
  auto group = [](std::optional<QString> title, std::optional<QString> actionTitle, bool action,
                  std::optional<QString> footer, bool fill, int height, std::function<void(VeGroup*)> rows) {
    return [=] {
      return padded([&](QWidget* parent) {
        // An empty lambda makes a std::function that tests true, while the default one tests
        // false. The view can so tell "has an action" from "has none", though neither does
        // anything when used here.
        auto* widget = new VeGroup(title, actionTitle, action ? std::function<void()>([] {}) : std::function<void()>(),
                                   footer, fill, 12, 0, parent);
        rows(widget);
        // Applied after the rows are in. Only the "fill" cell asks for a height, 200, which is
        // more than its single row should need and leaves space to fill.
        if (height > 0) widget->setFixedHeight(height);
        return widget;
      });
    };
  };
  auto plainRows = [](VeGroup* g) {
    g->addRow(new VeRow(QStringLiteral("Version"), ColorToken::veInk, true, new VeText(QStringLiteral("0.1.0"), VeMetrics::rowFont(), ColorToken::veMuted)));
    g->addRow(new VeToggleRow(QStringLiteral("Open at login"), true, false));
  };
  return {QStringLiteral("groups"),
          {
              {QStringLiteral("title and action"), group(QStringLiteral("Send to · click or drop files"), QStringLiteral("Add device"), true, std::nullopt, false, 0, plainRows), 360},
              {QStringLiteral("action title without action"), group(QStringLiteral("General"), QStringLiteral("Add device"), false, std::nullopt, false, 0, plainRows), 360},
              {QStringLiteral("no title with footer"), group(std::nullopt, std::nullopt, false, QStringLiteral("Received files go to your Downloads folder. Texts and links go on the clipboard."), false, 0, plainRows), 360},
              {QStringLiteral("link rows"), group(QStringLiteral("Device"), std::nullopt, false, std::nullopt, false, 0, linkRows), 360},
              {QStringLiteral("fill"), group(QStringLiteral("Recent"), std::nullopt, false, std::nullopt, true, 200, [](VeGroup* g) {
                 // A row may come without a control at its end; the null pointer stands for that.
                 g->addRow(new VeRow(QStringLiteral("Nothing yet"), ColorToken::veMuted, false, nullptr));
               }), 360},
              {QStringLiteral("section label"), [] { return padded([](QWidget* parent) { return new VeSectionLabel(QStringLiteral("Drop shelf"), QStringLiteral("Reset"), [] {}, parent); }); }, 360},
              {QStringLiteral("card"), [] {
                 return padded([](QWidget* parent) {
                   auto* card = new VeCard(16, parent);
                   auto* text = new VeText(QStringLiteral("A card holds its content 16 from its edges."), textFont(TextStyle::body), ColorToken::veInk, card);
                   card->content()->addWidget(text);
                   return card;
                 });
               }, 360},
          }};
}

Sheet receivingSheet() {
  // `announced` defaults to true, so only the last cell has to name it.
  auto card = [](bool on, std::optional<QString> note, bool announced = true) {
    return [=] {
      return padded([&](QWidget* parent) {
        auto* card = new ReceivingCard(on, QStringLiteral("Studio Linux"), note, parent);
        // The constructor takes no `announced` value, so the state is set again in full to pass it
        // on. Without this call the "not announced" cell would show nothing different.
        card->setState(on, QStringLiteral("Studio Linux"), note, announced);
        return card;
      });
    };
  };
  return {QStringLiteral("receiving"),
          {
              {QStringLiteral("on"), card(true, std::nullopt), 380},
              {QStringLiteral("on with note"), card(true, QStringLiteral("Clipboard sync paused because of a very long reason")), 380},
              {QStringLiteral("off"), card(false, std::nullopt), 380},
              {QStringLiteral("on, not announced"), card(true, std::nullopt, false), 380},
          }};
}

Sheet previewSheet() {
  using Item = ItemsPreview::Item;
  // The items are copied into the outer closure, because the list passed in is a temporary that
  // ends with the statement.
  auto preview = [](std::vector<Item> items) {
    return [items] { return padded([&](QWidget* parent) { return new ItemsPreview(items, parent); }); };
  };
  // Long enough not to fit a 340 wide preview on one line. Texts and links carry size 0 below, as
  // does the empty file, so the size alone does not tell these kinds apart. The last cell adds
  // 1,000,000 and 500,000 bytes, which gives the 1.5 MB in its caption.
  const QString longText = QStringLiteral(
      "Meeting notes: bring the printed plans, the keys for the side door, and the list of questions for the builder about the roof.");
  return {QStringLiteral("preview"),
          {
              {QStringLiteral("no items"), preview({}), 340},
              {QStringLiteral("one text"), preview({{OfferItemKind::text, longText, 0}}), 340},
              {QStringLiteral("one link"), preview({{OfferItemKind::url, QStringLiteral("https://example.org/recipes/bread"), 0}}), 340},
              {QStringLiteral("one photo"), preview({{OfferItemKind::file, QStringLiteral("Holiday.JPG"), 3'400'000}}), 340},
              {QStringLiteral("one movie"), preview({{OfferItemKind::file, QStringLiteral("clip.mov"), 52'000'000}}), 340},
              {QStringLiteral("one pdf"), preview({{OfferItemKind::file, QStringLiteral("Invoice.pdf"), 81'000}}), 340},
              {QStringLiteral("one empty file"), preview({{OfferItemKind::file, QStringLiteral("empty.txt"), 0}}), 340},
              {QStringLiteral("two items 1.5 MB"), preview({{OfferItemKind::file, QStringLiteral("a.bin"), 1'000'000}, {OfferItemKind::file, QStringLiteral("b.bin"), 500'000}}), 340},
          }};
}

// Copies the status, busy and finished values of a look into the content of a PairingView, around
// a fixed peer. The code is passed separately because the look does not supply it; the connecting
// cell leaves it empty.
PairingView* outgoing(const OutgoingPairingLook& look, const QString& code, QWidget* parent) {
  PairingView::Content content;
  content.peerName = QStringLiteral("Anna's iPhone");
  content.peerPlatform = DevicePlatform::ios;
  content.code = code;
  content.receiveWithoutAsking = true;
  content.status = look.status;
  content.busy = look.busy;
  content.finished = look.finished;
  return new PairingView(content, parent);
}

Sheet pairingSheet() {
  const QString peer = QStringLiteral("Anna's iPhone");
  // The look is worked out while the sheet is built and copied into the closure. These views get
  // no padding, unlike most cells here.
  auto phase = [](OutgoingPairingLook look, QString code) {
    return [look, code] { return padded([&](QWidget* parent) { return outgoing(look, code, parent); }, 0); };
  };
  // Incoming prompts go through pairingContent() to the same PairingView that the outgoing phases
  // use, so both directions can be compared on one sheet.
  auto incoming = [](PairPrompt prompt) {
    return [prompt] { return padded([&](QWidget* parent) { return new PairingView(pairingContent(prompt, false), parent); }, 0); };
  };
  // The three prompts differ in what the view must cope with: a plain one, one with the last flag
  // set, and one with an empty name and a code of five digits instead of four. Each has its own id
  // and its own run of 64 equal letters.
  PairPrompt fresh{"p1", std::string(64, 'a'), "Pixel 8", "android", "4821", false};
  PairPrompt again{"p2", std::string(64, 'b'), "Office PC", "windows", "0937", true};
  PairPrompt nameless{"p3", std::string(64, 'c'), "", "linux", "12345", false};
  return {QStringLiteral("pairing"),
          {
              {QStringLiteral("connecting"), phase(OutgoingPairingLook::connecting(peer), {}), 380},
              {QStringLiteral("confirm"), phase(OutgoingPairingLook::confirming(), QStringLiteral("4821")), 380},
              {QStringLiteral("waiting for peer"), phase(OutgoingPairingLook::waitingForPeer(peer), QStringLiteral("4821")), 380},
              {QStringLiteral("done"), phase(OutgoingPairingLook::done(peer), QStringLiteral("4821")), 380},
              {QStringLiteral("failed"), phase(OutgoingPairingLook::failed(QStringLiteral("Security check failed. Nothing was shared.")), QStringLiteral("4821")), 380},
              {QStringLiteral("incoming"), incoming(fresh), 380},
              {QStringLiteral("incoming pair again"), incoming(again), 380},
              {QStringLiteral("incoming no name linux five digits"), incoming(nameless), 420},
          }};
}

Sheet nearbySheet() {
  // `error` defaults to no value, and then setDiscoveryError is still called, with nothing in it.
  // That makes the two cells without devices differ by the error alone. The full list has two
  // devices named "Pixel 8" with the ids "b" and "c", to show that equal names still give two
  // rows.
  auto list = [](std::vector<NearbyDevicesView::Device> devices, std::optional<QString> error = std::nullopt) {
    return [devices, error] {
      auto* view = new NearbyDevicesView;
      view->setDevices(devices);
      view->setDiscoveryError(error);
      // A fixed height gives the empty and the full list the same area, whatever their content
      // would ask for.
      view->setFixedHeight(380);
      return view;
    };
  };
  return {QStringLiteral("nearby"),
          {
              {QStringLiteral("empty"), list({}), 380},
              {QStringLiteral("no avahi daemon"), list({}, QStringLiteral("Daemon not running")), 380},
              {QStringLiteral("full"), list({{"a", QStringLiteral("Anna's iPhone"), DevicePlatform::ios},
                                             {"b", QStringLiteral("Pixel 8"), DevicePlatform::android},
                                             {"c", QStringLiteral("Pixel 8"), DevicePlatform::android},
                                             {"d", QStringLiteral("Studio iMac"), DevicePlatform::macos},
                                             {"e", QStringLiteral("A Windows PC with a very long name in the living room"), DevicePlatform::windows}}),
               380},
          }};
}

Sheet recentSheet() {
  // A fixed moment in UTC in place of the system clock, so the written ages are the same in each
  // run and in each time zone.
  const QDateTime now(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC);
  // The age is given in seconds and taken off `now`: 120 is two minutes ago, and 90000 is 25
  // hours, which falls on the day before. 0 and 5 cover the very recent end.
  auto line = [now](QString symbol, QString title, bool received, QString peer, qint64 secondsAgo, bool divider, QString chip) {
    return [=] {
      return padded([&](QWidget* parent) {
        // `now` is passed both as the base of the item's time and as the current time, so meta()
        // has no need to read the clock. The chip is made without a parent and handed to the line.
        return new RecentLine(symbol, title, RecentLine::meta(received, peer, now.addSecs(-secondsAgo), now), divider,
                              new VeChip(chip), parent);
      });
    };
  };
  return {QStringLiteral("recent"),
          {
              {QStringLiteral("received file with divider"), line(QStringLiteral("doc"), QStringLiteral("Report.pdf"), true, QStringLiteral("Anna's iPhone"), 120, true, QStringLiteral("Open")), 380},
              {QStringLiteral("sent link"), line(QStringLiteral("link"), QStringLiteral("https://example.org"), false, QStringLiteral("Office PC"), 90000, false, QStringLiteral("Open")), 380},
              {QStringLiteral("long title and name"), line(QStringLiteral("photo"), QStringLiteral("IMG_20240510_holiday_at_the_sea_with_everyone_final_edit.jpg"), true, QStringLiteral("The family room desktop computer upstairs"), 5, false, QStringLiteral("Show")), 380},
              {QStringLiteral("text"), line(QStringLiteral("text.alignleft"), QStringLiteral("Buy milk"), true, QStringLiteral("Pixel 8"), 0, false, QStringLiteral("Copy")), 380},
          }};
}

// Makes an offer of `count` items. With `known`, the sender also gets a device record, whose name
// differs from the name the sender gives, "Anna's iPhone" against "Pixel 8", so a picture shows
// which of the two the card uses.
OfferPrompt offer(std::size_t count, bool known, bool textOnly = false) {
  OfferPrompt prompt;
  prompt.id = "offer";
  prompt.sender.name = "Pixel 8";
  prompt.sender.platform = DevicePlatform::android;
  if (known) {
    KnownDevice device;
    device.id = std::string(64, 'a');
    device.name = "Anna's iPhone";
    device.platform = DevicePlatform::ios;
    prompt.sender.known = device;
    // The sender's platform is changed to match the known device; otherwise it would stay at the
    // one set above.
    prompt.sender.platform = DevicePlatform::ios;
  }
  const char* names[] = {"Holiday.jpg", "clip.mov", "Invoice.pdf", "notes.txt"};
  // The ids are numbered from "item0", so they stay distinct even when names repeat.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = "item" + std::to_string(i);
    if (textOnly) {
      prompt.items.push_back(OfferItem::makeText(id, "Pick up the parcel at the post office before six, the code is 4411"));
    } else {
      // The four names are used in turn, so the fifth item is "Holiday.jpg" again. Sizes grow by
      // 250,000 an item: five items have 250,000 up to 1,250,000, together 3,750,000 bytes.
      prompt.items.push_back(OfferItem::makeFile(id, names[i % 4], std::int64_t(250'000 * (i + 1)), ""));
    }
  }
  return prompt;
}

Sheet offerSheet() {
  // The prompt is copied into the closure, so the local ones changed below may go out of scope
  // once the sheet is built.
  auto card = [](OfferPrompt prompt) {
    return [prompt] { return padded([&](QWidget* parent) { return new IncomingRequestCard(prompt, parent); }); };
  };
  OfferPrompt mixed = offer(2, false);
  // Needs the offer above to have at least two items. Only the second loses its size, so one item
  // with a size and one without appear on the same card and in the same total.
  mixed.items[1].size.reset();
  mixed.items[1].name = "a file whose name is far too long to fit on one line of the card.zip";
  OfferPrompt nameless = offer(1, false);
  // With the name empty, the platform unset and no known device, the card has nothing to call the
  // sender by. The item is then replaced with a link that has a path and a query.
  nameless.sender.name.clear();
  nameless.sender.platform.reset();
  nameless.items = {OfferItem::makeURL("u", "https://example.org/a/long/path/to/a/page?with=query&and=more")};
  // As long as a peer may make them: a name of 100 characters, a link of nearly 1 MiB.
  OfferPrompt huge = offer(1, false);
  // "W" is among the widest letters, so 100 of them take about as much room as a name of that
  // length can.
  huge.sender.name = std::string(100, 'W');
  // The start of the link has 20 characters and the rest 1,048,576 - 100, which makes 1,048,496 in
  // all, just under 1 MiB.
  huge.items = {OfferItem::makeURL("u", "https://example.org/" + std::string((1 << 20) - 100, 'a'))};
  return {QStringLiteral("offer"),
          {
              {QStringLiteral("1 text unknown sender"), card(offer(1, false, true)), 380},
              {QStringLiteral("4 items known sender"), card(offer(4, true)), 380},
              {QStringLiteral("5 items"), card(offer(5, true)), 380},
              {QStringLiteral("12 items unknown sender"), card(offer(12, false)), 380},
              {QStringLiteral("file without size"), card(mixed), 380},
              {QStringLiteral("unnamed sender link"), card(nameless), 380},
              {QStringLiteral("longest name and link"), card(huge), 380},
          }};
}

Sheet progressSheet() {
  // The arguments here are fraction then total, while setTransfer takes total then fraction. The
  // first cell passes a total of 0, where a share worked out by division would have no value, and
  // the "nan" cell passes such a value directly.
  auto row = [](double fraction, std::int64_t total) {
    return [=] {
      return padded([&](QWidget* parent) {
        auto* widget = new IncomingProgressRow(parent);
        widget->setTransfer(QStringLiteral("Anna's iPhone"), total, fraction);
        return widget;
      });
    };
  };
  // The bar alone, without the row's text, at both ends and the middle of its range.
  auto bar = [](double value) {
    return [=] {
      return padded([&](QWidget* parent) {
        auto* widget = new GradientProgressBar(parent);
        widget->setValue(value);
        return widget;
      });
    };
  };
  return {QStringLiteral("progress"),
          {
              {QStringLiteral("row 0"), row(0, 0), 320},
              {QStringLiteral("row 0.5"), row(0.5, 1'500'000), 320},
              {QStringLiteral("row 1"), row(1, 1'500'000), 320},
              {QStringLiteral("row nan"), row(std::nan(""), 1'500'000), 320},
              {QStringLiteral("bar 0"), bar(0), 200},
              {QStringLiteral("bar 0.5"), bar(0.5), 200},
              {QStringLiteral("bar 1"), bar(1), 200},
          }};
}

Sheet pickerSheet() {
  // This picker is given its devices as plain values and has no hub behind it. Only showNearby
  // gets a function, an empty one; the other actions, if used, stay as their defaults leave them.
  auto picker = [](std::vector<DevicePicker::Device> mine, std::vector<DevicePicker::Device> nearby) {
    return [=] {
      return padded([&](QWidget* parent) {
        DevicePicker::Actions actions;
        actions.showNearby = [] {};
        auto* widget = new DevicePicker(actions, parent);
        widget->setDevices(mine, nearby);
        return widget;
      }, 12);
    };
  };
  using D = DevicePicker::Device;
  // Each device has another indicator or subtitle, so one picture covers sending, idle, failed,
  // done and connecting. The subtitles come from the picker's own helper, not from fixed text, so
  // they follow it when it changes. The ids differ throughout, and the nearby device continues
  // with "f".
  std::vector<D> mine{
      {"a", QStringLiteral("MacBook Pro"), DevicePlatform::macos, DevicePicker::knownSubtitle(true, DevicePlatform::macos), SendIndicator::sending(0.42)},
      {"b", QStringLiteral("Anna's iPhone"), DevicePlatform::ios, DevicePicker::knownSubtitle(false, DevicePlatform::ios), SendIndicator::idle()},
      {"c", QStringLiteral("Office PC"), DevicePlatform::windows, DevicePicker::knownSubtitle(false, DevicePlatform::windows), SendIndicator::failed(QStringLiteral("Not reachable"))},
      {"d", QStringLiteral("Studio iMac"), DevicePlatform::macos, DevicePicker::knownSubtitle(true, DevicePlatform::macos), SendIndicator::done()},
      {"e", QStringLiteral("Tablet"), DevicePlatform::android, DevicePicker::knownSubtitle(true, DevicePlatform::android), SendIndicator::connecting()},
  };
  std::vector<D> nearby{{"f", QStringLiteral("Pixel 8"), DevicePlatform::android, DevicePicker::nearbySubtitle(), SendIndicator::idle()}};
  return {QStringLiteral("picker"),
          {
              {QStringLiteral("empty"), picker({}, {}), 440},
              {QStringLiteral("full"), picker(mine, nearby), 440},
          }};
}

// The views over the world's hub, send controller and receiver model.
Sheet boundSheet() {
  // The world is fetched inside the closure, when the cell is made, so building the list of sheets
  // does not touch it. The same holds for the other cells here that use it.
  auto picker = [] {
    return padded([](QWidget* parent) {
      World& world = World::shared();
      DevicePicker::Callbacks callbacks;
      callbacks.onShowNearby = [] {};
      return new DevicePicker(world.core(), world.sender(), {OutgoingItem::makeText("hello")}, callbacks, parent);
    }, 12);
  };
  // Lays the circles out by hand, four to a row, on one surface that owns them all.
  auto circles = [] {
    World& world = World::shared();
    auto* surface = new Surface;
    auto* grid = new QGridLayout(surface);
    grid->setContentsMargins(6, 14, 6, 14);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(14);
    int column = 0, row = 0;
    // The entries come from the core while the state of each comes from the send controller,
    // looked up by the entry's id.
    for (const DeviceEntry& entry : DeviceEntry::all(world.core())) {
      auto* circle = new DeviceCircle(52, std::nullopt, surface);
      circle->setEntry(entry, world.sender().state(entry.id));
      grid->addWidget(circle, row, column, Qt::AlignTop);
      // After the fourth circle the column goes back to 0 and the row moves on: entry 5 lands in
      // row 1, column 0.
      if (++column == 4) column = 0, ++row;
    }
    // All four columns share the width equally even when there are fewer than four entries, so a
    // short row keeps its circles in their places instead of spreading them.
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
    return surface;
  };
  // The callback for a chosen device does nothing, as a picture makes no choice. The list itself
  // is taken from the core, with no setDevices call as in the other sheet.
  auto nearby = [] {
    auto* view = new NearbyDevicesView(World::shared().core(), [](const NearbyDevice&) {});
    view->setFixedHeight(260);
    return view;
  };
  auto outgoing = [] {
    World& world = World::shared();
    // Looks up a nearby device by an id of 64 times "e", which the world has to provide. If it is
    // absent, value_or below gives an empty device, and the cell still draws but without the
    // peer's details.
    const auto device = world.core().browser().device(std::string(64, 'e'));
    return padded([&](QWidget* parent) {
      return new OutgoingPairingView(world.runtime(), OutgoingPairing::make(device.value_or(NearbyDevice{}), world.core()),
                                     [](const std::string&) {}, parent);
    }, 0);
  };
  auto incoming = [] {
    // The world must hold at least one pair prompt before this cell is made: front() on an empty
    // list is undefined. The view gets the model as well as the prompt.
    ReceiverModel& receiver = World::shared().receiver();
    return padded([&](QWidget* parent) { return new IncomingPairView(receiver, receiver.pairPrompts().get().front(), parent); }, 0);
  };
  auto progress = [] {
    return padded([](QWidget* parent) {
      auto* row = new IncomingProgressRow(parent);
      // Takes the first transfer in the map, so at least one must be under way; begin() of an
      // empty map must not be read.
      row->setTransfer(World::shared().receiver().incoming().get().begin()->second);
      return row;
    });
  };
  auto preview = [] {
    // A mix of file, link and file. itemsOf() turns these outgoing items into the preview's own
    // kind, the step that the plain preview sheet leaves out.
    const std::vector<OutgoingItem> items{OutgoingItem{OutgoingItem::File{"/tmp/Holiday.jpg", "Holiday.jpg", 1'000'000, "image/jpeg"}},
                                          OutgoingItem::makeURL("https://example.org"),
                                          OutgoingItem{OutgoingItem::File{"/tmp/notes.txt", "notes.txt", 500'000, "text/plain"}}};
    return padded([&](QWidget* parent) { return new ItemsPreview(ItemsPreview::itemsOf(items), parent); });
  };
  return {QStringLiteral("bound"),
          {
              {QStringLiteral("picker"), picker, 440},
              {QStringLiteral("circles from entries"), circles, 380},
              {QStringLiteral("nearby list"), nearby, 380},
              {QStringLiteral("outgoing pairing"), outgoing, 380},
              {QStringLiteral("incoming pairing"), incoming, 380},
              {QStringLiteral("incoming transfer"), progress, 320},
              {QStringLiteral("preview of outgoing items"), preview, 340},
          }};
}

// Makes a cell for each name the symbol set lists, with the name as the caption too, so a new
// symbol shows up here by itself. The swatch fixes its own size.
Sheet iconSheet() {
  std::vector<Cell> cells;
  for (const QString& name : Symbols::names()) {
    cells.push_back({name, [name] { return new SymbolSwatch(name); }, 0});
  }
  return {QStringLiteral("icons"), cells};
}

}  // namespace

// Returns the sheets in the order listed here, which is not the order of their definitions. A new
// sheet function has to be added to this list to be drawn. The bound sheet stands last and is the
// only one that depends on the World.
std::vector<Sheet> sheets() {
  return {buttonSheet(), switchSheet(),  groupSheet(),   glyphSheet(),    tileSheet(),   circleSheet(), receivingSheet(),
          previewSheet(), pairingSheet(), nearbySheet(),  recentSheet(),   offerSheet(),  progressSheet(), pickerSheet(),
          iconSheet(),   boundSheet()};
}

}  // namespace velto::gallery
