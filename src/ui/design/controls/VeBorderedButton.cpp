/*
 * Paints a push button as a soft capsule with an optional symbol before its label. The size hints
 * and the painting measure with the same font, so their constants for padding and symbol size have
 * to agree. Changing the symbol alters the hint as well as the picture, so it asks for a new
 * layout and a repaint.
 */
#include "ui/design/controls/VeBorderedButton.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {

constexpr qreal borderedSymbolGap = 6;

VeBorderedButton::VeBorderedButton(const QString& text, int minimumHeight, QWidget* parent)
    : QAbstractButton(parent), minimumHeight_(minimumHeight) {
  setText(text);
  setFont(textFont(TextStyle::body, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VeBorderedButton::setSymbol(const QString& symbol) {
  symbol_ = symbol;
  updateGeometry();
  update();
}

QSize VeBorderedButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  // The symbol's side is 1.1 times the font's pixel size, as in paintEvent(). At 10 pixels it adds
  // 11 + 6 = 17 to the label; the 32 below is the padding of 16 on each side.
  const qreal symbol = symbol_.isEmpty() ? 0 : font().pixelSize() * 1.1 + borderedSymbolGap;
  return {int(std::ceil(metrics.horizontalAdvance(text()) + symbol)) + 32,
          std::max(minimumHeight_, int(std::ceil(metrics.height())) + 12)};
}

// Narrower than the hint, since the label elides: 48 leaves 16 pixels between the paddings.
QSize VeBorderedButton::minimumSizeHint() const { return {48, sizeHint().height()}; }

// The corners outside the capsule don't take clicks.
bool VeBorderedButton::hitButton(const QPoint& pos) const { return paint::capsule(rect()).contains(pos); }

void VeBorderedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  const QRectF area = rect();
  painter.fillPath(paint::capsule(area), Theme::color(ColorToken::veSurface2));
  painter.setPen(QPen(Theme::color(ColorToken::veLine), 1));
  painter.drawPath(paint::capsule(paint::strokeInside(area, 1)));
  if (isDown()) {
    QColor shade = Theme::color(ColorToken::veInk);
    shade.setAlphaF(0.08f);
    painter.fillPath(paint::capsule(area), shade);
  }
  painter.setFont(font());
  painter.setPen(Theme::color(ColorToken::veInk));
  QRectF label = area.adjusted(16, 0, -16, 0);
  if (!symbol_.isEmpty()) {
    // The symbol and the label are centred together.
    const qreal side = font().pixelSize() * 1.1;
    // Elide first, then measure, so that what is centred is the text shown. In a 200-wide button
    // with a 50-wide title and an 11-pixel symbol, `width` is 67, `left` is 66.5 and the title
    // starts at 83.5.
    const QString title = paint::elided(text(), font(), label.width() - side - borderedSymbolGap, Qt::ElideRight);
    const qreal width = side + borderedSymbolGap + QFontMetricsF(font()).horizontalAdvance(title);
    const qreal left = label.center().x() - width / 2;
    Symbols::paint(painter, symbol_, Symbols::box(QPointF(left + side / 2, label.center().y()), side),
                   Theme::color(ColorToken::veInk));
    painter.drawText(QRectF(left + side + borderedSymbolGap, label.top(), width, label.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    return;
  }
  painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                   paint::elided(text(), font(), label.width(), Qt::ElideRight));
}

}  // namespace velto
