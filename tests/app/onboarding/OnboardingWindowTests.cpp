// The onboarding window and the desktop's side of its permission rows, over a real hub on an
// in-process network, a private session bus and fakes for the rest of the desktop.
#include "CoreFixture.hpp"

#include <QApplication>
#include <QTest>

#include "DesktopFakes.hpp"
#include "FakeNotificationServer.hpp"
#include "PrivateBus.hpp"
#include "RecordingWindows.hpp"
#include "app/MacModel.hpp"
#include "app/onboarding/MacOnboarding.hpp"
#include "app/onboarding/MacPermissions.hpp"
#include "app/ShellWindows.hpp"
#include "platform/qt/Notifier.hpp"
#include "ui/onboarding/OnboardingButton.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto::testing {
namespace {

TEST(MacPermissions, Mappings) {
  EXPECT_EQ(MacPermissions::notifications(true), PermissionState::granted);
  EXPECT_EQ(MacPermissions::notifications(false), PermissionState::unknown);

  // The error is looked at before the asked flag. An error naming PolicyDenied gives denied either
  // way, any other error here gives unknown even after asking, and asked turns unknown into
  // granted just when there is no error at all.
  struct Case {
    std::optional<std::string> lastError;
    bool asked;
    PermissionState state;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, false, PermissionState::unknown},
           {std::nullopt, true, PermissionState::granted},
           {"NoSuchDaemon", true, PermissionState::unknown},
           {"NoSuchDaemon", false, PermissionState::unknown},
           // A refusal reads as denied whether or not we asked.
           {"-65570 PolicyDenied", false, PermissionState::denied},
           {"PolicyDenied", true, PermissionState::denied},
       }) {
    EXPECT_EQ(MacPermissions::localNetwork(c.lastError, c.asked), c.state) << c.lastError.value_or("none") << c.asked;
  }

  using Page = MacPermissions::SettingsPage;
  using Launch = MacPermissions::Launch;
  // An empty launch stands for a desktop with no known settings program, so a caller has to cope
  // with getting nothing to start.
  struct Program {
    const char* desktop;
    Page page;
    std::optional<Launch> launch;
  };
  const Launch gnomeNotifications{QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}};
  // The desktop string is matched by whole colon-separated names and without regard to case:
  // "ubuntu:GNOME" finds GNOME through its second name and "kde" finds KDE, while
  // "GNOME-Flashback-ish" must not match merely because it begins with GNOME.
  for (const Program& c : std::vector<Program>{
           {"GNOME", Page::notifications, gnomeNotifications},
           {"ubuntu:GNOME", Page::notifications, gnomeNotifications},
           {"GNOME", Page::network, Launch{QStringLiteral("gnome-control-center"), {QStringLiteral("network")}}},
           {"KDE", Page::notifications, Launch{QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")}}},
           {"kde", Page::network, Launch{QStringLiteral("systemsettings"), {QStringLiteral("kcm_networkmanagement")}}},
           {"XFCE", Page::notifications, std::nullopt},
           {"", Page::notifications, std::nullopt},
           {"GNOME-Flashback-ish", Page::notifications, std::nullopt},
       }) {
    EXPECT_EQ(MacPermissions::settingsProgram(c.page, QString::fromLatin1(c.desktop)), c.launch) << c.desktop;
  }
}

// Asks the same question twice on one private bus, before and after a server takes the name, so
// the answer has to follow the bus as it is at the time of the call.
TEST(MacPermissions, NotificationsAreGrantedWhileAServerRuns) {
  PrivateBus bus;
  QObject context;
  std::optional<PermissionState> answer;
  const auto probe = [&] {
    // Cleared first, or the wait below would end at once on the answer of the previous probe.
    answer.reset();
    MacPermissions::notifications(bus.connect(), &context, [&](PermissionState state) { answer = state; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    // Neither expectation below accepts denied, so a probe that never answers fails the comparison
    // as well as the wait.
    return answer.value_or(PermissionState::denied);
  };
  EXPECT_EQ(probe(), PermissionState::unknown);
  FakeNotificationServer server(bus.connect());
  // The second probe may start only once the name is on the bus; otherwise it could still find no
  // server and answer unknown.
  ASSERT_TRUE(bus.waitForName(QStringLiteral("org.freedesktop.Notifications")));
  EXPECT_EQ(probe(), PermissionState::granted);
}

class OnboardingWindowTest : public CoreFixture, public DesktopFakes {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    defaults = std::make_shared<UserDefaults>(root() / "standard.json");
    // The model is built on *core, so CoreFixture::SetUp comes before this and TearDown drops the
    // model before the core's own teardown.
    model = std::make_unique<MacModel>(*core, services(notifier, defaults));
    model->setWindows(&windows);
    // Makes the model work out onboardingPending from the defaults file given to it just above.
    model->onboardingChanged();
  }
  void TearDown() override {
    model.reset();
    CoreFixture::TearDown();
  }

  MacOnboarding& onboarding() { return model->onboarding(); }
  // A flow with no step to resume, so it starts at the first one; a single press of the primary
  // button then leads to connect.
  OnboardingFlow replay() { return OnboardingFlow(0, std::nullopt, onboarding().store().available()); }

  // Members are built from top to bottom and destroyed in reverse. The notifier needs a connection
  // from the bus, and the model holds a pointer to windows, so both must stay declared after what
  // they use.
  PrivateBus bus;
  Notifier notifier{bus.connect()};
  RecordingWindows windows;
  std::shared_ptr<UserDefaults> defaults;
  std::unique_ptr<MacModel> model;
};

TEST_F(OnboardingWindowTest, OneWindowThatKeepsItsStep) {
  onboarding().show(*model, replay());
  QWidget* window = onboarding().window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Welcome to Velto"));
  EXPECT_EQ(window->size(), QSize(560, 680));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(windows.calls, std::vector<std::string>{"close popover"});

  onboarding().view()->primaryButton().click();
  ASSERT_EQ(onboarding().view()->flow().current(), OnboardingStep::connect);
  // A second show brings the same window forward and keeps its flow.
  onboarding().show(*model, OnboardingFlow(0, OnboardingStep::done, onboarding().store().available()));
  EXPECT_EQ(onboarding().window(), window);
  // The second flow was made to start at done, so still reading connect shows that it was dropped
  // and not merged into the open one.
  EXPECT_EQ(onboarding().view()->flow().current(), OnboardingStep::connect);
  // The popover is closed on both calls, also when the window already exists.
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"close popover", "close popover"}));
}

