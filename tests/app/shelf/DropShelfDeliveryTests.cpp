// The drop shelf's queue over the real send path: the hub, the send controller, a receiver of
// another device on loopback TLS, and notifications through a notification server on a bus.
#include "CoreFixture.hpp"
#include "FakeNotificationServer.hpp"
#include "PrivateBus.hpp"
#include "ShelfFakes.hpp"
#include "app/shelf/CoreShelfPorts.hpp"
#include "core/SendController.hpp"
#include "discovery/VeltoBrowser.hpp"
#include "platform/qt/Notifier.hpp"

#include <QTest>

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

class DropShelfDelivery : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    sender = std::make_unique<SendController>(*core);
    ports = std::make_unique<CoreShelfPorts>(*core, *sender, notifier);
    shelf = std::make_unique<DropShelfController>(main.runtime, defaults, ShelfDesktop{});
    shelf->setPorts(*ports);
  }
  void TearDown() override {
    shelf.reset();
    ports.reset();
    sender.reset();
    CoreFixture::TearDown();
  }

  std::filesystem::path file(const std::string& name) {
    const auto path = root() / name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fputs("dropped on the shelf", out);
    std::fclose(out);
    return path;
  }

  PrivateBus bus;
  FakeNotificationServer server{bus.connect()};
  Notifier notifier{bus.connect()};
  TempFolder settings;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(settings.path() / "standard.json");
  std::unique_ptr<SendController> sender;
  std::unique_ptr<CoreShelfPorts> ports;
  std::unique_ptr<DropShelfController> shelf;
};

TEST_F(DropShelfDelivery, DropsWaitWhileTheDeviceIsAwayAndGoOnceItIsBack) {
  TestReceiver receiver("Phone");
  pairWith(receiver);
  const DeviceEntry phone{receiver.identity.id, "Phone", DevicePlatform::android, true, false, std::nullopt};
  const auto kept = file("kept.txt");
  const auto gone = file("gone.txt");

  shelf->drop({SharedItem::files({kept})}, phone);
  shelf->drop({SharedItem::files({gone})}, phone);
  ASSERT_TRUE(main.runUntil([&] { return shelf->waiting().size() == 2; }));
  EXPECT_TRUE(core->browser().isBrowsing.get());
  std::filesystem::remove(gone);
  main.advance(3s);
  EXPECT_EQ(shelf->waiting().size(), 2u);

  advertise(receiver);
  main.advance(3s);
  ASSERT_TRUE(main.runUntil([&] { return shelf->queue().get().empty(); }));
  EXPECT_TRUE(receiver.reported("transferFinished"));

  // The file that went is reported; the send that went through at its first attempt is not.
  // The queue has ended, so every notice is posted; once the notifier has nothing in flight,
  // the server holds all of them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.received().isEmpty() && !notifier.busy(); }, 10000));
  ASSERT_EQ(server.received().size(), 1);
  EXPECT_EQ(server.received().front().summary, QStringLiteral("Couldn't send gone.txt"));
  EXPECT_EQ(server.received().front().body, QStringLiteral("The file isn't there anymore."));

  // Browsing stops 5 s after the queue emptied.
  main.advance(6s);
  EXPECT_FALSE(core->browser().isBrowsing.get());
}

}  // namespace
}  // namespace velto::testing
