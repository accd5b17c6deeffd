#include "app/MacModel.hpp"

#include <algorithm>
#include <fstream>

// Before Qt's headers, whose emit keyword would rewrite the runtime's signals.
#include "app/clipboard/MacClipboardSync.hpp"
#include "core/ReceiverModel.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "discovery/TXTRecord.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/ManualClock.hpp"
#include "ui/QtMainExecutor.hpp"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "DesktopFakes.hpp"
#include "FakeNotificationServer.hpp"
#include "RecordingWindows.hpp"
#include "ScriptedSecretStore.hpp"
#include "PostedWork.hpp"
#include "PrivateBus.hpp"
#include "TempFolder.hpp"
#include "app/onboarding/MacOnboarding.hpp"
#include "app/settings/MacDevicesTab.hpp"
#include "app/settings/MacSettingsView.hpp"
#include "app/settings/SettingsTabBar.hpp"
#include "ui/design/controls/VeLinkRow.hpp"
#include "platform/qt/XdgAutostartLoginItem.hpp"
#include "platform/qt/WindowCentring.hpp"
#include "ui/settings/GeneralSettingsGroup.hpp"
#include "ui/design/controls/VeTextField.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeToggleRow.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "app/ShellWindows.hpp"
#include "ui/design/controls/VeText.hpp"
#include "platform/Folders.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::FakeNotificationServer;
using testing::ReceivedNotification;
using testing::RecordingWindows;

// An answer the receiver waits for, as the test holds it.
struct Question {
  std::shared_ptr<ReplyState<OfferDecision>> state = std::make_shared<ReplyState<OfferDecision>>();
  Reply<OfferDecision> reply{state};
  std::optional<OfferDecision> answer() { return state->take(); }
};

RemoteSender unpaired(const std::string& id, const std::string& name) {
  return RemoteSender{id, name, DevicePlatform::android, std::nullopt};
}

// The application model on the desktop's fakes: a notification server on a private bus, the
// clipboard, workspace and updater in memory, the core on an in-process network. The main
// executor is Qt's event loop, so waiting for Qt also runs the core.
class MacModelTest : public ::testing::Test {
 protected:
  MacModelTest()
      : runtime_(main_.executor(), clock_, pool_),
        core_(runtime_, network_,
              VeltoCore::Stores{secrets_,
                                std::make_shared<KnownDevicesStore>(home_.path() / "known-devices.json", secrets_),
                                std::make_shared<SettingsStore>(
                                    std::make_shared<UserDefaults>(home_.path() / "shared.json"), "Test Laptop")}),
        server_(bus_.connect()),
        notifier_(bus_.connect()),
        defaults_(std::make_shared<UserDefaults>(home_.path() / "standard.json")) {}

  // A test that stopped half-way may leave its settings window open: the next one must not find it.
  void TearDown() override {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<MacSettingsView*>(top)) delete top;
  }

  MacModel& model() {
    if (!model_) {
      const auto makeUpdater = [this](Notifier& notifier) {
        auto updater = std::make_unique<testing::FakeUpdater>(&notifier);
        updater_ = updater.get();
        return updater;
      };
      model_ = std::make_unique<MacModel>(core_, fakes_.services(notifier_, defaults_, makeUpdater, loginItem));
      model_->setWindows(&windows_);
    }
    return *model_;
  }
  MacModel& launched() {
    model().launch();
    hooks_ = model().receiver().makeHooks();
    // The welcome window of a first start puts the popover away: not what these tests watch.
    windows_.calls.clear();
    return *model_;
  }

  // Lets queued work run: the model's posted steps and the notifier's D-Bus round trips, and
  // what their answers post.
  void settle() {
    ASSERT_TRUE(testing::runPostedWork(main_.executor()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier_.busy(); }, 10000));
    ASSERT_TRUE(testing::runPostedWork(main_.executor()));
  }
  void waitForNotifications(qsizetype count) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.received().size() >= count && !notifier_.busy(); }, 10000))
        << server_.received().size();
  }
  std::optional<ReceivedNotification> notificationTitled(const QString& title) const {
    for (const auto& notification : server_.received())
      if (notification.summary == title) return notification;
    return std::nullopt;
  }

  OfferPrompt offer(const std::string& id, RemoteSender sender, std::vector<OfferItem> items) {
    return OfferPrompt{id, std::move(sender), std::move(items)};
  }
  void ask(const OfferPrompt& prompt, Question& question) {
    hooks_.decideOffer(std::make_shared<const OfferPrompt>(prompt), question.reply, nullptr);
  }
  void report(ReceiverEvent event) { hooks_.onEvent(event); }

  testing::TempFolder home_;
  QtMainExecutor main_;
  ManualClock clock_;
  BlockingPool pool_;
  Runtime runtime_;
  InProcessDiscovery network_{runtime_};
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  VeltoCore core_;
  testing::PrivateBus bus_;
  FakeNotificationServer server_;
  Notifier notifier_;
  testing::DesktopFakes fakes_;
  // Set before the model is made: a login item other than the fake.
  LoginItem* loginItem = nullptr;
  std::shared_ptr<UserDefaults> defaults_;
  testing::FakeUpdater* updater_ = nullptr;
  RecordingWindows windows_;
  std::unique_ptr<MacModel> model_;
  ReceiverHooks hooks_;
};

