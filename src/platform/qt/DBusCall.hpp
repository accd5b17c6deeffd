#pragma once

#include <functional>

#include <QDBusConnection>
#include <QDBusMessage>

class QObject;

namespace velto {

// Sends a method call without waiting: `done` gets the reply or the error, on the thread of
// `context`, unless the context is gone by then. Services that do not answer within `timeoutMs`
// count as failed (QtDBus would wait 25 s).
void callAsync(QDBusConnection& bus, QObject* context, const QDBusMessage& call, int timeoutMs,
               std::function<void(const QDBusMessage& reply)> done);

inline bool succeeded(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

}  // namespace velto
