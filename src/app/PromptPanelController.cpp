/*
 * Shows pending prompts in a frameless panel that stays on top, made when there is first something
 * to show and reused after that. show() asks the hooks for the state, then hides the panel or
 * fills, sizes and places it; refresh() and hideIfEmpty() keep it in step later. A close passes
 * through closeEvent() and reaches the closedByUser hook, while a plain hide() does not, so the
 * panel going empty is not reported as the user's close.
 */
#include "app/PromptPanelController.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/MacWindows.hpp"
#include "ui/TextStyle.hpp"
#include "ui/VeTextButton.hpp"

namespace velto {

PromptPanel::PromptPanel(PromptPanelView* view)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), view_(view) {
  setWindowTitle(QStringLiteral("Velto"));
  // Closing only hides the panel, so show() can use it again with its view and connections intact.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(view);
  close_ = new VeTextButton({}, textFont(TextStyle::body), ColorToken::veMuted, QStringLiteral("xmark"), this);
  close_->setAccessibleName(QStringLiteral("Close"));
  close_->setFocusPolicy(Qt::NoFocus);
  connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
}

void PromptPanel::closeEvent(QCloseEvent* event) {
  event->accept();
  Q_EMIT closedByUser();
}

// The close button is outside the layout, so it is placed by hand and raised above the view, which
// would otherwise cover it.
void PromptPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  close_->adjustSize();
  close_->move(6, 4);
  close_->raise();
}

void PromptPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The window manager moves the window where it can; without one, we move it ourselves.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  // The grip point inside the window: a press at (500, 300) on a frame at (480, 290) stores (20,
  // 10), and moving to (520, 310) puts the frame at (500, 300).
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void PromptPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragOffset_) move(event->globalPosition().toPoint() - *dragOffset_);
}

void PromptPanel::mouseReleaseEvent(QMouseEvent*) { dragOffset_.reset(); }

PromptPanelController::PromptPanelController(MacWindows& windows, Hooks hooks, QObject* parent)
    : QObject(parent), windows_(windows), hooks_(std::move(hooks)) {}

// The panel is a top-level widget without a parent, so nothing else deletes it. If it was never
// made, this deletes null, which does nothing.
PromptPanelController::~PromptPanelController() { delete panel_.data(); }

// An available area at (0, 27), 1920 wide, and a panel 360 wide give x = 0 + 1920 - 360 - 16 =
// 1544 and y = 35. Adding the area's origin keeps this right on screens that do not start at zero.
QPoint PromptPanelController::topRight(const QRect& available, const QSize& size) {
  return {available.x() + available.width() - size.width() - 16, available.y() + 8};
}

void PromptPanelController::show(bool focus) {
  const PromptPanelState state = hooks_.state ? hooks_.state() : PromptPanelState{};
  if (!state.hasContent()) {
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
  panel_->view()->setState(state);
  // The size must be settled before the placing below, which computes both positions from it.
  panel_->adjustSize();
  const bool wasVisible = panel_->isVisible();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (focus) {
    // Only a hidden panel is placed: one already on screen stays where the user dragged it.
    if (!wasVisible && screen) {
      QRect frame(QPoint(0, 0), panel_->size());
      frame.moveCenter(screen->availableGeometry().center());
      panel_->move(frame.topLeft());
    }
    // An earlier show without focus leaves this attribute set, so it is cleared before show(). The
    // native window may not exist yet on the first showing, hence the check below.
    panel_->setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (panel_->windowHandle()) panel_->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    windows_.closePopover();
  } else {
    if (!wasVisible && screen) panel_->move(topRight(screen->availableGeometry(), panel_->size()));
    // Set before show(), so that a peer's prompt does not take the keyboard from what the user is
    // doing.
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
  panel_->view()->setState(hooks_.state ? hooks_.state() : PromptPanelState{});
  panel_->adjustSize();
}

}  // namespace velto
