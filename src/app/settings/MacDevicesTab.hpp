#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "ui/devices/DevicePage.hpp"
#include "ui/design/controls/VeScreen.hpp"

class QVBoxLayout;

namespace velto {

class VeltoCore;

// The settings' "Devices" tab: the list of paired devices, or one device's page with a back
// button. Which device is open lives only as long as the tab. While the tab shows, it keeps
// discovery running (through `visibilityChanged`), so "Ready" and "Not nearby" are true now,
// not only while another screen happens to browse.
class MacDevicesTab : public QWidget {
  Q_OBJECT
 public:
  // `addDevice` shows the nearby devices to pair with.
  MacDevicesTab(VeltoCore& core, std::function<void()> addDevice,
                std::function<void(bool visible)> visibilityChanged = {}, QWidget* parent = nullptr);
  ~MacDevicesTab() override;

  // Opens the device's page; none returns to the list.
  void select(std::optional<std::string> deviceID);
  const std::optional<std::string>& selected() const { return selected_; }
  VeScreen* list() const { return list_; }
  DevicePage* page() const { return page_; }
  QWidget* backButton() const { return back_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void report(bool visible);

  VeltoCore& core_;
  std::optional<std::string> selected_;
  QVBoxLayout* layout_;
  VeScreen* list_;
  QPointer<QWidget> back_;
  QPointer<DevicePage> page_;
  std::function<void(bool visible)> visibilityChanged_;
  bool reportedVisible_ = false;
};

}  // namespace velto
