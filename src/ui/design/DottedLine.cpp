/*
 * Paints a short horizontal dotted line as decoration.
 */
#include "ui/design/DottedLine.hpp"

#include <QPainter>

#include "ui/design/Accessibility.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Theme.hpp"

namespace velto {

DottedLine::DottedLine(QWidget* parent) : QWidget(parent) {
  // The height equals the pen width, so the line drawn at y = 1 covers 0 to 2 and is not clipped.
  setFixedSize(48, 2);
  hideFromAccessibility(this);
}

void DottedLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(paint::dashedPen(Theme::color(ColorToken::veLineStrong), 2, 2, 5, Qt::RoundCap));
  const qreal y = height() / 2.0;
  painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

}  // namespace velto
