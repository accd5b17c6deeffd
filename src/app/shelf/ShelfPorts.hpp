#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "client/OutgoingItem.hpp"
#include "core/SendController.hpp"
#include "core/SendState.hpp"
#include "ui/devices/DeviceEntry.hpp"

namespace velto {

// What the drop shelf uses of the rest of the application: the application model's hub, send
// controller and notifier (CoreShelfPorts), fakes in tests.
class ShelfPorts {
 public:
  virtual ~ShelfPorts() = default;

  // The paired devices that are not blocked, those in view first.
  virtual std::vector<DeviceEntry> devices() const = 0;
  // The browser lists the device now.
  virtual bool listed(const std::string& deviceID) const = 0;
  virtual void holdBrowser() = 0;
  virtual void releaseBrowser(std::chrono::milliseconds linger) = 0;

  virtual SendState state(const std::string& deviceID) const = 0;
  // As SendController::send: ignored while the device is busy.
  virtual void send(std::vector<OutgoingItem> items, const std::string& deviceID, std::string name,
                    SendController::OnFinish onFinish) = 0;
  // Cancels the device's send, if any, and makes its state idle.
  virtual void cancel(const std::string& deviceID) = 0;

  // A local notification; the body is plain text.
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace velto
