#include "app/windows/PopoverWindow.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/design/Theme.hpp"

namespace velto {

PopoverWindow::PopoverWindow(Mode mode, QWidget* content, Clock clock)
    : QWidget(nullptr, mode == Mode::tray ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                          : Qt::Window),
      mode_(mode),
      content_(content),
      clock_(std::move(clock)) {
  setWindowTitle(QStringLiteral("Velto"));
  auto* layout = new QVBoxLayout(this);
  const int margin = mode == Mode::tray ? border : 0;
  layout->setContentsMargins(margin, margin, margin, margin);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(content);
  layout->addWidget(scroll_);
  const QScreen* screen = QGuiApplication::primaryScreen();
  heightLimit_ = screen ? maximumHeight(screen->availableGeometry()) : QWIDGETSIZE_MAX;
  // The window follows its content's height as elements come and go.
  content->installEventFilter(this);
  scroll_->viewport()->installEventFilter(this);
  fit();
}

int PopoverWindow::maximumHeight(const QRect& available) {
  constexpr int margin = 8;
  return std::max(120, available.height() - 2 * margin);
}

void PopoverWindow::fit() {
  const int frame = 2 * layout()->contentsMargins().top();
  // Measured with the fonts and style that it shows with.
  content_->ensurePolished();
  QSize wanted = content_->sizeHint().expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize());
  // Wrapped texts (a long notice) take more height at the popover's width than their hint says.
  if (content_->hasHeightForWidth()) wanted.setHeight(std::max(wanted.height(), content_->heightForWidth(wanted.width())));
  const int limit = heightLimit_ - frame;
  const bool scrolls = wanted.height() > limit;
  const int bar = scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
  setFixedSize(wanted.width() + bar + frame, std::min(wanted.height(), limit) + frame);
}

QScreen* PopoverWindow::anchorScreen() const {
  QRect anchor = trayGeometry_ ? trayGeometry_() : QRect();
  if (anchor.isEmpty()) anchor = lastAnchor_;
  QScreen* screen = QGuiApplication::screenAt(anchor.isEmpty() ? QCursor::pos() : anchor.center());
  return screen ? screen : QGuiApplication::primaryScreen();
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == content_ || watched == scroll_->viewport()) && event->type() == QEvent::LayoutRequest) {
    // After the content's layout has taken the change in.
    QMetaObject::invokeMethod(this, &PopoverWindow::fit, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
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
  const QPoint pointer = QCursor::pos();
  QScreen* screen = QGuiApplication::screenAt(anchor.isEmpty() ? pointer : anchor.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) heightLimit_ = maximumHeight(screen->availableGeometry());
  fit();
  if (mode_ == Mode::tray && screen) move(placement(anchor, pointer, size(), screen->availableGeometry()));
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
