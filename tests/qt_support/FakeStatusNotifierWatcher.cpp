/*
 * Keeps the list of registered tray items, each as one string of service and path, and drops an
 * entry when its service leaves the bus. Registration arrives as a D-Bus call, while
 * waitForFirstItem polls the list from another thread through ObjectThread::run.
 */
#include "FakeStatusNotifierWatcher.hpp"

#include <stdexcept>

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QTest>

#include "ObjectThread.hpp"

namespace velto::testing {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

}  // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QDBusConnection bus) : bus_(std::move(bus)) {
  if (!bus_.registerObject(watcherPath, this,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                               QDBusConnection::ExportAllProperties) ||
      !bus_.registerService(watcherService))
    throw std::runtime_error("cannot register the fake StatusNotifierWatcher");
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
  bus_.unregisterService(watcherService);
  bus_.unregisterObject(watcherPath);
}

QString FakeStatusNotifierWatcher::firstItemService() const {
  // The part before the first slash: ":1.7/org/item" gives ":1.7".
  return items_.isEmpty() ? QString() : items_.first().section('/', 0, 0);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& item) {
  // The argument is a service name (Qt sends its own) or an object path on the caller's name.
  const QString owner = item.startsWith('/') ? message().service() : item;
  // ":1.5" becomes ":1.5/StatusNotifierItem"; "/org/item" sent by :1.7 becomes ":1.7/org/item".
  // The second form needs the caller's name, so it works only inside a D-Bus call.
  const QString path = item.startsWith('/') ? item : QStringLiteral("/StatusNotifierItem");
  const QString entry = owner + path;
  // A repeated registration adds no second entry, watcher or signal.
  if (items_.contains(entry)) return;
  items_.append(entry);
  auto* watcher = new QDBusServiceWatcher(owner, bus_, QDBusServiceWatcher::WatchForUnregistration, this);
  connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this, entry, watcher] {
    // Deferred, because the watcher is still emitting the signal that runs this lambda.
    watcher->deleteLater();
    items_.removeAll(entry);
    emit StatusNotifierItemUnregistered(entry);
  });
  emit StatusNotifierItemRegistered(entry);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

QString waitForFirstItem(ObjectThread& served, FakeStatusNotifierWatcher& watcher, int timeoutMs) {
  QString item;
  const bool registered = QTest::qWaitFor(
      [&] {
        // The list belongs to the served thread, so it is read there. Calling this from that same
        // thread would deadlock in the blocking call.
        served.run([&] { item = watcher.firstItemService(); });
        return !item.isEmpty();
      },
      timeoutMs);
  return registered ? item : QString();
}

}  // namespace velto::testing
