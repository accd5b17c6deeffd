#include "app/SingleInstance.hpp"

#include <atomic>

#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include "ObjectThread.hpp"
#include "PrivateBus.hpp"

namespace velto {
namespace {

using testing::ObjectThread;
using testing::PrivateBus;

// Each instance has a connection of its own to one bus, as separate processes do. The first
// is served on a thread of its own, since a later start waits for its answer.
TEST(SingleInstance, ALaterStartAsksTheFirstToShowItself) {
  PrivateBus bus;
  ObjectThread firstProcess;
  QString firstBus;
  std::atomic<int> activations{0};
  SingleInstance::Claim firstClaim{};
  SingleInstance* first = nullptr;
  firstProcess.run([&] {
    const QDBusConnection connection = bus.connect();
    firstBus = connection.name();
    first = new SingleInstance(connection);
    QObject::connect(first, &SingleInstance::activated, [&] { ++activations; });
    firstClaim = first->claim();
  });
  EXPECT_EQ(firstClaim, SingleInstance::Claim::first);

  SingleInstance second(bus.connect());
  EXPECT_EQ(second.claim(), SingleInstance::Claim::running);
  EXPECT_EQ(activations, 1);
  SingleInstance third(bus.connect());
  EXPECT_EQ(third.claim(), SingleInstance::Claim::running);
  EXPECT_EQ(activations, 2);

  // The first process ends: its name goes with its connection, and the next start holds it.
  firstProcess.run([&] {
    delete first;
    QDBusConnection::disconnectFromBus(firstBus);
  });
  SingleInstance fourth(bus.connect());
  EXPECT_EQ(fourth.claim(), SingleInstance::Claim::first);
}

TEST(SingleInstance, ANameHeldByAProcessThatDoesNotAnswerIsTold) {
  PrivateBus bus;
  QDBusConnection squatter = bus.connect();
  ASSERT_TRUE(squatter.registerService(SingleInstance::serviceName));
  SingleInstance later(bus.connect());
  EXPECT_EQ(later.claim(), SingleInstance::Claim::unresponsive);
}

TEST(SingleInstance, WithoutASessionBusTheProcessRunsOnItsOwn) {
  SingleInstance alone(QDBusConnection(QStringLiteral("velto-no-such-connection")));
  EXPECT_EQ(alone.claim(), SingleInstance::Claim::noBus);
}

}  // namespace
}  // namespace velto
