/*
 * Draws a clickable device tile from two separate inputs, the device's description and its send
 * indicator. Both setters store their values and end in refresh(), which renews the accessible
 * name, the layout's size and the picture. Connecting and waiting are shown by a child spinner
 * widget, while the sending ring and the badge are painted by the tile itself. sizeHint() and
 * paintEvent() stack the same heights and gaps, so a change of spacing must reach both.
 */
#include "ui/devices/DeviceTile.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/devices/DeviceGlyph.hpp"
#include "ui/design/Painting.hpp"
#include "ui/devices/SendMarks.hpp"
#include "ui/design/animation/SpinningArc.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

// Room above the glyph area for the half of the ring's stroke that lies outside it.
constexpr qreal tileOverhang = 2;
constexpr qreal tileSpacing = 6;
constexpr qreal minimumStatusHeight = 26;

QFont nameFont() { return textFont(TextStyle::footnote, QFont::Medium); }
QFont tileStatusFont() { return textFont(TextStyle::caption2); }

}  // namespace

DeviceTile::DeviceTile(QWidget* parent) : QAbstractButton(parent), ring_(0, 200, QEasingCurve::OutCubic, this) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&ring_, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
  refresh();
}

void DeviceTile::setDevice(const QString& name, DevicePlatform platform, bool known, const QString& subtitle) {
  name_ = name;
  platform_ = platform;
  known_ = known;
  subtitle_ = subtitle;
  refresh();
}

void DeviceTile::setIndicator(const SendIndicator& indicator) {
  // Read before indicator_ is overwritten: a ring already on show eases to the new fraction, while
  // one that just appeared is reset to it and does not sweep from the value an earlier send left
  // in ring_.
  const bool hadRing = indicator_.ringFraction().has_value();
  indicator_ = indicator;
  if (auto fraction = indicator.ringFraction()) {
    if (hadRing) {
      ring_.setTarget(*fraction);
    } else {
      ring_.reset(*fraction);
    }
  }
  if (indicator.showsSpinner() && !spinner_) {
    spinner_ = new SpinningArc(3, tileOverhang, this);
    // The glyph area starts at (12, 2) and is 68 wide, so the spinner gets (10, 0) and 72 by 72.
    spinner_->setGeometry(glyphRect().adjusted(-tileOverhang, -tileOverhang, tileOverhang, tileOverhang).toRect());
    spinner_->show();
  } else if (!indicator.showsSpinner() && spinner_) {
    // The QPointer turns null when its widget is deleted, so a later connecting or waiting state
    // makes a new spinner.
    delete spinner_.data();
  }
  refresh();
}

QString DeviceTile::statusText() const { return indicator_.statusText().value_or(subtitle_); }

QRectF DeviceTile::glyphRect() const { return {(tileWidth - glyphArea) / 2.0, tileOverhang, glyphArea, glyphArea}; }

qreal DeviceTile::statusHeight() const {
  const auto lines = paint::layoutLines(statusText(), tileStatusFont(), tileWidth, 2);
  return std::max(minimumStatusHeight, lines.height());
}

QSize DeviceTile::sizeHint() const {
  const qreal nameHeight = std::ceil(QFontMetricsF(nameFont()).lineSpacing());
  return {tileWidth, int(std::ceil(tileOverhang + glyphArea + tileSpacing + nameHeight + tileSpacing + statusHeight()))};
}

void DeviceTile::refresh() {
  setAccessibleName(name_ + QStringLiteral(", ") + statusText());
  // A new status text can wrap differently and change sizeHint(), and the layout asks for it again
  // only when told.
  updateGeometry();
  update();
}

void DeviceTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = glyphRect();
  DeviceGlyph::paint(painter, area.adjusted(2, 2, -2, -2), platform_, known_);
  // indicator_ decides whether a ring is drawn, ring_ how much of it at this moment of the easing.
  if (indicator_.ringFraction()) paintProgressRing(painter, area, ring_.value());
  // The offset puts the badge on the glyph circle's edge at the lower right: 24 across and 24 down
  // is about 33.9 from the centre, and the radius is 34.
  paintSendBadge(painter, area.center() + QPointF(24, 24), 20, indicator_.badge());

  const QFont name = nameFont();
  const qreal nameHeight = std::ceil(QFontMetricsF(name).lineSpacing());
  const QRectF nameRect(0, area.bottom() + tileSpacing, tileWidth, nameHeight);
  painter.setFont(name);
  painter.setPen(Theme::color(ColorToken::veInk));
  painter.drawText(nameRect, Qt::AlignCenter | Qt::TextSingleLine, paint::elided(name_, name, tileWidth, Qt::ElideRight));

  const QFont status = tileStatusFont();
  painter.setFont(status);
  painter.setPen(Theme::color(indicator_.failedStatus() ? ColorToken::systemRed : ColorToken::veMuted));
  paint::drawLines(painter, QRectF(0, nameRect.bottom() + tileSpacing, tileWidth, minimumStatusHeight),
                   paint::layoutLines(statusText(), status, tileWidth, 2), Qt::AlignHCenter);
}

}  // namespace velto
