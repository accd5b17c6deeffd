#pragma once

#include "app/shelf/ShelfPorts.hpp"

namespace velto {

class Notifier;
class SendController;
class VeltoCore;

// The drop shelf's ports in the application: the hub's devices and browser, the application's
// one send controller (so a send from the shelf and one from the popover never run to one
// device at once) and its notifier. All three outlive the ports.
class CoreShelfPorts final : public ShelfPorts {
 public:
  CoreShelfPorts(VeltoCore& core, SendController& sender, Notifier& notifier)
      : core_(core), sender_(sender), notifier_(notifier) {}

  std::vector<DeviceEntry> devices() const override;
  bool listed(const std::string& deviceID) const override;
  void holdBrowser() override;
  void releaseBrowser(std::chrono::milliseconds linger) override;
  SendState state(const std::string& deviceID) const override;
  void send(std::vector<OutgoingItem> items, const std::string& deviceID, std::string name,
            SendController::OnFinish onFinish) override;
  void cancel(const std::string& deviceID) override;
  void notify(const std::string& title, const std::string& body) override;

 private:
  VeltoCore& core_;
  SendController& sender_;
  Notifier& notifier_;
};

}  // namespace velto
