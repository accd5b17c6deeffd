/*
 * Shows a floating prompt panel, finds it a place on the screen and hides it when nothing is left
 * to show. The controller reads the state from its hook, makes the panel at the first need and
 * hands the state to the panel's view. Height limit and size are settled before placement, because
 * the place depends on the final size. Changed prompt counts come back from the view to the
 * controller, which then checks whether to hide the panel. A close travels through the panel's
 * close event to the `closedByUser` hook, while a plain hide does not.
 */
#include "app/windows/PromptPanelController.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "app/windows/FittingScrollArea.hpp"
#include "app/windows/MacWindows.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/Theme.hpp"

namespace velto {
namespace {

// The panel's close button: an "xmark" on a disc, large enough to hit and dark enough to see.
class CloseButton : public QAbstractButton {
 public:
  explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Close"));
    // A click on the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(underMouse() ? ColorToken::veLineStrong : ColorToken::veSurface2));
    painter.drawEllipse(QRectF(rect()));
    Symbols::paint(painter, QStringLiteral("xmark"), Symbols::box(QRectF(rect()).center(), 11),
                   Theme::color(ColorToken::veInk));
  }
  // The disc's colour depends on `underMouse()` at paint time, so the pointer's entering and
  // leaving each have to ask for a repaint.
  void enterEvent(QEnterEvent* event) override {
    QAbstractButton::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent* event) override {
    QAbstractButton::leaveEvent(event);
    update();
  }
};

}  // namespace

PromptPanel::PromptPanel(PromptPanelView* view)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), view_(view) {
  setWindowTitle(QStringLiteral("Velto"));
  // Closing must leave the object alive, since the controller keeps the panel and shows the same
  // one again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(border, closeStrip, border, border);
  // The panel follows the area's size, which follows the content's height.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  scroll_ = new FittingScrollArea(view, this);
  layout->addWidget(scroll_);
  close_ = new CloseButton(this);
  connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
}

void PromptPanel::fitTo(const QRect& available) {
  available_ = available;
  // What is left for the content after a margin above and below, the strip and the bottom border:
  // an available height of 1000 gives 1000 - 16 - 30 - 1 = 953. The floor of 120 keeps the limit
  // positive on a very low screen or with an empty rectangle.
  scroll_->setHeightLimit(std::max(120, available.height() - 2 * screenMargin - closeStrip - border));
}

QRect PromptPanel::available() const {
  // The panel's centre decides, so a panel lying across two screens belongs to the one under its
  // middle.
  const QScreen* screen = QGuiApplication::screenAt(geometry().center());
  return screen ? screen->availableGeometry() : available_;
}

void PromptPanel::closeEvent(QCloseEvent* event) {
  event->accept();
  Q_EMIT closedByUser();
}

void PromptPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The 22 high button in the 30 high strip lands at y = 4 + 2 = 6 and ends before the content
  // begins. Raising it keeps it above its sibling, the scroll area.
  close_->move(10, (closeStrip - close_->height()) / 2 + 2);
  close_->raise();
  // Content that grows (a pairing's code after the nearby list) keeps the whole panel on screen.
  if (isVisible()) move(FittingScrollArea::keptInside(geometry(), available(), screenMargin));
}

void PromptPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The border is what the second, smaller fill leaves uncovered of the first.
  painter.fillRect(rect(), Theme::color(ColorToken::veLineStrong));
  painter.fillRect(rect().adjusted(border, border, -border, -border), Theme::color(ColorToken::veBackground));
}

void PromptPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The window manager moves the window where it can; without one, we move it ourselves.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  // A set offset means that a manual drag is running; the release clears it. Pressed at (500, 300)
  // with the frame at (480, 290) it is (20, 10), so a pointer at (510, 300) puts the panel at
  // (490, 290).
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void PromptPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragOffset_) move(event->globalPosition().toPoint() - *dragOffset_);
}

void PromptPanel::mouseReleaseEvent(QMouseEvent*) { dragOffset_.reset(); }

PromptPanelController::PromptPanelController(MacWindows& windows, Hooks hooks, QObject* parent)
    : QObject(parent), windows_(windows), hooks_(std::move(hooks)) {}

// The panel is made without a parent, so the controller deletes it. The QPointer is null when the
// panel was never made or is already gone, and deleting null does nothing.
PromptPanelController::~PromptPanelController() { delete panel_.data(); }

