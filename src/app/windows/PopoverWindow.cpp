#include "app/windows/PopoverWindow.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "app/windows/FittingScrollArea.hpp"
#include "platform/qt/WindowCentring.hpp"
#include "ui/design/Theme.hpp"

namespace velto {

PopoverWindow::PopoverWindow(Mode mode, QWidget* content, Clock clock)
    : PopoverWindow(mode, content, nullptr, std::move(clock)) {}

PopoverWindow::PopoverWindow(Mode mode, QWidget* content, QWidget* footer, Clock clock)
    : QWidget(nullptr, mode == Mode::tray ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                          : Qt::Window),
      mode_(mode),
      content_(content),
      footer_(footer),
      clock_(std::move(clock)) {
  setWindowTitle(QStringLiteral("Velto"));
  auto* layout = new QVBoxLayout(this);
  const int margin = mode == Mode::tray ? border : 0;
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(0);
  // The window follows the area's size, which follows the content's height.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  scroll_ = new FittingScrollArea(content, this);
  layout->addWidget(scroll_);
  if (footer) layout->addWidget(footer);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) fitTo(screen->availableGeometry());
}

void PopoverWindow::fitTo(const QRect& available) {
  // As an ordinary window it has the window manager's frame around it too.
  const QMargins frame = mode_ == Mode::window ? expectedFrame(*this) : QMargins();
  // The footer keeps its whole height: only the content gives way.
  int footerHeight = 0;
  if (footer_) {
    footer_->ensurePolished();
    footerHeight = std::max(footer_->sizeHint().height(), footer_->minimumSizeHint().height());
  }
  scroll_->setHeightLimit(maximumHeight(available) - 2 * layout()->contentsMargins().top() - frame.top() -
                          frame.bottom() - footerHeight);
  adjustSize();
}

int PopoverWindow::maximumHeight(const QRect& available) {
  constexpr int margin = 8;
  return std::max(120, available.height() - 2 * margin);
}

QScreen* PopoverWindow::anchorScreen() const {
  QRect anchor = trayGeometry_ ? trayGeometry_() : QRect();
  if (anchor.isEmpty()) anchor = lastAnchor_;
  QScreen* screen = QGuiApplication::screenAt(anchor.isEmpty() ? QCursor::pos() : anchor.center());
  return screen ? screen : QGuiApplication::primaryScreen();
}

void PopoverWindow::paintEvent(QPaintEvent*) {
  if (mode_ != Mode::tray) return;
  QPainter painter(this);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::color(ColorToken::veLineStrong));
  painter.drawRect(rect());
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
  Q_EMIT aboutToOpen();
  pointer_ = QCursor::pos();
  placedBy_ = anchor;
  QScreen* screen = QGuiApplication::screenAt(anchor.isEmpty() ? pointer_ : anchor.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Sized by what it shows now, before it is placed.
  if (screen) fitTo(screen->availableGeometry());
  place();
  show();
  raise();
  activateWindow();
}

void PopoverWindow::place() {
  if (mode_ != Mode::tray) return;
  QScreen* screen = QGuiApplication::screenAt(placedBy_.isEmpty() ? pointer_ : placedBy_.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) move(placement(placedBy_, pointer_, size(), screen->availableGeometry()));
}

void PopoverWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Content that comes or goes while it shows: the window keeps its place by the icon.
  if (isVisible()) place();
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
  const int x = anchor.center().x() - size.width() / 2;
  const int y =
      anchor.center().y() < available.center().y() ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height();
  return FittingScrollArea::keptInside(QRect(QPoint(x, y), size), available, margin);
}

bool PopoverWindow::event(QEvent* event) {
  // Hiding the active window deactivates it on the way (Escape, a click on the icon, a window
  // function such as "Settings…"): that close is no click on the icon taking the focus, and must
  // not swallow the next click.
  if (mode_ == Mode::tray && event->type() == QEvent::WindowDeactivate && isVisible() && !isHidden()) {
    closedByDeactivation_ = now();
    close();
  }
  return QWidget::event(event);
}

}  // namespace velto
