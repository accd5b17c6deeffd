/*
 * Keeps a log of Notify and CloseNotification calls and a separate list of the ids still on show.
 * Notify adds to that list and close() takes away from it, whether a client or the test asked for
 * the closing. The log is never trimmed, so a test can still inspect notifications that are gone.
 */
#include "FakeNotificationServer.hpp"

#include <stdexcept>

namespace velto::testing {
namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

QStringList ReceivedNotification::actionKeys() const {
  QStringList keys;
  // Keys and labels alternate: {"default", "Open", "later", "Later"} gives {"default", "later"}.
  for (qsizetype i = 0; i < actions.size(); i += 2) keys.append(actions[i]);
  return keys;
}

FakeNotificationServer::FakeNotificationServer(QDBusConnection bus, QStringList capabilities)
    : bus_(std::move(bus)), capabilities_(std::move(capabilities)) {
  if (!bus_.registerObject(notificationsPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
      !bus_.registerService(notificationsService))
    throw std::runtime_error("cannot register the fake notification server");
}

FakeNotificationServer::~FakeNotificationServer() {
  bus_.unregisterService(notificationsService);
  bus_.unregisterObject(notificationsPath);
}

uint FakeNotificationServer::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expire_timeout) {
  // An id is reused only while it is open. The first call gets 1; replacing 1 returns 1 again;
  // once 1 is closed, replacing it gives 2.
  const uint id = replaces_id != 0 && open_.contains(replaces_id) ? replaces_id : nextID_++;
  received_.append({id, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
  // A replaced notification keeps its place in the order.
  if (!open_.contains(id)) open_.append(id);
  if (beforeReplying_) beforeReplying_(id);
  return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
  closeRequests_.append(id);
  // A request for an id that is not open is recorded but emits nothing.
  if (open_.contains(id)) close(id, 3);
}

QStringList FakeNotificationServer::GetCapabilities() { return capabilities_; }

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
  vendor = "Velto tests";
  version = "1";
  spec_version = "1.2";
  return "fake-notifications";
}

void FakeNotificationServer::invokeAction(uint id, const QString& key) { emit ActionInvoked(id, key); }

// The id leaves the list before the signal goes out, so a directly connected slot sees it closed.
// An id that is not open still emits the signal.
void FakeNotificationServer::close(uint id, uint reason) {
  open_.removeAll(id);
  emit NotificationClosed(id, reason);
}

}  // namespace velto::testing
