#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

namespace velto {

// A number that eases towards each new target over a fixed time, telling its owner to
// repaint on every step. With animations off it takes each target at once.
class AnimatedValue : public QObject {
  Q_OBJECT
 public:
  AnimatedValue(qreal initial, int durationMs, QEasingCurve::Type easing, QObject* parent);

  qreal value() const { return value_; }
  qreal target() const { return target_; }
  void setTarget(qreal target);
  // Jumps to `value` with no animation.
  void reset(qreal value);

 signals:
  void changed();

 private:
  QVariantAnimation animation_;
  qreal value_;
  qreal target_;
};

}  // namespace velto
