#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "app/ShellWindows.hpp"
#include "runtime/Signal.hpp"

class QLabel;

namespace velto {

class VeltoCore;

// Stand-ins for the popover and the prompt panel until they are built: an ordinary window
// titled "Velto" that names this device, tells whether it receives and offers Quit. Peers'
// prompts are answered from their notifications meanwhile.
class PlaceholderWindows final : public ShellWindows {
 public:
  PlaceholderWindows(VeltoCore& core, std::function<void()> quit);
  ~PlaceholderWindows() override;

  void showPanel(bool focus) override;
  void hidePanelIfEmpty() override {}
  void togglePopover() override;
  void openPopover() override;
  void closePopover() override;
  void activate() override;

  QWidget& popover() { return *popover_; }

 private:
  void refresh();

  VeltoCore& core_;
  std::unique_ptr<QWidget> popover_;
  QLabel* name_ = nullptr;
  QLabel* state_ = nullptr;
  Subscription settings_;
};

}  // namespace velto
