/*
 * Draws a clickable row whose parts claim space in turn: the chevron first, then the title, and
 * the value gets what remains between them. The title keeps its room when space is short, so the
 * value is the first to elide. setValue() changes the width asked for, so it also asks for a new
 * layout.
 */
#include "ui/design/controls/VeLinkRow.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"

namespace velto {
namespace {
constexpr int linkSpacing = 12;
constexpr int rowHeight = 36;
}  // namespace

VeLinkRow::VeLinkRow(const QString& title, std::optional<QString> value, ColorToken color, bool divider, bool chevron,
                     QWidget* parent)
    : QAbstractButton(parent), value_(std::move(value)), color_(color), divider_(divider), chevron_(chevron) {
  setText(title);
  setAccessibleName(title);
  setFont(VeMetrics::rowFont());
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VeLinkRow::setValue(std::optional<QString> value) {
  value_ = std::move(value);
  updateGeometry();
  update();
}

// A title 60 wide with a value of 40 and a chevron asks for 60 + 12 + 8 + 40 + 12 + 14 + 12 = 158.
QSize VeLinkRow::sizeHint() const {
  const QFontMetricsF metrics(font());
  qreal width = metrics.horizontalAdvance(text()) + linkSpacing + 8;
  if (value_) width += metrics.horizontalAdvance(*value_) + linkSpacing;
  if (chevron_) width += 14 + linkSpacing;
  return {int(std::ceil(width)), rowHeight + (divider_ ? 1 : 0)};
}

QSize VeLinkRow::minimumSizeHint() const { return {80, sizeHint().height()}; }

void VeLinkRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isDown()) painter.setOpacity(0.6);
  // Leaves out the divider's pixel, so the text is centred in the row proper.
  const QRectF row(0, 0, width(), height() - (divider_ ? 1 : 0));
  qreal right = row.right();
  if (chevron_) {
    const qreal size = pixelSize(TextStyle::footnote);
    const QRectF box = Symbols::box(QPointF(right - size * 0.6, row.center().y()), size);
    Symbols::paint(painter, QStringLiteral("chevron.right"), box, Theme::color(ColorToken::veLineStrong));
    right = box.left() - linkSpacing + size * 0.1;
  }
  const QFontMetricsF metrics(font());
  // The extra pixel keeps rounding from eliding a title that fits; the cap stops a long one before
  // the chevron.
  const qreal titleWidth = std::min(metrics.horizontalAdvance(text()) + 1, right - row.left());
  painter.setFont(font());
  if (value_) {
    // In a row 200 wide with no chevron and a title 60 wide, this is 200 - (61 + 12 + 8) = 119. It
    // goes negative when the title fills the row, hence the floor of 0.
    const qreal room = right - (row.left() + titleWidth + linkSpacing + 8);
    const QString shown = paint::elided(*value_, font(), std::max<qreal>(room, 0), Qt::ElideRight);
    painter.setPen(Theme::color(ColorToken::veMuted));
    painter.drawText(QRectF(row.left(), row.top(), right - row.left(), row.height()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }
  painter.setPen(Theme::color(color_));
  painter.drawText(QRectF(row.left(), row.top(), titleWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   paint::elided(text(), font(), titleWidth, Qt::ElideRight));
  if (divider_) painter.fillRect(QRectF(0, height() - 1, width(), 1), Theme::color(ColorToken::veLine));
}

}  // namespace velto
