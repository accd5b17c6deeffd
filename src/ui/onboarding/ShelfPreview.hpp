#pragma once

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace velto {

class AnimatedValue;

// The drop shelf's looping illustration: a file beside a small shelf of three devices. In phase
// 0 the file stands a little to the left and no device is lit; in phase 1 it moves up to the
// shelf and the first device lights up; in phase 2 the other two fade to half. Each frame
// follows the wall clock (1.4 s per phase, counted from 1 January 2001), not the moment the
// view appeared. With reduced motion it shows the phase-1 frame and never changes.
class ShelfPreview : public QWidget {
  Q_OBJECT
 public:
  using WallClock = std::function<QDateTime()>;
  static constexpr int periodMs = 1400;
  // The illustration's frame is 124 high and its shelf 128: the widget leaves room for the
  // shelf's overhang, which a widget cannot paint outside itself.
  static constexpr int fixedHeight = 132;

  explicit ShelfPreview(QWidget* parent = nullptr, WallClock clock = {});

  // The phase (0, 1 or 2) of the frame drawn at `at`.
  static int phase(const QDateTime& at, bool still);
  int currentPhase() const { return phase_; }
  // Reduced motion: the still frame and no ticking. Unless set, it follows whether animations
  // are off, asked again at each tick and show: the desktop's answer may come after the start.
  void setStill(bool still);
  bool still() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // What a phase looks like, as numbers that can be blended.
  struct Frame {
    qreal fileOffset;  // x offset of the file
    qreal lit;         // how lit the first row is, 0 to 1
    qreal dim;         // opacity of rows 1 and 2
  };
  static Frame frameOf(int phase);
  void tick();

  WallClock clock_;
  QTimer timer_;
  AnimatedValue* blend_;
  std::optional<bool> still_;
  int phase_ = 1;
  int previous_ = 1;
};

}  // namespace velto
