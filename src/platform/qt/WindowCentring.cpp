#include "platform/qt/WindowCentring.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace velto {
namespace {

// A title bar and thin borders, about what the common window managers draw.
const QMargins usualFrame(4, 36, 4, 4);

// The screen of the window it goes over, else the pointer's, else the primary one.
const QScreen* screenFor(const QWidget* over) {
  const QScreen* screen = over ? over->screen() : QGuiApplication::screenAt(QCursor::pos());
  return screen ? screen : QGuiApplication::primaryScreen();
}

// The frame the window manager has given the window; none while it has not framed it (or
// draws no frames).
QMargins knownFrame(const QWindow* window) {
  if (window == nullptr || !window->isVisible()) return {};
  return window->frameMargins();
}

void apply(QWidget& window, const FramedPlacement& placement, bool fixedSize) {
  if (fixedSize) {
    window.setFixedSize(placement.size);
  } else {
    window.resize(placement.size);
  }
  window.move(placement.frameTopLeft);
}

// Waits for the window manager's frame, once: where the real frame would leave the window's
// title bar or edge off the available area, or the window smaller than the room allows, the
// window is placed again by it.
class FrameKeeper : public QObject {
 public:
  FrameKeeper(QWidget& window, const QSize& wanted, bool fixedSize, const QWidget* over)
      : QObject(&window), window_(window), wanted_(wanted), fixedSize_(fixedSize), over_(over) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show) return false;
    const QMargins frame = knownFrame(window_.windowHandle());
    const QScreen* screen = window_.screen();
    if (frame.isNull() || screen == nullptr) return false;
    window_.removeEventFilter(this);
    deleteLater();
    const QRect available = screen->availableGeometry();
    const FramedPlacement best = framedPlacement(wanted_, frame, available, over_ ? over_->frameGeometry() : QRect());
    if (window_.size() != best.size || !available.contains(window_.frameGeometry())) apply(window_, best, fixedSize_);
    return false;
  }

 private:
  QWidget& window_;
  QSize wanted_;
  bool fixedSize_;
  QPointer<const QWidget> over_;
};

}  // namespace

QMargins expectedFrame(const QWidget& window) {
  if (const QMargins own = knownFrame(window.windowHandle()); !own.isNull()) return own;
  for (const QWindow* other : QGuiApplication::topLevelWindows()) {
    if (other->flags().testFlag(Qt::FramelessWindowHint)) continue;
    if (other->type() != Qt::Window && other->type() != Qt::Dialog) continue;
    if (const QMargins frame = knownFrame(other); !frame.isNull()) return frame;
  }
  return usualFrame;
}

FramedPlacement framedPlacement(const QSize& wanted, const QMargins& frame, const QRect& available,
                                const QRect& over) {
  const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize room = available.size() - frameSize;
  const QSize size(std::max(1, std::min(wanted.width(), room.width())),
                   std::max(1, std::min(wanted.height(), room.height())));
  const QSize outer = size + frameSize;
  const QRect middle = over.isEmpty() ? available : over;
  // Centred, then inside: the frame's right and bottom edges first, its left and top last.
  const auto kept = [](int start, int length, int areaStart, int areaLength) {
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
  };
  return {QPoint(kept(middle.x() + (middle.width() - outer.width()) / 2, outer.width(), available.x(),
                      available.width()),
                 kept(middle.y() + (middle.height() - outer.height()) / 2, outer.height(), available.y(),
                      available.height())),
          size};
}

void placeOnScreen(QWidget& window, const QSize& wanted, bool fixedSize, const QWidget* over) {
  const QScreen* screen = screenFor(over);
  if (screen == nullptr) {
    apply(window, {window.pos(), wanted}, fixedSize);
    return;
  }
  apply(window,
        framedPlacement(wanted, expectedFrame(window), screen->availableGeometry(),
                        over ? over->frameGeometry() : QRect()),
        fixedSize);
  if (knownFrame(window.windowHandle()).isNull()) new FrameKeeper(window, wanted, fixedSize, over);
}

}  // namespace velto
