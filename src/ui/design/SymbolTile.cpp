/*
 * Paints a tile in two layers: a filled shape, then a symbol in the veInk colour over its centre.
 * The static paint works from its arguments alone, so it can draw a tile without a widget;
 * paintEvent just hands it the widget's fields.
 */
#include "ui/design/SymbolTile.hpp"

#include <QPainterPath>

#include <algorithm>

#include <QPainter>

#include "ui/design/Accessibility.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"

namespace velto {

SymbolTile::SymbolTile(int side, qreal radius, ColorToken fill, qreal symbolSize, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(fill), symbolSize_(symbolSize) {
  setFixedSize(side, side);
  hideFromAccessibility(this);
}

void SymbolTile::setSymbol(const QString& symbol) {
  symbol_ = symbol;
  update();
}

void SymbolTile::paint(QPainter& painter, const QRectF& square, qreal radius, ColorToken fill, const QString& symbol,
                       qreal symbolSize) {
  // The painter may be the caller's, so its render hint is restored afterwards.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // With a side of 40, radius 20 gives the ellipse and 19 the rounded path.
  QPainterPath shape;
  // A radius of half the side is a disc, not the continuous corner's rounder square.
  if (2 * radius >= std::min(square.width(), square.height()))
    shape.addEllipse(square);
  else
    shape = paint::continuousRoundedRect(square, radius);
  painter.fillPath(shape, Theme::color(fill));
  Symbols::paint(painter, symbol, Symbols::box(square.center(), symbolSize), Theme::color(ColorToken::veInk));
  painter.restore();
}

void SymbolTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, rect(), radius_, fill_, symbol_, symbolSize_);
}

}  // namespace velto
