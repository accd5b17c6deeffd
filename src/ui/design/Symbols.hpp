#pragma once

#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace velto {

// Our own icon set, one SVG per symbol name the views use, drawn in any colour. The set is
// compiled in, so every machine draws the same icons.
class Symbols {
 public:
  static QStringList names();
  static bool has(const QString& name);
  // The square a symbol of `pointSize` occupies, centred on `centre`.
  static QRectF box(const QPointF& centre, qreal pointSize);
  // The symbol in one colour.
  static void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);
  // The symbol on its way from one colour to another (`t` from 0 to 1), for animations: the two
  // colours are faded into each other, since a colour mixed anew for each frame would cost a
  // renderer of its own each time.
  static void paintBlend(QPainter& painter, const QString& name, const QRectF& box, const QColor& from,
                         const QColor& to, qreal t);
  // A two-colour symbol ("checkmark.circle.fill", "exclamationmark.circle.fill"): the disc in
  // `disc`, the mark on it in `mark`.
  static void paintPalette(QPainter& painter, const QString& name, const QRectF& box, const QColor& mark,
                           const QColor& disc);
  static QPixmap pixmap(const QString& name, int side, const QColor& color);
  // "MenuBarIcon" while this device is visible to its peers, "MenuBarIconOff" otherwise.
  static QIcon trayIcon(bool advertising);
};

}  // namespace velto
