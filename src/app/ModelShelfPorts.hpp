#pragma once

#include "app/ShelfPorts.hpp"

namespace velto {

class MacModel;

// The drop shelf's ports on the application model: its hub's devices and browser, its one send
// controller (so a send from the shelf and one from the popover never run to one device at
// once) and its notifier. The model outlives them.
class ModelShelfPorts final : public ShelfPorts {
 public:
  explicit ModelShelfPorts(MacModel& model) : model_(model) {}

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
  MacModel& model_;
};

}  // namespace velto
