#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/KnownDevicesStore.hpp"
#include "runtime/Signal.hpp"
#include "ui/design/controls/VeScreen.hpp"


namespace velto {

class DeviceListWatch;
class SymbolTile;
class VeConfirmSheet;
class VeGroup;
class VeLinkRow;
class VeSegmentedRow;
class VeText;
class VeTextField;
class VeToggleRow;
class VeltoCore;

// One paired device's page: its name (a local name, saved on Return and when the page leaves
// the screen), how files from it are received, whether it shares the clipboard, blocking, and
// removal after a confirmation. It shows the device as the hub lists it now, and says so when
// the device is gone.
class DevicePage : public VeScreen {
  Q_OBJECT
 public:
  // How the page shows a device's own policy: none follows the receive settings.
  enum class Policy { followDefault, autoAccept, ask };
  static Policy policyOf(const std::optional<KnownPolicy>& override);
  static std::optional<KnownPolicy> overrideOf(Policy policy);

  DevicePage(VeltoCore& core, std::string deviceID, std::function<void()> onClose, QWidget* parent = nullptr);
  ~DevicePage() override;

  const std::string& deviceID() const { return deviceID_; }
  VeTextField* nameField() const { return name_; }
  VeSegmentedRow* policyRow() const { return policy_; }
  VeToggleRow* clipboardRow() const { return clipboard_; }
  VeLinkRow* blockRow() const { return block_; }
  VeLinkRow* removeRow() const { return remove_; }
  VeText* removedText() const { return removed_; }
  // The removal confirmation while it is open.
  VeConfirmSheet* confirmation() const { return confirmation_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  void confirmRemoval();

  VeltoCore& core_;
  std::string deviceID_;
  std::function<void()> onClose_;
  // The device as the page last read it.
  std::optional<KnownDevice> device_;
  SymbolTile* glyph_;
  VeText* title_;
  VeText* status_;
  VeGroup* settings_;
  VeGroup* actions_;
  VeTextField* name_;
  VeSegmentedRow* policy_;
  VeToggleRow* clipboard_;
  VeLinkRow* block_;
  VeLinkRow* remove_;
  VeText* removed_;
  QWidget* header_;
  VeConfirmSheet* confirmation_ = nullptr;
  std::unique_ptr<DeviceListWatch> watch_;
  Subscription receiveSettings_;
};

}  // namespace velto
