#include "app/SingleInstance.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include "platform/Logging.hpp"

#include <spdlog/spdlog.h>

namespace velto {
namespace {

constexpr int activateTimeoutMs = 5000;

}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::Claim SingleInstance::claim() {
  if (!bus_.isConnected() || bus_.interface() == nullptr) return Claim::noBus;
  // The object is served before the name is taken, so a start that sees the name can call it.
  if (!bus_.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
    Logging::category("app").warn("cannot serve {} on the session bus", objectPath);
    return Claim::noBus;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (takeName()) return Claim::first;
    if (askOwnerToShow()) return Claim::running;
    // The owner went away between the two calls, or hangs: try its name once more.
    QThread::msleep(200);
  }
  return Claim::unresponsive;
}

bool SingleInstance::takeName() {
  const auto reply = bus_.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                       QDBusConnectionInterface::DontAllowReplacement);
  return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool SingleInstance::askOwnerToShow() {
  const auto call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("Activate"));
  const auto reply = bus_.call(call, QDBus::Block, activateTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate() { Q_EMIT activated(); }

}  // namespace velto