TEST_F(MacModelTest, AnOfferIsAnnouncedAndAnsweredFromItsNotification) {
  launched();
  const auto pixel = unpaired(std::string(64, 'b'), "Pixel <b>");
  struct Case {
    std::string action;
    std::optional<OfferDecision> decision;  // none: still waiting
    std::vector<std::string> windows;
  };
  const Case cases[] = {
      {"accept", OfferDecision::accept, {"panel", "hide panel if empty", "hide panel if empty"}},
      {"decline", OfferDecision::decline, {"panel", "hide panel if empty", "hide panel if empty"}},
      {"default", std::nullopt, {"panel", "hide panel if empty", "panel with focus"}},
  };
  int number = 0;
  for (const auto& c : cases) {
    windows_.calls.clear();
    const auto id = "00000000-0000-4000-8000-00000000000" + std::to_string(++number);
    Question question;
    ask(offer(id, pixel, {OfferItem::makeText("t", "hello")}), question);
    waitForNotifications(number);
    const auto posted = server_.received().back();
    // The server renders markup: the peer's name in the title is escaped.
    EXPECT_EQ(posted.summary, "Pixel &lt;b&gt; wants to send hello") << c.action;
    EXPECT_EQ(posted.body, "Not a known device.");
    EXPECT_EQ(posted.actionKeys(), (QStringList{"default", "accept", "decline"}));
    EXPECT_EQ(posted.expireTimeout, 0) << "Accept and Decline stay while the offer waits";

    server_.invokeAction(posted.id, QString::fromStdString(c.action));
    // The answer comes back over the bus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows_.calls.size() >= c.windows.size(); }, 10000)) << c.action;
    settle();
    EXPECT_EQ(question.answer(), c.decision) << c.action;
    EXPECT_EQ(windows_.calls, c.windows) << c.action;
    if (c.decision) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return server_.closeRequests().contains(posted.id); }, 10000))
          << "a settled offer's notification goes";
    } else {
      EXPECT_TRUE(model().receiver().offerPrompt(id) != nullptr) << "a click decides nothing";
      EXPECT_FALSE(server_.closeRequests().contains(posted.id));
    }
  }
}

// The open popover shows an offer's card: its notification, which stays until the offer is
// answered, would cover the popover, so it comes once the popover closes, if the offer waits.
TEST_F(MacModelTest, AnOfferThatCameWhileThePopoverShowedItIsNotifiedOnceItCloses) {
  launched();
  const auto pixel = unpaired(std::string(64, 'b'), "Pixel");
  windows_.popoverOpen = true;
  Question answered;
  Question waiting;
  ask(offer("00000000-0000-4000-8000-0000000000c1", pixel, {OfferItem::makeText("t", "one")}), answered);
  ask(offer("00000000-0000-4000-8000-0000000000c2", pixel, {OfferItem::makeText("t", "two")}), waiting);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model().receiver().offerPrompts().get().size() == 2; }, 10000));
  settle();
  EXPECT_TRUE(server_.received().isEmpty());
  EXPECT_EQ(std::count(windows_.calls.begin(), windows_.calls.end(), "panel"), 2) << "the prompt panel still comes";

  model().receiver().decide(*model().receiver().offerPrompt("00000000-0000-4000-8000-0000000000c1"), OfferDecision::accept);
  windows_.popoverOpen = false;
  model().popoverClosed();
  waitForNotifications(1);
  settle();
  ASSERT_EQ(server_.received().size(), 1) << "only the offer that still waits";
  EXPECT_EQ(server_.received().front().summary, "Pixel wants to send two");
  model().popoverClosed();
  settle();
  EXPECT_EQ(server_.received().size(), 1) << "once";
}

// An offer's notification stays until the offer is answered; the popover, opened while it
// waits, shows its card in the corner the bubble covers: the bubble goes while the popover
// shows, and comes back if the popover closes with the offer still waiting. An ordinary window
// (no tray host) is not in the bubbles' corner: its notifications stay.
TEST_F(MacModelTest, AnOfferShownInTheOpenPopoverHasNoNotificationUntilItCloses) {
  launched();
  const auto pixel = unpaired(std::string(64, 'b'), "Pixel");
  Question answered;
  Question waiting;
  const std::string first = "00000000-0000-4000-8000-0000000000d1";
  const std::string second = "00000000-0000-4000-8000-0000000000d2";
  ask(offer(first, pixel, {OfferItem::makeText("t", "one")}), answered);
  ask(offer(second, pixel, {OfferItem::makeText("t", "two")}), waiting);
  waitForNotifications(2);
  settle();
  const uint firstShown = notificationTitled("Pixel wants to send one")->id;
  const uint secondShown = notificationTitled("Pixel wants to send two")->id;

  // An ordinary window: nothing changes.
  model().popoverOpened();
  settle();
  EXPECT_TRUE(server_.closeRequests().isEmpty());

  windows_.popoverOpen = true;
  model().popoverOpened();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.closeRequests().size() == 2; }, 10000));
  EXPECT_TRUE(server_.closeRequests().contains(firstShown));
  EXPECT_TRUE(server_.closeRequests().contains(secondShown));

  // Answered in the popover: settled, so not posted again.
  model().receiver().decide(*model().receiver().offerPrompt(first), OfferDecision::accept);
  settle();
  EXPECT_EQ(server_.received().size(), 2);
  windows_.popoverOpen = false;
  model().popoverClosed();
  waitForNotifications(3);
  settle();
  ASSERT_EQ(server_.received().size(), 3) << "only the offer that still waits";
  const auto again = server_.received().back();
  EXPECT_EQ(again.summary, "Pixel wants to send two");
  EXPECT_EQ(again.expireTimeout, 0);
  EXPECT_EQ(again.actionKeys(), (QStringList{"default", "accept", "decline"}));

  // The notification posted again is the one taken away when the offer is settled.
  model().receiver().decide(*model().receiver().offerPrompt(second), OfferDecision::decline);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.closeRequests().contains(again.id); }, 10000));
}

