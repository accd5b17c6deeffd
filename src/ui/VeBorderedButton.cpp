/*
 * Paints a capsule-shaped button with one centred line of text and leaves pressing and clicking to
 * QAbstractButton. Size, hit area and painting follow the same font and capsule.
 */
#include "ui/VeBorderedButton.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/Painting.hpp"
#include "ui/TextStyle.hpp"
#include "ui/Theme.hpp"

namespace velto {

VeBorderedButton::VeBorderedButton(const QString& text, int minimumHeight, QWidget* parent)
    : QAbstractButton(parent), minimumHeight_(minimumHeight) {
  setText(text);
  setFont(textFont(TextStyle::body, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize VeBorderedButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  // The 32 is the 16 kept free on each side of the label in paintEvent(). Rounding up keeps the
  // text from being elided over a fraction: an advance of 50.2 gives 51 + 32 = 83.
  return {int(std::ceil(metrics.horizontalAdvance(text()))) + 32,
          std::max(minimumHeight_, int(std::ceil(metrics.height())) + 12)};
}

QSize VeBorderedButton::minimumSizeHint() const { return {48, sizeHint().height()}; }

// The corners outside the capsule lie in the widget's rectangle but do not react to clicks.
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
  // At the minimum width of 48 this leaves 16 for the text, which is then elided.
  const QRectF label = area.adjusted(16, 0, -16, 0);
  painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                   paint::elided(text(), font(), label.width(), Qt::ElideRight));
}

}  // namespace velto
