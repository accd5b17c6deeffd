/*
 * Keeps one visibility flag up to date by filtering the events of a widget, its top-level window
 * and that window's QWindow. A new parent leads through watchWindow() to evaluate(), other
 * relevant events go there directly, and report() passes on only real changes.
 */
#include "platform/qt/WindowVisibilityReader.hpp"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace velto {

WindowVisibilityReader::WindowVisibilityReader(QWidget* widget, std::function<void(bool)> onChange)
    : QObject(widget), widget_(widget), onChange_(std::move(onChange)) {
  widget->installEventFilter(this);
  watchWindow();
}

// May still call the callback, so whatever it captures must be alive when the widget deletes this
// child.
WindowVisibilityReader::~WindowVisibilityReader() { report(false); }

void WindowVisibilityReader::watchWindow() {
  QWidget* window = widget_ ? widget_->window() : nullptr;
  if (window != window_) {
    // When the widget is itself the window, its filter stays, since ParentChange arrives through
    // it.
    if (window_ && window_ != widget_) window_->removeEventFilter(this);
    window_ = window;
    if (window_ && window_ != widget_) window_->installEventFilter(this);
  }
  evaluate();
}

void WindowVisibilityReader::evaluate() {
  // Exposure is reported to the window's QWindow, which exists once the window was first shown.
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (handle != handle_) {
    if (handle_) handle_->removeEventFilter(this);
    handle_ = handle;
    if (handle_) handle_->installEventFilter(this);
  }
  const bool visible = window_ && window_->isVisible() && !window_->isMinimized() && window_->windowHandle() &&
                       window_->windowHandle()->isExposed();
  report(visible);
}

void WindowVisibilityReader::report(bool visible) {
  if (visible == visible_) return;
  // Stored before the call, so a callback that asks visible() gets the new value.
  visible_ = visible;
  if (onChange_) onChange_(visible);
}

bool WindowVisibilityReader::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      if (watched == widget_) watchWindow();
      break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Expose:
    case QEvent::WindowStateChange:
      if (watched == window_ || watched == handle_) evaluate();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace velto
