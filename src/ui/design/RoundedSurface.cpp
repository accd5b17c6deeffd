/*
 * Fills the widget's whole rectangle with one antialiased path, looking the colour token up at
 * each paint instead of keeping a resolved colour.
 */
#include "ui/design/RoundedSurface.hpp"

#include <QPainter>

#include "ui/design/Painting.hpp"

namespace velto {

RoundedSurface::RoundedSurface(ColorToken color, qreal radius, QWidget* parent)
    : QWidget(parent), color_(color), radius_(radius) {}

void RoundedSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(paint::continuousRoundedRect(rect(), radius_), Theme::color(color_));
}

}  // namespace velto
