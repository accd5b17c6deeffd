/*
 * Wraps the shelf's content in a frameless Qt window that shows without taking focus. The
 * constructor fixes the window's flags and transparency and puts the content in a layout; after
 * that contentSize() tells how much room the content wants, and show() places the window at a
 * given frame.
 */
#include "app/FloatingShelfPanel.hpp"

#include <QGuiApplication>
#include <QLayout>
#include <QVBoxLayout>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace velto {

// Tells whether a compositing manager runs on X screen 0, which it shows by owning this selection.
// False on platforms other than X11.
bool FloatingShelfPanel::compositing() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* connection = x11->connection();
  const std::string name = "_NET_WM_CM_S0";
  auto* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  if (atom == nullptr) return false;
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  if (selection == XCB_NONE) return false;
  auto* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  const bool owned = owner != nullptr && owner->owner != XCB_NONE;
  // The caller frees xcb replies; free accepts the null of a failed request.
  std::free(owner);
  return owned;
}

FloatingShelfPanel::FloatingShelfPanel(QWidget* content) : window_(std::make_unique<QWidget>()), content_(content) {
  window_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  window_->setFocusPolicy(Qt::NoFocus);
  window_->setObjectName(QStringLiteral("DropShelfPanel"));
  // Checked once, here: a compositor started later does not change this panel.
  window_->setAttribute(Qt::WA_TranslucentBackground, compositing());
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The layout reparents the content, so the window deletes it.
  if (content != nullptr) layout->addWidget(content);
}

FloatingShelfPanel::~FloatingShelfPanel() = default;

bool FloatingShelfPanel::visible() const { return window_->isVisible(); }

std::optional<QSizeF> FloatingShelfPanel::contentSize() {
  if (!content_) return std::nullopt;
  // Applies pending layout changes before the size is read.
  window_->layout()->activate();
  return QSizeF(content_->sizeHint().expandedTo(content_->minimumSizeHint()));
}

void FloatingShelfPanel::show(const QRectF& frame) {
  // Rounds outward to whole pixels: x from 10.4 to 110.6 becomes 10 to 111.
  window_->setGeometry(frame.toAlignedRect());
  window_->show();
  window_->raise();
}

void FloatingShelfPanel::hide() { window_->hide(); }

}  // namespace velto
