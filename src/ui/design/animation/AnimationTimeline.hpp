#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QTimer>

class QWidget;

namespace velto {

// The time an animation frame is drawn for, in seconds since 2001-01-01 00:00:00 UTC: frames
// are functions of this alone, so a cycle follows the clock and not the moment a view appeared.
using FrameClock = std::function<double()>;

// Redraws a widget at a fixed interval while it is shown, so that its paintEvent can compute
// the frame from now(). In still mode (the desktop's reduce motion, asked at each show and
// tick, as its answer may come in late) it draws one frame and stops. No timer runs while the
// widget is hidden.
class AnimationTimeline : public QObject {
  Q_OBJECT
 public:
  AnimationTimeline(QWidget* widget, int intervalMs);

  double now() const;
  bool still() const;
  bool running() const { return timer_.isActive(); }
  // The wall clock unless a fixed one is set (pictures and tests).
  void setClock(FrameClock clock) { clock_ = std::move(clock); }
  // Still or moving whatever the desktop says (pictures); none follows the desktop again.
  void setStill(std::optional<bool> still) { still_ = still; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* widget_;
  std::optional<bool> still_;
  FrameClock clock_;
  QTimer timer_;
};

}  // namespace velto
