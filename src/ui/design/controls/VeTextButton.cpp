/*
 * Draws a frameless button as an optional symbol followed by text, and sizes itself from the same
 * font and gap that painting uses.
 */
#include "ui/design/controls/VeTextButton.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/design/Symbols.hpp"

namespace velto {
namespace {
constexpr int textSymbolGap = 4;
}

VeTextButton::VeTextButton(const QString& text, const QFont& font, ColorToken color, const QString& symbol,
                           QWidget* parent)
    : QAbstractButton(parent), color_(color), symbol_(symbol) {
  setText(text);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize VeTextButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  qreal width = metrics.horizontalAdvance(text());
  // The symbol takes 1.2 times the font's pixel size plus the gap: 13 gives 15.6 + 4 = 19.6. The
  // font must be sized in pixels here, as pixelSize() is -1 for one sized in points.
  if (!symbol_.isEmpty()) width += font().pixelSize() * 1.2 + textSymbolGap;
  return {int(std::ceil(width)) + 2, std::max(32, int(std::ceil(metrics.height())))};
}

void VeTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Disabled wins over pressed, so the two opacities are never combined.
  if (!isEnabled()) painter.setOpacity(0.45);
  else if (isDown()) painter.setOpacity(0.6);
  QColor color = Theme::color(color_);
  qreal x = 0;
  if (!symbol_.isEmpty()) {
    const qreal size = font().pixelSize();
    // The centre at 0.6 of the size is the middle of the 1.2 that sizeHint() reserves.
    const QRectF box = Symbols::box(QPointF(size * 0.6, height() / 2.0), size);
    Symbols::paint(painter, symbol_, box, color);
    x = box.right() + textSymbolGap;
  }
  painter.setFont(font());
  painter.setPen(color);
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace velto
