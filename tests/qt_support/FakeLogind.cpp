/*
 * Answers for logind's manager and one session through a single virtual object, whose
 * handleMessage picks the reply by path, interface and member. The two state flags are read in one
 * place, properties(), which feeds Get, GetAll and the change signals alike. The setters store the
 * new state first and then announce it, so a client that reads back on the signal gets the new
 * value.
 */
#include "FakeLogind.hpp"

#include <stdexcept>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

namespace velto::testing {
namespace {

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString autoPath = QStringLiteral("/org/freedesktop/login1/session/auto");

}  // namespace

FakeLogind::FakeLogind(QDBusConnection systemBus, bool lockedHint) : bus_(std::move(systemBus)), lockedHint_(lockedHint) {
  // SubPath routes calls for paths below the manager's here too, which is how the session paths
  // reach handleMessage without objects of their own.
  if (!bus_.registerVirtualObject(managerPath, this, QDBusConnection::SubPath) || !bus_.registerService(logindService))
    throw std::runtime_error("cannot register the fake logind");
}

FakeLogind::~FakeLogind() {
  bus_.unregisterService(logindService);
  bus_.unregisterObject(managerPath, QDBusConnection::UnregisterTree);
}

QVariantMap FakeLogind::properties() const {
  return {{"Id", QStringLiteral("331")}, {"Active", active_}, {"LockedHint", lockedHint_}};
}

// Only sends the signal: true announces a coming sleep, false the wake-up. No state is kept.
void FakeLogind::prepareForSleep(bool sleeping) {
  auto signal = QDBusMessage::createSignal(managerPath, managerInterface, "PrepareForSleep");
  signal << sleeping;
  bus_.send(signal);
}

void FakeLogind::setActive(bool active, Announce announce) {
  active_ = active;
  changed("Active", announce);
}

void FakeLogind::setLockedHint(bool locked, Announce announce) {
  lockedHint_ = locked;
  changed("LockedHint", announce);
}

// Builds the standard PropertiesChanged signal: interface name, map of changed values, list of
// invalidated names. The name goes into exactly one of the two. After setLockedHint(true) the map
// holds LockedHint = true; with Announce::invalidation the map is empty, the list holds
// "LockedHint", and the client has to ask for the value.
void FakeLogind::changed(const QString& name, Announce announce) {
  auto signal = QDBusMessage::createSignal(sessionPath, propertiesInterface, "PropertiesChanged");
  QVariantMap values;
  QStringList invalidated;
  if (announce == Announce::value) values.insert(name, properties().value(name));
  else invalidated.append(name);
  signal << sessionInterface << values << invalidated;
  bus_.send(signal);
}

QString FakeLogind::introspect(const QString& path) const {
  if (path == managerPath)
    return "<interface name=\"org.freedesktop.login1.Manager\">"
           "<method name=\"GetSession\"><arg type=\"s\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
           "<method name=\"GetSessionByPID\"><arg type=\"u\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
           "<signal name=\"PrepareForSleep\"><arg type=\"b\"/></signal></interface>";
  if (path == sessionPath || path == autoPath)
    return "<interface name=\"org.freedesktop.login1.Session\">"
           "<property name=\"Id\" type=\"s\" access=\"read\"/><property name=\"Active\" type=\"b\" access=\"read\"/>"
           "<property name=\"LockedHint\" type=\"b\" access=\"read\"/></interface>";
  return {};
}

// Returning true means a reply has been sent; false leaves the call to QtDBus, which answers it
// with an error.
bool FakeLogind::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QString path = message.path();
  if (path == managerPath && message.interface() == managerInterface) {
    // Any process ID counts as known, and its number is never read. A GetSession call without an
    // argument compares as an empty string and gets the NoSuchSession error.
    const bool known = message.member() == "GetSessionByPID" ||
                       (message.member() == "GetSession" && message.arguments().value(0).toString() == "331");
    if (message.member() != "GetSession" && message.member() != "GetSessionByPID") return false;
    connection.send(known ? message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath)))
                          : message.createErrorReply("org.freedesktop.login1.NoSuchSession", "No such session"));
    return true;
  }
  // Both paths serve the same state, but change signals come from sessionPath alone.
  if ((path == sessionPath || path == autoPath) && message.interface() == propertiesInterface) {
    if (message.member() == "GetAll") {
      connection.send(message.createReply(properties()));
      return true;
    }
    if (message.member() == "Get") {
      // Get takes the interface name first and the property name second; the interface name is not
      // checked.
      const QString name = message.arguments().value(1).toString();
      if (!properties().contains(name)) {
        connection.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownProperty", name));
      } else {
        // Get is declared to return a variant, so the value is wrapped in QDBusVariant; without it
        // the reply would carry a bare string or boolean.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties().value(name)))));
      }
      return true;
    }
  }
  return false;
}

}  // namespace velto::testing
