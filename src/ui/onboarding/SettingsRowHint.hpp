#pragma once

#include <QWidget>

#include "ui/design/animation/AnimatedValue.hpp"

namespace velto {

class AnimationTimeline;

}  // namespace velto

class QPainter;

namespace velto {

// A mock settings row named `title` whose value flips between "Ask" and "Allow" every 1.5 s,
// following the clock; with reduce motion it stands on "Allow" and never redraws.
class SettingsRowHint : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsRowHint(const QString& title, QWidget* parent = nullptr);

  // Whether the frame at `seconds` (since 2001) shows "Allow".
  static bool isOn(double seconds, bool still);
  bool showsAllow() const;
  AnimationTimeline& timeline() const { return *timeline_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintValue(QPainter& painter, const QRectF& inner, bool on, qreal opacity) const;

  QString title_;
  AnimationTimeline* timeline_;
  // The value shown last, and the 0.3 s fade from it to a new one.
  bool shownOn_ = false;
  bool painted_ = false;
  AnimatedValue fade_;
};

}  // namespace velto
