/*
 * Plays a looping picture of two devices on which the same code appears digit by digit until both
 * are marked as matching. The timeline's clock is turned into a frame by frame(), a function of
 * time alone, and paintEvent() gives that one frame to both cards, so they cannot differ. All
 * positions derive from the card size and the gaps, which sizeHint() and paintEvent() add up in
 * the same way.
 */
#include "ui/onboarding/CodeMatchAnimation.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "ui/design/animation/AnimationTimeline.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

constexpr double matchCycle = 6.5;
constexpr int matchFrameInterval = 34;
constexpr qreal matchPadding = 14;
constexpr qreal symbolSize = 26;
constexpr qreal stackGap = 10;
constexpr qreal boxWidth = 30;
constexpr qreal boxHeight = 40;
constexpr qreal boxGap = 5;
constexpr qreal rowGap = 18;
constexpr qreal statusSize = 22;

}  // namespace

// Four boxes with three gaps and the padding make 120 + 15 + 28 = 163 wide; symbol, gap, box and
// padding make 26 + 10 + 40 + 28 = 104 high.
QSizeF CodeDevice::size() {
  return {4 * boxWidth + 3 * boxGap + 2 * matchPadding, symbolSize + stackGap + boxHeight + 2 * matchPadding};
}

void CodeDevice::paint(QPainter& painter, const QPointF& topLeft, const QString& systemImage, int shown, bool matched) {
  const QRectF card(topLeft, size());
  painter.fillPath(paint::continuousRoundedRect(card, 16), Theme::color(ColorToken::veSurface));
  painter.setPen(QPen(Theme::color(ColorToken::veLine), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(card, 1), 16));
  Symbols::paint(painter, systemImage, Symbols::box(QPointF(card.center().x(), card.top() + matchPadding + symbolSize / 2), symbolSize),
                 Theme::color(ColorToken::veInk));

  QFont digits = systemFont(17, QFont::Bold);
  digits.setStyleHint(QFont::Monospace);
  painter.setFont(digits);
  const qreal rowTop = card.top() + matchPadding + symbolSize + stackGap;
  for (int i = 0; i < 4; ++i) {
    QRectF box(card.left() + matchPadding + i * (boxWidth + boxGap), rowTop, boxWidth, boxHeight);
    // The newest digit's box grows by 6 % about its centre, to 31.8 by 42.4. That adds 0.9 on
    // either side, well within the gap of 5. With `shown` at 0 no index fits, so no box grows.
    if (!matched && i == shown - 1) {
      const QPointF centre = box.center();
      box = QRectF(centre.x() - boxWidth * 0.53, centre.y() - boxHeight * 0.53, boxWidth * 1.06, boxHeight * 1.06);
    }
    painter.fillPath(paint::continuousRoundedRect(box, 8), Theme::color(ColorToken::veSurface2));
    const qreal border = matched ? 2 : 1;
    painter.setPen(QPen(Theme::color(matched ? ColorToken::veSuccess : ColorToken::veLine), border));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(box, border), 8));
    if (i < shown) {
      painter.setPen(Theme::color(ColorToken::veInk));
      painter.drawText(box, Qt::AlignCenter, QString(QLatin1Char(CodeMatchAnimation::code[std::size_t(i)])));
    }
  }
}

CodeMatchAnimation::CodeMatchAnimation(QWidget* parent)
    : QWidget(parent), timeline_(new AnimationTimeline(this, matchFrameInterval)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("Two devices showing the same four-digit code"));
}

CodeMatchAnimation::Frame CodeMatchAnimation::frame(double seconds, bool still) {
  // The second fmod brings negative times into the cycle: -1 becomes 5.5, while 7.5 becomes 1.
  const double c = still ? 5.0 : std::fmod(std::fmod(seconds, matchCycle) + matchCycle, matchCycle);
  // Truncated toward zero, not rounded down: the first digit shows from 0.05 s.
  const int shown = std::clamp(int(std::trunc((c - 0.6) / 0.55)) + 1, 0, 4);
  return {shown, c > 3.2 && c < 6.2};
}

CodeMatchAnimation::Frame CodeMatchAnimation::currentFrame() const { return frame(timeline_->now(), timeline_->still()); }

QSize CodeMatchAnimation::sizeHint() const {
  const QSizeF card = CodeDevice::size();
  // The content is 2 * 163 + 36 + 22 = 384 wide, so the hint is 388 by 108 and leaves 2 on each
  // side for the cards.
  return {int(std::ceil(2 * card.width() + 2 * rowGap + statusSize)) + 4, int(std::ceil(card.height())) + 4};
}

void CodeMatchAnimation::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Read once, because the clock could move on between the two cards.
  const Frame now = currentFrame();
  const QSizeF card = CodeDevice::size();
  const qreal total = 2 * card.width() + 2 * rowGap + statusSize;
  const qreal left = (width() - total) / 2;
  const qreal top = (height() - card.height()) / 2;
  CodeDevice::paint(painter, QPointF(left, top), QStringLiteral("iphone"), now.shown, now.matched);
  const QPointF statusCentre(left + card.width() + rowGap + statusSize / 2, height() / 2.0);
  if (now.matched) {
    Symbols::paintPalette(painter, QStringLiteral("checkmark.circle.fill"), Symbols::box(statusCentre, statusSize),
                          Theme::color(ColorToken::veSurface), Theme::color(ColorToken::veSuccess));
  } else {
    Symbols::paint(painter, QStringLiteral("arrow.left.arrow.right"), Symbols::box(statusCentre, statusSize),
                   Theme::color(ColorToken::veMuted));
  }
  CodeDevice::paint(painter, QPointF(left + card.width() + 2 * rowGap + statusSize, top), QStringLiteral("laptopcomputer"),
                    now.shown, now.matched);
}

}  // namespace velto