// A paired device's copy lands on the clipboard whether or not the popover is open; its
// "Copied from …" bubble would cover the open popover, which lists no clipboard items, so it
// comes once the popover closes, and only if the item is still what the clipboard holds.
TEST_F(MacModelTest, AClipboardItemThatCameWhileThePopoverShowedIsAnnouncedOnceItClosesIfStillCopied) {
  launched();
  model().setClipboardSync(true);
  // The bubble names what came, so that the test tells the items apart.
  model().setClipboardPreviews(true);
  const KnownDevice phone(std::string(64, 'f'), "Phone", DevicePlatform::android, "issued", "token", std::nullopt, false,
                          Date{1.0});
  // Each newer than the last: two pushed within one millisecond are not taken for one.
  std::int64_t copiedAt = 0;
  const auto push = [&](const std::string& id, const std::string& text) {
    copiedAt = std::max(copiedAt + 1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
    ClipboardItem item(id, phone.id, copiedAt, {ClipRep::makeText(text)});
    auto result = std::make_shared<std::optional<ClipboardApplyResult>>();
    Task task = runtime_.spawn([this, item, phone, result]() -> asio::awaitable<void> {
      auto receiving = model().clipboard().receive(item, phone, true);
      *result = co_await std::move(receiving);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 10000));
    EXPECT_EQ(*result, ClipboardApplyResult::applied);
    settle();
  };
  const auto closePopover = [&] {
    windows_.popoverOpen = false;
    model().popoverClosed();
    settle();
  };
  const auto otherProgramCopies = [&] {
    auto mime = std::make_unique<QMimeData>();
    mime->setText(QStringLiteral("typed here"));
    fakes_.clipboard.simulateCopy(std::move(mime));
  };

  struct Case {
    const char* name;
    std::function<void()> whileOpen;
    std::optional<QString> announced;  // the body of the one "Copied from Phone" on closing
  };
  const std::vector<Case> cases{
      {"an item, still copied", [&] { push("item-1", "while open"); }, QStringLiteral("while open")},
      {"two items: the newer",
       [&] {
         push("item-2", "first");
         push("item-3", "second");
       },
       QStringLiteral("second")},
      {"an item another program's copy replaced",
       [&] {
         push("item-4", "replaced");
         otherProgramCopies();
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = server_.received().size();
    windows_.popoverOpen = true;
    c.whileOpen();
    ASSERT_TRUE(model().clipboard().lastReceived().get());
    EXPECT_EQ(server_.received().size(), before) << "no bubble over the open popover";
    closePopover();
    if (c.announced) {
      waitForNotifications(before + 1);
      settle();
      EXPECT_EQ(server_.received().back().summary, "Copied from Phone");
      EXPECT_EQ(server_.received().back().body, *c.announced);
    }
    EXPECT_EQ(server_.received().size(), before + (c.announced ? 1 : 0));
    closePopover();
    EXPECT_EQ(server_.received().size(), before + (c.announced ? 1 : 0)) << "once";
  }

  const auto before = server_.received().size();
  push("item-5", "while closed");
  waitForNotifications(before + 1);
  EXPECT_EQ(server_.received().back().summary, "Copied from Phone");
  EXPECT_EQ(server_.received().back().body, "while closed");
}

// A paired device set to Ask offers a text, accepted in the open popover: the text lands on the
// clipboard while the popover shows, which does not say so, and a bubble would cover it. Its
// "Copied text from …" comes once the popover closes, once, if the clipboard still holds the text.
TEST_F(MacModelTest, ATextAcceptedInThePopoverIsAnnouncedOnceItClosesIfStillCopied) {
  launched();
  const KnownDevice paired(std::string(64, 'a'), "Phone", DevicePlatform::android, "issued", "token", KnownPolicy::ask,
                          false, Date{1.0});
  const RemoteSender phone{paired.id, paired.name, paired.platform, paired};
  const struct {
    const char* text;
    bool copiedOver;  // another program copies before the popover closes
  } cases[] = {{"accepted in the popover", false}, {"copied over", true}};
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto before = server_.received().size();
    const auto id = "00000000-0000-4000-8000-0000000000e" + std::to_string(++number);
    windows_.popoverOpen = true;
    Question question;
    const auto prompt = offer(id, phone, {OfferItem::makeText("t", c.text)});
    ask(prompt, question);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().receiver().offerPrompt(id) != nullptr; }, 10000));
    model().decide(*model().receiver().offerPrompt(id), OfferDecision::accept);
    settle();
    EXPECT_EQ(question.answer(), OfferDecision::accept);
    const TransferInfo info{"transfer-e" + std::to_string(number), phone, prompt.items};
    report({ReceiverEvent::TransferAccepted{info}});
    report({ReceiverEvent::TextReceived{c.text, info.id, phone}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fakes_.clipboard.contents() && fakes_.clipboard.contents()->text() == QString(c.text); }, 10000));
    settle();
    EXPECT_EQ(server_.received().size(), before) << "no bubble over the open popover";
    if (c.copiedOver) {
      auto mime = std::make_unique<QMimeData>();
      mime->setText(QStringLiteral("typed here"));
      fakes_.clipboard.simulateCopy(std::move(mime));
    }

    windows_.popoverOpen = false;
    model().popoverClosed();
    settle();
    const qsizetype announced = c.copiedOver ? 0 : 1;
    if (announced > 0) {
      waitForNotifications(before + 1);
      settle();
      ASSERT_EQ(server_.received().size(), before + 1);
      EXPECT_EQ(server_.received().back().summary, "Copied text from Phone");
      EXPECT_EQ(server_.received().back().body, QString(c.text));
    }
    EXPECT_EQ(server_.received().size(), before + announced);
    model().popoverClosed();
    settle();
    EXPECT_EQ(server_.received().size(), before + announced) << "once";
  }
}

