#pragma once

#include <array>

#include <QWidget>

namespace velto {

class AnimationTimeline;

// A phone and a laptop that reveal the same four-digit code one digit at a time and then show
// that it matches, in a 6.5 s cycle that follows the clock. With reduce motion it shows all
// four digits, matched, and never redraws.
class CodeMatchAnimation : public QWidget {
  Q_OBJECT
 public:
  struct Frame {
    int shown = 0;  // digits revealed, 0 to 4
    bool matched = false;
    bool operator==(const Frame&) const = default;
  };
  // The demo code: only ever displayed.
  static constexpr std::array<char, 4> code{'4', '8', '2', '7'};

  explicit CodeMatchAnimation(QWidget* parent = nullptr);

  static Frame frame(double seconds, bool still);
  Frame currentFrame() const;
  AnimationTimeline& timeline() const { return *timeline_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AnimationTimeline* timeline_;
};

// One device's card of the code animation: its symbol over four digit boxes, `shown` of them
// filled, green-bordered when `matched`.
struct CodeDevice {
  static QSizeF size();
  static void paint(QPainter& painter, const QPointF& topLeft, const QString& systemImage, int shown, bool matched);
};

}  // namespace velto
