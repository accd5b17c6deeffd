/*
 * Paints the marks of a send on top of a device's glyph, with the caller's painter and in its
 * coordinates. The ring serves a running send, the badge a finished or failed one.
 */
#include "ui/devices/SendMarks.hpp"

#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/Theme.hpp"

namespace velto {

void paintProgressRing(QPainter& painter, const QRectF& circle, double fraction) {
  constexpr qreal width = 3;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The stroke is centred on the circle's edge, so 1.5 of its width lies outside `circle` and the
  // caller must leave room for it.
  QPen pen(QBrush(VeGradient::ring(circle.center())), width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  // Qt counts the miter limit in pen widths, so the division makes it 10 units long.
  pen.setMiterLimit(10 / width);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  paint::drawClockwiseArc(painter, circle, 0, fraction);
  painter.restore();
}

void paintSendBadge(QPainter& painter, const QPointF& centre, qreal pointSize, SendIndicator::Badge badge) {
  const QRectF box = Symbols::box(centre, pointSize);
  switch (badge) {
    case SendIndicator::Badge::none: return;
    case SendIndicator::Badge::done:
      Symbols::paintPalette(painter, QStringLiteral("checkmark.circle.fill"), box, Theme::color(ColorToken::veOnAccent),
                            Theme::color(ColorToken::veSuccess));
      return;
    case SendIndicator::Badge::failed:
      Symbols::paintPalette(painter, QStringLiteral("exclamationmark.circle.fill"), box, Qt::white,
                            Theme::color(ColorToken::systemRed));
      return;
  }
}

}  // namespace velto
