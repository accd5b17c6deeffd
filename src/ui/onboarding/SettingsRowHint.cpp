/*
 * Paints a settings row whose value is worked out from the timeline's clock at each repaint, so no
 * flip counter is kept. paintEvent() compares that value with the one it drew last and starts
 * fade_ on a change; the fade's changed signal then asks for the repaints that carry it through.
 * With a still timeline the value stands on "Allow" and the fade is held at its end.
 */
#include "ui/onboarding/SettingsRowHint.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/design/animation/AnimationTimeline.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

constexpr double period = 1.5;
constexpr int hintSidePadding = 12;
constexpr int hintGap = 8;
constexpr int hintRowHeight = 36;

QString valueText(bool on) { return on ? QStringLiteral("Allow") : QStringLiteral("Ask"); }

}  // namespace

SettingsRowHint::SettingsRowHint(const QString& title, QWidget* parent)
    : QWidget(parent),
      title_(title),
      timeline_(new AnimationTimeline(this, int(period * 1000))),
      fade_(1, 300, QEasingCurve::InOutQuad, this) {
  connect(&fade_, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("In Settings, set ") + title + QStringLiteral(" to Allow"));
}

// Odd periods show "Allow": 2.0 s / 1.5 truncates to 1 and gives true, 3.2 s truncates to 2 and
// gives false. Comparing with 0 also covers negative times, where an odd count leaves -1.
bool SettingsRowHint::isOn(double seconds, bool still) {
  if (still) return true;
  const auto n = static_cast<long long>(std::trunc(seconds / period));
  return n % 2 != 0;
}

bool SettingsRowHint::showsAllow() const { return isOn(timeline_->now(), timeline_->still()); }

// Measured with "Allow" whichever value shows, so the hint stays the same across flips. The fixed
// part is 24 + 24 + 40 = 88.
QSize SettingsRowHint::sizeHint() const {
  const QFontMetricsF metrics(textFont(TextStyle::footnote));
  return {int(std::ceil(metrics.horizontalAdvance(title_) + metrics.horizontalAdvance(valueText(true)))) +
              2 * hintSidePadding + 3 * hintGap + 40,
          hintRowHeight};
}

QSize SettingsRowHint::minimumSizeHint() const { return {120, hintRowHeight}; }

void SettingsRowHint::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = rect();
  const QPainterPath shape = paint::continuousRoundedRect(area, 10);
  painter.fillPath(shape, Theme::color(ColorToken::veBackground));
  painter.setPen(QPen(Theme::color(ColorToken::veLine), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(area, 1), 10));

  const bool on = showsAllow();
  // The first paint has no earlier value to fade from, so it starts with the fade complete.
  if (!painted_ || timeline_->still()) {
    fade_.reset(1);
  } else if (on != shownOn_) {
    fade_.reset(0);
    fade_.setTarget(1);
  }
  painted_ = true;
  shownOn_ = on;
  const QRectF inner = area.adjusted(hintSidePadding, 0, -hintSidePadding, 0);
  const qreal midY = area.center().y();
  const QFont footnote = textFont(TextStyle::footnote);

  Symbols::paint(painter, QStringLiteral("doc.on.clipboard"), Symbols::box(QPointF(inner.left() + 7, midY), 13),
                 Theme::color(ColorToken::veMuted));
  // With the fade at 0.3, the old value is drawn at 0.7 and the new one over it at 0.3.
  if (fade_.value() < 1) paintValue(painter, inner, !on, 1 - fade_.value());
  paintValue(painter, inner, on, fade_.value());

  const QFont valueFont = textFont(TextStyle::footnote, QFont::DemiBold);
  // The width of "Allow", the gap of 4 and the mark of 10, as paintValue() sets them out. It is
  // kept for both values so that the title does not shift at a flip.
  const qreal valueBlock = QFontMetricsF(valueFont).horizontalAdvance(valueText(true)) + 4 + 10;
  // The title shrinks to 80 % of its size before it is cut.
  const QRectF titleArea(inner.left() + 14 + hintGap, area.top(), inner.width() - 14 - hintGap - 4 - hintGap - valueBlock,
                         area.height());
  QFont titleFont = footnote;
  const qreal full = QFontMetricsF(footnote).horizontalAdvance(title_);
  if (full > titleArea.width()) {
    // A title 200 wide in a space of 180 gets the factor 0.9. In a space of 120 it would need 0.6,
    // so it stops at 0.8 and is elided.
    const qreal factor = std::max(0.8, titleArea.width() / full);
    titleFont.setPixelSize(std::max(1, int(std::floor(footnote.pixelSize() * factor))));
  }
  painter.setFont(titleFont);
  painter.setPen(Theme::color(ColorToken::veInk));
  painter.drawText(titleArea, Qt::AlignVCenter | Qt::AlignLeft,
                   paint::elided(title_, titleFont, titleArea.width(), Qt::ElideRight));
}

// Works from the right edge: with inner.right() at 200, the mark spans 190 to 200 and the text
// ends at 186.
void SettingsRowHint::paintValue(QPainter& painter, const QRectF& inner, bool on, qreal opacity) const {
  painter.save();
  painter.setOpacity(opacity);
  const QColor colour = Theme::color(on ? ColorToken::veSuccess : ColorToken::veMuted);
  const QFont valueFont = textFont(TextStyle::footnote, QFont::DemiBold);
  const qreal valueWidth = QFontMetricsF(valueFont).horizontalAdvance(valueText(on));
  const qreal markSize = 10;
  const qreal midY = inner.center().y();
  const QRectF mark(inner.right() - markSize, midY - markSize / 2, markSize, markSize);
  Symbols::paint(painter, on ? QStringLiteral("checkmark") : QStringLiteral("chevron.up.chevron.down"), mark, colour);
  painter.setFont(valueFont);
  painter.setPen(colour);
  painter.drawText(QRectF(mark.left() - 4 - valueWidth, inner.top(), valueWidth + 1, inner.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, valueText(on));
  // Takes the opacity back, or the title painted next would fade too.
  painter.restore();
}

}  // namespace velto
