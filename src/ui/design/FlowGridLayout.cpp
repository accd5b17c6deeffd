/*
 * Lays out items in rows of equally wide columns, the number of columns following from the width.
 * Measuring and placing share one pass: arrange() works out the rows either way and moves the
 * items only when `apply` is set, so the height reported for a width is the height used at that
 * width.
 */
#include "ui/design/FlowGridLayout.hpp"

#include <QWidget>

namespace velto {

FlowGridLayout::FlowGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing, QWidget* parent)
    : QLayout(parent),
      minimumColumnWidth_(minimumColumnWidth),
      columnSpacing_(columnSpacing),
      rowSpacing_(rowSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items and ends the loop on the nullptr that takeAt() gives for an empty
// list. The widgets inside the items belong to their parent widget and are not deleted here.
FlowGridLayout::~FlowGridLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

int FlowGridLayout::columnsFor(int width) const {
  // n columns need n minimum widths and n - 1 gaps, so one extra gap makes the division exact.
  // With a minimum of 100 and gaps of 10, a width of 320 gives 330 / 110 = 3, and 319 gives 2. The
  // result is at least 1, which arrange() needs for its division and its loop step.
  return std::max(1, (width + columnSpacing_) / (minimumColumnWidth_ + columnSpacing_));
}

void FlowGridLayout::addItem(QLayoutItem* item) { items_.append(item); }

int FlowGridLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* FlowGridLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowGridLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowGridLayout::expandingDirections() const { return Qt::Horizontal; }

bool FlowGridLayout::hasHeightForWidth() const { return true; }

// arrange() uses only the left, top and width of the area, so a height of 0 will do.
int FlowGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowGridLayout::sizeHint() const {
  // Four columns, as a popover-sized window shows them; the real height follows the width given.
  const QMargins m = contentsMargins();
  const int width = 4 * minimumColumnWidth_ + 3 * columnSpacing_ + m.left() + m.right();
  return {width, heightForWidth(width)};
}

QSize FlowGridLayout::minimumSize() const {
  // The height comes from heightForWidth() once the width is known; a minimum of one column's
  // height here would make every container as tall as a single column of all the items.
  const QMargins m = contentsMargins();
  QSize size(minimumColumnWidth_ + m.left() + m.right(), m.top() + m.bottom());
  for (QLayoutItem* item : items_) size.setHeight(std::max(size.height(), item->minimumSize().height() + m.top() + m.bottom()));
  return size;
}

void FlowGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowGridLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  QList<QLayoutItem*> visible;
  for (QLayoutItem* item : items_) {
    // Items of hidden widgets count as empty; skipping them closes the gap they would leave.
    if (!item->isEmpty()) visible.append(item);
  }
  if (visible.isEmpty()) return contentsMargins().top() + contentsMargins().bottom();
  const int columns = columnsFor(area.width());
  // Spare width is shared out: 350 with a minimum of 100 and gaps of 10 gives 3 columns of (350 -
  // 20) / 3 = 110.
  const qreal columnWidth = std::max<qreal>(
      minimumColumnWidth_, (area.width() - (columns - 1) * columnSpacing_) / qreal(columns));
  int y = area.top();
  for (int first = 0; first < visible.size(); first += columns) {
    int rowHeight = 0;
    const int last = std::min<int>(first + columns, static_cast<int>(visible.size()));
    for (int i = first; i < last; ++i) {
      QLayoutItem* item = visible[i];
      const int width = std::min(item->sizeHint().width(), int(columnWidth));
      const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
      rowHeight = std::max(rowHeight, height);
      if (apply) {
        const qreal cellLeft = area.left() + (i - first) * (columnWidth + columnSpacing_);
        item->setGeometry(QRect(qRound(cellLeft + (columnWidth - width) / 2), y, width, height));
      }
    }
    // The gap goes between rows only, not below the last one.
    y += rowHeight + (last < visible.size() ? rowSpacing_ : 0);
  }
  return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

}  // namespace velto
