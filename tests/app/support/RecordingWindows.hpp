/*
 * Turns each request into a short text in one list, so a test can compare which calls were made
 * and in what order without opening a window.
 */
#pragma once

#include <string>
#include <vector>

#include "app/ShellWindows.hpp"

namespace velto::testing {

// Windows that only note what the model asks of them, in order.
class RecordingWindows final : public ShellWindows {
 public:
  void showPanel(bool focus) override { calls.push_back(focus ? "panel with focus" : "panel"); }
  void hidePanelIfEmpty() override { calls.push_back("hide panel if empty"); }
  void togglePopover() override { calls.push_back("toggle popover"); }
  void openPopover() override { calls.push_back("open popover"); }
  void closePopover() override { calls.push_back("close popover"); }
  void activate() override { calls.push_back("activate"); }
  // The widget is not noted, so tests see only that the call was made.
  void bringSettingsToFront(QWidget*) override { calls.push_back("settings"); }
  bool popoverShown() const override { return popoverOpen; }
  std::vector<std::string> calls;
  // Set by the test: the popover calls above are noted but do not change it.
  bool popoverOpen = false;
};

}  // namespace velto::testing
