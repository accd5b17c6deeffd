/*
 * Switches one tab between the list of devices and the page of a single device, and reports when
 * the tab becomes visible or hidden. The list is built once and only hidden, while the page and
 * its back button are made anew by each select() that names a device. The list's rows, the back
 * button and the page's own close all go through select(), so it is the one place where the two
 * views change. Show and hide events and the destructor feed report(), which passes on changes
 * only.
 */
#include "app/settings/MacDevicesTab.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/devices/DeviceListScreen.hpp"
#include "ui/devices/DevicePage.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeScreen.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto {

MacDevicesTab::MacDevicesTab(VeltoCore& core, std::function<void()> addDevice,
                             std::function<void(bool visible)> visibilityChanged, QWidget* parent)
    : QWidget(parent), core_(core), visibilityChanged_(std::move(visibilityChanged)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  list_ = new VeScreen(this);
  list_->addView(new DeviceListScreen(core, std::move(addDevice), [this](const std::string& id) { select(id); }));
  layout_->addWidget(list_);
}

void MacDevicesTab::select(std::optional<std::string> deviceID) {
  // Both are QPointers, which turn null once the deferred deletion has happened, so a later
  // select() does not touch a dead page.
  if (page_) {
    // Hidden first, so the page saves its name; deleted later, as this may run inside one of
    // its own signals (its close after a removal).
    page_->hide();
    page_->deleteLater();
    back_->deleteLater();
  }
  selected_ = std::move(deviceID);
  list_->setVisible(!selected_);
  // Without a device the list is already visible again and there is nothing to build.
  if (!selected_) return;
  back_ = new QWidget(this);
  auto* bar = new QHBoxLayout(back_);
  bar->setContentsMargins(20, 14, 20, 0);
  auto* back = new VeTextButton(QStringLiteral("My devices"), textFont(TextStyle::callout, QFont::DemiBold),
                                ColorToken::veAccent, QStringLiteral("chevron.left"), back_);
  back->setObjectName(QStringLiteral("back"));
  connect(back, &QAbstractButton::clicked, this, [this] { select(std::nullopt); });
  bar->addWidget(back, 0, Qt::AlignLeft);
  page_ = new DevicePage(core_, *selected_, [this] { select(std::nullopt); }, this);
  layout_->addWidget(back_);
  layout_->addWidget(page_, 1);
}

// A tab destroyed while it shows gets no hideEvent() of its own any more, so the last report comes
// from here. The callback must still be callable at that point.
MacDevicesTab::~MacDevicesTab() { report(false); }

// Picking another tab or closing the window hides the tab.
void MacDevicesTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  report(isVisible());
}

void MacDevicesTab::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  report(false);
}

void MacDevicesTab::report(bool visible) {
  // Repeated events are dropped here, so the callback sees strictly alternating values, beginning
  // with true. A tab that was never shown reports nothing, not even when it is destroyed.
  if (visible == reportedVisible_) return;
  reportedVisible_ = visible;
  if (visibilityChanged_) visibilityChanged_(visible);
}

void MacDevicesTab::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::color(ColorToken::veBackground));
}

}  // namespace velto
