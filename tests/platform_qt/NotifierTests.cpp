/*
 * Drives a Notifier over a private D-Bus bus against a fake notification server, and checks both
 * directions: what the server receives for posts and removals, and which of its signals come back
 * as responses. Posting does not wait for the server, so tests run the event loop until busy() is
 * false before they read received() or delivered(). Close requests and signals travel apart from
 * the replies and have waits of their own. The program's string identifiers and the server's
 * numeric ids are kept distinct throughout, since replacing, closing and routing depend on
 * matching the two.
 */
#include <tuple>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeNotificationServer.hpp"
#include "PrivateBus.hpp"
#include "platform/qt/Notifier.hpp"

namespace velto {
namespace {

using testing::FakeNotificationServer;
using testing::PrivateBus;

// Each action is a key and its label: the key comes back in a response, the label is what the user
// reads.
const QList<NotificationCategory> categories{
    {"velto.offer", {{"accept", "Accept"}, {"decline", "Decline"}}},
    {"velto.link", {{"open", "Open"}}},
    {"velto.file", {{"show", "Show in Folder"}}},
};

// The identifier also goes into userInfo under "prompt", so a test can tell that a response
// carries the data of its own post.
NotificationRequest offer(const QString& id) {
  return {id, "Pixel wants to send photo.jpg", "Accept or decline.", "velto.offer", {{"prompt", id}}};
}

class NotifierTest : public ::testing::Test {
 protected:
  NotifierTest() : server_(std::make_unique<FakeNotificationServer>(bus_.connect())), notifier_(bus_.connect()) {
    notifier_.setCategories(categories);
    notifier_.setDelegate([this](const NotificationResponse& response) { responses_.push_back(response); });
  }

  // A time-out here fails the test but returns only from this helper; the calling test goes on.
  void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier_.busy(); }, 10000)); }
  // Waits for at least this many, so tests compare the exact count afterwards to catch a response
  // too many.
  void waitForResponses(std::size_t count) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return responses_.size() >= count; }, 10000));
  }

  // Must stay declared before server_ and notifier_, whose initializers already connect to it.
  PrivateBus bus_;
  std::unique_ptr<FakeNotificationServer> server_;
  Notifier notifier_;
  std::vector<NotificationResponse> responses_;
};

TEST_F(NotifierTest, PostsWithTheCategoryActionsAndQuietHints) {
  notifier_.post(offer("4C1D"));
  notifier_.post({"B7E2", "Copied text from Pixel", "hello", "", {}});
  settle();

  ASSERT_EQ(server_->received().size(), 2);
  const auto& posted = server_->received()[0];
  EXPECT_EQ(posted.appName, "Velto");
  EXPECT_EQ(posted.replacesID, 0u);
  EXPECT_EQ(posted.summary, "Pixel wants to send photo.jpg");
  EXPECT_EQ(posted.body, "Accept or decline.");
  // The protocol takes actions as one flat list of alternating keys and labels. The "default"
  // pair, which stands for a click on the notification itself, comes before those of the category.
  EXPECT_EQ(posted.actions, (QStringList{"default", "Show", "accept", "Accept", "decline", "Decline"}));
  EXPECT_EQ(posted.hints.value("suppress-sound"), QVariant(true));
  EXPECT_EQ(posted.hints.value("category"), QVariant("x-velto.offer"));
  EXPECT_EQ(posted.hints.value("desktop-entry"), QVariant("velto"));
  EXPECT_EQ(posted.expireTimeout, -1) << "the server's own time-out";
  // Without a category: only the click, and no category hint.
  EXPECT_EQ(server_->received()[1].actionKeys(), QStringList{"default"});
  EXPECT_FALSE(server_->received()[1].hints.contains("category"));

  const auto delivered = notifier_.delivered();
  ASSERT_EQ(delivered.size(), 2);
  EXPECT_EQ(delivered[0].identifier, "4C1D");
  EXPECT_EQ(delivered[0].userInfo.value("prompt"), "4C1D");
  EXPECT_EQ(delivered[1].identifier, "B7E2");

  // One that must stay until it is answered asks the server to keep it.
  auto staying = offer("9A0F");
  staying.expireTimeout = NotificationRequest::untilRemoved;
  notifier_.post(staying);
  settle();
  ASSERT_EQ(server_->received().size(), 3);
  // In the notification protocol 0 means that it never expires, while -1 leaves the time to the
  // server.
  EXPECT_EQ(server_->received()[2].expireTimeout, 0);
}