TEST_F(MacModelTest, AnOfferThatNoLongerWaitsCannotBeAnsweredAgain) {
  launched();
  Question question;
  ask(offer("00000000-0000-4000-8000-0000000000aa", unpaired(std::string(64, 'c'), "Tab"), {}), question);
  waitForNotifications(1);
  const auto posted = server_.received().back();
  EXPECT_EQ(posted.summary, "Tab wants to send 0 items");

  // The receiver stops waiting (time-out, the peer left): the prompt is withdrawn.
  question.state->cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.closeRequests().contains(posted.id); }, 10000));
  EXPECT_EQ(question.answer(), OfferDecision::decline);
  windows_.calls.clear();
  model().didReceive(NotificationResponse{QString::fromStdString("00000000-0000-4000-8000-0000000000aa"), "velto.offer",
                                          {{"prompt", "00000000-0000-4000-8000-0000000000aa"}}, "accept"});
  settle();
  EXPECT_TRUE(windows_.calls.empty());
  EXPECT_FALSE(model().receiver().offerPrompt("00000000-0000-4000-8000-0000000000aa"));
}

// The texts of one offer reach the clipboard as one text with one notification; its links and
// files each have their own. Settling the offer takes away only the offer's notification.
TEST_F(MacModelTest, ReceivedItemsAreAnnouncedAndTheirNotificationsStay) {
  launched();
  const auto pixel = unpaired(std::string(64, 'd'), "Pixel");
  Question question;
  const auto prompt = offer("00000000-0000-4000-8000-0000000000bb", pixel,
                            {OfferItem::makeText("1", "first"), OfferItem::makeURL("2", "https://example.org/?a=1&b=2"),
                             OfferItem::makeText("3", "second <line>")});
  ask(prompt, question);
  waitForNotifications(1);
  const uint offerNotification = server_.received().back().id;

  const TransferInfo info{"transfer-1", pixel, prompt.items};
  report({ReceiverEvent::TransferAccepted{info}});
  report({ReceiverEvent::TextReceived{"first", info.id, pixel}});
  report({ReceiverEvent::URLReceived{"https://example.org/?a=1&b=2", info.id, pixel}});
  report({ReceiverEvent::TextReceived{"second <line>", info.id, pixel}});
  waitForNotifications(3);
  ASSERT_NE(fakes_.clipboard.contents(), nullptr);
  EXPECT_EQ(fakes_.clipboard.contents()->text(), "first\nsecond <line>");
  EXPECT_EQ(fakes_.clipboard.changeCount(), 1) << "one write for both texts";

  OfferItem file = OfferItem::makeFile("4", "report.pdf", 10, "application/pdf");
  SavedFile placed;
  placed.url = "/home/u/Downloads/report.pdf";
  report({ReceiverEvent::FileSaved{"transfer-2", file, placed, pixel}});
  report({ReceiverEvent::TransferFinished{"transfer-2"}});
  waitForNotifications(4);
  const auto copied = notificationTitled("Copied text from Pixel");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->body, "first\nsecond &lt;line&gt;") << "the server renders markup";
  const auto link = notificationTitled("Link from Pixel");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->body, "https://example.org/?a=1&amp;b=2");
  EXPECT_EQ(link->actionKeys(), (QStringList{"default", "open"}));
  const auto saved = notificationTitled("Received from Pixel");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->body, "report.pdf · Ready to paste");
  EXPECT_EQ(saved->actionKeys(), (QStringList{"default", "show"}));

  model().receiver().decide(*model().receiver().offerPrompt(prompt.id), OfferDecision::accept);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server_.closeRequests().isEmpty(); }, 10000));
  settle();
  EXPECT_EQ(server_.closeRequests(), QList<uint>{offerNotification}) << "the others stay";
}

TEST_F(MacModelTest, NotificationAnswersFollowTheirRules) {
  launched();
  struct Case {
    QMap<QString, QString> userInfo;
    QString action;
    QList<QUrl> opened;
    std::vector<std::filesystem::path> revealed;
    int updateChecks;
    std::vector<std::string> windows;
  };
  const Case cases[] = {
      {{{"url", "http://example.org/a"}}, "default", {QUrl("http://example.org/a")}, {}, 0, {}},
      {{{"url", "HTTPS://example.org/b"}}, "open", {QUrl("HTTPS://example.org/b")}, {}, 0, {}},
      {{{"url", "ftp://example.org/c"}}, "default", {}, {}, 0, {}},
      {{{"url", "file:///etc/passwd"}}, "open", {}, {}, 0, {}},
      {{{"url", "https://example.org/d"}}, "dismissed", {}, {}, 0, {}},
      {{{"path", "/home/u/Downloads/a.txt"}}, "show", {}, {"/home/u/Downloads/a.txt"}, 0, {}},
      {{{"path", "/home/u/Downloads/b.txt"}}, "default", {}, {"/home/u/Downloads/b.txt"}, 0, {}},
      {{{"path", ""}}, "default", {}, {}, 0, {}},
      {{{"update", "1"}}, "default", {}, {}, 1, {"activate"}},
      {{{"prompt", "not-a-pending-offer"}}, "accept", {}, {}, 0, {}},
      {{}, "default", {}, {}, 0, {}},
  };
  for (const auto& c : cases) {
    fakes_.workspace.opened.clear();
    fakes_.workspace.revealed.clear();
    windows_.calls.clear();
    updater_->checks = 0;
    model().didReceive(NotificationResponse{"id", "", c.userInfo, c.action});
    const auto what = c.userInfo.keys().join(",").toStdString() + " " + c.action.toStdString();
    EXPECT_EQ(fakes_.workspace.opened, c.opened) << what;
    EXPECT_EQ(fakes_.workspace.revealed, c.revealed) << what;
    EXPECT_EQ(updater_->checks, c.updateChecks) << what;
    EXPECT_EQ(windows_.calls, c.windows) << what;
  }
}

