#include "platform/qt/SessionMonitor.hpp"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include "platform/qt/DBusCall.hpp"

namespace velto {
namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
// logind's name for the caller's own session (or the user's display session).
const QString ownSessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString freedesktopSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString gnomeSaver = QStringLiteral("org.gnome.ScreenSaver");
// A service that does not answer in time counts as absent; the default would be 25 s.
constexpr int callTimeout = 5000;

// Calls the method and hands a successful reply's arguments to `done`; errors count as absent.
template <typename Done>
void callQuietly(QDBusConnection& bus, QObject* context, const QDBusMessage& call, Done done) {
  callAsync(bus, context, call, callTimeout, [done](const QDBusMessage& reply) {
    if (succeeded(reply) && !reply.arguments().isEmpty()) done(reply.arguments());
  });
}

QDBusMessage propertyGet(const QString& path, const QString& name) {
  auto call = QDBusMessage::createMethodCall(login1, path, propertiesInterface, "Get");
  call << sessionInterface << name;
  return call;
}

QVariant unwrap(const QVariant& value) {
  if (value.canConvert<QDBusVariant>()) return value.value<QDBusVariant>().variant();
  return value;
}

}  // namespace

SessionMonitor::SessionMonitor(QObject* parent)
    : SessionMonitor(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent) {}

SessionMonitor::SessionMonitor(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : SessionState(parent), system_(std::move(systemBus)), session_(std::move(sessionBus)) {
  if (system_.isConnected()) {
    system_.connect(login1, managerPath, managerInterface, "PrepareForSleep", this, SLOT(onPrepareForSleep(bool)));
    findSession();
  }
  if (session_.isConnected()) {
    watchScreenSaver(freedesktopSaver, "/org/freedesktop/ScreenSaver", freedesktopSaverActive_,
                     SLOT(onFreedesktopSaverChanged(bool)));
    watchScreenSaver(gnomeSaver, "/org/gnome/ScreenSaver", gnomeSaverActive_, SLOT(onGnomeSaverChanged(bool)));
  }
}

void SessionMonitor::report(bool asleep) {
  if (asleep_ == asleep) return;
  asleep_ = asleep;
  emit asleepChanged(asleep);
}

void SessionMonitor::onPrepareForSleep(bool sleeping) { report(sleeping); }

void SessionMonitor::onFreedesktopSaverChanged(bool active) {
  freedesktopSaverActive_ = active;
  report(active);
}

void SessionMonitor::onGnomeSaverChanged(bool active) {
  gnomeSaverActive_ = active;
  report(active);
}

// The session's signals carry its real object path, so the "auto" alias is resolved first:
// its Id, then the manager's path for that Id.
void SessionMonitor::findSession() {
  callQuietly(system_, this, propertyGet(ownSessionPath, "Id"), [this](const QList<QVariant>& arguments) {
    auto call = QDBusMessage::createMethodCall(login1, managerPath, managerInterface, "GetSession");
    call << unwrap(arguments.first()).toString();
    callQuietly(system_, this, call, [this](const QList<QVariant>& found) {
      sessionPath_ = found.first().value<QDBusObjectPath>().path();
      if (sessionPath_.isEmpty()) return;
      // Subscribe before reading, so that no change falls between the two.
      system_.connect(login1, sessionPath_, propertiesInterface, "PropertiesChanged", this,
                      SLOT(onSessionPropertiesChanged(QString,QVariantMap,QStringList)));
      readSessionProperty("LockedHint");
    });
  });
}

void SessionMonitor::readSessionProperty(const QString& name) {
  callQuietly(system_, this, propertyGet(sessionPath_, name), [this, name](const QList<QVariant>& arguments) {
    applySessionProperty(name, unwrap(arguments.first()), name == "Active");
  });
}

void SessionMonitor::onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                const QStringList& invalidated) {
  if (interface != sessionInterface) return;
  for (const QString& name : {QStringLiteral("Active"), QStringLiteral("LockedHint")}) {
    if (changed.contains(name)) applySessionProperty(name, unwrap(changed.value(name)), true);
    else if (invalidated.contains(name)) readSessionProperty(name);
  }
}

void SessionMonitor::applySessionProperty(const QString& name, const QVariant& value, bool fromSignal) {
  if (name == "LockedHint") lockedHint_ = value.toBool();
  // Only a change of Active is a report; its value at start says nothing new.
  else if (name == "Active" && fromSignal) report(!value.toBool());
}

void SessionMonitor::watchScreenSaver(const QString& service, const QString& path, bool& active, const char* slot) {
  // Any path: desktops emit the signal on more than one object.
  session_.connect(service, QString(), service, "ActiveChanged", this, slot);
  auto read = [this, service, path, &active] {
    callQuietly(session_, this, QDBusMessage::createMethodCall(service, path, service, "GetActive"),
              [&active](const QList<QVariant>& arguments) { active = arguments.first().toBool(); });
  };
  auto* watcher = new QDBusServiceWatcher(service, session_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [&active, read](const QString&, const QString&, const QString& newOwner) {
            active = false;
            if (!newOwner.isEmpty()) read();
          });
  read();
}

}  // namespace velto
