/*
 * Draws one dot per page, the current one stretched to a capsule that slides when the page
 * changes. `setPosition` moves the target of `slide_`, each change of which repaints, and
 * `dotRect` works out every dot from the sliding value. While it slides between pages, the widths
 * still add up to the same total, so the size hint holds throughout.
 */
#include "ui/onboarding/PageDots.hpp"

#include <cmath>

#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

constexpr qreal dot = 7;
constexpr qreal wide = 18;
constexpr qreal dotGap = 8;

}  // namespace

PageDots::PageDots(int index, int count, QWidget* parent)
    : QWidget(parent), index_(index), count_(std::max(0, count)), slide_(index, 250, QEasingCurve::InOutQuad, this) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&slide_, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
  setPosition(index, count);
}

void PageDots::setPosition(int index, int count) {
  const bool countChanged = count_ != std::max(0, count);
  index_ = index;
  count_ = std::max(0, count);
  setAccessibleName(QStringLiteral("Step %1 of %2").arg(index + 1).arg(count));
  // With a new number of pages the capsule jumps, as sliding between two different rows would mean
  // nothing.
  if (countChanged) slide_.reset(index);
  else slide_.setTarget(index);
  updateGeometry();
  update();
}

QRectF PageDots::dotRect(int page) const {
  // Each page's width grows with its closeness to the sliding position, so the wide capsule
  // moves smoothly; an index outside the pages widens none.
  const qreal position = slide_.value();
  qreal x = 0;
  QRectF found;
  for (int i = 0; i < count_; ++i) {
    const bool inRange = index_ >= 0 && index_ < count_;
    // At position 1.25 page 1 has share 0.75 and width 15.25, page 2 has 0.25 and 9.75: together
    // 25, the same as 18 + 7 at rest.
    const qreal share = inRange ? std::max<qreal>(0, 1 - std::abs(position - i)) : 0;
    const qreal width = dot + (wide - dot) * share;
    if (i == page) found = QRectF(x, (height() - dot) / 2, width, dot);
    x += width + dotGap;
  }
  return found;
}

QSize PageDots::sizeHint() const {
  // Without this, no pages would give a width of -8 from the gap term. Four pages with a valid
  // index give 28 + 24 + 11 = 63.
  if (count_ == 0) return {0, int(dot)};
  const bool inRange = index_ >= 0 && index_ < count_;
  return {int(count_ * dot + (count_ - 1) * dotGap + (inRange ? wide - dot : 0)), int(dot)};
}

void PageDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal position = slide_.value();
  for (int i = 0; i < count_; ++i) {
    // The accent colour changes dots around the middle of the slide; at exactly 0.5 neither
    // neighbour has it.
    const bool current = index_ >= 0 && index_ < count_ && std::abs(position - i) < 0.5;
    painter.fillPath(paint::capsule(dotRect(i)),
                     Theme::color(current ? ColorToken::veAccent : ColorToken::veLineStrong));
  }
}

}  // namespace velto
