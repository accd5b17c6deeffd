/*
 * Makes the reply's watcher a child of the context, so that both it and the callback go when the
 * context does.
 */
#include "platform/qt/DBusCall.hpp"

#include <QDBusPendingCallWatcher>

namespace velto {

void callAsync(QDBusConnection& bus, QObject* context, const QDBusMessage& call, int timeoutMs,
               std::function<void(const QDBusMessage& reply)> done) {
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done = std::move(done)] {
    // Deletion is deferred to the event loop, which keeps the watcher alive for reply() below.
    watcher->deleteLater();
    done(watcher->reply());
  });
}

}  // namespace velto
