#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QSize>
#include <QWidget>

#include "runtime/Observable.hpp"
#include "runtime/Signal.hpp"
#include "ui/settings/ClipboardSettingsGroup.hpp"

class QStackedWidget;

namespace velto {

class MacDevicesTab;
class SettingsTabBar;
class MacModel;
class VeToggleRow;
class VeltoCore;

// The settings window: the tabs General, Clipboard, Devices and Drop Shelf, opening on the one
// last picked ("velto.settingsTab"). Every control writes through the application model or the
// core at once; a change of the device name re-announces this device shortly after.
class MacSettingsView : public QWidget {
  Q_OBJECT
 public:
  // Its size where the screen has room for it; on a smaller screen its pages scroll.
  static constexpr QSize windowSize{520, 520};

  // What the window reads and what it asks of the application.
  struct Sources {
    VeltoCore& core;
    // The tab last picked ("velto.settingsTab"), and where a newly picked one is stored.
    std::optional<std::string> storedTab;
    std::function<void(const std::string& tag)> storeTab;
    const Observable<bool>& launchAtLogin;
    std::function<void(bool on)> setLaunchAtLogin;
    ClipboardSettingsGroup::Binding clipboardSync;
    ClipboardSettingsGroup::Binding clipboardPreviews;
    std::function<void()> showWelcome;
    std::function<void()> addDevice;
    // Announces this device again shortly, under the current settings.
    std::function<void()> readvertise;
    // The drop shelf's group, for the last tab.
    std::function<QWidget*()> makeDropShelfGroup;
    // Where received files go, as "Saved to" shows it.
    QString savedTo = QStringLiteral("~/Downloads");
    // Keeps discovery running while the Devices tab shows, so its statuses are live.
    std::function<void(bool visible)> browseWhileVisible;
  };
  // The application model's parts and operations.
  static Sources sources(MacModel& model);

  // The tags stored under "velto.settingsTab", in the order of the tabs.
  static const std::vector<std::string>& tags();
  // The tab to open for a stored value: an unknown or missing one opens General.
  static int tabIndex(const std::optional<std::string>& stored);

  explicit MacSettingsView(Sources sources, QWidget* parent = nullptr);

  // Brings the tab with this tag to the front (General for an unknown one).
  void showTab(const std::string& tag);

  SettingsTabBar* tabs() const { return tabs_; }
  QStackedWidget* pages() const { return pages_; }
  VeToggleRow* openAtLoginRow() const { return openAtLogin_; }
  MacDevicesTab* devicesTab() const { return devices_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Sources sources_;
  SettingsTabBar* tabs_;
  QStackedWidget* pages_;
  VeToggleRow* openAtLogin_;
  ClipboardSettingsGroup* clipboard_;
  MacDevicesTab* devices_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace velto
