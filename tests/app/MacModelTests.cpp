#include "app/MacModel.hpp"

#include <fstream>

// Before Qt's headers, whose emit keyword would rewrite the runtime's signals.
#include "core/ReceiverModel.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "discovery/TXTRecord.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/ManualClock.hpp"
#include "ui/QtMainExecutor.hpp"

#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeNotificationServer.hpp"
#include "PlatformFakes.hpp"
#include "RecordingWindows.hpp"
#include "PrivateBus.hpp"
#include "TempFolder.hpp"
#include "app/MacOnboarding.hpp"
#include "app/ShellWindows.hpp"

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

  MacModel& model() {
    if (!model_) {
      model_ = std::make_unique<MacModel>(
          core_, DesktopServices{clipboard_, session_, idle_, secureInput_, pasteAccess_, notifier_, workspace_,
                                 filePicker_, loginItem_, defaults_, [this](Notifier& notifier) {
                                   auto updater = std::make_unique<testing::FakeUpdater>(&notifier);
                                   updater_ = updater.get();
                                   return updater;
                                 }});
      model_->setWindows(&windows_);
    }
    return *model_;
  }
  MacModel& launched() {
    model().launch();
    hooks_ = model().receiver().makeHooks();
    return *model_;
  }

  // Lets queued work run: the model's posted steps and the notifier's D-Bus round trips.
  void settle() {
    QTest::qWait(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier_.busy(); }, 10000));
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
  void ask(const OfferPrompt& prompt, Question& question) { hooks_.decideOffer(prompt, question.reply); }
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
  testing::FakeClipboard clipboard_;
  testing::FakeSessionState session_;
  testing::FakeIdleSource idle_;
  testing::FakeSecureInputProbe secureInput_;
  testing::FakePasteAccess pasteAccess_;
  testing::FakeWorkspace workspace_;
  testing::FakeFilePicker filePicker_;
  testing::FakeLoginItem loginItem_;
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
    EXPECT_EQ(posted.summary, "Pixel <b> wants to send hello") << c.action;
    EXPECT_EQ(posted.body, "Not a known device.");
    EXPECT_EQ(posted.actionKeys(), (QStringList{"default", "accept", "decline"}));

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
  OfferItem file = OfferItem::makeFile("4", "report.pdf", 10, "application/pdf");
  SavedFile placed;
  placed.url = "/home/u/Downloads/report.pdf";
  report({ReceiverEvent::FileSaved{"transfer-2", file, placed, pixel}});
  waitForNotifications(4);

  ASSERT_NE(clipboard_.contents(), nullptr);
  EXPECT_EQ(clipboard_.contents()->text(), "first\nsecond <line>");
  EXPECT_EQ(clipboard_.changeCount(), 1) << "one write for both texts";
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
    workspace_.opened.clear();
    workspace_.revealed.clear();
    windows_.calls.clear();
    updater_->checks = 0;
    model().didReceive(NotificationResponse{"id", "", c.userInfo, c.action});
    const auto what = c.userInfo.keys().join(",").toStdString() + " " + c.action.toStdString();
    EXPECT_EQ(workspace_.opened, c.opened) << what;
    EXPECT_EQ(workspace_.revealed, c.revealed) << what;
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
    ASSERT_TRUE(model().onboarding().shownFlow().has_value());
    EXPECT_EQ(model().onboarding().shownFlow()->steps.front(), OnboardingStep::welcome);
  }
  model_.reset();
  MacOnboarding(defaults_).store().finish();
  launched();
  EXPECT_FALSE(model().onboardingPending().get());
  EXPECT_FALSE(model().onboarding().shownFlow().has_value());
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
    const int changes = clipboard_.changeCount();
    const auto id = "transfer-" + std::to_string(++transfer);
    SavedFile placed;
    placed.url = file;
    report({ReceiverEvent::FileSaved{id, OfferItem::makeFile("1", "photo.jpg", 4, "image/jpeg"), placed, pixel}});
    report({ReceiverEvent::TransferFinished{id}});
    waitForNotifications(transfer);
    EXPECT_EQ(server_.received().back().body, copy ? "photo.jpg · Ready to paste" : "photo.jpg");
    settle();
    if (copy) {
      ASSERT_EQ(clipboard_.changeCount(), changes + 1);
      EXPECT_EQ(clipboard_.contents()->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    } else {
      EXPECT_EQ(clipboard_.changeCount(), changes);
    }
  }
}

}  // namespace
}  // namespace velto
