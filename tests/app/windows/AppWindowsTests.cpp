// The windows bound to a real hub, receiver model and send controller.
#include "CoreFixture.hpp"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "app/windows/AppWindows.hpp"
#include "app/windows/RecentRows.hpp"
#include "app/BrowserHold.hpp"
#include "core/ReceiverModel.hpp"
#include "core/SendController.hpp"
#include "ui/transfers/IncomingRequestCard.hpp"
#include "ui/transfers/RecentLine.hpp"
#include "ui/transfers/ReceivingCard.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto::testing {
namespace {

class AppWindowsTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ReceiverModel::Options options;
    options.defaults = std::make_shared<UserDefaults>(root() / "standard.json");
    receiver = std::make_unique<ReceiverModel>(*core, options);
    sender = std::make_unique<SendController>(*core);
  }
  void TearDown() override {
    windows.reset();
    sender.reset();
    receiver.reset();
    CoreFixture::TearDown();
  }

  AppWindows& make() {
    ShellSources::Operations operations;
    operations.pairWithNearby = [this](const std::string& id) { pairingsAsked.push_back(id); };
    operations.browseWhileVisible = [this] { return holdBrowserWhileVisible(core->browser()); };
    windows = std::make_unique<AppWindows>(ShellSources{*core, *receiver, *sender, staged, outgoingPairing,
                                                        showingNearby, showingSend, onboardingPending, nullptr, {},
                                                        operations},
                                           PopoverWindow::Mode::window);
    return *windows;
  }
  std::vector<std::string> deviceOrder() {
    std::vector<std::string> names;
    for (PopoverDeviceButton* button : windows->popoverView().deviceButtons()) {
      names.push_back(button->device().name.toStdString());
    }
    return names;
  }

  std::unique_ptr<ReceiverModel> receiver;
  std::unique_ptr<SendController> sender;
  Observable<std::vector<OutgoingItem>> staged;
  Observable<std::shared_ptr<OutgoingPairing>> outgoingPairing;
  Observable<bool> showingNearby{false};
  Observable<bool> showingSend{false};
  Observable<bool> onboardingPending{false};
  std::vector<std::string> pairingsAsked;
  std::unique_ptr<AppWindows> windows;
};

TEST_F(AppWindowsTest, ThePopoverListsPairedInViewThenNearbyThenAwayAndOffersToAddOnlyTheNearby) {
  TestReceiver inView("Laptop");
  TestReceiver away("Desktop");
  TestReceiver stranger("Pixel");
  pairWith(inView);
  pairWith(away);
  advertise(inView);
  advertise(stranger);
  AppWindows& app = make();

  // Opening the popover browses; the grid follows the browser.
  app.openPopover();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.popover()));
  ASSERT_TRUE(main.runUntil([&] {
    QApplication::processEvents();
    return deviceOrder().size() == 3;
  }));
  EXPECT_EQ(deviceOrder(), (std::vector<std::string>{"Laptop", "Pixel", "Desktop"}));
  const auto buttons = app.popoverView().deviceButtons();
  EXPECT_TRUE(buttons[0]->device().known && buttons[0]->device().ready);
  EXPECT_TRUE(buttons[2]->device().known && !buttons[2]->device().ready);

  std::unique_ptr<QMenu> menu(buttons[1]->makeMenu(nullptr));
  ASSERT_EQ(menu->actions().size(), 4);
  menu->actions()[3]->trigger();
  EXPECT_EQ(pairingsAsked, std::vector<std::string>{stranger.identity.id});
}

// The card says what is true: receiving is on, but nothing announces this device until the
// receiver runs and a daemon holds the announcement.
TEST_F(AppWindowsTest, TheReceivingCardClaimsVisibilityOnlyWhileAnnounced) {
  AppWindows& app = make();
  ASSERT_TRUE(core->settings().get().receiving);
  EXPECT_FALSE(app.popoverState().advertising);
  app.refresh();
  EXPECT_EQ(app.popoverView().receivingCard()->captionText()->text(), QStringLiteral("Not visible to nearby devices yet"));

  run([&] { return receiver->start(); });
  ASSERT_TRUE(main.runUntil([&] { return receiver->isAdvertising().get(); }));
  app.refresh();
  EXPECT_EQ(app.popoverView().receivingCard()->captionText()->text(),
            QStringLiteral("Visible as ") + QString::fromStdString(core->settings().get().name));
}