TEST_F(MacModelTest, AnUpdateFoundInTheBackgroundReplacesItsNotification) {
  launched();
  updater_->findScheduled("2.0", false);
  waitForNotifications(1);
  updater_->findScheduled("2.1", false);
  waitForNotifications(2);
  const auto first = server_.received()[0];
  const auto second = server_.received()[1];
  EXPECT_EQ(second.summary, "Velto 2.1 is available");
  EXPECT_EQ(second.replacesID, first.id);

  server_.invokeAction(second.id, "default");
  ASSERT_TRUE(QTest::qWaitFor([&] { return updater_->checks == 1; }, 10000));
  EXPECT_EQ(windows_.calls, std::vector<std::string>{"activate"});
}

TEST_F(MacModelTest, LaunchingTwiceWiresOnce) {
  model().launch();
  model().launch();
  hooks_ = model().receiver().makeHooks();
  windows_.calls.clear();
  EXPECT_TRUE(model().launched());
  Question question;
  ask(offer("00000000-0000-4000-8000-0000000000cc", unpaired(std::string(64, 'e'), "Tab"), {}), question);
  waitForNotifications(1);
  settle();
  EXPECT_EQ(server_.received().size(), 1);
  EXPECT_EQ(windows_.calls, (std::vector<std::string>{"panel", "hide panel if empty"}));
}

TEST_F(MacModelTest, OnboardingOpensOnlyWhileStepsAreLeft) {
  {
    launched();
    EXPECT_TRUE(model().onboardingPending().get());
    ASSERT_NE(model().onboarding().view(), nullptr);
    EXPECT_EQ(model().onboarding().view()->flow().current(), OnboardingStep::welcome);
  }
  model_.reset();
  MacOnboarding(defaults_).store().finish();
  launched();
  EXPECT_FALSE(model().onboardingPending().get());
  EXPECT_EQ(model().onboarding().window(), nullptr);
}

// "Accept & add device" finds the sender nearby: each request reaches the prompt panel as an
// outgoing pairing, the second as well as the first, and the first, unfinished, is refused so
// that its peer cannot store this device.
TEST_F(MacModelTest, AddDeviceRequestsOpenThePairing) {
  launched();
  std::shared_ptr<OutgoingPairing> previous;
  for (const auto& [id, name] : {std::pair<std::string, std::string>{std::string(64, 'a'), "Pixel"},
                                 {std::string(64, 'f'), "Tab"}}) {
    Bytes txt;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"v", "2"}, {"id", id}, {"n", name},
                                     {"p", "android"}})
      TXTRecord::append(txt, key, value);
    network_.put(InProcessDiscovery::Service{InProcessDiscovery::endpoint(name), txt,
                                             {InProcessDiscovery::loopbackIPv4(1)}});
    windows_.calls.clear();
    report({ReceiverEvent::AddDeviceRequested{unpaired(id, name)}});
    // The look-up polls the browser on the core's clock, which the test moves.
    const auto found = [&] {
      clock_.moveTo(clock_.now() + 100ms);
      clock_.fireDue();
      return model().outgoingPairing.get() && model().outgoingPairing.get()->peerName() == name;
    };
    ASSERT_TRUE(QTest::qWaitFor(found, 10000)) << name;
    EXPECT_EQ(windows_.calls, std::vector<std::string>{"panel with focus"});
    EXPECT_FALSE(model().receiver().pendingPairing().get()) << "taken";
    if (previous) {
      EXPECT_EQ(previous->phase().get().message, OutgoingPairing::rejectedText);
    }
    previous = model().outgoingPairing.get();
  }
}

// The windows' requests go through the model: a nearby device's pairing starts by its id (one
// that has gone starts nothing), and "Done" closes only the pairing that its view showed.
TEST_F(MacModelTest, PairingWithANearbyDeviceStartsItsPairingByID) {
  launched();
  const std::string id(64, 'b');
  Bytes txt;
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"v", "2"}, {"id", id}, {"n", "Pixel"},
                                   {"p", "android"}})
    TXTRecord::append(txt, key, value);
  network_.put(InProcessDiscovery::Service{InProcessDiscovery::endpoint("Pixel"), txt, {InProcessDiscovery::loopbackIPv4(1)}});
  const auto browsing = model().browseWhileVisible();
  browsing(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return core_.browser().device(id).has_value(); }, 10000));

  model().pairWithNearby(std::string(64, 'c'));
  EXPECT_EQ(model().outgoingPairing.get(), nullptr);
  windows_.calls.clear();
  model().pairWithNearby(id);
  ASSERT_NE(model().outgoingPairing.get(), nullptr);
  EXPECT_EQ(model().outgoingPairing.get()->peerID(), id);
  EXPECT_EQ(windows_.calls, std::vector<std::string>{"panel with focus"});

  model().closeOutgoingPairing("another pairing");
  EXPECT_NE(model().outgoingPairing.get(), nullptr);
  model().closeOutgoingPairing(model().outgoingPairing.get()->id());
  EXPECT_EQ(model().outgoingPairing.get(), nullptr);
  browsing(false);
}

