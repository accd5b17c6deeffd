#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

namespace velto::testing {

class ObjectThread;

// org.kde.StatusNotifierWatcher on a test's session bus, with a host registered: Qt then
// shows QSystemTrayIcon as a StatusNotifierItem over D-Bus (Qt checks for the watcher once
// per process, so make this before the first tray icon). Lists IsStatusNotifierHostRegistered
// in its introspection, which QtDBus needs to read the property at all. The test drives the
// registered item (Activate, ContextMenu) on the item's own service.
class FakeStatusNotifierWatcher final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
 public:
  explicit FakeStatusNotifierWatcher(QDBusConnection bus);
  ~FakeStatusNotifierWatcher() override;

  bool isHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  // Registered items as "<service><path>", e.g. ":1.5/StatusNotifierItem".
  QStringList items() const { return items_; }
  // The service of the first registered item, empty while there is none.
  QString firstItemService() const;

 public slots:
  void RegisterStatusNotifierItem(const QString& service);
  void RegisterStatusNotifierHost(const QString& service);

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  QDBusConnection bus_;
  QStringList items_;
};

// Runs this thread's events until an item has registered with `watcher`, which lives on
// `served`, and returns its service; empty when none has after `timeoutMs`.
QString waitForFirstItem(ObjectThread& served, FakeStatusNotifierWatcher& watcher, int timeoutMs = 15000);

}  // namespace velto::testing
