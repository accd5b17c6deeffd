#pragma once

#include <functional>

#include "app/windows/AppWindows.hpp"
#include "app/ShellWindows.hpp"

namespace velto {

class MacModel;

// The application model's windows: the popover, the prompt panel and the window functions,
// bound to the model and its operations.
class MacShellWindows final : public ShellWindows {
 public:
  // `trayHost`: a tray shows our icon, so the popover opens beside it; else it is an ordinary
  // window.
  MacShellWindows(MacModel& model, bool trayHost, std::function<void()> quit);
  ~MacShellWindows() override { gone(); }

  // Once the model has launched: the updater it made.
  void launched();

  void showPanel(bool focus) override { windows_.showPanel(focus); }
  void hidePanelIfEmpty() override { windows_.hidePanelIfEmpty(); }
  void togglePopover() override { windows_.togglePopover(); }
  void openPopover() override { windows_.openPopover(); }
  void closePopover() override { windows_.closePopover(); }
  bool popoverShown() const override {
    return windows_.popover().mode() == PopoverWindow::Mode::tray && windows_.popover().isVisible();
  }
  void activate() override { windows_.activate(); }
  void bringSettingsToFront(QWidget* settings) override { windows_.windows().bringSettingsToFront(settings); }
  QWidget* windowAbove() override;

  AppWindows& windows() { return windows_; }

 private:
  static ShellSources sources(MacModel& model, std::function<void()> quit);

  MacModel& model_;
  AppWindows windows_;
};

}  // namespace velto
