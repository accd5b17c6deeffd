#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace velto {

// Where a window with a window manager's frame goes: `frameTopLeft` is the frame's corner (what
// QWidget::move takes for a window), `size` the window's own size, without the frame.
struct FramedPlacement {
  QPoint frameTopLeft;
  QSize size;

  bool operator==(const FramedPlacement&) const = default;
};

// A window whose content wants `wanted`, in a frame of `frame`, on a screen whose available
// area is `available`: as large as wanted where the area has room for it and its frame, else
// shrunk to the room, and centred on `over` (the area itself when empty) with its whole frame
// inside the area, so that the title bar (and with it the way to move and close the window) is
// never above the top of the usable screen.
FramedPlacement framedPlacement(const QSize& wanted, const QMargins& frame, const QRect& available,
                                const QRect& over = QRect());

// The frame the window manager gives (or is expected to give) `window`: its own once it has
// one, else that of another framed window of the application, else a common title bar's.
QMargins expectedFrame(const QWidget& window);

// Places a window the application opens on its own (the welcome, Settings, Recent) in the
// middle of the available area of the screen the pointer is on, else of the primary screen,
// so that each of them opens where the others do; a dialog that belongs to a window (`over`)
// goes in the middle of that window, on its screen. On a screen too small for `wanted` the
// window gets the room there is, and its content scrolls. `fixedSize` keeps the user from
// resizing it.
//
// The frame is not known until the window manager has framed the window: it is guessed from
// the application's other framed windows (else a common title bar's), and once the window
// manager tells the real one the window is placed again if it would not fit.
void placeOnScreen(QWidget& window, const QSize& wanted, bool fixedSize, const QWidget* over = nullptr);

}  // namespace velto
