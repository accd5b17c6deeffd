#include "platform/qt/Notifier.hpp"

#include <algorithm>
#include <utility>

#include <QDBusArgument>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QVariantMap>

#include <spdlog/spdlog.h>

#include "platform/Logging.hpp"
#include "platform/qt/DBusCall.hpp"

namespace velto {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
// Responses may arrive for this many notifications after the server closed them.
constexpr std::size_t closedMemory = 32;
// Signals kept while a Notify reply is awaited; other programs' notifications send them too.
constexpr std::size_t earlyMemory = 32;
// GNOME's stand-alone notification server (3.20, Debian 12's) answers CloseNotification and
// reports the notification closed, yet leaves its bubble drawn: only a bubble that expires goes.
const QString serverKeepingClosedBubbles = QStringLiteral("Notification Daemon");
// A replacement that expires this soon leaves no bubble behind on that server.
constexpr int expireAtOnceMs = 1;

QDBusMessage serverCall(const QString& method) {
  return QDBusMessage::createMethodCall(service, objectPath, service, method);
}

// The standard's "image-data" hint: width, height, row stride, alpha, bits per sample, channels
// and the RGBA bytes.
QVariant imageData(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  QDBusArgument argument;
  argument.beginStructure();
  argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
           << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), qsizetype(rgba.sizeInBytes()));
  argument.endStructure();
  return QVariant::fromValue(argument);
}

}  // namespace

Notifier::Notifier(QDBusConnection bus, QObject* parent) : Notifier(std::move(bus), Options{}, parent) {}

Notifier::Notifier(QDBusConnection bus, Options options, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), options_(std::move(options)) {
  if (!options_.image.isNull() && !QIcon::hasThemeIcon(options_.appIcon)) imageHint_ = imageData(options_.image);
  // Naming the service makes QtDBus accept these signals only from the server that owns it.
  bus_.connect(service, objectPath, service, "ActionInvoked", this, SLOT(onActionInvoked(uint,QString)));
  bus_.connect(service, objectPath, service, "NotificationClosed", this, SLOT(onNotificationClosed(uint,uint)));
  auto* watcher = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
    // A new server knows nothing of the old one's notifications, and may render differently.
    delivered_.clear();
    recentlyClosed_.clear();
    capabilities_.reset();
    closesOnRequest_.reset();
    readCapabilities();
  });
  readCapabilities();
}

QString Notifier::escapeMarkup(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c == '&') escaped += QStringLiteral("&amp;");
    else if (c == '<') escaped += QStringLiteral("&lt;");
    else if (c == '>') escaped += QStringLiteral("&gt;");
    else escaped += c;
  }
  return escaped;
}

void Notifier::setCategories(QList<NotificationCategory> categories) { categories_ = std::move(categories); }

void Notifier::enqueue(std::function<void()> operation) {
  queue_.push_back(std::move(operation));
  if (!running_) finished();
}

// Starts the next request; each request calls this again when it is done.
void Notifier::finished() {
  if (queue_.empty()) {
    running_ = false;
    emit settled();
    return;
  }
  running_ = true;
  auto operation = std::move(queue_.front());
  queue_.pop_front();
  operation();
}

// Asks the server what it renders and which server it is, unless that is known by the time
// the request runs.
void Notifier::readCapabilities() {
  enqueue([this] {
    if (capabilities_) return finished();
    callAsync(bus_, this, serverCall("GetCapabilities"), options_.callTimeoutMs, [this](const QDBusMessage& reply) {
      if (!succeeded(reply) || reply.arguments().isEmpty()) return finished();
      capabilities_ = reply.arguments().first().toStringList();
      callAsync(bus_, this, serverCall("GetServerInformation"), options_.callTimeoutMs,
                [this](const QDBusMessage& information) {
                  closesOnRequest_ = !succeeded(information) || information.arguments().isEmpty() ||
                                     information.arguments().first().toString() != serverKeepingClosedBubbles;
                  finished();
                });
    });
  });
}

void Notifier::post(NotificationRequest request) {
  // A server that was absent at start may have come since: ask it first what it renders.
  readCapabilities();
  enqueue([this, request = std::move(request)] { send(request); });
}

QStringList Notifier::actionsFor(const QString& category) const {
  // "default" is the click on the notification itself, which servers do not show as a button.
  QStringList actions{defaultAction, QStringLiteral("Show")};
  for (const auto& known : categories_) {
    if (known.identifier != category) continue;
    for (const auto& action : known.actions) actions << action.identifier << action.title;
  }
  return actions;
}