TEST_F(OnboardingWindowTest, EveryCloseTellsTheModel) {
  struct Case {
    const char* how;
    std::function<void(OnboardingView&)> close;
    // True where the view stores the version on its way out; for false the test stores it, so that
    // the model has something to notice.
    bool finishes;  // stores the finished version itself
  };
  for (const Case& c : std::vector<Case>{
           {"close button", [](OnboardingView& view) { view.window()->close(); }, false},
           {"skip", [](OnboardingView& view) { view.skipButton().click(); }, true},
           {"start using", [](OnboardingView& view) {
              // Nothing waits between the presses, so each step change must be complete by the
              // time click() returns.
              for (int step = 0; step < 5; ++step) view.primaryButton().click();
            }, true},
       }) {
    SCOPED_TRACE(c.how);
    // The case before left onboarding finished. Removing the version and recomputing makes it
    // pending again, which the assertion below confirms before the window is shown.
    defaults->removeValue("velto.onboardingVersion");
    model->onboardingChanged();
    ASSERT_TRUE(model->onboardingPending().get());
    onboarding().show(*model, replay());
    ASSERT_NE(onboarding().view(), nullptr);
    // Taken before the close because window() is null right after it. The widget itself may go
    // later, in the event loop, and QPointer turns null when that happens.
    QPointer<QWidget> window = onboarding().window();
    // Finished behind the window's back: only a recomputation notices.
    if (!c.finishes) onboarding().store().finish();
    c.close(*onboarding().view());
    EXPECT_EQ(onboarding().window(), nullptr);
    // In the close button case the store was finished without telling the model, so false here can
    // come only from a recomputation set off by the close.
    EXPECT_FALSE(model->onboardingPending().get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
  }
  // The close button alone stores nothing: pending stays pending.
  defaults->removeValue("velto.onboardingVersion");
  model->onboardingChanged();
  onboarding().show(*model, replay());
  onboarding().view()->primaryButton().click();
  onboarding().window()->close();
  EXPECT_TRUE(model->onboardingPending().get());
  // One press had reached connect before the close, and that step is kept as the place to resume
  // although the version is not stored.
  EXPECT_EQ(onboarding().store().resumeStep(), OnboardingStep::connect);
}

TEST_F(OnboardingWindowTest, TheHostReachesTheModel) {
  OnboardingHost host = MacOnboarding::host(*model, [] {});
  std::vector<std::string> ids;
  for (const auto& permission : host.permissions) ids.push_back(permission.id);
  // The order matters below, where permissions[0] and permissions[1] are picked by position.
  EXPECT_EQ(ids, (std::vector<std::string>{"notifications", "network"}));
  EXPECT_FALSE(host.permissions[0].promptable);
  EXPECT_TRUE(host.permissions[1].promptable);

  windows.calls.clear();
  host.onPair();
  EXPECT_TRUE(model->showingNearby.get());
  EXPECT_EQ(windows.calls, std::vector<std::string>{"panel with focus"});

  host.setClipboardSync(true);
  EXPECT_TRUE(model->clipboardSync());
  EXPECT_TRUE(host.clipboardSync());

  // Asking for the local network browses for a while, then lets the browser go with a linger.
  std::optional<PermissionState> before;
  // Nothing has been asked yet and there is no error, which the mapping turns into unknown. The
  // answer has to arrive inside the call, as no event loop runs before it is read.
  host.permissions[1].check([&](PermissionState state) { before = state; });
  EXPECT_EQ(before, PermissionState::unknown);
  bool asked = false;
  // Two clocks are at work: the 20 ms hold ends while Qt's event loop runs in qWaitFor, but the
  // browser's linger passes only when main.advance moves the test runtime on.
  MacPermissions::askLocalNetwork(core->browser(), *defaults, model.get(), [&] { asked = true; },
                                  std::chrono::milliseconds(20));
  main.runUntilIdle();
  EXPECT_TRUE(core->browser().isBrowsing.get());
  // Stored while the hold is still running, so the question counts as asked even if the hold is
  // cut short later.
  EXPECT_EQ(defaults->boolean(MacPermissions::localNetworkAskedKey), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
  main.advance(std::chrono::seconds(5));
  EXPECT_FALSE(core->browser().isBrowsing.get());
  std::optional<PermissionState> after;
  host.permissions[1].check([&](PermissionState state) { after = state; });
  // Same check as before: still no error, but the asked flag is now set, and that pair maps to
  // granted.
  EXPECT_EQ(after, PermissionState::granted);

  // Cut short: the hold still ends.
  {
    // The owner dies at the closing brace, before the default hold is over. That must drop the
    // callback, which would fail the test, and still give the browser up, so browsing ends after
    // the linger.
    QObject owner;
    MacPermissions::askLocalNetwork(core->browser(), *defaults, &owner, [] { ADD_FAILURE() << "not a full hold"; });
    main.runUntilIdle();
    EXPECT_TRUE(core->browser().isBrowsing.get());
  }
  main.advance(std::chrono::seconds(5));
  EXPECT_FALSE(core->browser().isBrowsing.get());
}

}  // namespace
}  // namespace velto::testing