// Receiving is on but no daemon announces this device: the notice line says why, and goes once
// a daemon holds the announcement.
TEST_F(MacModelTest, TheNoticeLineSaysWhyThisDeviceIsNotAnnounced) {
  network_.stopDaemon();
  launched();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model().receiver().notice().get().has_value(); }, 10000));
  EXPECT_EQ(*model().receiver().notice().get(),
            std::string(MacModel::notAnnouncedNotice) + "Daemon not running. Velto announces itself through the Avahi daemon.");
  EXPECT_FALSE(model().receiver().isAdvertising().get());

  network_.startDaemon();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model().receiver().isAdvertising().get(); }, 10000));
  EXPECT_EQ(model().receiver().notice().get(), std::nullopt);

  // A notice of another kind stays when the announcement changes.
  model().receiver().setNotice("The clipboard is empty.");
  model().setReceiving(false);
  EXPECT_EQ(model().receiver().notice().get(), std::optional<std::string>("The clipboard is empty."));

  // Turned off, nothing is announced and nothing is wrong.
  model().setReceiving(true);
  network_.stopDaemon();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model().receiver().notice().get() != "The clipboard is empty."; }, 10000));
  model().setReceiving(false);
  EXPECT_EQ(model().receiver().notice().get(), std::nullopt);
}

// An identity that could not be stored is said in the notice line from the start.
TEST_F(MacModelTest, AnIdentityThatWasNotStoredIsSaidInTheNoticeLine) {
  auto failing = std::make_shared<testing::ScriptedSecretStore>();
  failing->failingWrites.insert(std::string(DeviceIdentity::privateKeyItem));
  VeltoCore core(runtime_, network_,
                 VeltoCore::Stores{failing,
                                   std::make_shared<KnownDevicesStore>(home_.path() / "other-known-devices.json", failing),
                                   std::make_shared<SettingsStore>(
                                       std::make_shared<UserDefaults>(home_.path() / "other-shared.json"), "Other")});
  MacModel other(core, fakes_.services(notifier_, defaults_));
  other.setWindows(&windows_);
  other.launch();
  EXPECT_EQ(other.receiver().notice().get(), std::optional<std::string>(VeltoCore::unstoredIdentityNotice));
}

// An offer of a photo and a text with "Copy to clipboard" on: the photo takes the clipboard, so
// the text's notification does not claim that it was copied; its several files make one
// notification, after the last, and one that broke off names what did arrive.
TEST_F(MacModelTest, NotificationsSayWhatTheClipboardHoldsAndOneTransferIsOneNotification) {
  launched();
  const auto ana = unpaired(std::string(64, 'e'), "Ana's Desktop");
  std::vector<std::filesystem::path> files;
  for (const char* name : {"photo.jpg", "b.jpg", "c.jpg"}) {
    files.push_back(home_.path() / name);
    std::ofstream(files.back()) << "jpeg";
  }
  const auto saved = [&](const std::string& transfer, std::size_t index) {
    SavedFile placed;
    placed.url = files[index];
    const auto name = files[index].filename().string();
    report({ReceiverEvent::FileSaved{transfer, OfferItem::makeFile(std::to_string(index), name, 4, "image/jpeg"), placed, ana}});
  };
  const auto accept = [&](const std::string& transfer, std::vector<OfferItem> items) {
    report({ReceiverEvent::TransferAccepted{TransferInfo{transfer, ana, std::move(items)}}});
  };

  accept("t1", {OfferItem::makeFile("0", "photo.jpg", 4, "image/jpeg"), OfferItem::makeText("1", "Dinner at 8?")});
  report({ReceiverEvent::TextReceived{"Dinner at 8?", "t1", ana}});
  waitForNotifications(1);
  EXPECT_EQ(server_.received().back().summary, "Text from Ana's Desktop");
  EXPECT_EQ(server_.received().back().body, "Dinner at 8?");
  EXPECT_EQ(fakes_.clipboard.changeCount(), 0) << "the text is not put where the photo goes next";
  saved("t1", 0);
  report({ReceiverEvent::TransferFinished{"t1"}});
  waitForNotifications(2);
  EXPECT_EQ(server_.received().back().body, "photo.jpg · Ready to paste");
  settle();
  ASSERT_NE(fakes_.clipboard.contents(), nullptr);
  EXPECT_EQ(fakes_.clipboard.contents()->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(files[0].string()))});

  accept("t2", {OfferItem::makeFile("0", "photo.jpg", 4, "image/jpeg"), OfferItem::makeFile("1", "b.jpg", 4, "image/jpeg"),
                OfferItem::makeFile("2", "c.jpg", 4, "image/jpeg")});
  for (std::size_t i = 0; i < files.size(); ++i) saved("t2", i);
  settle();
  EXPECT_EQ(server_.received().size(), 2) << "nothing before the transfer is over";
  report({ReceiverEvent::TransferFinished{"t2"}});
  waitForNotifications(3);
  settle();
  EXPECT_EQ(server_.received().size(), 3);
  EXPECT_EQ(server_.received().back().summary, "Received from Ana's Desktop");
  EXPECT_EQ(server_.received().back().body, "photo.jpg and 2 more files · Ready to paste");

  accept("t3", {OfferItem::makeFile("0", "photo.jpg", 4, "image/jpeg"), OfferItem::makeFile("1", "b.jpg", 4, "image/jpeg")});
  saved("t3", 0);
  report({ReceiverEvent::TransferEnded{"t3", "cancelled"}});
  waitForNotifications(4);
  EXPECT_EQ(server_.received().back().body, "photo.jpg") << "what broke off is not on the clipboard";

  // The open popover lists it in Recent at once: no bubble over the popover's corner.
  windows_.popoverOpen = true;
  report({ReceiverEvent::TextReceived{"seen", "t4", ana}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return fakes_.clipboard.contents() && fakes_.clipboard.contents()->text() == "seen"; }, 10000));
  settle();
  EXPECT_EQ(server_.received().size(), 4);

  // A desktop that turns the write down keeps its own clipboard: the text is not "Copied".
  windows_.popoverOpen = false;
  fakes_.clipboard.refusesWrites = true;
  report({ReceiverEvent::TextReceived{"kept out", "t5", ana}});
  waitForNotifications(5);
  EXPECT_EQ(server_.received().back().summary, "Text from Ana's Desktop");
  EXPECT_EQ(fakes_.clipboard.contents()->text(), "seen");
}

