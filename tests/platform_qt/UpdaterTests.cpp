/*
 * Checks when a found update is announced by the program itself, with a fake updater posting
 * through a real Notifier to a fake server on a private bus. A find must come from a scheduled
 * check and be out of immediate focus to set availableVersion() and post a notification. Attending
 * to the update or ending the session clears the version again, and each change of it is
 * signalled.
 */
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeNotificationServer.hpp"
#include "PlatformFakes.hpp"
#include "PrivateBus.hpp"
#include "platform/qt/Notifier.hpp"

namespace velto {
namespace {

TEST(NullUpdater, OffersNoCheckAndNoUpdate) {
  NullUpdater updater;
  EXPECT_FALSE(updater.canCheckForUpdates());
  // Calling this is allowed even though canCheckForUpdates() is false, and it leaves no version
  // behind.
  updater.checkForUpdates();
  EXPECT_EQ(updater.availableVersion(), std::nullopt);
}

TEST(Updater, OnlyBackgroundFindsOutOfFocusBecomeANotificationAndARow) {
  testing::PrivateBus bus;
  testing::FakeNotificationServer server(bus.connect());
  Notifier notifier(bus.connect());
  testing::FakeUpdater updater(&notifier);
  QSignalSpy changes(&updater, &Updater::availableVersionChanged);
  auto settle = [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier.busy(); }, 10000)); };

  updater.findScheduled("2.0", /*inImmediateFocus=*/true);  // the framework's own window shows it
  updater.findByUser("2.0");
  settle();
  EXPECT_EQ(updater.availableVersion(), std::nullopt);
  EXPECT_TRUE(server.received().isEmpty());
  EXPECT_EQ(changes.size(), 0);

  updater.findScheduled("2.0", false);
  // Made before the event loop has run for the first find, yet it must still replace that
  // notification, which takes the id from the server's first reply.
  updater.findScheduled("2.1", false);
  settle();
  EXPECT_EQ(updater.availableVersion(), "2.1");
  ASSERT_EQ(server.received().size(), 2);
  EXPECT_EQ(server.received()[0].summary, "Velto 2.0 is available");
  EXPECT_EQ(server.received()[0].body, "Click to see what's new and install it.");
  EXPECT_EQ(server.received()[1].summary, "Velto 2.1 is available");
  EXPECT_EQ(server.received()[1].replacesID, server.received()[0].id);  // one notification, replaced
  ASSERT_EQ(notifier.delivered().size(), 1);
  EXPECT_EQ(notifier.delivered()[0].identifier, "velto.update");
  EXPECT_EQ(notifier.delivered()[0].userInfo, (QMap<QString, QString>{{"update", "1"}}));

  updater.attend();
  EXPECT_EQ(updater.availableVersion(), std::nullopt);
  updater.findScheduled("2.2", false);
  // Ends the session without attend() in between, to show that this alone clears the version.
  updater.endSession();
  EXPECT_EQ(updater.availableVersion(), std::nullopt);
  EXPECT_EQ(changes.size(), 5);  // 2.0, 2.1, none, 2.2, none
}

}  // namespace
}  // namespace velto
