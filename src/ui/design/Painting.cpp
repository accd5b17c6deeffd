/*
 * Turns plain numbers and text into paths, pens and line lists, and draws arcs, text and shadows
 * with a painter the caller supplies; no function keeps state between calls. Multi-line text takes
 * two steps: layoutLines breaks and measures it, then drawLines places the result row by row.
 * TextLines carries no font, so the painter must already have the font the text was laid out with.
 * drawClockwiseArc likewise strokes with the painter's current pen, whereas softShadow replaces
 * both pen and brush and does not put them back.
 */
#include "ui/design/Painting.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace velto::paint {

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
  QPainterPath path;
  if (rect.isEmpty()) return path;
  const qreal half = std::min(rect.width(), rect.height()) / 2;
  // A radius over half the shorter side would make opposite corners overlap: in a 100 × 20
  // rectangle, 30 becomes 10.
  radius = std::clamp(radius, qreal(0), half);
  if (radius <= 0) {
    path.addRect(rect);
    return path;
  }
  // Each corner is one cubic curve from `reach` before the corner to `reach` after it, with
  // its control points `pull` from the corner: the curve leaves the edge with no kink and
  // bulges about as far as a circular corner of the same radius would.
  const qreal reach = std::min(radius * 1.28, half);
  // Scaling with `reach` keeps the curve's proportions when half a side caps it. In a 100 × 40
  // rectangle, radius 10 gives reach 12.8 and pull 3.73; radius 20 would reach 25.6, is capped at
  // 20, and pulls about 5.83.
  const qreal pull = reach * (0.373 / 1.28);
  const qreal l = rect.left(), r = rect.right(), t = rect.top(), b = rect.bottom();
  path.moveTo(l + reach, t);
  path.lineTo(r - reach, t);
  path.cubicTo(r - pull, t, r, t + pull, r, t + reach);
  path.lineTo(r, b - reach);
  path.cubicTo(r, b - pull, r - pull, b, r - reach, b);
  path.lineTo(l + reach, b);
  path.cubicTo(l + pull, b, l, b - pull, l, b - reach);
  path.lineTo(l, t + reach);
  path.cubicTo(l, t + pull, l + pull, t, l + reach, t);
  path.closeSubpath();
  return path;
}

QPainterPath capsule(const QRectF& rect) {
  QPainterPath path;
  const qreal radius = std::min(rect.width(), rect.height()) / 2;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

QRectF strokeInside(const QRectF& rect, qreal lineWidth) {
  // A stroke is centred on its path, so half its width falls outside: a line of 2 needs an inset
  // of 1.
  const qreal inset = lineWidth / 2;
  return rect.adjusted(inset, inset, -inset, -inset);
}

// The pen width must not be zero. With a width of 1.5, 6 on and 3 off become {4, 2}.
QList<qreal> dashPattern(qreal on, qreal off, qreal penWidth) { return {on / penWidth, off / penWidth}; }

QPen dashedPen(const QBrush& brush, qreal width, qreal on, qreal off, Qt::PenCapStyle cap) {
  QPen pen(brush, width, Qt::CustomDashLine, cap, Qt::MiterJoin);
  pen.setDashPattern(dashPattern(on, off, width));
  // Miter limit 10 points, counted in pen widths like the dashes.
  pen.setMiterLimit(10 / width);
  return pen;
}

void drawClockwiseArc(QPainter& painter, const QRectF& circle, qreal startFraction, qreal fraction) {
  // Written as a negation so that NaN is turned away along with zero and negative values.
  if (!(fraction > 0)) return;
  fraction = std::min(fraction, qreal(1));
  // Qt counts angles counter-clockwise from 3 o'clock in 1/16 degree; a negative span runs
  // clockwise.
  const int start = qRound((90 - startFraction * 360) * 16);
  const int span = -qRound(fraction * 360 * 16);
  painter.drawArc(circle, start, span);
}

QString elided(const QString& text, const QFont& font, qreal width, Qt::TextElideMode mode) {
  QString flat = text;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return QFontMetricsF(font).elidedText(flat, mode, width);
}

TextLines layoutLines(const QString& text, const QFont& font, qreal width, int maxLines) {
  TextLines result;
  const QFontMetricsF metrics(font);
  // Set before the early return, so even an empty result carries a usable line height. Rounding up
  // makes rows advance by whole pixels.
  result.lineHeight = std::ceil(metrics.lineSpacing());
  if (text.isEmpty() || maxLines <= 0) return result;
  QString laidOut = text;
  // QTextLayout breaks lines at the separator character, not at '\n'. The swap is one character
  // for one, so the spans below index straight into `laidOut`.
  laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(laidOut, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  // Every line is collected, even past `maxLines`, because the total count decides whether the
  // text is truncated.
  QList<std::pair<int, int>> spans;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    spans.append({line.textStart(), line.textLength()});
  }
  layout.endLayout();
  for (int i = 0; i < spans.size() && i < maxLines; ++i) {
    const bool lastAllowed = i == maxLines - 1;
    if (lastAllowed && spans.size() > maxLines) {
      QString rest = laidOut.mid(spans[i].first);
      rest.replace(QChar::LineSeparator, QLatin1Char(' '));
      result.lines.append(metrics.elidedText(rest.trimmed(), Qt::ElideRight, width));
      result.truncated = true;
      break;
    }
    QString line = laidOut.mid(spans[i].first, spans[i].second);
    line.remove(QChar::LineSeparator);
    result.lines.append(line.trimmed());
  }
  return result;
}

void drawLines(QPainter& painter, const QRectF& rect, const TextLines& lines, Qt::Alignment alignment) {
  qreal y = rect.top();
  for (const QString& line : lines.lines) {
    painter.drawText(QRectF(rect.left(), y, rect.width(), lines.lineHeight),
                     (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += lines.lineHeight;
  }
}

void softShadow(QPainter& painter, const QRectF& shape, qreal radius, qreal blur, QPointF offset, qreal alpha,
                int steps) {
  painter.setPen(Qt::NoPen);
  // The layers are filled shapes, not outlines, so they pile up towards the middle and the shadow
  // fades outwards. A blur of 12 in 4 steps grows the shape by 12, 9, 6 and 3, each at a quarter
  // of `alpha`; the radius grows equally to keep the corners parallel.
  for (int i = steps; i >= 1; --i) {
    const qreal grow = blur * i / steps;
    QColor colour(0, 0, 0);
    colour.setAlphaF(float(alpha / steps));
    painter.setBrush(colour);
    painter.drawPath(continuousRoundedRect(shape.translated(offset).adjusted(-grow, -grow, grow, grow), radius + grow));
  }
}

}  // namespace velto::paint