// Texts that a device sends faster than the GUI thread takes them: of those that arrive
// together the clipboard gets the last, written once, with one notification.
TEST_F(MacModelTest, TextsThatArriveTogetherPutTheLastOnTheClipboardOnce) {
  launched();
  const auto ana = unpaired(std::string(64, 'a'), "Ana");
  for (int i = 0; i < 200; ++i) {
    const auto transfer = "t" + std::to_string(i);
    const std::string text = "text " + std::to_string(i);
    report({ReceiverEvent::TransferAccepted{TransferInfo{transfer, ana, {OfferItem::makeText("1", text)}}}});
    report({ReceiverEvent::TextReceived{text, transfer, ana}});
  }
  waitForNotifications(1);
  settle();
  ASSERT_NE(fakes_.clipboard.contents(), nullptr);
  EXPECT_EQ(fakes_.clipboard.contents()->text(), "text 199");
  EXPECT_EQ(fakes_.clipboard.changeCount(), 1) << "one write";
  EXPECT_EQ(server_.received().size(), 1) << "one notification";
  EXPECT_EQ(server_.received().back().body, "text 199");
  EXPECT_EQ(model_->receiver().recents().get().size(), ReceiverModel::maxRecents);
}

// Received files go on the clipboard when the receive settings say so, and their notification
// says whether they are ready to paste.
TEST_F(MacModelTest, ReceivedFilesGoOnTheClipboardWhenTheSettingsSaySo) {
  launched();
  const auto pixel = unpaired(std::string(64, 'd'), "Pixel");
  const auto file = home_.path() / "photo.jpg";
  std::ofstream(file) << "jpeg";
  int transfer = 0;
  for (const bool copy : {true, false}) {
    auto settings = core_.settings().get();
    settings.copyReceivedFiles = copy;
    core_.setSettings(settings);
    const int changes = fakes_.clipboard.changeCount();
    const auto id = "transfer-" + std::to_string(++transfer);
    SavedFile placed;
    placed.url = file;
    report({ReceiverEvent::FileSaved{id, OfferItem::makeFile("1", "photo.jpg", 4, "image/jpeg"), placed, pixel}});
    report({ReceiverEvent::TransferFinished{id}});
    waitForNotifications(transfer);
    EXPECT_EQ(server_.received().back().body, copy ? "photo.jpg · Ready to paste" : "photo.jpg");
    settle();
    if (copy) {
      ASSERT_EQ(fakes_.clipboard.changeCount(), changes + 1);
      EXPECT_EQ(fakes_.clipboard.contents()->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    } else {
      EXPECT_EQ(fakes_.clipboard.changeCount(), changes);
    }
  }
}

// The settings window that the model made; the recording windows only note that it was
// brought forward, so it is shown here.
MacSettingsView* settingsWindow() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* view = qobject_cast<MacSettingsView*>(top)) {
      view->setAttribute(Qt::WA_DontShowOnScreen);
      view->show();
      return view;
    }
  }
  return nullptr;
}

TEST_F(MacModelTest, SettingsOpenOnGeneralOnceAndRememberTheTabPicked) {
  EXPECT_EQ(MacSettingsView::tabIndex(std::nullopt), 0);
  EXPECT_EQ(MacSettingsView::tabIndex("dropShelf"), 3);
  EXPECT_EQ(MacSettingsView::tabIndex("privacy"), 0) << "an unknown tab opens General";

  defaults_->setString("velto.settingsTab", "devices");
  model().openSettings();
  MacSettingsView* settings = settingsWindow();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(windows_.calls, std::vector<std::string>{"settings"});
  EXPECT_EQ(settings->size(), QSize(520, 520));
  // Centred as the welcome is, with the frame it is expected to get (the position of a window
  // not shown yet is its frame's).
  EXPECT_EQ(QRect(settings->pos(), settings->size().grownBy(expectedFrame(*settings))).center(),
            QGuiApplication::primaryScreen()->availableGeometry().center());
  QStringList tabs;
  for (int i = 0; i < settings->tabs()->count(); ++i) tabs << settings->tabs()->tabText(i);
  EXPECT_EQ(tabs, (QStringList{"General", "Clipboard", "Devices", "Drop Shelf"}));
  EXPECT_EQ(settings->tabs()->currentIndex(), 0) << "Settings… opens on General";
  EXPECT_EQ(settings->pages()->currentIndex(), 0);

  settings->tabs()->setCurrentIndex(2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return defaults_->string("velto.settingsTab") == "devices"; }, 10000));
  EXPECT_EQ(settings->pages()->currentWidget(), settings->devicesTab());
  MacDevicesTab* devices = settings->devicesTab();
  devices->findChildren<VeLinkRow*>().back()->click();
  EXPECT_TRUE(model().showingNearby.get()) << "Add device shows the nearby list";
  EXPECT_EQ(windows_.calls.back(), "panel with focus");
  devices->select(std::string(64, 'a'));
  ASSERT_NE(devices->page(), nullptr);
  EXPECT_FALSE(devices->list()->isVisible());
  devices->backButton()->findChild<QAbstractButton*>()->click();
  EXPECT_FALSE(devices->selected().has_value());
  EXPECT_TRUE(devices->list()->isVisible()) << "My devices returns to the list";
  settings->tabs()->setCurrentIndex(3);
  model().openSettings();
  EXPECT_EQ(settingsWindow(), settings) << "one window, brought forward";
  EXPECT_EQ(settings->tabs()->currentIndex(), 0) << "Settings… shows General in the open window too";
  EXPECT_EQ(settings->pages()->currentIndex(), 0);

  settings->close();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(settingsWindow(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return defaults_->string("velto.settingsTab") == "general"; }, 10000));
  MacSettingsView reopened(MacSettingsView::sources(model()));
  EXPECT_EQ(reopened.tabs()->currentIndex(), 0) << "Settings… stored General again";
}

