#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "runtime/Observable.hpp"
#include "runtime/Signal.hpp"

class QMenu;
class QSystemTrayIcon;

namespace velto {

// Velto's icon in the desktop's tray (a StatusNotifierItem where a watcher runs, else an
// XEmbed icon): labelled "Velto", showing whether this device is announced to others, a click
// opening or closing the popover, and a small menu for hosts that only offer one.
class TrayIcon final : public QObject {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> toggle;  // a click on the icon
    std::function<void()> open;    // "Open Velto"
    std::function<void()> quit;    // "Quit Velto"
  };

  // Shows the icon at once; its picture follows `advertising`.
  TrayIcon(const Observable<bool>& advertising, Actions actions, QObject* parent = nullptr);
  ~TrayIcon() override;

  // Whether the desktop shows tray icons at all (stock GNOME does not).
  static bool hostAvailable();
  bool showsAdvertising() const { return advertising_; }

 private:
  void update(bool advertising);

  Actions actions_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  bool advertising_ = false;
  Subscription subscription_;
};

}  // namespace velto
