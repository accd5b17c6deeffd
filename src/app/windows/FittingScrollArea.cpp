#include "app/windows/FittingScrollArea.hpp"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace velto {

FittingScrollArea::FittingScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The content is laid out at its whole height, never squeezed into the room it has (a scroll
  // area that sizes its widget gives it only its minimum height when it does not fit).
  setWidgetResizable(false);
  setWidget(content);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The content tells a change of its layout to itself, and a child's change of size to the
  // viewport, its parent.
  content->installEventFilter(this);
  viewport()->installEventFilter(this);
}

void FittingScrollArea::setHeightLimit(int limit) {
  limit_ = limit;
  updateGeometry();
}

int FittingScrollArea::contentWidth() const {
  const QWidget* content = widget();
  return std::clamp(content->sizeHint().width(), std::max(content->minimumWidth(), content->minimumSizeHint().width()),
                    content->maximumWidth());
}

int FittingScrollArea::contentHeight() const {
  QWidget* content = widget();
  // Measured with the fonts and style that it shows with.
  content->ensurePolished();
  int height = std::max({content->sizeHint().height(), content->minimumSizeHint().height(), content->minimumHeight()});
  // Wrapped texts (a long notice) take more height at the content's width than its hint says.
  if (content->hasHeightForWidth()) height = std::max(height, content->heightForWidth(contentWidth()));
  return std::min(height, content->maximumHeight());
}

QSize FittingScrollArea::sizeHint() const {
  const int height = contentHeight();
  const int frame = 2 * frameWidth();
  const int bar = height > limit_ ? verticalScrollBar()->sizeHint().width() : 0;
  return {contentWidth() + bar + frame, std::min(height, limit_) + frame};
}

QPoint FittingScrollArea::keptInside(const QRect& frame, const QRect& available, int margin) {
  const int right = available.x() + available.width() - margin;
  const int bottom = available.y() + available.height() - margin;
  return {std::max(available.x() + margin, std::min(frame.x(), right - frame.width())),
          std::max(available.y() + margin, std::min(frame.y(), bottom - frame.height()))};
}

void FittingScrollArea::layOutContent() {
  widget()->resize(contentWidth(), std::max(contentHeight(), viewport()->height()));
}

void FittingScrollArea::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  layOutContent();
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == widget() || watched == viewport()) && event->type() == QEvent::LayoutRequest) {
    layOutContent();
    updateGeometry();
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace velto
