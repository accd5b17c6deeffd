#include <string>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

#include <gtest/gtest.h>

#include "ChildProcess.hpp"
#include "QtTestRun.hpp"
#include "platform/qt/Notifier.hpp"

namespace velto {
namespace {

// Whether the notification server has a bubble on the display: its bubbles are top-level
// windows named "Notification", made when shown and destroyed when they go.
bool bubbleShown() {
  const auto tree = testing::runServingEvents({"xwininfo", "-root", "-tree"}).output;
  return tree.find("\"Notification\": (\"notification-daemon\"") != std::string::npos;
}

// A real notification server that reports a closed notification closed yet keeps drawing its
// bubble: a withdrawn offer must still leave the screen, or it covers the window that now shows it.
TEST(NotifierX11, AWithdrawnNotificationLeavesTheScreenOfAServerThatKeepsClosedBubbles) {
  testing::ChildProcess server({"/usr/lib/notification-daemon/notification-daemon", "--replace"}, /*quiet=*/true);
  auto bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return bus.interface()->isServiceRegistered("org.freedesktop.Notifications").value(); }, 30000));

  Notifier notifier(bus);
  notifier.setCategories({{"velto.offer", {{"accept", "Accept"}, {"decline", "Decline"}}}});
  NotificationRequest offer{"4C1D", "Pixel wants to send photo.jpg", "Accept or decline.", "velto.offer", {}};
  offer.expireTimeout = NotificationRequest::untilRemoved;
  notifier.post(offer);
  ASSERT_TRUE(QTest::qWaitFor(bubbleShown, 30000));

  notifier.remove({"4C1D"});
  EXPECT_TRUE(QTest::qWaitFor([] { return !bubbleShown(); }, 30000));
}

}  // namespace
}  // namespace velto
