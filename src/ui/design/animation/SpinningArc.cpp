/*
 * Spins a quarter arc by animating one angle, each step storing it and requesting a repaint. Show
 * and hide events start and stop the animation, so a hidden spinner does no work.
 */
#include "ui/design/animation/SpinningArc.hpp"

#include <QPainter>

#include "ui/design/Accessibility.hpp"
#include "ui/design/animation/Animations.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Theme.hpp"

namespace velto {

SpinningArc::SpinningArc(qreal lineWidth, qreal inset, QWidget* parent)
    : QWidget(parent), lineWidth_(lineWidth), inset_(inset) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hideFromAccessibility(this);
  turn_.setStartValue(0.0);
  turn_.setEndValue(360.0);
  turn_.setDuration(1000);
  // Loops without end; as 360° looks the same as 0° and the speed is constant, the wrap is not
  // visible.
  turn_.setLoopCount(-1);
  turn_.setEasingCurve(QEasingCurve::Linear);
  connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toReal();
    update();
  });
}

void SpinningArc::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (Animations::enabled() && turn_.state() != QAbstractAnimation::Running) turn_.start();
}

void SpinningArc::hideEvent(QHideEvent* event) {
  turn_.stop();
  QWidget::hideEvent(event);
}

void SpinningArc::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The stroke reaches half its width beyond this circle, so a smaller inset would let the
  // widget's edge clip it.
  const QRectF circle = QRectF(rect()).adjusted(inset_, inset_, -inset_, -inset_);
  // Moving the centre to the origin and back makes the rotation turn about the circle's centre,
  // carrying the gradient along with the arc.
  painter.translate(circle.center());
  painter.rotate(angle_);
  painter.translate(-circle.center());
  QPen pen(QBrush(VeGradient::accent(circle)), lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  pen.setMiterLimit(10 / lineWidth_);
  painter.setPen(pen);
  paint::drawClockwiseArc(painter, circle, 0, 0.25);
}

}  // namespace velto
