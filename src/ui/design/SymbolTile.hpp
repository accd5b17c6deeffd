#pragma once

#include <QWidget>

#include "ui/design/Theme.hpp"

namespace velto {

// A symbol centred on a small rounded square (the icon tiles of recent items and previews), or
// on a disc when the radius is half the side (the settings' device glyphs).
// Decoration only: assistive technology skips it.
class SymbolTile : public QWidget {
  Q_OBJECT
 public:
  SymbolTile(int side, qreal radius, ColorToken fill, qreal symbolSize, QWidget* parent = nullptr);

  void setSymbol(const QString& symbol);
  QString symbol() const { return symbol_; }

  static void paint(QPainter& painter, const QRectF& square, qreal radius, ColorToken fill, const QString& symbol,
                    qreal symbolSize);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal radius_;
  ColorToken fill_;
  qreal symbolSize_;
  QString symbol_;
};

}  // namespace velto
