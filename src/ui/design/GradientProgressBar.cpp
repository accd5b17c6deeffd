/*
 * Draws a value as the filled share of a track and eases the fill towards each new value.
 * setValue() keeps the raw value, sends the clamped one to the animation and the whole percent to
 * assistive technology; the animation's change signal then repaints the bar from the animated
 * value.
 */
#include "ui/design/GradientProgressBar.hpp"

#include <QPainter>

#include <cmath>

#include "ui/design/Accessibility.hpp"
#include "ui/design/Formatting.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {
// NaN needs its own test, since std::clamp would hand it back unchanged.
double clamped(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }
}  // namespace

GradientProgressBar::GradientProgressBar(QWidget* parent)
    : QWidget(parent), shown_(0, 200, QEasingCurve::OutCubic, this) {
  setFixedHeight(int(barHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleRole(this, QAccessible::ProgressBar);
  connect(&shown_, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
  // Announces "0 percent" before a caller has set anything.
  setValue(0);
}

void GradientProgressBar::setValue(double value) {
  value_ = value;
  shown_.setTarget(clamped(value));
  setAccessibleValue(this, QString::number(percentOf(value)) + QStringLiteral(" percent"));
}

qreal GradientProgressBar::fillWidth(qreal available, double value) {
  return std::max(barHeight, available * clamped(value));
}

QSize GradientProgressBar::sizeHint() const { return {120, int(barHeight)}; }

void GradientProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track(0, 0, width(), barHeight);
  painter.fillPath(paint::capsule(track), Theme::color(ColorToken::veSurface2));
  // The minimum of 6 can exceed a very narrow widget, so the fill is capped at the track's width.
  const QRectF fill(0, 0, std::min<qreal>(fillWidth(width(), shown_.value()), width()), barHeight);
  painter.fillPath(paint::capsule(fill), VeGradient::accent(fill));
}

}  // namespace velto
