#pragma once

#include <functional>

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace velto::testing {

// One Notify call as the server received it.
struct ReceivedNotification {
  uint id = 0;
  QString appName;
  uint replacesID = 0;
  QString appIcon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int expireTimeout = 0;

  // The action keys, without their labels.
  QStringList actionKeys() const;
};

// org.freedesktop.Notifications on a test's bus: records every Notify, answers with a new id
// (or the replaced one), and emits ActionInvoked and NotificationClosed when the test says so,
// as a user's click would. CloseNotification closes with reason 3, as real servers do.
class FakeNotificationServer final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  static QStringList defaultCapabilities() { return {"actions", "body", "body-markup"}; }

  // Takes the service name on the connection's bus.
  explicit FakeNotificationServer(QDBusConnection bus, QStringList capabilities = defaultCapabilities());
  ~FakeNotificationServer() override;

  void setCapabilities(QStringList capabilities) { capabilities_ = std::move(capabilities); }
  const QList<ReceivedNotification>& received() const { return received_; }
  // The ids shown and not closed, in the order first shown.
  const QList<uint>& open() const { return open_; }
  const QList<uint>& closeRequests() const { return closeRequests_; }
  // Runs inside Notify, before the reply leaves: what it emits reaches clients ahead of the
  // notification's id, as a click can on a busy bus.
  void setBeforeReplying(std::function<void(uint id)> hook) { beforeReplying_ = std::move(hook); }

  // The user picked an action ("default": clicked the notification).
  void invokeAction(uint id, const QString& key);
  // The notification went away (2: dismissed by the user, 1: expired).
  void close(uint id, uint reason = 2);

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout);
  void CloseNotification(uint id);
  QStringList GetCapabilities();
  QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);

 signals:
  void NotificationClosed(uint id, uint reason);
  void ActionInvoked(uint id, const QString& action_key);

 private:
  QDBusConnection bus_;
  QStringList capabilities_;
  QList<ReceivedNotification> received_;
  QList<uint> open_;
  QList<uint> closeRequests_;
  uint nextID_ = 1;
  std::function<void(uint id)> beforeReplying_;
};

}  // namespace velto::testing
