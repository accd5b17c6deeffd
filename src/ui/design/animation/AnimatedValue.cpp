/*
 * Runs one animation towards the latest target, copying each step into value_ before it signals
 * the change.
 */
#include "ui/design/animation/AnimatedValue.hpp"

#include "ui/design/animation/Animations.hpp"

namespace velto {

AnimatedValue::AnimatedValue(qreal initial, int durationMs, QEasingCurve::Type easing, QObject* parent)
    : QObject(parent), value_(initial), target_(initial) {
  animation_.setDuration(durationMs);
  animation_.setEasingCurve(easing);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    value_ = value.toReal();
    Q_EMIT changed();
  });
}

void AnimatedValue::setTarget(qreal target) {
  if (target == target_ && animation_.state() != QAbstractAnimation::Running) {
    if (value_ != target) reset(target);
    return;
  }
  target_ = target;
  if (!Animations::enabled()) {
    reset(target);
    return;
  }
  animation_.stop();
  // Starting from the value reached so far avoids a jump: turned back to 0 at 0.4, it eases from
  // 0.4.
  animation_.setStartValue(value_);
  animation_.setEndValue(target);
  animation_.start();
}

void AnimatedValue::reset(qreal value) {
  animation_.stop();
  // Both fields are set before the signal, so its receivers read the final state.
  target_ = value;
  value_ = value;
  Q_EMIT changed();
}

}  // namespace velto
