/*
 * Splits a pairing code into cells and paints them as a centred row. setCode() is the one place
 * where the cells change: it also renews the accessible name, the size hint and the picture, so
 * these stay in step. Painting and sizing both read the stored cells.
 */
#include "ui/pairing/PairingCodeCells.hpp"

#include <QPainter>
#include <QTextBoundaryFinder>

#include "ui/design/Accessibility.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {
constexpr qreal cellWidth = 56;
constexpr qreal cellHeight = 68;
constexpr qreal cellSpacing = 10;
}  // namespace

PairingCodeCells::PairingCodeCells(QWidget* parent) : QWidget(parent) {
  setAccessibleRole(this, QAccessible::StaticText);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // An empty code puts the placeholder dashes and their spoken label in place before any code
  // arrives.
  setCode({});
}

QStringList PairingCodeCells::cellsOf(const QString& code) {
  if (code.isEmpty()) return QStringList(4, QString(QChar(0x2013)));
  QStringList cells;
  // Splitting at grapheme boundaries keeps a base character and its combining marks in one cell,
  // where splitting by QChar would part them.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code);
  qsizetype start = 0;
  // Each step cuts the text between two boundaries: "12" stops at 1 and 2, giving "1" and "2", and
  // then -1 ends the loop.
  while (finder.toNextBoundary() != -1) {
    cells.append(code.mid(start, finder.position() - start));
    start = finder.position();
  }
  return cells;
}

QString PairingCodeCells::accessibleLabel(const QString& code) {
  if (code.isEmpty()) return QStringLiteral("Code not ready");
  return QStringLiteral("Code ") + cellsOf(code).join(QLatin1Char(' '));
}

void PairingCodeCells::setCode(const QString& code) {
  cells_ = cellsOf(code);
  setAccessibleName(accessibleLabel(code));
  // The size policy is fixed, so a code of another length needs the layout to ask for the new size
  // hint.
  updateGeometry();
  update();
}

QSize PairingCodeCells::sizeHint() const {
  const qsizetype count = cells_.size();
  // There is one gap fewer than cells: four cells take 4 * 56 + 3 * 10 = 254. The max keeps the
  // gap count from going negative without cells.
  return {int(count * cellWidth + std::max<qsizetype>(0, count - 1) * cellSpacing), int(cellHeight)};
}

void PairingCodeCells::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(systemFont(34, QFont::DemiBold));
  // Half of the spare width goes to the left, which centres the row when the widget is wider than
  // its hint.
  qreal x = (width() - sizeHint().width()) / 2.0;
  for (const QString& cell : cells_) {
    const QRectF box(x, 0, cellWidth, cellHeight);
    painter.fillPath(paint::continuousRoundedRect(box, 12), Theme::color(ColorToken::veSurface2));
    painter.setPen(QPen(Theme::color(ColorToken::veLine), 1));
    painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(box, 1), 11.5));
    painter.setPen(Theme::color(ColorToken::veInk));
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, cell);
    x += cellWidth + cellSpacing;
  }
}

}  // namespace velto