// With its name field emptied the device is announced as "Velto": the card names what peers see.
TEST_F(AppWindowsTest, AnUnnamedDeviceIsVisibleAsTheNameItIsAnnouncedBy) {
  auto settings = core->settings().get();
  settings.name.clear();
  core->setSettings(settings);
  AppWindows& app = make();
  run([&] { return receiver->start(); });
  ASSERT_TRUE(main.runUntil([&] { return receiver->isAdvertising().get(); }));
  app.refresh();
  EXPECT_EQ(app.popoverView().receivingCard()->captionText()->text(), QStringLiteral("Visible as Velto"));
}

TEST_F(AppWindowsTest, TheSendPanelComesFromItsFlagAndClosingThePanelBringsThePopoverBack) {
  AppWindows& app = make();
  app.showPanel(true);
  EXPECT_EQ(app.panel().panel(), nullptr) << "nothing asked for";

  showingSend.set(true);
  app.showPanel(true);
  ASSERT_NE(app.panel().panel(), nullptr);
  EXPECT_EQ(app.panel().panel()->view()->choice().content, PromptPanelChoice::Content::send);
  EXPECT_NE(qobject_cast<SendPanelView*>(app.panel().panel()->view()->content()), nullptr);

  app.panel().panel()->closeButton()->click();
  EXPECT_FALSE(showingSend.get());
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.popover().isVisible(); }, 5000));
}

// A peer can change the models many times a second: a hidden popover is left alone until it
// opens, and then shows them as they are; each offer card holds the queued prompt, not a copy.
TEST_F(AppWindowsTest, AHiddenPopoverIsDrawnOnlyWhenItOpens) {
  AppWindows& app = make();
  auto hooks = receiver->makeHooks();
  auto answer = std::make_shared<ReplyState<OfferDecision>>();
  hooks.decideOffer(std::make_shared<const OfferPrompt>(
                        OfferPrompt{"offer", RemoteSender{std::string(64, 'b'), "Pixel", DevicePlatform::android, {}},
                                    {OfferItem::makeText("t", "hello")}}),
                    Reply<OfferDecision>(answer), nullptr);
  ASSERT_TRUE(main.runUntil([&] {
    QApplication::processEvents();
    return receiver->offerPrompts().get().size() == 1;
  }));
  // What the new prompt posts has run.
  main.runUntilIdle();
  QApplication::processEvents();
  EXPECT_TRUE(app.popoverView().offerCards().empty()) << "drawn while hidden";

  app.openPopover();
  ASSERT_EQ(app.popoverView().offerCards().size(), 1u);
  EXPECT_EQ(app.popoverView().offerCards()[0]->sharedPrompt(), receiver->offerPrompts().get()[0]);

  receiver->decide(*receiver->offerPrompts().get()[0], OfferDecision::decline);
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.popoverView().offerCards().empty(); }, 5000)) << "an open one follows";
}

// The recent rows' "… ago" is worked out each time the popover opens: no change of a model
// moves it, and a popover opened again shows the time of that opening, not of the first.
TEST_F(AppWindowsTest, TheRecentRowsTellTheTimeAsOfEachOpening) {
  AppWindows& app = make();
  RecentItem item = RecentItem::make(RecentItem::Direction::received, RecentItem::Kind::text, "hello", "Pixel");
  item.date = Date::fromSystemClock(main.clock.date());
  receiver->addRecent(std::move(item));
  const auto metaOnOpening = [&](std::chrono::seconds later) -> QString {
    app.closePopover();
    main.advance(later);
    app.openPopover();
    if (!QTest::qWaitForWindowExposed(&app.popover())) return QStringLiteral("not shown");
    const auto& lines = app.popoverView().recentRows().lines();
    return lines.size() == 1 ? lines[0]->metaText()->text() : QStringLiteral("no row");
  };
  EXPECT_EQ(metaOnOpening(std::chrono::seconds(47)), QStringLiteral("From Pixel · 47 seconds ago"));
  EXPECT_EQ(metaOnOpening(std::chrono::seconds(43)), QStringLiteral("From Pixel · 1 minute ago"));
  EXPECT_EQ(metaOnOpening(std::chrono::hours(3)), QStringLiteral("From Pixel · 3 hours ago"));
}

}  // namespace
}  // namespace velto::testing
