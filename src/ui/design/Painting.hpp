#pragma once

#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// Drawing helpers shared by the painted views.
namespace velto::paint {

// A rounded rectangle whose corners ease into the straight edges (each corner curve starts
// about 1.28 × radius from the corner) instead of meeting them with a circular arc.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
// A rectangle with fully rounded short sides.
QPainterPath capsule(const QRectF& rect);
// The rectangle whose stroke of `lineWidth` stays inside `rect`: a border drawn within the
// shape, as the views' inner borders are.
QRectF strokeInside(const QRectF& rect, qreal lineWidth);

// QPen counts dash lengths in pen widths; this takes them in pixels.
QList<qreal> dashPattern(qreal on, qreal off, qreal penWidth);
QPen dashedPen(const QBrush& brush, qreal width, qreal on, qreal off, Qt::PenCapStyle cap);

// Strokes the part of the circle inscribed in `circle` from 12 o'clock clockwise over
// `fraction` of its length (0 to 1), the stroke centred on the circle's edge.
void drawClockwiseArc(QPainter& painter, const QRectF& circle, qreal startFraction, qreal fraction);

// Text broken into at most `maxLines` lines of `width`; when the text needs more, the last
// line holds the rest of it cut with an ellipsis.
struct TextLines {
  QStringList lines;
  qreal lineHeight = 0;
  bool truncated = false;
  qreal height() const { return lines.size() * lineHeight; }
};
TextLines layoutLines(const QString& text, const QFont& font, qreal width, int maxLines);
// Draws the lines from the top of `rect`, each aligned horizontally as `alignment` says.
void drawLines(QPainter& painter, const QRectF& rect, const TextLines& lines, Qt::Alignment alignment);
// One line of text cut with an ellipsis where `mode` says.
QString elided(const QString& text, const QFont& font, qreal width, Qt::TextElideMode mode);

// A soft shadow under a rounded shape, moved by `offset`: `steps` rings widening to `blur`,
// together `alpha` of black.
void softShadow(QPainter& painter, const QRectF& shape, qreal radius, qreal blur, QPointF offset, qreal alpha,
                int steps);

}  // namespace velto::paint
