#include "app/windows/PopoverWindow.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace velto {

PopoverWindow::PopoverWindow(Mode mode, QWidget* content, Clock clock)
    : QWidget(nullptr, mode == Mode::tray ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                          : Qt::Window),
      mode_(mode),
      content_(content),
      clock_(std::move(clock)) {
  setWindowTitle(QStringLiteral("Velto"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The window follows its content's height as elements come and go.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(content);
}

std::chrono::milliseconds PopoverWindow::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void PopoverWindow::trayActivated() {
  if (isVisible()) {
    close();
    return;
  }
  if (closedByDeactivation_.count() >= 0 && now() - closedByDeactivation_ < reopenGuard) return;
  const QRect icon = trayGeometry_ ? trayGeometry_() : QRect();
  // The click was on the icon: the pointer is there now, and the icon stays there.
  lastAnchor_ = icon.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : icon;
  openAt(lastAnchor_);
}

void PopoverWindow::open() {
  QRect anchor = trayGeometry_ ? trayGeometry_() : QRect();
  if (anchor.isEmpty()) anchor = lastAnchor_;
  if (anchor.isEmpty() && mode_ == Mode::tray) {
    // Never clicked and the tray tells nothing: the corner where trays most often are, not
    // wherever the pointer happens to be.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect available = screen->availableGeometry();
      anchor = QRect(available.topRight(), QSize(1, 1));
    }
  }
  openAt(anchor);
}

void PopoverWindow::openAt(const QRect& anchor) {
  if (mode_ == Mode::tray) {
    adjustSize();
    const QPoint pointer = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor.isEmpty() ? pointer : anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) move(placement(anchor, pointer, size(), screen->availableGeometry()));
  }
  show();
  raise();
  activateWindow();
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

QPoint PopoverWindow::placement(const QRect& icon, const QPoint& pointer, const QSize& size, const QRect& available) {
  constexpr int gap = 4;
  constexpr int margin = 8;
  const QRect anchor = icon.isEmpty() ? QRect(pointer, QSize(1, 1)) : icon;
  int x = anchor.center().x() - size.width() / 2;
  int y = anchor.center().y() < available.center().y() ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height();
  x = std::clamp(x, available.left() + margin, std::max(available.left() + margin, available.right() + 1 - margin - size.width()));
  y = std::clamp(y, available.top() + margin, std::max(available.top() + margin, available.bottom() + 1 - margin - size.height()));
  return {x, y};
}

bool PopoverWindow::event(QEvent* event) {
  if (mode_ == Mode::tray && event->type() == QEvent::WindowDeactivate && isVisible()) {
    closedByDeactivation_ = now();
    close();
  }
  return QWidget::event(event);
}

}  // namespace velto
