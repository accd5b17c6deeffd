#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/DevicePlatform.hpp"
#include "kit/NearbyDevice.hpp"
#include "runtime/Signal.hpp"
#include "ui/design/KeyedChildren.hpp"

class QVBoxLayout;

namespace velto {

class DeviceListWatch;
class NearbyDeviceRow;
class VeText;
class VeltoCore;

// The list from which the user adds a device: one row per device in view that is not paired,
// under a "Nearby" header with a spinner that turns while discovery runs, and an explanation
// laid over the list while it is empty. When discovery cannot run (no Avahi daemon) the header
// and the explanation say so, with the browser's reason, instead of scanning forever. While it is on screen it keeps discovery running: every time it is
// shown it calls `onShown` once, every time it is hidden (or deleted while shown) `onHidden`
// once.
class NearbyDevicesView : public QWidget {
  Q_OBJECT
 public:
  struct Device {
    std::string id;
    QString name;
    DevicePlatform platform = DevicePlatform::windows;
  };

  // How long browsing goes on after the list was hidden, so that reopening it soon finds the
  // devices still listed.
  static constexpr std::chrono::seconds releaseLinger{5};

  explicit NearbyDevicesView(QWidget* parent = nullptr);
  // The hub's devices in view that are not known devices (blocked ones count as known), as they
  // come and go, and the browser's last error. Holds the hub's browser while shown; a click
  // calls `onPair` with the device. The hub must outlive the view.
  NearbyDevicesView(VeltoCore& core, std::function<void(const NearbyDevice& device)> onPair, QWidget* parent = nullptr);
  ~NearbyDevicesView() override;

  // Rows keep their widgets by id, so a row that stays keeps its hover and focus.
  void setDevices(const std::vector<Device>& devices);
  std::vector<NearbyDeviceRow*> rows() const { return rows_; }
  QWidget* emptyState() const { return empty_; }
  // Why discovery cannot run; none while it runs (or waits to start).
  void setDiscoveryError(const std::optional<QString>& error);
  // The header's status ("Scanning…") and the explanation's title and text.
  QString statusText() const;
  QString emptyTitle() const;
  QString emptyHint() const;

  std::function<void()> onShown;
  std::function<void()> onHidden;

 signals:
  void pairRequested(const std::string& id);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void placeEmptyState();
  void refresh();

  QVBoxLayout* list_;
  KeyedChildren<std::string, NearbyDeviceRow> rowsByID_;
  std::vector<NearbyDeviceRow*> rows_;
  QWidget* header_;
  QWidget* spinner_;
  VeText* status_;
  QWidget* empty_;
  VeText* emptyTitle_;
  VeText* emptyHint_;
  bool holding_ = false;

  // Bound to the hub:
  VeltoCore* core_ = nullptr;
  std::vector<NearbyDevice> shown_;
  std::unique_ptr<DeviceListWatch> watch_;
  Subscription browserError_;
};

// One device in the nearby list: its dashed glyph, name and platform, and "Add ›". The whole
// row picks the device.
class NearbyDeviceRow : public QAbstractButton {
  Q_OBJECT
 public:
  explicit NearbyDeviceRow(QWidget* parent = nullptr);

  void setDevice(const NearbyDevicesView::Device& device);
  const std::string& id() const { return id_; }
  // "Add ", the name, ", " and the platform's name.
  static QString accessibleLabel(const QString& name, DevicePlatform platform);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string id_;
  QString name_;
  DevicePlatform platform_ = DevicePlatform::windows;
};

}  // namespace velto
