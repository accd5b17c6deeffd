/*
 * Lists the devices that can be added and keeps discovery held while the list is on screen. The
 * plain constructor builds the widgets and can be fed by hand through setDevices() and
 * setDiscoveryError(); the one taking a core delegates to it and then connects the same two
 * setters to live data. A change of devices runs through refresh() to setDevices(), which matches
 * rows to ids. A click travels back as an id, which is looked up in shown_ to find the device for
 * the caller. holding_ pairs the calls of onShown and onHidden.
 */
#include "ui/devices/NearbyDevicesView.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/VeltoCore.hpp"
#include "discovery/VeltoBrowser.hpp"
#include "ui/design/Accessibility.hpp"
#include "ui/devices/DeviceListWatch.hpp"
#include "ui/devices/DeviceGlyph.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/animation/SpinningArc.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

// The length is passed along with the pointer, so the text need not end in a zero byte.
QString displayNameOf(DevicePlatform platform) { return QString::fromUtf8(displayName(platform).data(), qsizetype(displayName(platform).size())); }

class EmptyIcon : public QWidget {
 public:
  explicit EmptyIcon(QWidget* parent) : QWidget(parent) { setFixedSize(72, 72); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DeviceGlyph::paintDashedOutline(painter, rect());
    Symbols::paint(painter, QStringLiteral("dot.radiowaves.left.and.right"), Symbols::box(QRectF(rect()).center(), 26),
                   Theme::color(ColorToken::veAccent));
  }
};

const QString scanningHint = QStringLiteral(
    "Open Velto on the other device, on this network. An iPhone shows up only while Velto is open on it.");

}  // namespace

NearbyDevicesView::NearbyDevicesView(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Nearby devices"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(6);

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(4, 0, 4, 0);
  headerRow->setSpacing(8);
  auto* title = new VeText(QStringLiteral("Nearby"), textFont(TextStyle::subheadline, QFont::DemiBold), ColorToken::veMuted, header);
  title->setHeading(true);
  headerRow->addWidget(title);
  headerRow->addStretch(1);
  auto* spinner = new SpinningArc(2, 1.5, header);
  spinner->setFixedSize(14, 14);
  spinner_ = spinner;
  headerRow->addWidget(spinner, 0, Qt::AlignVCenter);
  status_ = new VeText({}, textFont(TextStyle::caption), ColorToken::veMuted, header);
  headerRow->addWidget(status_);
  header_ = header;
  layout->addWidget(header);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  content->setAutoFillBackground(false);
  list_ = new QVBoxLayout(content);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(2);
  // This stretch stays the last item, because setDevices() inserts the rows at indexes before it.
  // It takes the spare height and so keeps a short list at the top.
  list_->addStretch(1);
  scroll->setWidget(content);
  // QScrollArea turns the content's background on; the view's own background shows through.
  content->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);

  // The explanation is in no layout: it lies over the scroll area, and placeEmptyState() must set
  // its geometry whenever its text or the view's size changes. It lets mouse events through to
  // what is below.
  empty_ = new QWidget(this);
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  empty_->setMaximumWidth(360);
  auto* emptyLayout = new QVBoxLayout(empty_);
  emptyLayout->setContentsMargins(32, 32, 32, 32);
  emptyLayout->setSpacing(12);
  emptyLayout->addWidget(new EmptyIcon(empty_), 0, Qt::AlignHCenter);
  emptyTitle_ = new VeText({}, textFont(TextStyle::headline), ColorToken::veInk, empty_);
  emptyTitle_->setAlignment(Qt::AlignHCenter);
  emptyLayout->addWidget(emptyTitle_);
  emptyHint_ = new VeText({}, textFont(TextStyle::subheadline), ColorToken::veMuted, empty_);
  emptyHint_->setMaxLines(0);
  emptyHint_->setAlignment(Qt::AlignHCenter);
  emptyLayout->addWidget(emptyHint_);
  // These two come last, since they write to the header, the list and the explanation built above.
  // They give the view a valid first state: scanning, with no devices.
  setDiscoveryError(std::nullopt);
  setDevices({});
}

