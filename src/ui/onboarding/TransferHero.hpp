#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>

namespace velto {

class AnimationTimeline;

// The welcome screen's picture: a document travelling along a dashed arc from a phone to a
// laptop in the first 1.6 s of every 3.2 s cycle and back in the second. With reduce motion it
// stands at full opacity on the top of the arc.
class TransferHero : public QWidget {
  Q_OBJECT
 public:
  struct Frame {
    double travel = 0;   // 0 at the phone, 1 at the laptop
    double opacity = 1;  // of the document
  };

  explicit TransferHero(QWidget* parent = nullptr);

  static Frame frame(double seconds, bool still);
  // The point of the arc at `travel` in a picture of `size`.
  static QPointF arcPoint(double travel, const QSizeF& size);
  // The sizes of the phone, the laptop and the document in a picture `height` high.
  static double phoneSize(double height);
  static double laptopSize(double height);
  static double documentSize(double height);

  AnimationTimeline& timeline() const { return *timeline_; }
  QSize sizeHint() const override { return {440, 240}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AnimationTimeline* timeline_;
};

}  // namespace velto
