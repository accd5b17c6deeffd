#pragma once

#include <QWidget>

#include "ui/design/animation/AnimatedValue.hpp"

namespace velto {

// The flow's page indicator: a 7 × 7 dot per page, the current one an 18 × 7 capsule in the
// accent colour that slides to a new page over 0.25 s.
class PageDots : public QWidget {
  Q_OBJECT
 public:
  PageDots(int index, int count, QWidget* parent = nullptr);

  void setPosition(int index, int count);
  int index() const { return index_; }
  int count() const { return count_; }
  // The capsule of each page as drawn now.
  QRectF dotRect(int page) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int index_;
  int count_;
  // The drawn current page, easing towards index_.
  AnimatedValue slide_;
};

}  // namespace velto
