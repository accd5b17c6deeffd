#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "runtime/Signal.hpp"

class QTabWidget;

namespace velto {

class ClipboardSettingsGroup;
class MacDevicesTab;
class MacModel;
class VeToggleRow;

// The settings window: the tabs General, Clipboard, Devices and Drop Shelf, opening on the one
// last picked ("velto.settingsTab"). Every control writes through the application model or the
// core at once; a change of the device name re-announces this device shortly after.
class MacSettingsView : public QWidget {
  Q_OBJECT
 public:
  // The tags stored under "velto.settingsTab", in the order of the tabs.
  static const std::vector<std::string>& tags();
  // The tab to open for a stored value: an unknown or missing one opens General.
  static int tabIndex(const std::optional<std::string>& stored);

  explicit MacSettingsView(MacModel& model, QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }
  VeToggleRow* openAtLoginRow() const { return openAtLogin_; }
  MacDevicesTab* devicesTab() const { return devices_; }

 private:
  MacModel& model_;
  QTabWidget* tabs_;
  VeToggleRow* openAtLogin_;
  ClipboardSettingsGroup* clipboard_;
  MacDevicesTab* devices_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace velto