// Rewrites both the header and the explanation, even while rows hide the latter, so its text is
// already right when the list becomes empty. Whether the explanation is visible is decided in
// setDevices() alone.
void NearbyDevicesView::setDiscoveryError(const std::optional<QString>& error) {
  spinner_->setVisible(!error);
  status_->setText(error ? QStringLiteral("Not scanning") : QStringLiteral("Scanning…"));
  header_->setAccessibleName(QStringLiteral("Nearby, ") + status_->text());
  emptyTitle_->setText(error ? QStringLiteral("Can't look for devices") : QStringLiteral("Looking for devices…"));
  emptyHint_->setText(error ? QStringLiteral("Discovery can't run (") + *error +
                                  QStringLiteral("). Velto finds nearby devices through the Avahi daemon: once it "
                                                 "runs, this list fills in.")
                            : scanningHint);
  empty_->setAccessibleName(emptyTitle_->text() + QStringLiteral(" ") + emptyHint_->text());
  // The error text and the hint differ in length, so the wrapped height has to be worked out
  // again.
  placeEmptyState();
}

QString NearbyDevicesView::statusText() const { return status_->text(); }
QString NearbyDevicesView::emptyTitle() const { return emptyTitle_->text(); }
QString NearbyDevicesView::emptyHint() const { return emptyHint_->text(); }

// The delegated constructor has finished before this body runs, so the widgets exist when the
// first error and the first devices are put in.
NearbyDevicesView::NearbyDevicesView(VeltoCore& core, std::function<void(const NearbyDevice&)> onPair, QWidget* parent)
    : NearbyDevicesView(parent) {
  core_ = &core;
  onShown = [&core] { core.browser().hold(); };
  onHidden = [&core] { core.browser().release(releaseLinger); };
  // The signal carries only an id, so the device is looked up at the time of the click. An id that
  // is no longer in shown_ calls nothing, and the return ends the loop at the first match.
  connect(this, &NearbyDevicesView::pairRequested, this, [this, onPair = std::move(onPair)](const std::string& id) {
    // A copy: the caller may change the list before it is done with the device.
    for (const NearbyDevice& device : shown_) {
      if (device.id == id) return onPair(NearbyDevice(device));
    }
  });
  watch_ = std::make_unique<DeviceListWatch>(core, nullptr, [this] { refresh(); });
  const auto showError = [this](const std::optional<std::string>& error) {
    setDiscoveryError(error ? std::optional(QString::fromStdString(*error)) : std::nullopt);
  };
  // Shows the error that stands now; the subscription then passes on later ones through the same
  // function.
  showError(core.browser().lastError.get());
  browserError_ = core.browser().lastError.subscribe(showError);
  refresh();
}

// Needs core_, so only the constructor that sets it leads here. shown_ is replaced together with
// the rows, so that a clicked row's id can be found in it.
void NearbyDevicesView::refresh() {
  shown_ = core_->nearbyUnknown();
  std::vector<Device> devices;
  for (const NearbyDevice& device : shown_) devices.push_back({device.id, QString::fromStdString(device.name), device.platform});
  setDevices(devices);
}

// By the time the QWidget destructor runs, this class's hideEvent() can no longer be reached, so a
// view deleted while shown gives up its hold here. After an ordinary hide holding_ is false and
// nothing is called twice.
NearbyDevicesView::~NearbyDevicesView() {
  if (holding_ && onHidden) onHidden();
}

void NearbyDevicesView::setDevices(const std::vector<Device>& devices) {
  const auto placed = rowsByID_.reconcileItems(
      devices, [](const Device& device) { return device.id; },
      [this](const std::string&) {
        auto* row = new NearbyDeviceRow(list_->parentWidget());
        // The id is read from the row when it is clicked, not captured when the row is made.
        connect(row, &QAbstractButton::clicked, this, [this, row] { Q_EMIT pairRequested(row->id()); });
        return row;
      });
  rows_.clear();
  for (const auto& [row, device] : placed) {
    // Rows that were kept are filled in again too, so a changed name or platform reaches them.
    row->setDevice(*device);
    // rows_.size() is the next position: 0 for the first row, 1 for the second. Inserting a widget
    // the layout already holds moves it, so going from A, B to B, A puts B at 0 and leaves A
    // behind it, with the stretch still last.
    list_->insertWidget(int(rows_.size()), row);
    // A child added to a parent that is already visible stays hidden until it is shown.
    row->show();
    rows_.push_back(row);
  }
  empty_->setVisible(devices.empty());
  placeEmptyState();
}

