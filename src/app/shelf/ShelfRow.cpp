/*
 * Paints one device's row and turns the drag events over it into calls of the owner's callbacks.
 * The drag handlers leave the look alone: it changes through setLook, which stores the new look
 * and gives three animated values their targets. Each change of those values schedules a repaint,
 * and paintEvent combines them with the stored look. A drop is copied into items inside the event
 * handler and then handed over.
 */
#include "app/shelf/ShelfRow.hpp"

#include <QDragEnterEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

#include "app/shelf/DroppedItems.hpp"
#include "ui/design/animation/AnimatedValue.hpp"
#include "ui/design/animation/Animations.hpp"
#include "ui/design/CopyDrop.hpp"
#include "ui/devices/DeviceGlyph.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {
constexpr qreal dimmedOpacity = 0.55;
// The row grows about its centre, so half the growth falls on each side: 52 * 0.03 / 2 = 0.78 fits
// overhangY, and 284 * 0.03 / 2 = 4.26 fits overhangX. A larger scale or a much wider row needs
// larger overhangs.
constexpr qreal targetScale = 1.03;
constexpr qreal circleSide = 34;
constexpr qreal dotSide = 10;
}  // namespace

ShelfRow::ShelfRow(Look look, Actions actions, QWidget* parent)
    : QWidget(parent),
      look_(std::move(look)),
      actions_(std::move(actions)),
      appear_(new AnimatedValue(look_.presented ? 1 : 0, 320, QEasingCurve::OutBack, this)),
      emphasis_(new AnimatedValue(look_.targeted ? 1 : 0, 120, QEasingCurve::OutQuad, this)),
      dim_(new AnimatedValue(look_.dimmed ? 1 : 0, 120, QEasingCurve::OutQuad, this)) {
  setAcceptDrops(true);
  setObjectName(QString::fromStdString("row:" + look_.entry.id));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(rowHeight + 2 * overhangY);
  for (AnimatedValue* value : {appear_, emphasis_, dim_}) connect(value, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
  updateAccessibleName();
}

void ShelfRow::setLook(const Look& look) {
  // Compared before look_ is overwritten, so that a new look with the same presented flag does not
  // restart the entrance.
  const bool presentedChanged = look.presented != look_.presented;
  look_ = look;
  emphasis_->setTarget(look_.targeted ? 1 : 0);
  dim_->setTarget(look_.dimmed ? 1 : 0);
  if (presentedChanged) {
    // Makes older timers harmless. If the row is shown, hidden and shown again within the delay,
    // the first timer carries 1 while the counter stands at 3, so only the last one starts the
    // entrance.
    const int generation = ++appearGeneration_;
    if (look_.presented && appearDelayMs_ > 0 && Animations::enabled()) {
      // The rows cascade in from the top; they leave together.
      QTimer::singleShot(appearDelayMs_, this, [this, generation] {
        if (generation == appearGeneration_ && look_.presented) appear_->setTarget(1);
      });
    } else {
      appear_->setTarget(look_.presented ? 1 : 0);
    }
  }
  updateAccessibleName();
  update();
}

QString ShelfRow::awayDropSubtitle() { return QStringLiteral("Waiting · sends when it's back"); }

QString ShelfRow::subtitle(const SendState& state, bool ready, bool dropRow) {
  // A progress that is not finite has no percentage and gets the plain "Sending" below. Truncation
  // keeps 0.999 at 99%, so 100% appears only once progress reaches 1.
  if (state.kind == SendState::Kind::sending && std::isfinite(state.progress)) {
    const double fraction = std::clamp(state.progress, 0.0, 1.0);
    return QStringLiteral("Sending %1%").arg(int(std::trunc(fraction * 100)));
  }
  if (state.kind == SendState::Kind::sending) return QStringLiteral("Sending");
  // Reached in every state other than sending: a drop row says what became of the drop, any other
  // row what a drop would do.
  if (dropRow) return ready ? QStringLiteral("Sending") : awayDropSubtitle();
  return ready ? QStringLiteral("On this network · sends now") : QStringLiteral("Away · sends when it's back");
}

QString ShelfRow::symbol() const { return look_.dropRow ? QStringLiteral("checkmark") : platformSymbol(look_.entry.platform); }

QRectF ShelfRow::rowRect() const { return QRectF(overhangX, overhangY, width() - 2 * overhangX, rowHeight); }

QSize ShelfRow::sizeHint() const { return {284 + 2 * overhangX, rowHeight + 2 * overhangY}; }

void ShelfRow::updateAccessibleName() {
  setAccessibleName(QString::fromStdString(look_.entry.name) + QStringLiteral(", ") + subtitle());
}

void ShelfRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal appear = std::clamp(appear_->value(), 0.0, 1.0);
  const qreal emphasis = emphasis_->value();
  // A fully dimmed row ends at 1 - 0.45 = 0.55 of its opacity, a half dimmed one at 0.775. The
  // parts below multiply this value rather than replace it, so that they fade with the row.
  painter.setOpacity(appear * (1 - (1 - dimmedOpacity) * std::clamp(dim_->value(), 0.0, 1.0)));
  if (painter.opacity() <= 0) return;

  QRectF row = rowRect();
  // Uses the unclamped value, unlike the opacity: the OutBack curve passes 1 before it settles, so
  // the row rises from 8 below its place, goes slightly above it and comes back.
  painter.translate(0, 8 * (1 - appear_->value()));
  const qreal scale = 1 + (targetScale - 1) * emphasis;
  // Moving the centre to the origin and back makes the scale grow the row evenly around its centre
  // instead of away from its top-left corner.
  painter.translate(row.center());
  painter.scale(scale, scale);
  painter.translate(-row.center());

  if (emphasis > 0) {
    QColor soft = Theme::color(ColorToken::veAccentSoft);
    soft.setAlphaF(soft.alphaF() * float(std::clamp(emphasis, 0.0, 1.0)));
    painter.fillPath(paint::continuousRoundedRect(row, 12), soft);
    QColor accent = Theme::color(ColorToken::veAccent);
    accent.setAlphaF(accent.alphaF() * float(std::clamp(emphasis, 0.0, 1.0)));
    painter.setPen(QPen(accent, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The radius is the fill's 12 less half the 1.5 pen, so the outline follows the fill's
    // corners.
    painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(row, 1.5), 11.25));
  }

  // The glyph: the symbol on its circle, and the status dot at its bottom-right corner.
  const bool lit = look_.dropRow || look_.targeted;
  const QRectF circle(row.left() + 10, row.center().y() - circleSide / 2, circleSide, circleSide);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::color(ColorToken::veSurface2));
  painter.drawEllipse(circle);
  // A drop row has the full accent circle at once. On any other row it follows emphasis, so it is
  // still fading for a moment after the drag has left.
  const qreal litAmount = look_.dropRow ? 1.0 : std::clamp(emphasis, 0.0, 1.0);
  if (litAmount > 0) {
    painter.save();
    painter.setOpacity(painter.opacity() * litAmount);
    painter.setBrush(VeGradient::accent(circle));
    painter.drawEllipse(circle);
    painter.restore();
  }
  const QColor restColor = Theme::color(look_.entry.ready ? ColorToken::veInk : ColorToken::veMuted);
  Symbols::paintBlend(painter, symbol(), Symbols::box(circle.center(), look_.dropRow ? 14 : 16), restColor,
                      Theme::color(ColorToken::veOnAccent), lit ? litAmount : 0.0);

  const QRectF dot(circle.right() - dotSide + 1, circle.bottom() - dotSide + 1, dotSide, dotSide);
  painter.setBrush(Theme::color(ColorToken::veSurface));
  // A ring in the surface colour, 1.5 wide, separates the dot from the circle it overlaps.
  painter.drawEllipse(dot.adjusted(-1.5, -1.5, 1.5, 1.5));
  if (look_.entry.ready) {
    painter.setBrush(Theme::color(ColorToken::veSuccess));
    painter.drawEllipse(dot);
  } else {
    painter.setBrush(Theme::color(ColorToken::veSurface));
    painter.drawEllipse(dot);
    painter.setPen(QPen(Theme::color(ColorToken::veMuted), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(paint::strokeInside(dot, 2));
    painter.setPen(Qt::NoPen);
  }

  // The hint on the targeted row, sliding in from the trailing edge.
  qreal textRight = row.right() - 10;
  if (emphasis > 0.01) {
    const QFont hintFont = systemFont(11, QFont::DemiBold);
    const QString hint = QStringLiteral("Drop to send");
    // The 4 is the gap after the text and the 12 the room for the symbol; drawText below leaves
    // out the same 16.
    const qreal hintWidth = QFontMetricsF(hintFont).horizontalAdvance(hint) + 4 + 12;
    const qreal slide = 12 * (1 - std::clamp(emphasis, 0.0, 1.0));
    const QRectF hintBox(row.right() - 10 - hintWidth + slide, row.top(), hintWidth, row.height());
    painter.save();
    painter.setOpacity(painter.opacity() * std::clamp(emphasis, 0.0, 1.0));
    painter.setFont(hintFont);
    painter.setPen(Theme::color(ColorToken::veAccent));
    painter.drawText(hintBox.adjusted(0, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, hint);
    Symbols::paint(painter, QStringLiteral("paperplane.fill"), Symbols::box(QPointF(hintBox.right() - 6, row.center().y()), 10),
                   Theme::color(ColorToken::veAccent));
    painter.restore();
    // Only a targeted row gives up text width. The name has its full width back as soon as the
    // drag leaves, even while the hint still fades.
    if (look_.targeted) textRight = hintBox.left() - 6;
  }

  // The name over the subtitle, each on one line.
  const QFont nameFont = systemFont(13, QFont::DemiBold);
  const QFont subtitleFont = systemFont(11);
  const QFontMetricsF nameMetrics(nameFont);
  const QFontMetricsF subtitleMetrics(subtitleFont);
  const qreal textLeft = circle.right() + 10;
  const qreal textWidth = std::max<qreal>(0, textRight - textLeft);
  const qreal blockHeight = nameMetrics.height() + 1 + subtitleMetrics.height();
  const qreal top = row.center().y() - blockHeight / 2;
  painter.setFont(nameFont);
  painter.setPen(Theme::color(ColorToken::veInk));
  painter.drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   paint::elided(QString::fromStdString(look_.entry.name), nameFont, textWidth, Qt::ElideRight));
  painter.setFont(subtitleFont);
  painter.setPen(Theme::color(ColorToken::veMuted));
  painter.drawText(QRectF(textLeft, top + nameMetrics.height() + 1, textWidth, subtitleMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, paint::elided(subtitle(), subtitleFont, textWidth, Qt::ElideRight));
}

void ShelfRow::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptAsCopy(*event) && actions_.target) actions_.target(true);
}

// Each move proposes an action anew, so the copy answer is repeated here and not given on entry
// alone.
void ShelfRow::dragMoveEvent(QDragMoveEvent* event) { acceptAsCopy(*event); }

void ShelfRow::dragLeaveEvent(QDragLeaveEvent* event) {
  event->accept();
  if (actions_.target) actions_.target(false);
}

void ShelfRow::dropEvent(QDropEvent* event) {
  // Qt sends no leave event after a drop, so the hover is ended here, before the drop is reported
  // and even when it is not accepted.
  if (actions_.target) actions_.target(false);
  if (!acceptAsCopy(*event)) return;
  // Copied now: the drag's data is gone once the drop ends.
  std::vector<SharedItem> items;
  if (event->mimeData()) items = droppedItems(*event->mimeData());
  // The list may be empty when the drag carried nothing usable; the owner is told all the same.
  if (actions_.drop) actions_.drop(std::move(items));
}

}  // namespace velto