QDBusMessage Notifier::notifyCall(const NotificationRequest& request, uint replaces, const QStringList& actions,
                                  int expireTimeout) const {
  // Until the server said otherwise, assume it renders markup: escaping is then the safe error.
  const bool markup = !capabilities_ || capabilities_->contains("body-markup");
  QVariantMap hints;
  hints.insert("suppress-sound", true);
  hints.insert("desktop-entry", options_.desktopEntry);
  // Categories of our own take the vendor prefix that the notification standard asks for.
  if (!request.category.isEmpty()) hints.insert("category", "x-" + request.category);
  if (imageHint_.isValid()) hints.insert("image-data", imageHint_);

  auto call = serverCall("Notify");
  // Summaries are plain text by the standard, yet some servers render markup there too: a
  // peer's name in a title is escaped like the body.
  const auto shown = [markup](const QString& text) { return markup ? escapeMarkup(text) : text; };
  call << options_.appName << replaces << options_.appIcon << shown(request.title) << shown(request.body)
       << actions << hints << expireTimeout;
  return call;
}

void Notifier::send(const NotificationRequest& request) {
  const auto existing = delivered_.find(request.identifier);
  const uint replaces = existing != delivered_.end() ? existing->second.serverID : 0;
  const auto call = notifyCall(request, replaces, actionsFor(request.category), request.expireTimeout);
  awaitingNotify_ = true;
  callAsync(bus_, this, call, options_.callTimeoutMs, [this, request](const QDBusMessage& reply) {
    awaitingNotify_ = false;
    auto early = std::exchange(earlySignals_, {});
    if (succeeded(reply) && !reply.arguments().isEmpty()) {
      const uint serverID = reply.arguments().first().toUInt();
      delivered_[request.identifier] = Delivered{serverID, nextOrder_++, request};
      for (const auto& signal : early) {
        if (signal.serverID != serverID) continue;
        if (signal.action.isEmpty()) onNotificationClosed(serverID, 0);
        else onActionInvoked(serverID, signal.action);
      }
    } else {
      Logging::category("notifications").info("notification not shown: {}", reply.errorMessage().toStdString());
    }
    finished();
  });
}

void Notifier::remove(const QStringList& identifiers) {
  enqueue([this, identifiers] {
    for (const auto& identifier : identifiers) {
      auto found = delivered_.find(identifier);
      if (found == delivered_.end()) continue;
      const auto& shown = found->second;
      auto call = serverCall("CloseNotification");
      call << shown.serverID;
      // Replaced by itself without actions, expiring at once: its bubble goes on a server that
      // would keep drawing it after a close.
      if (closesOnRequest_ == false) call = notifyCall(shown.request, shown.serverID, {}, expireAtOnceMs);
      callAsync(bus_, this, call, options_.callTimeoutMs, [](const QDBusMessage&) {});
      delivered_.erase(found);
    }
    finished();
  });
}

QList<NotificationRequest> Notifier::delivered() const {
  std::vector<const Delivered*> entries;
  for (const auto& [identifier, entry] : delivered_) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->order < b->order; });
  QList<NotificationRequest> requests;
  for (const auto* entry : entries) requests.append(entry->request);
  return requests;
}

std::optional<NotificationRequest> Notifier::requestFor(uint serverID) const {
  for (const auto& [identifier, entry] : delivered_)
    if (entry.serverID == serverID) return entry.request;
  for (const auto& [id, request] : recentlyClosed_)
    if (id == serverID) return request;
  return std::nullopt;
}

void Notifier::onActionInvoked(uint id, const QString& key) {
  // The signal goes to every client of the server: answer only our own notifications.
  auto request = requestFor(id);
  if (!request) return keepEarly(id, key);
  if (!delegate_) return;
  delegate_(NotificationResponse{request->identifier, request->category, request->userInfo, key});
}

void Notifier::onNotificationClosed(uint id, uint) {
  for (auto it = delivered_.begin(); it != delivered_.end(); ++it) {
    if (it->second.serverID != id) continue;
    recentlyClosed_.emplace_back(id, it->second.request);
    if (recentlyClosed_.size() > closedMemory) recentlyClosed_.pop_front();
    delivered_.erase(it);
    return;
  }
  keepEarly(id, {});
}

// QtDBus hands a reply to its watcher through more queued steps than a signal takes (one more
// when the reply came before the watcher was made): under load a click is handled before the
// reply that names the clicked notification.
void Notifier::keepEarly(uint id, const QString& action) {
  if (!awaitingNotify_) return;
  if (earlySignals_.size() >= earlyMemory) {
    Logging::category("notifications").warn("too many notification signals before a reply: the oldest is dropped");
    earlySignals_.pop_front();
  }
  earlySignals_.push_back({id, action});
}

}  // namespace velto
