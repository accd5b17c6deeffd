/*
 * Lays out a title and an optional trailing widget with a stretchable gap between them, and paints
 * the divider in a pixel that the layout's bottom margin keeps free.
 */
#include "ui/design/controls/VeRow.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/design/TextStyle.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {

VeRow::VeRow(const QString& title, ColorToken color, bool divider, QWidget* trailing, QWidget* parent)
    : QWidget(parent), title_(new VeText(title, VeMetrics::rowFont(), color, this)), trailing_(trailing), divider_(divider) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, divider ? 1 : 0);
  layout->setSpacing(12);
  layout->addWidget(title_, 0, Qt::AlignVCenter);
  layout->addItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  // Adding it to the layout makes it a child of the row; it may be null.
  if (trailing) layout->addWidget(trailing, 0, Qt::AlignVCenter);
  setMinimumHeight(36 + (divider ? 1 : 0));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VeRow::setDivider(bool divider) {
  if (divider == divider_) return;
  divider_ = divider;
  // Margin and minimum height change together, the height from 36 to 37 with a divider, so the
  // contents keep the same 36 to sit in.
  layout()->setContentsMargins(0, 0, 0, divider ? 1 : 0);
  setMinimumHeight(36 + (divider ? 1 : 0));
  update();
}

void VeRow::paintEvent(QPaintEvent*) {
  if (!divider_) return;
  QPainter painter(this);
  painter.fillRect(QRectF(0, height() - 1, width(), 1), Theme::color(ColorToken::veLine));
}

}  // namespace velto