TEST_F(NotifierTest, EscapesTitlesAndBodiesOnlyForServersThatRenderMarkup) {
  struct Case {
    QStringList capabilities;
    QString body;
    QString summary;
  };
  const Case cases[] = {
      {{"actions", "body", "body-markup"}, "Tom &amp; Jerry &lt;b&gt;bold&lt;/b&gt; &lt;img src=x&gt;",
       "From &lt;Tom &amp; Jerry&gt;"},
      {{"actions", "body"}, "Tom & Jerry <b>bold</b> <img src=x>", "From <Tom & Jerry>"},
  };
  for (const auto& test : cases) {
    // The old server has to go first: assignment alone would build the new one while the old one
    // still held the service name on the bus.
    server_.reset();
    server_ = std::make_unique<FakeNotificationServer>(bus_.connect(), test.capabilities);
    // Whether text is escaped depends on the capabilities the notifier knows, so the post waits
    // until it has those of the new server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier_.capabilities() == test.capabilities; }, 10000));
    notifier_.post({"E5", "From <Tom & Jerry>", "Tom & Jerry <b>bold</b> <img src=x>", "", {}});
    settle();
    ASSERT_EQ(server_->received().size(), 1);
    EXPECT_EQ(server_->received()[0].body, test.body);
    EXPECT_EQ(server_->received()[0].summary, test.summary);
  }
}

TEST_F(NotifierTest, ReplacesByIdentifierAndRemovesInRequestOrder) {
  notifier_.post({"velto.update", "Velto 2.0 is available", "Click", "", {{"update", "1"}}});
  settle();
  notifier_.post({"velto.update", "Velto 2.1 is available", "Click", "", {{"update", "1"}}});
  notifier_.post(offer("9A"));
  settle();
  ASSERT_EQ(server_->received().size(), 3);
  const uint updateID = server_->received()[0].id;
  EXPECT_EQ(server_->received()[1].replacesID, updateID);
  // Three posts under two identifiers leave two notifications listed, the replaced one keeping its
  // place with the new title.
  ASSERT_EQ(notifier_.delivered().size(), 2);
  EXPECT_EQ(notifier_.delivered()[0].title, "Velto 2.1 is available");

  // An identifier that was never posted is passed over: the server gets a single close request,
  // for the update.
  notifier_.remove({"velto.update", "never-posted"});
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server_->closeRequests().isEmpty(); }, 10000));
  EXPECT_EQ(server_->closeRequests(), QList<uint>{updateID});
  ASSERT_EQ(notifier_.delivered().size(), 1);
  EXPECT_EQ(notifier_.delivered()[0].identifier, "9A");

  // A removal right after a post waits for the post's id; a later post of the identifier is new.
  notifier_.post(offer("77"));
  notifier_.remove({"77"});
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_->closeRequests().size() == 2; }, 10000));
  EXPECT_EQ(server_->closeRequests().last(), server_->received().last().id);
  notifier_.post(offer("77"));
  settle();
  EXPECT_EQ(server_->received().last().replacesID, 0u);
}

TEST_F(NotifierTest, ForgetsNotificationsTheServerClosed) {
  notifier_.post(offer("1F"));
  notifier_.post(offer("2F"));
  settle();
  server_->close(server_->received()[0].id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notifier_.delivered().size() == 1; }, 10000));
  EXPECT_EQ(notifier_.delivered()[0].identifier, "2F");
  // Posting the identifier again shows a new notification.
  notifier_.post(offer("1F"));
  settle();
  EXPECT_EQ(server_->received().last().replacesID, 0u);
}

// The server's signals may reach us before its reply to Notify names the notification: a click
// then must not be lost, nor a close leave the notification listed as shown.
TEST_F(NotifierTest, SignalsThatOvertakeTheNotifyReplyCount) {
  // Runs while the server handles Notify, so the action and the close are both sent before the
  // reply that tells the notifier which id is its own.
  server_->setBeforeReplying([this](uint id) {
    server_->invokeAction(id, "accept");
    server_->close(id);
  });
  notifier_.post(offer("4C1D"));
  settle();
  waitForResponses(1);
  ASSERT_EQ(responses_.size(), 1u);
  EXPECT_EQ(responses_[0].identifier, "4C1D");
  EXPECT_EQ(responses_[0].action, "accept");
  EXPECT_TRUE(notifier_.delivered().isEmpty());

  // Another program's notification, shown while ours waits for its reply, is not taken for ours.
  server_->setBeforeReplying([this](uint id) { server_->invokeAction(id + 100, "accept"); });
  notifier_.post(offer("B7E2"));
  settle();
  EXPECT_EQ(responses_.size(), 1u);
  EXPECT_EQ(notifier_.delivered().size(), 1);
}

