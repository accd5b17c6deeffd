/*
 * Paints a capsule button whose pressed look is animated. Pressing and releasing only move the
 * target of `press_`; its changes ask for repaints, and paintEvent() derives opacity, scale and
 * border from the current value. Clicks are tested against the full capsule, not the shrunken one.
 */
#include "ui/design/controls/VePrimaryButton.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {
constexpr int buttonSidePadding = 20;
constexpr int buttonMinimumHeight = 44;
}  // namespace

VePrimaryButton::VePrimaryButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), press_(0, 120, QEasingCurve::OutCubic, this) {
  setText(text);
  setFont(textFont(TextStyle::body, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The empty qOverload picks the update() without arguments.
  connect(&press_, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::pressed, this, [this] { press_.setTarget(1); });
  connect(this, &QAbstractButton::released, this, [this] { press_.setTarget(0); });
}

void VePrimaryButton::setDestructive(bool destructive) {
  destructive_ = destructive;
  update();
}

QSize VePrimaryButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  const int width = int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * buttonSidePadding;
  return {width, std::max(buttonMinimumHeight, int(std::ceil(metrics.height())))};
}

// 60 wide leaves 20 pixels for an elided label.
QSize VePrimaryButton::minimumSizeHint() const { return {2 * buttonSidePadding + 20, buttonMinimumHeight}; }

bool VePrimaryButton::hitButton(const QPoint& pos) const { return paint::capsule(rect()).contains(pos); }

void VePrimaryButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // setDown() without a press (a test, the gallery) shows the pressed look at once.
  const qreal pressed = isDown() && press_.target() != 1 ? 1.0 : press_.value();
  // Halfway through a press, with `pressed` at 0.5, the opacity is 0.925, the scale 0.99 and the
  // border's alpha 0.09. Being disabled overrides the dimming but not the scale.
  painter.setOpacity(!isEnabled() ? 0.45 : 1 - 0.15 * pressed);
  const QRectF area = rect();
  const qreal scale = 1 - 0.02 * pressed;
  // Scales about the centre: without the two moves the capsule would shrink towards the top-left
  // corner.
  painter.translate(area.center());
  painter.scale(scale, scale);
  painter.translate(-area.center());

  if (destructive_)
    painter.fillPath(paint::capsule(area), Theme::color(ColorToken::veDanger));
  else
    painter.fillPath(paint::capsule(area), VeGradient::accent(area));
  QColor border(255, 255, 255);
  // The light border fades out entirely at full press.
  border.setAlphaF(0.18f * float(1 - pressed));
  painter.setPen(QPen(border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(paint::capsule(paint::strokeInside(area, 1)));

  painter.setFont(font());
  painter.setPen(Theme::color(ColorToken::veOnAccent));
  const QRectF label = area.adjusted(buttonSidePadding, 0, -buttonSidePadding, 0);
  painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                   paint::elided(text(), font(), label.width(), Qt::ElideRight));
}

}  // namespace velto
