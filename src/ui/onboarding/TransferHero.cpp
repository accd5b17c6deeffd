/*
 * Paints a looping scene in which a document card moves between two device discs. Each paint takes
 * the time and the still flag from the timeline, frame() turns them into a position on the arc and
 * an opacity, and arcPoint() turns that position into a point of the widget. No animation state is
 * kept here: the static functions depend on their arguments alone, so the same time and size give
 * the same picture.
 */
#include "ui/onboarding/TransferHero.hpp"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/animation/AnimationTimeline.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

constexpr double heroCycle = 3.2;
// At most 30 frames a second.
constexpr int heroFrameInterval = 34;

QPointF start(const QSizeF& s) { return {0.2 * s.width(), 0.6 * s.height()}; }
QPointF control(const QSizeF& s) { return {0.5 * s.width(), 0.02 * s.height()}; }
QPointF end(const QSizeF& s) { return {0.8 * s.width(), 0.6 * s.height()}; }

// A device on a surface disc with a thin border.
void paintHeroDevice(QPainter& painter, const QString& symbol, double size, const QPointF& centre) {
  const double side = 1.45 * size;
  const QRectF disc(centre.x() - side / 2, centre.y() - side / 2, side, side);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::color(ColorToken::veSurface));
  painter.drawEllipse(disc);
  painter.setPen(QPen(Theme::color(ColorToken::veLine), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(paint::strokeInside(disc, 1));
  Symbols::paint(painter, symbol, Symbols::box(centre, 0.55 * size), Theme::color(ColorToken::veInk));
}

void paintDocument(QPainter& painter, double size, const QPointF& centre, double opacity) {
  painter.save();
  painter.setOpacity(opacity);
  const double side = size + 18;
  const QRectF card(centre.x() - side / 2, centre.y() - side / 2, side, side);
  paint::softShadow(painter, card, 10, 6, QPointF(0, 3), 0.12, 6);
  painter.fillPath(paint::continuousRoundedRect(card, 10), Theme::color(ColorToken::veSurface));
  // The symbol filled with the accent gradient: drawn as a mask, then the gradient through it.
  const int pixels = std::max(1, int(std::ceil(size)));
  // A separate transparent image is needed because SourceIn replaces what is already painted: here
  // it keeps the gradient only where the symbol has coverage.
  QImage mark(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  mark.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the image is drawn.
    QPainter onMark(&mark);
    Symbols::paint(onMark, QStringLiteral("doc.fill"), QRectF(0, 0, pixels, pixels), Qt::black);
    onMark.setCompositionMode(QPainter::CompositionMode_SourceIn);
    onMark.fillRect(mark.rect(), VeGradient::accent(QRectF(mark.rect())));
  }
  painter.drawImage(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), mark);
  painter.restore();
}

}  // namespace

TransferHero::TransferHero(QWidget* parent)
    : QWidget(parent), timeline_(new AnimationTimeline(this, heroFrameInterval)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

TransferHero::Frame TransferHero::frame(double seconds, bool still) {
  // Wraps the time into 0 to 1, negative times too: -0.8 becomes -0.8 + 3.2 = 2.4, so f is 0.75.
  // The still value 0.25 leads to p = 0.5 and travel 0.5.
  const double f = still ? 0.25 : std::fmod(std::fmod(seconds, heroCycle) + heroCycle, heroCycle) / heroCycle;
  const double p = f < 0.5 ? 2 * f : 2 * f - 1;
  // The card rests for the first and last 12 % of each leg and eases in between: p = 0.31 gives
  // 0.25, which the next line turns into 0.15625.
  double s = std::clamp((p - 0.12) / 0.76, 0.0, 1.0);
  s = s * s * (3 - 2 * s);
  Frame frame;
  frame.travel = f < 0.5 ? s : 1 - s;
  // Opacity is 0.15 at the ends of a leg and full from p = 0.10625 to 0.89375. That margin is
  // shorter than the 0.12 rest, so the card fades only while it stands still.
  frame.opacity = still ? 1.0 : std::min(1.0, 0.15 + 8 * std::min(p, 1 - p));
  return frame;
}

// The same quadratic curve as the path in paintEvent, which keeps the card on the dashes. At u =
// 0.5 its y is 0.25 * 0.6 + 0.5 * 0.02 + 0.25 * 0.6 = 0.31 of the height.
QPointF TransferHero::arcPoint(double u, const QSizeF& size) {
  return (1 - u) * (1 - u) * start(size) + 2 * (1 - u) * u * control(size) + u * u * end(size);
}

// Each size follows the height up to a cap: at 240 high, 0.32 * 240 = 76.8 is cut to 76.
double TransferHero::phoneSize(double height) { return std::min(0.32 * height, 76.0); }
double TransferHero::laptopSize(double height) { return std::min(0.38 * height, 90.0); }
double TransferHero::documentSize(double height) { return std::min(0.13 * height, 30.0); }

void TransferHero::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QSizeF size = this->size();
  QPainterPath arc(start(size));
  arc.quadTo(control(size), end(size));
  QPen dashes = paint::dashedPen(Theme::color(ColorToken::veLineStrong), 1.5, 4, 5, Qt::FlatCap);
  dashes.setJoinStyle(Qt::MiterJoin);
  painter.setPen(dashes);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(arc);

  // Drawn after the arc, so the discs cover its two ends.
  paintHeroDevice(painter, QStringLiteral("iphone"), phoneSize(size.height()), start(size));
  paintHeroDevice(painter, QStringLiteral("laptopcomputer"), laptopSize(size.height()), end(size));
  const Frame now = frame(timeline_->now(), timeline_->still());
  paintDocument(painter, documentSize(size.height()), arcPoint(now.travel, size), now.opacity);
}

}  // namespace velto
