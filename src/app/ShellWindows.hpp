#pragma once

#include <memory>

class QWidget;

namespace velto {

// The windows that the application model brings up: the prompt panel and the popover. The
// window layer implements it and hands itself to the model (MacModel::setWindows) before the
// model launches; the tray icon and a second start of the application reach the popover
// through it too.
//
// Concurrency: GUI thread only.
class ShellWindows {
 public:
  virtual ~ShellWindows() = default;

  // Ends with this object: the model holds the windows through it, so that windows that go
  // before the model (as at the program's end) are never called after.
  std::weak_ptr<ShellWindows*> lifetime() const { return alive_; }

  // The prompt panel with whatever it has to show: without focus, at the top right, for a
  // peer's prompt; with focus, centred, for what the user asked for.
  virtual void showPanel(bool focus) = 0;
  // Orders the panel out when it has nothing left to show.
  virtual void hidePanelIfEmpty() = 0;

  // The tray icon's click: opens the popover, or closes it when it is open.
  virtual void togglePopover() = 0;
  virtual void openPopover() = 0;
  virtual void closePopover() = 0;
  // Whether the popover is open beside the tray icon now, in the corner where notification
  // servers put their bubbles (an ordinary window, without a tray host, does not count).
  virtual bool popoverShown() const { return false; }
  // Brings the application forward, ahead of other applications.
  virtual void activate() = 0;
  // Shows and raises the settings window in place of the popover.
  virtual void bringSettingsToFront(QWidget* settings) = 0;
  // The window that stays above others and would cover a dialog opened now: the prompt panel
  // while it shows. None otherwise.
  virtual QWidget* windowAbove() { return nullptr; }

 protected:
  // For a derived class whose members go before this base: unreachable from here on.
  void gone() { alive_.reset(); }

 private:
  std::shared_ptr<ShellWindows*> alive_ = std::make_shared<ShellWindows*>(this);
};

}  // namespace velto
