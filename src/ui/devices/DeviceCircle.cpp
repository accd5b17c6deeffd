/*
 * Paints a device as a clickable disc with labels beneath, and keeps its height and accessible
 * name in step with its data. setDevice() and setIndicator() store their values and end in
 * refresh(); setEntry() feeds both. The spinner is a child widget placed from circleRect(), while
 * the rest is drawn in paintEvent(). heightForWidth() and paintEvent() lay out the texts with the
 * same fonts, widths and line limits, so a change to one needs the same change in the other.
 */
#include "ui/devices/DeviceCircle.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/devices/DeviceGlyph.hpp"
#include "ui/design/Painting.hpp"
#include "ui/devices/SendMarks.hpp"
#include "ui/design/animation/SpinningArc.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

constexpr qreal circleOverhang = 2;
constexpr qreal circleSpacing = 6;
constexpr qreal namePadding = 2;

QFont circleStatusFont() { return textFont(TextStyle::caption2); }

}  // namespace

DeviceCircle::DeviceCircle(int size, std::optional<int> labelWidth, QWidget* parent)
    : QAbstractButton(parent), size_(size), labelWidth_(labelWidth) {
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  refresh();
}

void DeviceCircle::setDevice(const QString& name, DevicePlatform platform, bool known, bool ready) {
  name_ = name;
  platform_ = platform;
  known_ = known;
  ready_ = ready;
  refresh();
}

void DeviceCircle::setEntry(const DeviceEntry& entry, const SendState& state) {
  setDevice(QString::fromStdString(entry.name), entry.platform, entry.known, entry.ready);
  setIndicator(SendIndicator::of(state));
}

void DeviceCircle::setIndicator(const SendIndicator& indicator) {
  indicator_ = indicator;
  // An existing spinner is kept while later indicators still show one, so repeated updates do not
  // replace it.
  if (indicator.showsSpinner() && !spinner_) {
    spinner_ = new SpinningArc(3, circleOverhang, this);
    spinner_->setGeometry(circleRect().adjusted(-circleOverhang, -circleOverhang, circleOverhang, circleOverhang).toRect());
    // A child added to a parent already on screen stays hidden until it is shown.
    spinner_->show();
  } else if (!indicator.showsSpinner() && spinner_) {
    // Deleting the widget clears the QPointer, so later tests of spinner_ see null.
    delete spinner_.data();
  }
  refresh();
}

qreal DeviceCircle::contentOpacity() const { return ready_ || indicator_.busy() ? 1 : 0.5; }

// Centred across, with the overhang left free above for the spinner: a size of 64 in a width of 92
// gives left 14 and top 2.
QRectF DeviceCircle::circleRect() const { return {(width() - size_) / 2.0, circleOverhang, qreal(size_), qreal(size_)}; }

QString DeviceCircle::accessibleLabel(const QString& name, bool ready, const SendIndicator& indicator) {
  const QString status =
      indicator.statusText().value_or(ready ? QStringLiteral("ready") : QStringLiteral("not nearby"));
  return name + QStringLiteral(", ") + status;
}

QFont DeviceCircle::nameFont() const {
  // The limit itself counts as small: 64 gets the caption style, 65 the larger one.
  return textFont(size_ > 64 ? TextStyle::subheadline : TextStyle::caption, QFont::Medium);
}

qreal DeviceCircle::labelWidth(qreal width) const { return labelWidth_ ? qreal(*labelWidth_) : width; }

// For a size of 64, a name 16 high and a status 14 high this is 2 + 64 + 6 + 16 = 88, plus 6 + 14
// = 108. Without a status its gap goes too.
int DeviceCircle::heightForWidth(int width) const {
  const qreal labels = labelWidth(width);
  qreal height = circleOverhang + size_ + circleSpacing + paint::layoutLines(name_, nameFont(), labels - 2 * namePadding, 3).height();
  if (auto status = indicator_.statusText()) {
    height += circleSpacing + paint::layoutLines(*status, circleStatusFont(), labels, 2).height();
  }
  return int(std::ceil(height));
}

bool DeviceCircle::hasHeightForWidth() const { return true; }

QSize DeviceCircle::sizeHint() const {
  // Without a fixed label width the labels may be 28 wider than the disc: 92 for a size of 64.
  const int width = labelWidth_ ? std::max(size_, *labelWidth_) : size_ + 28;
  return {width, heightForWidth(width)};
}

void DeviceCircle::refresh() {
  setAccessibleName(accessibleLabel(name_, ready_, indicator_));
  // A longer name or a new status can change the number of lines, and with it the height.
  updateGeometry();
  update();
}

void DeviceCircle::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  // The circle is centred in the widget, so a new width moves it and the spinner must follow.
  if (spinner_) spinner_->setGeometry(circleRect().adjusted(-circleOverhang, -circleOverhang, circleOverhang, circleOverhang).toRect());
}

void DeviceCircle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Dims all that is painted here, labels included, but not the spinner, which is a widget of its
  // own.
  painter.setOpacity(contentOpacity());
  const QRectF area = circleRect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::color(ColorToken::veBackground));
  painter.drawEllipse(area);
  if (!known_) DeviceGlyph::paintDashedOutline(painter, area);
  DeviceGlyph::paintSymbol(painter, area, platform_, 0.4);
  if (auto fraction = indicator_.ringFraction()) paintProgressRing(painter, area, *fraction);

  // The status mark sits in the lower right corner of the circle area.
  const SendIndicator::Badge badge = indicator_.badge();
  if (badge != SendIndicator::Badge::none) {
    const qreal side = Symbols::box({}, size_ * 0.3).width();
    // The point passed lies half a side in from the corner, so a badge of that side centred on it
    // ends at the corner.
    paintSendBadge(painter, area.bottomRight() - QPointF(side / 2, side / 2), size_ * 0.3, badge);
  } else if (known_) {
    // A badge takes the place of this dot, and an unknown device has no dot. For a size of 64 the
    // dot is 12.8 wide and stops 2 short of the area's edges, of which its outline covers 1.
    const qreal dot = size_ * 0.2;
    const QRectF dotRect(area.right() - 2 - dot, area.bottom() - 2 - dot, dot, dot);
    painter.setBrush(Theme::color(ready_ ? ColorToken::veSuccess : ColorToken::veLineStrong));
    painter.setPen(QPen(Theme::color(ColorToken::veSurface), 2));
    painter.drawEllipse(dotRect);
  }

  const qreal labels = labelWidth(width());
  const qreal left = (width() - labels) / 2;
  const QFont name = nameFont();
  const auto nameLines = paint::layoutLines(name_, name, labels - 2 * namePadding, 3);
  painter.setFont(name);
  painter.setPen(Theme::color(ColorToken::veInk));
  // The top matches heightForWidth(): the area's bottom is the overhang plus the size, so a size
  // of 64 puts the name at 72.
  const QRectF nameRect(left + namePadding, area.bottom() + circleSpacing, labels - 2 * namePadding, nameLines.height());
  paint::drawLines(painter, nameRect, nameLines, Qt::AlignHCenter);
  if (auto status = indicator_.statusText()) {
    painter.setFont(circleStatusFont());
    painter.setPen(Theme::color(indicator_.failedStatus() ? ColorToken::systemRed : ColorToken::veMuted));
    paint::drawLines(painter, QRectF(left, nameRect.bottom() + circleSpacing, labels, 0),
                     paint::layoutLines(*status, circleStatusFont(), labels, 2), Qt::AlignHCenter);
  }
}

}  // namespace velto