TEST_F(NotifierTest, RoutesOnlyResponsesToItsOwnNotificationsFromTheServer) {
  notifier_.post(offer("AC"));
  notifier_.post({"L1", "Link from Pixel", "https://example.org", "velto.link", {{"url", "https://example.org"}}});
  settle();
  const uint offerID = server_->received()[0].id;
  const uint linkID = server_->received()[1].id;

  // Another client's notification, and a client that is not the server faking the signal.
  server_->invokeAction(offerID + 100, "accept");
  // A connection of its own has its own unique name on the bus. The forged signal matches the real
  // one in path, interface, member and id, and only the sender differs.
  QDBusConnection impostor = bus_.connect();
  auto fake = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
  fake << offerID << QString("accept");
  impostor.send(fake);
  // The bus handles one connection's messages in order, so once this blocking call has its answer,
  // the signal sent before it has been passed on.
  impostor.interface()->isServiceRegistered("org.freedesktop.Notifications");  // the bus has routed it

  server_->invokeAction(offerID, "decline");
  server_->invokeAction(linkID, "default");
  // Some servers report the notification closed before the action that closed it.
  server_->close(offerID);
  server_->invokeAction(offerID, "accept");
  waitForResponses(3);
  // Gives a wrongly accepted signal time to arrive, so that the count of three below also rules
  // out late extras.
  QTest::qWait(200);

  ASSERT_EQ(responses_.size(), 3u);
  EXPECT_EQ(responses_[0].identifier, "AC");
  EXPECT_EQ(responses_[0].category, "velto.offer");
  EXPECT_EQ(responses_[0].userInfo.value("prompt"), "AC");
  EXPECT_EQ(responses_[0].action, "decline");
  EXPECT_EQ(responses_[1].identifier, "L1");
  EXPECT_EQ(responses_[1].action, Notifier::defaultAction);
  EXPECT_EQ(responses_[1].userInfo.value("url"), "https://example.org");
  EXPECT_EQ(responses_[2].identifier, "AC");
  EXPECT_EQ(responses_[2].action, "accept");
}

// Run from its build folder the application's icon is in no theme: its own picture goes along.
TEST(NotifierIcon, SendsTheApplicationsImageWhereTheThemeHasNoIcon) {
  PrivateBus bus;
  FakeNotificationServer server(bus.connect());
  QImage image(3, 2, QImage::Format_ARGB32);
  image.fill(QColor(255, 0, 0, 128));
  struct Case {
    QString appIcon;
    QImage image;
    bool sent;
  };
  const Case cases[] = {
      {"velto-in-no-theme", image, true},
      {"velto-in-no-theme", QImage(), false},
  };
  for (const Case& test : cases) {
    Notifier notifier(bus.connect(), Notifier::Options{"Velto", test.appIcon, test.image, "velto", 5000});
    notifier.post({"I1", "Copied text from Pixel", "hello", "", {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier.busy(); }, 10000));
    // Both cases share one server, so the last notification received is the one from this case.
    const QVariantMap hints = server.received().last().hints;
    ASSERT_EQ(hints.contains("image-data"), test.sent);
    if (!test.sent) continue;
    // A D-Bus structure arrives still packed, and its fields must be read in exactly the order
    // they were written.
    const auto argument = hints.value("image-data").value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray data;
    argument.beginStructure();
    argument >> width >> height >> stride >> alpha >> bits >> channels >> data;
    argument.endStructure();
    EXPECT_EQ(std::tuple(width, height, alpha, bits, channels), std::tuple(3, 2, true, 8, 4));
    // The row length is taken from the message because rows may be padded beyond the 12 bytes that
    // three four-byte pixels need; the image has two rows.
    ASSERT_EQ(data.size(), stride * 2);
    // Red 255 with alpha 128 must arrive as ff 00 00 80; premultiplied, the red would have dropped
    // to 80 as well. The explicit length keeps the zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(QByteArray(data.constData(), 4), QByteArray("\xff\x00\x00\x80", 4)) << "RGBA, not premultiplied";
  }
}

TEST(NotifierWithoutServer, FailsSilentlyUntilAServerComes) {
  PrivateBus bus;
  Notifier notifier(bus.connect());
  notifier.post({"X1", "Copied text from Pixel", "a <b>", "", {}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier.busy(); }, 10000));
  EXPECT_TRUE(notifier.delivered().isEmpty());
  EXPECT_EQ(notifier.capabilities(), std::nullopt);

  FakeNotificationServer server(bus.connect(), {"actions", "body"});
  notifier.post({"X2", "Copied text from Pixel", "a <b>", "", {}});
  // Exactly one notification arrives: the post made while no server was there is dropped, not sent
  // later.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.received().size() == 1 && !notifier.busy(); }, 10000));
  // This server does not list body-markup, so the angle brackets arrive unescaped.
  EXPECT_EQ(server.received()[0].body, "a <b>");
  EXPECT_EQ(notifier.delivered().size(), 1);
}

}  // namespace
}  // namespace velto
