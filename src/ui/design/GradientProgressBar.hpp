#pragma once

#include <QWidget>

#include "ui/design/animation/AnimatedValue.hpp"

namespace velto {

// A thin progress bar: a capsule track with a capsule of the accent gradient over it, never
// narrower than 6 so that 0 still shows a dot. Changes ease over 0.2 s.
class GradientProgressBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr qreal barHeight = 6;

  explicit GradientProgressBar(QWidget* parent = nullptr);

  void setValue(double value);
  double value() const { return value_; }
  // The fill's width in `available`: the value clamped to 0...1 (not a number: 0), at least 6.
  static qreal fillWidth(qreal available, double value);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double value_ = 0;
  AnimatedValue shown_;
};

}  // namespace velto