// Centres the explanation, at most 360 wide: a view 500 wide gives x = 70, one 300 wide gives x =
// 0 and the full width. The height follows from that width, because the hint wraps. The locals
// hide the width() and height() methods, hence the `this->`.
void NearbyDevicesView::placeEmptyState() {
  const QSize size = empty_->sizeHint().boundedTo(QSize(360, height()));
  const int width = std::min(360, this->width());
  const int height = empty_->layout()->hasHeightForWidth() ? empty_->layout()->totalHeightForWidth(width) : size.height();
  empty_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
  empty_->raise();
}

void NearbyDevicesView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Several show events in a row must count as one hold, or a single hide would not balance them.
  // onShown has to be set before the first show to be called for it.
  if (holding_) return;
  holding_ = true;
  if (onShown) onShown();
}

void NearbyDevicesView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!holding_) return;
  holding_ = false;
  if (onHidden) onHidden();
}

void NearbyDevicesView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeEmptyState();
}

void NearbyDevicesView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::color(ColorToken::veBackground));
}

NearbyDeviceRow::NearbyDeviceRow(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void NearbyDeviceRow::setDevice(const NearbyDevicesView::Device& device) {
  id_ = device.id;
  name_ = device.name;
  platform_ = device.platform;
  setAccessibleName(accessibleLabel(name_, platform_));
  update();
}

QString NearbyDeviceRow::accessibleLabel(const QString& name, DevicePlatform platform) {
  return QStringLiteral("Add ") + name + QStringLiteral(", ") + displayNameOf(platform);
}

QSize NearbyDeviceRow::sizeHint() const { return {320, 56}; }

void NearbyDeviceRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The opacity applies to everything painted after it, so the whole pressed row dims.
  if (isDown()) painter.setOpacity(0.6);
  const qreal middle = height() / 2.0;
  DeviceGlyph::paint(painter, QRectF(0, middle - 22, 44, 44), platform_, false);

  // From the right: the chevron, "Add", then the name and platform take what is left.
  const qreal chevronSize = pixelSize(TextStyle::footnote);
  const QRectF chevron = Symbols::box(QPointF(width() - chevronSize * 0.6, middle), chevronSize);
  Symbols::paint(painter, QStringLiteral("chevron.right"), chevron, Theme::color(ColorToken::veMuted));
  const QFont add = textFont(TextStyle::subheadline, QFont::DemiBold);
  const qreal addWidth = QFontMetricsF(add).horizontalAdvance(QStringLiteral("Add")) + 1;
  const QRectF addRect(chevron.left() - 14 - addWidth + chevronSize * 0.1, 0, addWidth, height());
  painter.setFont(add);
  painter.setPen(Theme::color(ColorToken::veAccent));
  painter.drawText(addRect, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("Add"));

  const qreal left = 44 + 14;
  // What is left between the glyph's gap and "Add": if addRect starts at 250, the text gets 250 -
  // 14 - 8 - 58 = 170. In a very narrow row the result would be negative, so it stops at 0.
  const qreal textWidth = std::max<qreal>(0, addRect.left() - 14 - 8 - left);
  const QFont name = textFont(TextStyle::body, QFont::Medium);
  const QFont platform = textFont(TextStyle::caption);
  const qreal nameHeight = std::ceil(QFontMetricsF(name).lineSpacing());
  const qreal platformHeight = std::ceil(QFontMetricsF(platform).lineSpacing());
  // Centres the two lines as one block: heights of 20 and 16 with the gap of 2 make 38, so in a
  // row 56 high the name starts at 9.
  const qreal top = middle - (nameHeight + 2 + platformHeight) / 2;
  painter.setFont(name);
  painter.setPen(Theme::color(ColorToken::veInk));
  painter.drawText(QRectF(left, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   paint::elided(name_, name, textWidth, Qt::ElideRight));
  painter.setFont(platform);
  painter.setPen(Theme::color(ColorToken::veMuted));
  painter.drawText(QRectF(left, top + nameHeight + 2, textWidth, platformHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayNameOf(platform_));
}

}  // namespace velto
