#include "app/shelf/FloatingShelfPanel.hpp"

#include <QGuiApplication>
#include <QLayout>
#include <QVBoxLayout>

#include "platform/qt/Xcb.hpp"

namespace velto {

bool FloatingShelfPanel::compositing() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t selection = internAtom(connection, "_NET_WM_CM_S0", true);
  if (selection == XCB_NONE) return false;
  const XcbReply<xcb_get_selection_owner_reply_t> owner{
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr)};
  return owner && owner->owner != XCB_NONE;
}

FloatingShelfPanel::FloatingShelfPanel(QWidget* content, bool translucent) : window_(std::make_unique<QWidget>()), content_(content) {
  window_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  window_->setFocusPolicy(Qt::NoFocus);
  window_->setObjectName(QStringLiteral("DropShelfPanel"));
  window_->setAttribute(Qt::WA_TranslucentBackground, translucent);
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  if (content != nullptr) layout->addWidget(content);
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

}  // namespace velto
