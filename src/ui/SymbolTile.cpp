/*
 * Draws a symbol centred on a filled square with rounded corners. The widget keeps the symbol,
 * colour and sizes, and its paint event passes them to paint(), which takes everything it draws as
 * arguments and so can also serve a painter that belongs to something else.
 */
#include "ui/SymbolTile.hpp"

#include <QPainter>

#include "ui/Accessibility.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"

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
  // Saving and restoring keeps the antialiasing hint from leaking into whatever the caller draws
  // next.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(paint::continuousRoundedRect(square, radius), Theme::color(fill));
  Symbols::paint(painter, symbol, Symbols::box(square.center(), symbolSize), Theme::color(ColorToken::veInk));
  painter.restore();
}

void SymbolTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, rect(), radius_, fill_, symbol_, symbolSize_);
}

}  // namespace velto
