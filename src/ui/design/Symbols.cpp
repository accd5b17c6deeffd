#include "ui/design/Symbols.hpp"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>

namespace velto {
namespace {

// The icons' own colours, replaced when they are drawn: the mark, and the disc of the
// two-colour symbols.
constexpr char markPlaceholder[] = "#000000";
constexpr char discPlaceholder[] = "#00ff00";

QString pathOf(const QString& name) { return QStringLiteral(":/icons/") + name + QStringLiteral(".svg"); }

QByteArray source(const QString& name) {
  QFile file(pathOf(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Renderers per symbol and colour pair; the views use a few dozen of them.
QSvgRenderer* renderer(const QString& name, const QColor& mark, const QColor& disc) {
  static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
  const QString key = name + QLatin1Char('|') + mark.name() + QLatin1Char('|') + disc.name();
  if (auto found = cache.find(key); found != cache.end()) return found->get();
  QByteArray svg = source(name);
  if (svg.isEmpty()) return nullptr;
  svg.replace(markPlaceholder, mark.name().toLatin1());
  svg.replace(discPlaceholder, disc.name().toLatin1());
  if (cache.size() > 512) cache.clear();
  auto made = std::make_shared<QSvgRenderer>(svg);
  cache.insert(key, made);
  return made.get();
}

void render(QPainter& painter, const QString& name, const QRectF& box, const QColor& mark, const QColor& disc) {
  QSvgRenderer* svg = renderer(name, mark, disc);
  if (!svg || !svg->isValid()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(painter.opacity() * mark.alphaF());
  svg->render(&painter, box);
  painter.restore();
}

}  // namespace

QStringList Symbols::names() {
  QStringList names;
  for (const QString& file : QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
    names.append(file.chopped(4));
  }
  return names;
}

bool Symbols::has(const QString& name) { return QFile::exists(pathOf(name)); }

QRectF Symbols::box(const QPointF& centre, qreal pointSize) {
  // The icons' strokes and shapes leave a margin inside their 24-unit square, so the square is
  // a little larger than the point size for the drawing to match text of that size.
  const qreal side = pointSize * 1.2;
  return {centre.x() - side / 2, centre.y() - side / 2, side, side};
}

void Symbols::paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
  render(painter, name, box, color, color);
}

void Symbols::paintBlend(QPainter& painter, const QString& name, const QRectF& box, const QColor& from,
                         const QColor& to, qreal t) {
  if (t < 1) render(painter, name, box, from, from);
  if (t <= 0) return;
  painter.save();
  painter.setOpacity(painter.opacity() * std::min<qreal>(t, 1));
  render(painter, name, box, to, to);
  painter.restore();
}

void Symbols::paintPalette(QPainter& painter, const QString& name, const QRectF& box, const QColor& mark,
                           const QColor& disc) {
  render(painter, name, box, mark, disc);
}

QPixmap Symbols::pixmap(const QString& name, int side, const QColor& color) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paint(painter, name, QRectF(0, 0, side, side), color);
  return pixmap;
}

QIcon Symbols::trayIcon(bool advertising) {
  const QString name = advertising ? QStringLiteral("MenuBarIcon") : QStringLiteral("MenuBarIconOff");
  // Drawn with the icon's own colours: no placeholder colour is in the tray icons.
  QIcon icon;
  for (int side : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QSvgRenderer svg(pathOf(name));
    svg.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace velto