// The Devices tab's "Ready" and "Not nearby" are true only while something browses: the tab
// holds the browser while it shows, and gives the hold back when another tab or the window
// takes its place. "Saved to" names the folder files really go to.
TEST_F(MacModelTest, SettingsShowLiveStatusesAndTheRealDownloadsFolder) {
  fakes_.workspace.downloadsFolder = Folders::home() / "Téléchargements";
  MacSettingsView::Sources sources = MacSettingsView::sources(model());
  EXPECT_EQ(sources.savedTo, QStringLiteral("~/Téléchargements"));
  std::vector<bool> reports;
  const auto browsing = sources.browseWhileVisible;
  sources.browseWhileVisible = [&](bool visible) {
    reports.push_back(visible);
    browsing(visible);
  };
  sources.storedTab = "general";
  MacSettingsView settings(std::move(sources));
  settings.setAttribute(Qt::WA_DontShowOnScreen);
  settings.show();
  const auto texts = settings.findChildren<VeText*>();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](VeText* t) { return t->text() == QStringLiteral("~/Téléchargements"); }));
  EXPECT_TRUE(reports.empty()) << "General shows: nothing browses";
  EXPECT_FALSE(core_.browser().isBrowsing.get());

  settings.tabs()->setCurrentIndex(2);
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_TRUE(core_.browser().isBrowsing.get()) << "the Devices tab browses while it shows";
  settings.tabs()->setCurrentIndex(1);
  settings.tabs()->setCurrentIndex(2);
  settings.hide();
  settings.show();
  EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false, true}));
  settings.close();
  EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false, true, false})) << "every hold given back";
}

TEST_F(MacModelTest, ANameTypedInSettingsIsAnnouncedOnceAfterTheLastKeystroke) {
  launched();
  const auto announced = [&](const std::string& name) {
    for (const auto& service : network_.services())
      if (service.endpoint.name == name) return true;
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return announced("Test Laptop"); }, 10000));
  model().openSettings();
  MacSettingsView* settings = settingsWindow();
  ASSERT_NE(settings, nullptr);
  QLineEdit* name = settings->findChild<GeneralSettingsGroup*>()->nameField();
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral("Den"));
  EXPECT_EQ(core_.settings().get().name, "Den");
  // The announcement waits 0.8 s from the last keystroke; that wait starts on a later turn of
  // the loop, and only once it is on the clock may the clock move.
  const auto typed = clock_.now();
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock_.scheduledAt(typed + ReceiverModel::readvertiseDelay); }, 10000));
  const auto at = [&](std::chrono::milliseconds since) {
    clock_.moveTo(typed + since);
    clock_.fireDue();
    QApplication::processEvents();
  };
  at(700ms);
  EXPECT_TRUE(announced("Test Laptop")) << "not before 0.8 s";
  at(800ms);
  EXPECT_TRUE(QTest::qWaitFor([&] { return announced("Den"); }, 10000));
  settings->close();
}

TEST_F(MacModelTest, OpenAtLoginShowsTheRealStateWhenTheChangeFails) {
  // The autostart folder cannot be made: a file stands where it would be.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home_.path() / "config").string()));
  std::filesystem::create_directories(home_.path() / "config");
  std::ofstream(home_.path() / "config" / "autostart") << "not a folder";
  XdgAutostartLoginItem login;
  loginItem = &login;
  model().openSettings();
  MacSettingsView* settings = settingsWindow();
  ASSERT_NE(settings, nullptr);
  VeToggleRow* row = settings->openAtLoginRow();
  EXPECT_FALSE(row->isOn());
  QTest::mouseClick(row->toggle(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model().receiver().notice().get().has_value(); }, 10000));
  EXPECT_FALSE(row->isOn()) << "the switch shows where the login item really is";
  EXPECT_TRUE(model().receiver().notice().get()->starts_with("Couldn't change Open at Login: "));

  // A change that works keeps the switch on while it is under way, without a flick back.
  std::filesystem::remove(home_.path() / "config" / "autostart");
  QTest::mouseClick(row->toggle(), Qt::LeftButton);
  EXPECT_TRUE(row->isOn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return model().launchAtLogin().get(); }, 10000));
  EXPECT_TRUE(row->isOn());
  settings->close();
}

}  // namespace
}  // namespace velto
