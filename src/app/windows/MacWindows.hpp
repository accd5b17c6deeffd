#pragma once

#include <QObject>
#include <QPointer>

#include <set>

#include "app/windows/PopoverWindow.hpp"

class QScreen;
class QWidget;

namespace velto {


// The application's window functions: close and open the popover, bring the settings window
// forward, and bring the popover back when a window that took its place (the prompt panel) is
// closed. It knows the windows by the pointers it is given.
class MacWindows : public QObject {
  Q_OBJECT
 public:
  explicit MacWindows(QObject* parent = nullptr);

  void setPopover(PopoverWindow* popover);
  PopoverWindow* popover() const { return popover_; }

  // The screen the application's floating windows belong to: the tray icon's, else the
  // pointer's.
  QScreen* screen() const;
  // Closes the popover when it is open.
  void closePopover();
  // Opens the popover as a click on the tray icon would, unless it is open already.
  void openPopover();
  // Raises and activates the settings window and closes the popover. Without a settings window
  // it only closes the popover. Closing the settings window brings nothing back: the popover
  // that came back by itself took the user's next click on the tray icon, which closed it.
  void bringSettingsToFront(QWidget* settings);
  // Once `window` closes (the user's close, not a hide), the popover opens again on the next
  // turn of the event loop: the prompt panel, which the user may close with offers still
  // waiting, hands back to the popover that shows them. One watch per window, however often it
  // is asked.
  void reopenPopoverWhenClosed(QWidget* window);
  std::size_t watchedWindows() const { return watched_.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<PopoverWindow> popover_;
  std::set<const QObject*> watched_;
};

}  // namespace velto
