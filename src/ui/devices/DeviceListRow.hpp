#pragma once

#include <QAbstractButton>

#include "kit/KnownDevicesStore.hpp"
#include "ui/design/Theme.hpp"

namespace velto {

class VeText;

// What the device list and a device's page say of a paired device: blocked first, then
// whether the browser lists it.
struct DeviceStatus {
  QString text;
  ColorToken color;

  static DeviceStatus of(const KnownDevice& device, bool ready);
};

// One paired device in the settings' list: its platform symbol on a disc, its name and status,
// a chevron and a rule under it. The whole row is one button.
class DeviceListRow : public QAbstractButton {
  Q_OBJECT
 public:
  DeviceListRow(const KnownDevice& device, bool ready, QWidget* parent = nullptr);

  VeText* nameText() const { return name_; }
  VeText* statusText() const { return status_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  VeText* name_;
  VeText* status_;
};

}  // namespace velto
