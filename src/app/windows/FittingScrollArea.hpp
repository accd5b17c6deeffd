#pragma once

#include <QRect>
#include <QScrollArea>

namespace velto {

// The content of a window that follows its content's height: the area asks for the content's
// whole height while that is within its limit, and only beyond the limit for the limit, with a
// vertical scroll bar beside the content (the area is then that much wider). Its size hint
// changes with the content's, so a layout that fixes its window to its size hint
// (QLayout::SetFixedSize) resizes the window as elements come and go.
//
// The content's height is measured from its size hint, its minimum sizes and its height for its
// width, and the content is always laid out at that whole height (never squeezed into the room
// given), so that a scroll bar shows exactly when the content is taller than that room.
class FittingScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  explicit FittingScrollArea(QWidget* content, QWidget* parent = nullptr);

  // The tallest the area gets. Setting it measures the content afresh: a window sets it as it
  // shows, since changes made to its content while it was hidden reached no layout.
  void setHeightLimit(int limit);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Keeps `frame` inside `available` with `margin` to spare on each side: moved left and up as
  // needed, never past the left and top edges (a frame larger than the room keeps its top left
  // corner there).
  static QPoint keptInside(const QRect& frame, const QRect& available, int margin);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int contentWidth() const;
  // The content's height at its width, measured afresh.
  int contentHeight() const;
  // The content at its width and whole height (at least the viewport's).
  void layOutContent();

  int limit_ = QWIDGETSIZE_MAX;
};

}  // namespace velto
