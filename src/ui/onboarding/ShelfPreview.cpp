/*
 * Draws the file and shelf as a blend between two phases. tick() reads the clock, and when the
 * phase has changed it keeps the old one in previous_ and runs blend_ from 0 to 1, with a repaint
 * at each step. paintEvent() mixes the two phases' frames by that value and derives positions and
 * opacities from the result. The timer runs only while the widget is visible and not still;
 * showEvent() first catches up with the clock and then lines the timer up with it.
 */
#include "ui/onboarding/ShelfPreview.hpp"

#include <QPainter>

#include <cmath>

#include "ui/design/animation/AnimatedValue.hpp"
#include "ui/design/animation/Animations.hpp"
#include "ui/design/animation/ReduceMotion.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
constexpr qreal fileSymbol = 26;
constexpr qreal fileInset = 12;
constexpr qreal rowWidth = 170;
constexpr qreal previewRowHeight = 36;
constexpr qreal rowSpacing = 4;
constexpr qreal shelfInset = 6;
constexpr qreal previewGap = 18;
const char* const rowSymbols[] = {"iphone", "ipad", "desktopcomputer"};

qreal mix(qreal a, qreal b, qreal t) { return a + (b - a) * t; }
}  // namespace

// An empty clock falls back to the system time in UTC. Both phases start equal and the blend
// starts at 1, so the first paint shows a finished frame.
ShelfPreview::ShelfPreview(QWidget* parent, WallClock clock)
    : QWidget(parent),
      clock_(clock ? std::move(clock) : WallClock([] { return QDateTime::currentDateTimeUtc(); })),
      blend_(new AnimatedValue(1, 400, QEasingCurve::OutBack, this)) {
  setFixedHeight(fixedHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Each tick reads the clock, so a tick must not fall just before a change of phase.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(periodMs);
  connect(&timer_, &QTimer::timeout, this, &ShelfPreview::tick);
  connect(blend_, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
  phase_ = previous_ = phase(clock_(), still());
}

// The division rounds down for times before the reference date too: -1 ms gives (-1 - 1399) / 1400
// = -1, and (-1 + 3) % 3 = 2, the phase before 0. After it, 3000 ms gives 2 and 4200 ms gives 3,
// which wraps to 0.
int ShelfPreview::phase(const QDateTime& at, bool still) {
  if (still) return 1;
  const qint64 ms = referenceDate.msecsTo(at);
  const qint64 periods = ms >= 0 ? ms / periodMs : (ms - periodMs + 1) / periodMs;
  return int(((periods % 3) + 3) % 3);
}

bool ShelfPreview::still() const { return still_.value_or(!Animations::enabled() || ReduceMotion::enabled()); }

void ShelfPreview::setStill(bool still) {
  still_ = still;
  if (still) timer_.stop();
  else if (isVisible()) timer_.start();
  // Moves to phase 1 or back to the clock's phase at once, without waiting for the timer.
  tick();
}

ShelfPreview::Frame ShelfPreview::frameOf(int phase) {
  return {phase == 0 ? -6.0 : 0.0, phase == 0 ? 0.0 : 1.0, phase == 2 ? 0.5 : 1.0};
}

// Does nothing within the same phase, so extra calls from showEvent() or setStill() do not restart
// the blend.
void ShelfPreview::tick() {
  const int next = phase(clock_(), still());
  if (next == phase_) return;
  previous_ = phase_;
  phase_ = next;
  blend_->reset(0);
  blend_->setTarget(1);
  update();
}

void ShelfPreview::showEvent(QShowEvent*) {
  tick();
  if (!still()) {
    // The first tick falls on the next change of phase, so the cycle keeps to the clock.
    const qint64 into = ((referenceDate.msecsTo(clock_()) % periodMs) + periodMs) % periodMs;
    // At 900 ms into a phase this waits 500 + 20 ms; the extra 20 puts the tick safely past the
    // change, and the repeating timer keeps that distance.
    QTimer::singleShot(int(periodMs - into) + 20, Qt::PreciseTimer, this, [this] {
      tick();
      // The widget may have been hidden or set still during the wait, and hideEvent() stops only
      // timer_, not this single shot.
      if (!still() && isVisible()) timer_.start();
    });
  }
}

void ShelfPreview::hideEvent(QHideEvent*) { timer_.stop(); }

QSize ShelfPreview::sizeHint() const {
  const qreal file = fileSymbol * 1.2 + 2 * fileInset;
  return {int(file + previewGap + rowWidth + 2 * shelfInset + 12), fixedHeight};
}

void ShelfPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal t = blend_->value();
  const Frame from = frameOf(previous_);
  const Frame to = frameOf(phase_);
  // The OutBack curve runs past 1 before it settles. The file may overshoot, for example to x =
  // 0.6 at t = 1.1 on the way from -6 to 0, but lit scales an alpha and has to stay within 0 to 1.
  const Frame frame{mix(from.fileOffset, to.fileOffset, t), std::clamp(mix(from.lit, to.lit, t), 0.0, 1.0),
                    mix(from.dim, to.dim, t)};

  const qreal fileSide = fileSymbol * 1.2 + 2 * fileInset;
  const qreal shelfWidth = rowWidth + 2 * shelfInset;
  // 3 × 36 + 2 × 4 + 2 × 6 = 128, which the fixed height of 132 holds with 2 to spare above and
  // below.
  const qreal shelfHeight = 3 * previewRowHeight + 2 * rowSpacing + 2 * shelfInset;
  const qreal total = fileSide + previewGap + shelfWidth;
  const qreal left = std::round((width() - total) / 2);

  // The file, with its soft shadow.
  QRectF file(left + frame.fileOffset, std::round((height() - fileSide) / 2), fileSide, fileSide);
  painter.fillPath(paint::continuousRoundedRect(file.translated(0, 3).adjusted(-1, -1, 1, 1), 13), QColor(0, 0, 0, 20));
  painter.fillPath(paint::continuousRoundedRect(file, 12), Theme::color(ColorToken::veSurface));
  {
    // The symbol filled with the accent gradient: drawn once as a mask, then filled through it.
    const QRectF box = file.adjusted(fileInset, fileInset, -fileInset, -fileInset);
    // The mask is sized in device pixels, so the symbol stays sharp on dense screens: a side of
    // 31.2 rounds to 31 and takes 62 pixels at a ratio of 2. Setting the ratio on the image lets
    // the painting below keep to logical units.
    QImage mask(box.size().toSize() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(devicePixelRatioF());
    mask.fill(Qt::transparent);
    QPainter maskPainter(&mask);
    Symbols::paint(maskPainter, QStringLiteral("doc.fill"), QRectF(QPointF(0, 0), box.size()), Qt::black);
    // SourceIn keeps the gradient only where the symbol has already left opaque pixels, so the
    // symbol must be painted first.
    maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    maskPainter.fillRect(QRectF(QPointF(0, 0), box.size()), VeGradient::accent(QRectF(QPointF(0, 0), box.size())));
    maskPainter.end();
    painter.drawImage(box.topLeft(), mask);
  }

  // The shelf.
  const QRectF shelf(left + fileSide + previewGap, std::round((height() - shelfHeight) / 2), shelfWidth, shelfHeight);
  painter.fillPath(paint::continuousRoundedRect(shelf, 14), Theme::color(ColorToken::veSurface));
  painter.setPen(QPen(Theme::color(ColorToken::veLine), 1));
  painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(shelf, 1), 13.5));
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    const qreal lit = i == 0 ? frame.lit : 0;
    // Rows start 6, 46 and 86 below the shelf's top.
    const QRectF row(shelf.left() + shelfInset, shelf.top() + shelfInset + i * (previewRowHeight + rowSpacing), rowWidth, previewRowHeight);
    painter.save();
    painter.setOpacity(i == 0 ? 1.0 : frame.dim);
    QColor soft = Theme::color(ColorToken::veAccentSoft);
    soft.setAlphaF(soft.alphaF() * float(lit));
    painter.fillPath(paint::continuousRoundedRect(row, 9), soft);
    const QRectF circle(row.left() + 8, row.center().y() - 13, 26, 26);
    painter.setBrush(Theme::color(ColorToken::veSurface2));
    painter.drawEllipse(circle);
    if (lit > 0) {
      // The accent circle fades in over the plain one, so a half-lit row shows a mix of both.
      painter.setOpacity(painter.opacity() * lit);
      painter.setBrush(VeGradient::accent(circle));
      painter.drawEllipse(circle);
      // Back to the row's own opacity, or the symbol and the bar would fade with the accent
      // circle.
      painter.setOpacity(i == 0 ? 1.0 : frame.dim);
    }
    Symbols::paintBlend(painter, QString::fromLatin1(rowSymbols[i]), Symbols::box(circle.center(), 12),
                        Theme::color(ColorToken::veInk), Theme::color(ColorToken::veOnAccent), lit);
    painter.fillPath(paint::continuousRoundedRect(QRectF(circle.right() + 8, row.center().y() - 3.5, 70, 7), 3),
                     Theme::color(ColorToken::veLine));
    painter.restore();
  }
}

}  // namespace velto
