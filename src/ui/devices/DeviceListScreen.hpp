#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "kit/KnownDevicesStore.hpp"

namespace velto {

class DeviceListWatch;
class VeGroup;
class VeltoCore;

// Every paired device, blocked ones included, oldest first, then "Add device". It follows the
// hub's devices and what the browser lists, but starts no browsing itself.
class DeviceListScreen : public QWidget {
  Q_OBJECT
 public:
  DeviceListScreen(VeltoCore& core, std::function<void()> onAddDevice,
                   std::function<void(const std::string& id)> onOpen, QWidget* parent = nullptr);
  ~DeviceListScreen() override;

  // By the date each was added; devices added at the same instant keep the stored order.
  static std::vector<KnownDevice> sorted(std::vector<KnownDevice> devices);

 private:
  void rebuild();

  VeltoCore& core_;
  std::function<void()> onAddDevice_;
  std::function<void(const std::string&)> onOpen_;
  VeGroup* group_;
  std::unique_ptr<DeviceListWatch> watch_;
};

}  // namespace velto
