#pragma once

#include <functional>

#include <QObject>
#include <QTimer>

class QWidget;

namespace velto {

// The time an animation frame is drawn for, in seconds since 2001-01-01 00:00:00 UTC: frames
// are functions of this alone, so a cycle follows the clock and not the moment a view appeared.
using FrameClock = std::function<double()>;

// Redraws a widget at a fixed interval while it is shown, so that its paintEvent can compute
// the frame from now(). In still mode (reduce motion) it never redraws. No timer runs while
// the widget is hidden.
class AnimationTimeline : public QObject {
  Q_OBJECT
 public:
  AnimationTimeline(QWidget* widget, int intervalMs, bool still);

  double now() const;
  bool still() const { return still_; }
  bool running() const { return timer_.isActive(); }
  void setClock(FrameClock clock) { clock_ = std::move(clock); }

  // The wall clock, unless a fixed one is set (pictures and tests); none goes back to the wall.
  static double systemNow();
  static void setDefaultClock(FrameClock clock);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* widget_;
  bool still_;
  FrameClock clock_;
  QTimer timer_;
};

}  // namespace velto
