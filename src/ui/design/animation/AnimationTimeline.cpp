/*
 * Ties a repeating timer to the widget's show and hide events, which it watches as an event
 * filter, and requests a repaint at each tick. The widget is also its parent, so it is destroyed
 * with the widget.
 */
#include "ui/design/animation/AnimationTimeline.hpp"

#include <QDateTime>
#include <QEvent>
#include <QWidget>

#include "ui/design/animation/ReduceMotion.hpp"

namespace velto {
namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceEpoch = 978307200.0;

}  // namespace

AnimationTimeline::AnimationTimeline(QWidget* widget, int intervalMs) : QObject(widget), widget_(widget) {
  timer_.setInterval(intervalMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The repaint below is still requested after stopping, so the last picture drawn is the still
    // one.
    if (still()) timer_.stop();
    widget_->update();
  });
  widget_->installEventFilter(this);
}

bool AnimationTimeline::still() const { return still_.value_or(ReduceMotion::enabled()); }

double AnimationTimeline::now() const {
  if (clock_) return clock_();
  return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceEpoch;
}

bool AnimationTimeline::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_) {
    if (event->type() == QEvent::Show && !still()) timer_.start();
    if (event->type() == QEvent::Hide) timer_.stop();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace velto
