/*
 * Plays the tray host's part over D-Bus against a real TrayIcon. A fake watcher on its own thread
 * takes the item's registration; a second connection then reads the icon's pixels and sends the
 * click, as a desktop panel would. Changes reach the bus asynchronously, so the test polls while
 * events run instead of checking once.
 */
#include "app/TrayIcon.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeStatusNotifierWatcher.hpp"
#include "ObjectThread.hpp"

namespace velto {
namespace {

// The pixels of the item's icon as the tray host reads them (IconPixmap: a(iiay)).
QByteArray iconPixels(QDBusConnection& host, const QString& item) {
  auto get = QDBusMessage::createMethodCall(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
  get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
  // BlockWithGui keeps this thread's events running during the wait: the tray icon lives on the
  // same thread, and a plain block would keep it from answering.
  const auto reply = host.call(get, QDBus::BlockWithGui, 10000);
  // An empty result means the read failed; callers must not take it for an icon.
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  // `Get` wraps the property in a variant, hence the unwrapping before the array can be read.
  const auto argument = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
  QByteArray all;
  argument.beginArray();
  while (!argument.atEnd()) {
    int width = 0;
    int height = 0;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> bytes;
    argument.endStructure();
    // Sizes are dropped and the images joined, which is enough to compare one state of the icon
    // with another.
    all += bytes;
  }
  argument.endArray();
  return all;
}

// What a tray host sees: the item registers with the watcher, its icon follows whether this
// device is announced, and the host's click opens or closes the popover.
TEST(TrayIconX11, RegistersFollowsAdvertisingAndTogglesOnClick) {
  testing::ObjectThread served;
  auto* watcher = served.make<testing::FakeStatusNotifierWatcher>(
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-test-watcher"));
  ASSERT_TRUE(TrayIcon::hostAvailable());

  Observable<bool> advertising{false};
  int toggles = 0;
  TrayIcon tray(advertising, {[&] { ++toggles; }, [] {}, [] {}});
  const QString item = testing::waitForFirstItem(served, *watcher);
  ASSERT_FALSE(item.isEmpty());

  QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "velto-test-host");
  const QByteArray off = iconPixels(host, item);
  ASSERT_FALSE(off.isEmpty());
  advertising.set(true);
  QByteArray on;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The check for empty keeps a failed read from passing as a changed icon.
        on = iconPixels(host, item);
        return !on.isEmpty() && on != off;
      },
      15000));
  advertising.set(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return iconPixels(host, item) == off; }, 15000));

  auto activate = QDBusMessage::createMethodCall(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
  activate << 10 << 10;
  // Sent without waiting for a reply; the callback runs while qWaitFor below processes events.
  host.asyncCall(activate);
  EXPECT_TRUE(QTest::qWaitFor([&] { return toggles == 1; }, 15000));
  QDBusConnection::disconnectFromBus("velto-test-host");
}

}  // namespace
}  // namespace velto
