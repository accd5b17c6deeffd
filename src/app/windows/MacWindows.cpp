/*
 * Opens, closes and reopens the popover in step with the application's other windows. The popover
 * is held by a QPointer, so each function also works before one is set and after it is gone.
 */
#include "app/windows/MacWindows.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "app/windows/PopoverWindow.hpp"

namespace velto {

MacWindows::MacWindows(QObject* parent) : QObject(parent) {}

void MacWindows::setPopover(PopoverWindow* popover) { popover_ = popover; }

QScreen* MacWindows::screen() const {
  if (popover_) return popover_->anchorScreen();
  // screenAt gives null when the pointer lies on no screen; the primary screen then stands in.
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  return screen ? screen : QGuiApplication::primaryScreen();
}

void MacWindows::closePopover() {
  if (popover_ && popover_->isVisible()) popover_->close();
}

void MacWindows::openPopover() {
  if (!popover_ || popover_->isVisible()) return;
  popover_->open();
}

void MacWindows::bringSettingsToFront(QWidget* settings) {
  if (settings) {
    settings->show();
    settings->raise();
    settings->activateWindow();
  }
  closePopover();
}

void MacWindows::reopenPopoverWhenClosed(QWidget* window) {
  if (!window || !watched_.insert(window).second) return;
  window->installEventFilter(this);
  // A later window may get the same address. If the old entry stayed, insert would report it as
  // known and the new window would get no event filter.
  connect(window, &QObject::destroyed, this, [this](QObject* gone) { watched_.erase(gone); });
}

bool MacWindows::eventFilter(QObject* watched, QEvent* event) {
  // QWidget::close() sends this event too, while hide() does not. Code that must not bring the
  // popover back has to hide the window.
  if (event->type() == QEvent::Close && watched_.count(watched)) {
    // After the close has finished: the popover must not open under a window still closing.
    QTimer::singleShot(0, this, [this] { openPopover(); });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace velto
