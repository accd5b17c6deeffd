/*
 * Answers the onboarding's two permission rows and opens the desktop's settings pages for them.
 * Each row's probe comes in two overloads: one gathers the facts, from the bus or from the browser
 * and a stored flag, and a pure one turns them into a PermissionState. askLocalNetwork() changes
 * what the local-network probe sees, because it stores that flag and keeps the browser held for a
 * while. settingsProgram() picks a program from the desktop's name, and openSettings() starts it
 * if it is installed.
 */
#include "app/onboarding/MacPermissions.hpp"

#include <algorithm>

#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "discovery/VeltoBrowser.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/DBusCall.hpp"

namespace velto {
namespace {

constexpr auto askLinger = std::chrono::seconds(5);

// One hold on the browser, released exactly once: when the wait is over or when its owner goes.
class BrowserAsk : public QObject {
 public:
  BrowserAsk(VeltoBrowser& browser, QObject* owner) : QObject(owner), browser_(browser) { browser_.hold(); }
  ~BrowserAsk() override { release(); }
  void release() {
    // The timer releases first and the destructor follows, so the flag keeps the browser's holds
    // and releases in balance.
    if (released_) return;
    released_ = true;
    browser_.release(askLinger);
  }

 private:
  // Has to outlive the owner, whose destruction may still release through it.
  VeltoBrowser& browser_;
  bool released_ = false;
};

}  // namespace

PermissionState MacPermissions::notifications(bool serverRuns) {
  return serverRuns ? PermissionState::granted : PermissionState::unknown;
}

void MacPermissions::notifications(QDBusConnection bus, QObject* context, std::function<void(PermissionState)> done) {
  // Without a bus, `done` runs right here, before this call returns; otherwise it waits for the
  // reply.
  if (!bus.isConnected()) {
    done(PermissionState::unknown);
    return;
  }
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
      QStringLiteral("NameHasOwner"))
      << QStringLiteral("org.freedesktop.Notifications");
  callAsync(bus, context, call, 2000, [done = std::move(done)](const QDBusMessage& reply) {
    // A failed call and a reply without arguments both count as no server, which the row shows as
    // unknown.
    const bool runs = succeeded(reply) && !reply.arguments().isEmpty() && reply.arguments().first().toBool();
    done(notifications(runs));
  });
}

PermissionState MacPermissions::localNetwork(const std::optional<std::string>& lastError, bool asked) {
  // Denial is tested first, so it counts even when nothing was asked yet. After asking, no error
  // gives granted, and an error of another kind gives unknown.
  if (lastError && lastError->find("PolicyDenied") != std::string::npos) return PermissionState::denied;
  if (!asked) return PermissionState::unknown;
  return lastError ? PermissionState::unknown : PermissionState::granted;
}

PermissionState MacPermissions::localNetwork(const VeltoBrowser& browser, const UserDefaults& defaults) {
  return localNetwork(browser.lastError.get(), defaults.boolean(localNetworkAskedKey).value_or(false));
}

void MacPermissions::askLocalNetwork(VeltoBrowser& browser, UserDefaults& defaults, QObject* context,
                                     std::function<void()> done, std::chrono::milliseconds hold) {
  defaults.setBoolean(localNetworkAskedKey, true);
  auto* ask = new BrowserAsk(browser, context);
  // The timer is bound to `ask`, a child of `context`. If the context goes first, the destructor
  // releases the browser and this lambda never runs.
  QTimer::singleShot(hold, ask, [ask, done = std::move(done)] {
    ask->release();
    ask->deleteLater();
    if (done) done();
  });
}

std::optional<MacPermissions::Launch> MacPermissions::settingsProgram(SettingsPage page, const QString& currentDesktop) {
  // "ubuntu:GNOME" becomes "ubuntu" and "GNOME". Whole names are compared without regard to case,
  // so "gnome" matches too, but a longer name that merely contains it does not.
  const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  const auto names = [&](const QString& name) {
    return std::any_of(desktops.begin(), desktops.end(),
                       [&](const QString& desktop) { return desktop.compare(name, Qt::CaseInsensitive) == 0; });
  };
  const bool notificationsPage = page == SettingsPage::notifications;
  if (names(QStringLiteral("GNOME")))
    return Launch{QStringLiteral("gnome-control-center"),
                  {notificationsPage ? QStringLiteral("notifications") : QStringLiteral("network")}};
  if (names(QStringLiteral("KDE")))
    return Launch{QStringLiteral("systemsettings"),
                  {notificationsPage ? QStringLiteral("kcm_notifications") : QStringLiteral("kcm_networkmanagement")}};
  return std::nullopt;
}

void MacPermissions::openSettings(SettingsPage page) {
  const auto launch = settingsProgram(page, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
  if (!launch) return;
  const QString program = QStandardPaths::findExecutable(launch->program);
  if (program.isEmpty()) return;
  QProcess::startDetached(program, launch->arguments);
}

}  // namespace velto
