#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeStatusNotifierWatcher.hpp"
#include "ObjectThread.hpp"

namespace velto {
namespace {

// The fixture that the tray application's tests stand on: Qt shows its tray icon through the
// fake watcher, and the test activates the icon as a tray host would.
TEST(TrayX11, TheFakeWatcherTakesTheTrayIconAndActivatesIt) {
  testing::ObjectThread served;
  auto* watcher = served.make<testing::FakeStatusNotifierWatcher>(
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-test-watcher"));
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());

  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::red);
  QSystemTrayIcon icon{QIcon(pixmap)};
  icon.setToolTip("Velto");
  QSignalSpy activations(&icon, &QSystemTrayIcon::activated);
  icon.show();
  const QString item = testing::waitForFirstItem(served, *watcher);
  ASSERT_FALSE(item.isEmpty());

  QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-test-host");
  auto activate = QDBusMessage::createMethodCall(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
  activate << 10 << 10;
  host.asyncCall(activate);
  ASSERT_TRUE(QTest::qWaitFor([&] { return activations.size() == 1; }, 15000));
  EXPECT_EQ(activations.first().first().value<QSystemTrayIcon::ActivationReason>(), QSystemTrayIcon::Trigger);
  QDBusConnection::disconnectFromBus("velto-test-host");
}

}  // namespace
}  // namespace velto
