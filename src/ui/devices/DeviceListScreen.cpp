/*
 * Shows the paired devices as a group of rows and hands clicks on them to the caller. The group is
 * filled once in the constructor; after that a watch calls the same rebuild on each change, which
 * empties the group and fills it from the hub again. The screen keeps no device data of its own,
 * so each row lives only until the next change.
 */
#include "ui/devices/DeviceListScreen.hpp"

#include <QLayoutItem>
#include <QVBoxLayout>

#include <algorithm>

#include "core/VeltoCore.hpp"
#include "ui/devices/DeviceListRow.hpp"
#include "ui/devices/DeviceListWatch.hpp"
#include "ui/design/controls/VeGroup.hpp"
#include "ui/design/controls/VeLinkRow.hpp"
#include "ui/design/controls/VeRow.hpp"

namespace velto {

DeviceListScreen::DeviceListScreen(VeltoCore& core, std::function<void()> onAddDevice,
                                   std::function<void(const std::string& id)> onOpen, QWidget* parent)
    : QWidget(parent), core_(core), onAddDevice_(std::move(onAddDevice)), onOpen_(std::move(onOpen)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Headed like the groups of the other settings tabs, and named as its pages' back button.
  group_ = new VeGroup(QStringLiteral("My devices"), std::nullopt, {}, std::nullopt, false, 12, 0, this);
  layout->addWidget(group_);
  rebuild();
  // No send controller is passed because the rows show no send state. The watch comes after
  // `group_` is built, since its callback fills that group.
  watch_ = std::make_unique<DeviceListWatch>(core, nullptr, [this] { rebuild(); });
}

DeviceListScreen::~DeviceListScreen() = default;

std::vector<KnownDevice> DeviceListScreen::sorted(std::vector<KnownDevice> devices) {
  std::stable_sort(devices.begin(), devices.end(), [](const KnownDevice& a, const KnownDevice& b) {
    // Strictly less, so equal dates rank neither before the other and the stable sort leaves them
    // in place: 30, 10a, 10b becomes 10a, 10b, 30.
    return a.addedAt.sinceReferenceDate < b.addedAt.sinceReferenceDate;
  });
  return devices;
}

void DeviceListScreen::rebuild() {
  // A handful of rows: rebuilt whole on each change.
  while (QLayoutItem* item = group_->content()->takeAt(0)) {
    if (QWidget* row = item->widget()) {
      // Out of the tree at once; deleted once whatever event is running has returned.
      row->hide();
      row->setParent(nullptr);
      row->deleteLater();
    }
    // `takeAt` hands over the layout item, which is a separate object from the row and has to be
    // deleted here.
    delete item;
  }
  const std::vector<KnownDevice> devices = sorted(core_.knownDevices().get());
  if (devices.empty()) group_->addRow(new VeRow(QStringLiteral("No devices yet"), ColorToken::veMuted, true, nullptr));
  for (const KnownDevice& device : devices) {
    auto* row = new DeviceListRow(device, core_.isNearby(device.id));
    row->setObjectName(QString::fromStdString(device.id));
    // The id is copied into the handler because `device` refers to a vector that is gone when this
    // method returns.
    connect(row, &QAbstractButton::clicked, this, [this, id = device.id] {
      if (onOpen_) onOpen_(id);
    });
    group_->addRow(row);
  }
  auto* add = new VeLinkRow(QStringLiteral("Add device"), std::nullopt, ColorToken::veAccent, false, false);
  connect(add, &QAbstractButton::clicked, this, [this] {
    if (onAddDevice_) onAddDevice_();
  });
  group_->addRow(add);
}

}  // namespace velto
