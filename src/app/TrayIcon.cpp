/*
 * Connects the desktop's tray to the application: clicks and menu entries run the given callbacks,
 * and the advertising value picks the picture. The callbacks are called unchecked, so all three
 * must be set. The observed value is read once and then followed by subscription.
 */
#include "app/TrayIcon.hpp"

#include <QMenu>
#include <QSystemTrayIcon>

#include "ui/design/Symbols.hpp"

namespace velto {

TrayIcon::TrayIcon(const Observable<bool>& advertising, Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>()) {
  menu_->addAction(QStringLiteral("Open Velto"), this, [this] { actions_.open(); });
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("Quit Velto"), this, [this] { actions_.quit(); });
  icon_->setContextMenu(menu_.get());
  icon_->setToolTip(QStringLiteral("Velto"));
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Hosts report a left click as Trigger; the menu has its own reason.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) actions_.toggle();
  });
  // The picture is set before show(), so the icon never appears without one.
  update(advertising.get());
  subscription_ = advertising.subscribe([this](bool on) { update(on); });
  icon_->show();
}

TrayIcon::~TrayIcon() {
  icon_->hide();
  // The icon refers to the menu: it goes first.
  icon_.reset();
}

// Asks the desktop anew on each call, so the answer can change while the program runs.
bool TrayIcon::hostAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::update(bool advertising) {
  advertising_ = advertising;
  icon_->setIcon(Symbols::trayIcon(advertising));
}

}  // namespace velto
