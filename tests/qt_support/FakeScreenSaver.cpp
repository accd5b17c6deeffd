/*
 * Plays either screen saver with one class, since the two differ here only in service name and
 * object path. The state is a single flag, returned by GetActive and broadcast by setActive. The
 * service name doubles as the interface name in signals, introspection and the check on incoming
 * calls.
 */
#include "FakeScreenSaver.hpp"

#include <stdexcept>

#include <QDBusMessage>

namespace velto::testing {

FakeScreenSaver::FakeScreenSaver(QDBusConnection bus, Kind kind, bool active)
    : bus_(std::move(bus)),
      service_(kind == Kind::gnome ? "org.gnome.ScreenSaver" : "org.freedesktop.ScreenSaver"),
      path_(kind == Kind::gnome ? "/org/gnome/ScreenSaver" : "/org/freedesktop/ScreenSaver"),
      active_(active) {
  if (!bus_.registerVirtualObject(path_, this) || !bus_.registerService(service_))
    throw std::runtime_error("cannot register the fake screen saver");
}

FakeScreenSaver::~FakeScreenSaver() {
  bus_.unregisterService(service_);
  bus_.unregisterObject(path_);
}

void FakeScreenSaver::setActive(bool active) {
  active_ = active;
  // Sent on each call, even when the state stays the same, so a test can repeat an announcement.
  auto signal = QDBusMessage::createSignal(path_, service_, "ActiveChanged");
  signal << active;
  bus_.send(signal);
}

QString FakeScreenSaver::introspect(const QString&) const {
  return QStringLiteral(
             "<interface name=\"%1\"><method name=\"GetActive\"><arg type=\"b\" direction=\"out\"/></method>"
             "<signal name=\"ActiveChanged\"><arg type=\"b\"/></signal></interface>")
      .arg(service_);
}

bool FakeScreenSaver::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  // The path needs no check, as the object is registered for its own path without SubPath. Calls
  // that name no interface are turned down as well.
  if (message.interface() != service_ || message.member() != "GetActive") return false;
  connection.send(message.createReply(active_));
  return true;
}

}  // namespace velto::testing
