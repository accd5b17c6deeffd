#pragma once

#include <chrono>
#include <memory>

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include "ChildProcess.hpp"
#include "TempFolder.hpp"

namespace velto::testing {

// A D-Bus bus of the test's own: a dbus-daemon started as a child with a configuration that
// lets everyone own any name and activates no service, so nothing reaches the user's bus or
// starts a real desktop service. Serves as session bus or, for a fake logind, as system bus
// (DBUS_SYSTEM_BUS_ADDRESS for a program the test starts).
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& address() const { return address_; }
  // A new connection to the bus: each client or fake of a test takes its own, as separate
  // programs would. Closed when the bus fixture ends.
  QDBusConnection connect();
  // Serves the event loop until the name has an owner on the bus.
  bool waitForName(const QString& name, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  TempFolder folder_;
  std::unique_ptr<ChildProcess> daemon_;
  QString address_;
  QStringList connections_;
};

}  // namespace velto::testing
