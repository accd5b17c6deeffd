#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace velto {

struct NotificationAction {
  QString identifier;  // the key reported when the user picks it ("accept")
  QString title;       // the button's label ("Accept")
};

// A kind of notification and the actions its notifications offer, registered once.
struct NotificationCategory {
  QString identifier;  // "velto.offer"
  QList<NotificationAction> actions;
};

struct NotificationRequest {
  // Ours: a later request with the same identifier replaces the notification.
  QString identifier;
  QString title;  // plain text, like the body
  QString body;   // plain text; escaped where the server renders markup
  QString category;  // empty: none
  QMap<QString, QString> userInfo;
  // Milliseconds the server shows it: -1 the server's own choice, `untilRemoved` until the user
  // or `remove` closes it (servers that ignore that keep their default).
  int expireTimeout = -1;

  static constexpr int untilRemoved = 0;
};

// The user clicked a notification (action "default") or picked one of its actions.
struct NotificationResponse {
  QString identifier;
  QString category;
  QMap<QString, QString> userInfo;
  QString action;
};

// Local notifications through the desktop's notification server (org.freedesktop.Notifications).
//
// Requests go to the server one at a time and without blocking, in the order they were made,
// so that a replacement or a removal always finds the server id of what it replaces. The
// server's ids are mapped to ours; the map is the list of delivered notifications, pruned when
// the server reports a notification closed. Responses (ActionInvoked) are broadcast to every
// client on the bus: only those for our own notifications reach the delegate. Without a
// server, posting fails silently.
class Notifier final : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* defaultAction = "default";

  struct Options {
    QString appName = QStringLiteral("Velto");
    // The icon theme's name for the application's icon; where the theme has none (the program
    // runs from its build folder, not installed) `image` goes along as the notification's image.
    QString appIcon = QStringLiteral("velto");
    QImage image;
    QString desktopEntry = QStringLiteral("velto");  // the .desktop file's name without ".desktop"
    int callTimeoutMs = 5000;
  };

  explicit Notifier(QDBusConnection bus, QObject* parent = nullptr);
  Notifier(QDBusConnection bus, Options options, QObject* parent = nullptr);

  // The whole set of categories; a request names one by its identifier.
  void setCategories(QList<NotificationCategory> categories);
  void setDelegate(std::function<void(const NotificationResponse&)> delegate) { delegate_ = std::move(delegate); }

  void post(NotificationRequest request);
  void remove(const QStringList& identifiers);
  // The notifications that the server shows, as far as we know, oldest first.
  QList<NotificationRequest> delivered() const;
  // The server's capabilities, once read; re-read when the server changes.
  std::optional<QStringList> capabilities() const { return capabilities_; }
  // Whether requests wait to be sent or answered.
  bool busy() const { return running_ || !queue_.empty(); }

  // "&", "<" and ">" as entities, for servers that render markup in bodies.
  static QString escapeMarkup(const QString& text);

 signals:
  // The request queue ran empty (tests wait for it).
  void settled();

 private slots:
  void onActionInvoked(uint id, const QString& key);
  void onNotificationClosed(uint id, uint reason);

 private:
  struct Delivered {
    uint serverID;
    quint64 order;
    NotificationRequest request;
  };

  void enqueue(std::function<void()> operation);
  void finished();
  void readCapabilities();
  void send(const NotificationRequest& request);
  QDBusMessage notifyCall(const NotificationRequest& request, uint replaces, const QStringList& actions,
                          int expireTimeout) const;
  QStringList actionsFor(const QString& category) const;
  std::optional<NotificationRequest> requestFor(uint serverID) const;
  void keepEarly(uint id, const QString& action);

  QDBusConnection bus_;
  Options options_;
  // Made once: the theme's folders do not change while the program runs, nor does the
  // picture. Invalid when the theme has the icon.
  QVariant imageHint_;
  QList<NotificationCategory> categories_;
  std::function<void(const NotificationResponse&)> delegate_;
  std::optional<QStringList> capabilities_;
  // Whether the server takes a closed notification off the screen; none until it is known.
  std::optional<bool> closesOnRequest_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  quint64 nextOrder_ = 0;
  std::map<QString, Delivered> delivered_;
  // Some servers report a notification closed before the action that closed it.
  std::deque<std::pair<uint, NotificationRequest>> recentlyClosed_;
  // Signals for ids we do not know yet, while a Notify reply is still to come: the server may
  // have sent them first (a quick click), and they may be about the notification it shows.
  // An empty action is a close.
  struct EarlySignal {
    uint serverID;
    QString action;
  };
  bool awaitingNotify_ = false;
  std::deque<EarlySignal> earlySignals_;
};

}  // namespace velto
