#include "app/shelf/FloatingShelfPanel.hpp"

#include <QLayout>
#include <QVBoxLayout>

namespace velto {
namespace {

// The top-level window that holds the content; translucent only where a compositor blends it.
std::unique_ptr<QWidget> makeWindow(bool translucent) {
  auto window = std::make_unique<QWidget>();
  window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::X11BypassWindowManagerHint);
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->setFocusPolicy(Qt::NoFocus);
  window->setObjectName(QStringLiteral("DropShelfPanel"));
  window->setAttribute(Qt::WA_TranslucentBackground, translucent);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  return window;
}

}  // namespace

FloatingShelfPanel::FloatingShelfPanel(QWidget* content, std::function<void(bool)> drawComposited)
    : window_(makeWindow(false)), content_(content), drawComposited_(std::move(drawComposited)) {
  if (content != nullptr) window_->layout()->addWidget(content);
}

FloatingShelfPanel::~FloatingShelfPanel() = default;

bool FloatingShelfPanel::visible() const { return window_->isVisible(); }

std::optional<QSizeF> FloatingShelfPanel::contentSize() {
  if (!content_) return std::nullopt;
  window_->layout()->activate();
  return QSizeF(content_->sizeHint().expandedTo(content_->minimumSizeHint()));
}

void FloatingShelfPanel::show(const QRectF& frame) {
  window_->setGeometry(frame.toAlignedRect());
  window_->show();
  window_->raise();
}

void FloatingShelfPanel::hide() { window_->hide(); }

void FloatingShelfPanel::setComposited(bool composited) {
  if (composited == composited_ || window_->isVisible()) return;
  composited_ = composited;
  // A window's visual (with alpha or without) is chosen when it is made: the content moves to a
  // new window of the right kind.
  std::unique_ptr<QWidget> replaced = makeWindow(composited);
  if (content_) replaced->layout()->addWidget(content_);
  window_ = std::move(replaced);
  if (drawComposited_) drawComposited_(composited);
}

}  // namespace velto
