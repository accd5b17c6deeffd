/*
 * Lays a rectangle of the window's current size over the middle of a screen's available area and
 * moves the window to that rectangle's top-left corner.
 */
#include "app/WindowCentring.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace velto {

void centreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // With no screen at all the window stays where it is.
  if (screen == nullptr) return;
  QRect frame(QPoint(0, 0), window.size());
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

}  // namespace velto
