/*
 * Starts a dbus-daemon of its own on a socket in a temporary folder and hands out separately named
 * connections to it. The destructor closes those connections before it stops the daemon.
 */
#include "PrivateBus.hpp"

#include <atomic>
#include <fstream>
#include <stdexcept>

#include <QDBusConnectionInterface>
#include <QDBusPendingReply>
#include <QTest>

namespace velto::testing {
namespace {

// Qt keeps connection names per process, and reusing one would return the existing connection; the
// counter is shared by all buses.
std::atomic<int> connectionNumber{0};

}  // namespace

PrivateBus::PrivateBus() {
  const auto config = folder_.path() / "bus.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // daemon reads it.
  std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (folder_.path() / "bus").string()
                        << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
      /*quiet=*/true);
  // The daemon prints its address on standard output, which also shows that it is up.
  auto address = daemon_->readLine(std::chrono::seconds(20));
  if (!address || address->empty()) throw std::runtime_error("dbus-daemon did not start");
  address_ = QString::fromStdString(*address);
}

PrivateBus::~PrivateBus() {
  for (const auto& name : connections_) QDBusConnection::disconnectFromBus(name);
  daemon_->stop();
}

QDBusConnection PrivateBus::connect() {
  const QString name = QStringLiteral("velto-test-bus-%1").arg(connectionNumber++);
  connections_.append(name);
  QDBusConnection connection = QDBusConnection::connectToBus(address_, name);
  if (!connection.isConnected()) throw std::runtime_error("cannot connect to the private bus");
  return connection;
}

bool PrivateBus::waitForName(const QString& name, std::chrono::milliseconds timeout) {
  // Each call opens one more connection, kept until the bus is destroyed.
  QDBusConnection probe = connect();
  return QTest::qWaitFor(
      [&] {
        QDBusPendingReply<bool> reply = probe.interface()->asyncCall("NameHasOwner", name);
        reply.waitForFinished();
        // An error reply counts as not owned yet, and polling goes on.
        return reply.isValid() && reply.value();
      },
      static_cast<int>(timeout.count()));
}

}  // namespace velto::testing
