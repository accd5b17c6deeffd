#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include "kit/Onboarding.hpp"

class QObject;

namespace velto {

class UserDefaults;
class VeltoBrowser;

// The desktop's side of the onboarding's permission rows. Linux asks for neither of them: a
// notification server either runs or not, and nothing but a firewall or a stopped Avahi keeps
// discovery away. The probes read what can be read and never fail; what cannot be read is
// unknown.
struct MacPermissions {
  static constexpr const char* localNetworkAskedKey = "velto.localNetworkAsked";
  static constexpr std::chrono::milliseconds askHold{2000};

  // Granted while a notification server owns its name on the session bus, else unknown.
  static PermissionState notifications(bool serverRuns);
  // Asks the bus without waiting; `done` runs on `context`'s thread, unless the context is gone.
  static void notifications(QDBusConnection bus, QObject* context, std::function<void(PermissionState)> done);

  // From the browser's last error and whether the onboarding has asked before.
  static PermissionState localNetwork(const std::optional<std::string>& lastError, bool asked);
  static PermissionState localNetwork(const VeltoBrowser& browser, const UserDefaults& defaults);
  // Records the asking, then browses for `hold` (a first browse is what a system that guards
  // the local network would prompt for) and releases the browser with a 5 s linger. The
  // release happens also when `context` goes first; `done` runs only after a full hold.
  static void askLocalNetwork(VeltoBrowser& browser, UserDefaults& defaults, QObject* context,
                              std::function<void()> done, std::chrono::milliseconds hold = askHold);

  // The desktop's own settings, at the page of notifications or of the network.
  enum class SettingsPage { notifications, network };
  struct Launch {
    QString program;
    QStringList arguments;
    bool operator==(const Launch&) const = default;
  };
  // What opens the page on the desktop named by XDG_CURRENT_DESKTOP ("ubuntu:GNOME"): none
  // where we know no settings program.
  static std::optional<Launch> settingsProgram(SettingsPage page, const QString& currentDesktop);
  // Starts that program, without a shell, when it is installed; otherwise nothing happens.
  static void openSettings(SettingsPage page);
};

}  // namespace velto
