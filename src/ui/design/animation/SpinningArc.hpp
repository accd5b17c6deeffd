#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace velto {

// The endless spinner: a quarter of a circle in the accent gradient that turns clockwise once
// a second while it is on screen. Its owner makes it when waiting starts and deletes it when
// waiting ends, so one spinner keeps turning across "connecting" and "waiting". With
// animations off it stands still with the arc from 12 to 3 o'clock.
class SpinningArc : public QWidget {
  Q_OBJECT
 public:
  // The arc runs along the circle inscribed in the widget, inset by `inset` on each side, with a
  // stroke `lineWidth` wide.
  SpinningArc(qreal lineWidth, qreal inset, QWidget* parent = nullptr);

  qreal angle() const { return angle_; }
  bool isTurning() const { return turn_.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation turn_;
  qreal angle_ = 0;
  qreal lineWidth_;
  qreal inset_;
};

}  // namespace velto
