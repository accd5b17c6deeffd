#pragma once

#include <QPointF>
#include <QRectF>

#include "ui/devices/SendIndicator.hpp"

class QPainter;

namespace velto {

// The progress ring along the edge of the circle inscribed in `circle`: from 12 o'clock
// clockwise over `fraction`, 3 wide with round caps, in the ring gradient.
void paintProgressRing(QPainter& painter, const QRectF& circle, double fraction);
// The check or exclamation badge of a finished or failed send, a symbol of `pointSize`
// centred on `centre`. Nothing for Badge::none.
void paintSendBadge(QPainter& painter, const QPointF& centre, qreal pointSize, SendIndicator::Badge badge);

}  // namespace velto