QPoint PromptPanelController::placement(const QPoint& preferred, const QSize& size, const QRect& available,
                                        const std::vector<QRect>& others) {
  constexpr int gap = 12;
  const auto inside = [&](const QPoint& at) {
    return FittingScrollArea::keptInside(QRect(at, size), available, PromptPanel::screenMargin);
  };
  // Adds up the overlap with each other window; a spot where two of them overlap counts twice. The
  // product is taken in `long long` so that large frames cannot overflow an `int`.
  const auto covered = [&](const QPoint& at) {
    const QRect frame(at, size);
    long long area = 0;
    for (const QRect& other : others) {
      const QRect both = frame.intersected(other);
      if (!both.isEmpty()) area += static_cast<long long>(both.width()) * both.height();
    }
    return area;
  };
  std::vector<QPoint> candidates{inside(preferred)};
  for (const QRect& other : others) {
    // `right()` is the last column inside a QRect, hence the + 1. A window at x = 100 and 200 wide
    // has `right()` 299, so the panel starts at 312 and columns 300 to 311 stay free. Keeping a
    // candidate inside the screen can push it back over a window, so the overlap is measured on
    // the adjusted place.
    candidates.push_back(inside({other.right() + 1 + gap, preferred.y()}));
    candidates.push_back(inside({other.left() - gap - size.width(), preferred.y()}));
    candidates.push_back(inside({preferred.x(), other.bottom() + 1 + gap}));
    candidates.push_back(inside({preferred.x(), other.top() - gap - size.height()}));
  }
  // The first place that covers least: where it would go, else beside a window, right of it
  // first (towards the tray's corner), then left, below and above.
  QPoint best = candidates.front();
  long long least = covered(best);
  for (const QPoint& at : candidates) {
    const long long area = covered(at);
    // Strictly less, so the earlier candidate wins a tie and the preferred place stands whenever
    // it covers nothing.
    if (area < least) {
      best = at;
      least = area;
    }
  }
  return best;
}

std::vector<QRect> PromptPanelController::otherWindows() const {
  std::vector<QRect> frames;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // The panel is no obstacle to itself, and hidden or minimized windows cover nothing.
    if (window == panel_ || !window->isVisible() || window->isMinimized()) continue;
    // Menus and tool tips come and go with the pointer; the tray icon's own window lives inside
    // the tray and tells no place of its own.
    if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) continue;
    if (window->inherits("QSystemTrayIconSys")) continue;
    frames.push_back(window->frameGeometry());
  }
  return frames;
}

QPoint PromptPanelController::topRight(const QRect& available, const QSize& size) {
  // The lowest top edge that still leaves 8 free under the panel. For a panel 300 high, an area
  // 800 high from y = 0 gives 492, so the band's 180 holds; an area 400 high gives 92, which is
  // used instead. A panel too tall for either starts 8 below the top.
  const int lowest = available.y() + available.height() - size.height() - 8;
  return {available.x() + available.width() - size.width() - 16,
          std::max(available.y() + 8, std::min(available.y() + notificationBand, lowest))};
}

void PromptPanelController::show(bool focus) {
  const PromptPanelState state = hooks_.state ? hooks_.state() : PromptPanelState{};
  if (!state.hasContent()) {
    // `hide` and not `close`, which would emit `closedByUser` and run the hook as if the user had
    // closed the panel.
    if (panel_) panel_->hide();
    return;
  }
  if (!panel_) {
    auto* view = new PromptPanelView(hooks_.makeContent);
    view->countsChanged = [this] { hideIfEmpty(); };
    panel_ = new PromptPanel(view);
    connect(panel_, &PromptPanel::closedByUser, this, [this] {
      if (hooks_.closedByUser) hooks_.closedByUser();
    });
    windows_.reopenPopoverWhenClosed(panel_);
  }
  // Read before the panel is shown below: only a panel that was hidden is given a new place.
  const bool wasVisible = panel_->isVisible();
  QScreen* screen = windows_.screen();
  panel_->view()->setState(state);
  // A visible panel stays where it is, maybe on another screen.
  if (QScreen* on = wasVisible && panel_->screen() ? panel_->screen() : screen)
    panel_->fitTo(on->availableGeometry());
  // Both branches place the panel by its size, so the size has to follow the new content and
  // height limit first.
  panel_->adjustSize();
  if (focus) {
    if (!wasVisible && screen) {
      // The popover closes below: it is not in the way.
      windows_.closePopover();
      QRect frame(QPoint(0, 0), panel_->size());
      frame.moveCenter(screen->availableGeometry().center());
      panel_->move(placement(frame.topLeft(), panel_->size(), screen->availableGeometry(), otherWindows()));
    }
    // An earlier show without focus may have left this attribute set on the same panel.
    panel_->setAttribute(Qt::WA_ShowWithoutActivating, false);
    // The window handle can still be null before the panel's first show.
    if (panel_->windowHandle()) panel_->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    // Covers a panel that was already visible, for which the branch above did not run.
    windows_.closePopover();
  } else {
    if (!wasVisible && screen) {
      const QRect available = screen->availableGeometry();
      panel_->move(placement(topRight(available, panel_->size()), panel_->size(), available, otherWindows()));
    }
    // Qt reads the attribute while showing, so it has to be set before `show`.
    panel_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    panel_->show();
    panel_->raise();
  }
}

void PromptPanelController::hideIfEmpty() {
  if (!panel_) return;
  const PromptPanelState state = hooks_.state ? hooks_.state() : PromptPanelState{};
  if (!state.hasContent()) panel_->hide();
}

void PromptPanelController::refresh() {
  // A hidden panel gets its state when it shows again.
  if (!panel_ || !panel_->isVisible()) return;
  // Changed counts can hide the panel from within `setState`, by way of `hideIfEmpty`. If the new
  // content makes a visible panel grow, its resize handler moves it back inside the screen.
  panel_->view()->setState(hooks_.state ? hooks_.state() : PromptPanelState{});
  panel_->adjustSize();
}

}  // namespace velto
