// The onboarding's views: animation frames at fixed times, the permission rows in each state,
// and the flow against its store, offscreen.
#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "TempFolder.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/animation/AnimationTimeline.hpp"
#include "ui/onboarding/CodeMatchAnimation.hpp"
#include "ui/onboarding/ConnectScreen.hpp"
#include "ui/onboarding/DoneScreen.hpp"
#include "ui/onboarding/OnboardingButton.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/onboarding/PageDots.hpp"
#include "ui/onboarding/PermissionRow.hpp"
#include "ui/onboarding/PermissionsScreen.hpp"
#include "ui/design/animation/ReduceMotion.hpp"
#include "ui/onboarding/SettingsRowHint.hpp"
#include "ui/onboarding/TransferHero.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"
#include "ui/onboarding/WelcomeScreen.hpp"

namespace velto {
namespace {

// Checks the onboarding from its pure frame functions up to the whole window. Frames are asked for
// at given seconds, so the cycles need no waiting; one test runs the real timeline. The permission
// tests build scripted permissions, put them in an observable checklist, click a row's buttons and
// read both the checklist and the row back. The flow tests walk the window over a store kept in a
// temporary folder and compare what each click leaves there. The ReduceMotion override is shared
// by the whole process, so the test that sets it also clears it.
const std::vector<OnboardingStep> allSteps(OnboardingSteps::allCases.begin(), OnboardingSteps::allCases.end());

TEST(CodeMatchAnimationFrame, DigitsAndMatchFollowTheCycle) {
  struct Case {
    double seconds;
    int shown;
    bool matched;
  };
  // Times inside the intervals, and the same times one or more cycles later.
  for (const Case& c : std::vector<Case>{{0.02, 0, false},
                                         {0.3, 1, false},
                                         {1.1, 1, false},
                                         {1.4, 2, false},
                                         {2.0, 3, false},
                                         {3.0, 4, false},
                                         {3.3, 4, true},
                                         {6.1, 4, true},
                                         {6.3, 4, false},
                                         {6.5 + 2.0, 3, false},
                                         {13 * 6.5 + 4.0, 4, true}}) {
    EXPECT_EQ(CodeMatchAnimation::frame(c.seconds, false), (CodeMatchAnimation::Frame{c.shown, c.matched}))
        << c.seconds;
  }
  // Still: every digit, matched, whatever the time.
  for (double seconds : {0.0, 1.0, 2.0}) {
    EXPECT_EQ(CodeMatchAnimation::frame(seconds, true), (CodeMatchAnimation::Frame{4, true}));
  }
}

// A cycle is 3.2 s, 1.6 s each way. The opacity is 0.15 plus eight times the share of the half
// between now and its nearer end, held at 1. At 0.1 s that is 0.15 + 8 × 0.0625 = 0.65; at 1.55 s,
// with 0.05 s left, 0.15 + 8 × 0.03125 = 0.4.
TEST(TransferHeroFrame, TheDocumentTravelsThereAndBack) {
  struct Case {
    double seconds;
    double travel;
    double opacity;
  };
  for (const Case& c : std::vector<Case>{
           {0.1, 0.0, 0.15 + 8 * (0.1 / 1.6)},  // resting at the phone, fading in
           {0.8, 0.5, 1.0},                     // half way there at the middle of the first half
           {1.55, 1.0, 0.15 + 8 * (0.05 / 1.6)},  // resting at the laptop, fading out
           {1.7, 1.0, 0.15 + 8 * (0.1 / 1.6)},    // the way back starts at the laptop
           {2.4, 0.5, 1.0},
           {3.15, 0.0, 0.15 + 8 * (0.05 / 1.6)},
           {3.2 * 100 + 0.8, 0.5, 1.0},
       }) {
    const TransferHero::Frame frame = TransferHero::frame(c.seconds, false);
    // Compared with a tolerance, because reducing a time such as 320.8 s to its place in the cycle
    // leaves a small rounding error.
    EXPECT_NEAR(frame.travel, c.travel, 1e-6) << c.seconds;
    EXPECT_NEAR(frame.opacity, c.opacity, 1e-6) << c.seconds;
  }
  const TransferHero::Frame still = TransferHero::frame(7.7, true);
  // Still mode ignores the time and shows the document half way at full opacity, a picture that
  // makes sense without moving.
  EXPECT_NEAR(still.travel, 0.5, 1e-9);
  EXPECT_EQ(still.opacity, 1.0);
  // At travel 0.5 the document stands on the top of the arc.
  const QPointF top = TransferHero::arcPoint(0.5, QSizeF(400, 200));
  EXPECT_NEAR(top.x(), 200, 1e-9);
  EXPECT_NEAR(top.y(), 0.31 * 200, 1e-9);
  // The arc starts and ends at 0.6 of the height, here 120, at 0.2 and 0.8 of the width, here 80
  // and 320. Its top is at 62, which is higher on the screen because y grows downwards.
  EXPECT_EQ(TransferHero::arcPoint(0, QSizeF(400, 200)), QPointF(80, 120));
  EXPECT_EQ(TransferHero::arcPoint(1, QSizeF(400, 200)), QPointF(320, 120));
  // Low pictures shrink the devices; tall ones stop them growing.
  EXPECT_NEAR(TransferHero::phoneSize(100), 32, 1e-9);
  EXPECT_NEAR(TransferHero::laptopSize(100), 38, 1e-9);
  EXPECT_NEAR(TransferHero::documentSize(100), 13, 1e-9);
  // Ten times the sizes at height 100 would be 320, 380 and 130; the limits hold them at 76, 90
  // and 30.
  EXPECT_EQ(TransferHero::phoneSize(1000), 76);
  EXPECT_EQ(TransferHero::laptopSize(1000), 90);
  EXPECT_EQ(TransferHero::documentSize(1000), 30);
}

// Allow is on when the number of whole 1.5 s intervals passed is odd. 1.6 s gives 1, so on; 3.1 s
// gives 2, so off; 4.6 s gives 3, so on. After 1001 intervals it is on too, which shows that the
// flips do not drift over a long time.
TEST(SettingsRowHintFrame, FlipsEveryOneAndAHalfSeconds) {
  for (const auto& [seconds, allow] : std::vector<std::pair<double, bool>>{
           {0.2, false}, {1.6, true}, {2.9, true}, {3.1, false}, {4.6, true}, {1.5 * 1001 + 0.1, true}}) {
    EXPECT_EQ(SettingsRowHint::isOn(seconds, false), allow) << seconds;
  }
  // In still mode the hint shows the state the user should reach, even at a time when the moving
  // version would be off.
  EXPECT_TRUE(SettingsRowHint::isOn(0.2, true));
  SettingsRowHint hint(QStringLiteral("Velto"));
  EXPECT_EQ(hint.accessibleName(), QStringLiteral("In Settings, set Velto to Allow"));
}

// Animations redraw only while shown and never in still mode.
TEST(AnimationTimeline, RunsOnlyWhileShownAndMoving) {
  // Fixes the setting for the test. Without it, a desktop that asks for reduced motion would keep
  // the timeline from starting and fail the first half.
  ReduceMotion::setOverride(false);
  {
    CodeMatchAnimation moving;
    EXPECT_FALSE(moving.timeline().running());
    moving.show();
    EXPECT_TRUE(moving.timeline().running());
    moving.hide();
    EXPECT_FALSE(moving.timeline().running());
    // The desktop's answer may come in late: the next tick stops.
    moving.show();
    ReduceMotion::setOverride(true);
    // The change of setting does not stop the timeline by itself; its next tick notices. That tick
    // needs the real event loop, so the test waits up to 2 s instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !moving.timeline().running(); }, 2000));
    EXPECT_EQ(moving.currentFrame(), (CodeMatchAnimation::Frame{4, true}));
  }
  ReduceMotion::setOverride(true);
  TransferHero still;
  SettingsRowHint hint(QStringLiteral("Velto"));
  still.show();
  hint.show();
  EXPECT_FALSE(still.timeline().running());
  EXPECT_FALSE(hint.timeline().running());
  EXPECT_TRUE(hint.showsAllow());
  // Clears the override, which is static and would otherwise keep later tests in this process in
  // still mode.
  ReduceMotion::setOverride(std::nullopt);
}

TEST(PageDots, WideCapsuleOnTheCurrentPage) {
  PageDots dots(1, 5);
  // The dots are placed within the widget's size, so it takes its preferred size before their
  // rectangles are read.
  dots.resize(dots.sizeHint());
  // The index counts from zero while the spoken step counts from one, so index 1 reads as step 2.
  EXPECT_EQ(dots.accessibleName(), QStringLiteral("Step 2 of 5"));
  EXPECT_EQ(dots.dotRect(1).size(), QSizeF(18, 7));
  EXPECT_EQ(dots.dotRect(0).size(), QSizeF(7, 7));
  // An index past the end is accepted: no dot becomes the wide one, rather than the last dot
  // standing in for it.
  dots.setPosition(7, 5);
  for (int page = 0; page < 5; ++page) EXPECT_EQ(dots.dotRect(page).size(), QSizeF(7, 7));
  // With no pages the width is 0, not a negative number from counting the gaps between dots. The
  // name still has to be a readable text.
  dots.setPosition(0, 0);
  EXPECT_EQ(dots.sizeHint().width(), 0);
  EXPECT_EQ(dots.accessibleName(), QStringLiteral("Step 1 of 0"));
}

TEST(OnboardingButton, LooksAndSizes) {
  struct Case {
    OnboardingButtonStyle style;
    int minimumHeight;
    qreal pressedOpacity;
    qreal pressedScale;
  };
  for (const Case& c : std::vector<Case>{{OnboardingButtonStyle::cta, 54, 0.85, 0.99},
                                         {OnboardingButtonStyle::chip, 34, 0.85, 1},
                                         {OnboardingButtonStyle::outline, 44, 0.7, 1},
                                         {OnboardingButtonStyle::outlineCompact, 34, 0.7, 1}}) {
    OnboardingButton button(QStringLiteral("Go"), c.style);
    // A lower bound and not an equality, since a larger font may make the button taller than its
    // minimum.
    EXPECT_GE(button.sizeHint().height(), c.minimumHeight);
    EXPECT_EQ(button.drawnOpacity(), 1);
    // The pressed look follows from the down state alone, so no mouse event is needed. Only the
    // cta style shrinks as well as fading; the others keep a scale of 1.
    button.setDown(true);
    EXPECT_NEAR(button.drawnOpacity(), c.pressedOpacity, 1e-9);
    EXPECT_NEAR(button.drawnScale(), c.pressedScale, 1e-9);
  }
  OnboardingButton wide(QStringLiteral("Continue"), OnboardingButtonStyle::cta);
  EXPECT_EQ(wide.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  // A narrow button wraps its text and needs more height. A layout that ignored heightForWidth
  // would cut the label off.
  EXPECT_GT(wide.heightForWidth(60), wide.heightForWidth(400));
}

// A permission whose probe and request are scripted, counting what the row calls.
struct ScriptedPermission {
  // What the next check answers. It is read when the check runs, not when the permission is made,
  // so a test may set it before or after make().
  PermissionState reads = PermissionState::unknown;
  int checks = 0;
  int requests = 0;
  int settingsOpened = 0;

  // The callbacks keep a pointer to this object, so it must stay alive and in place for as long as
  // one of them may be called.
  OnboardingPermission make(std::string id, bool promptable, bool readable, bool withRequest = true) {
    OnboardingPermission permission;
    permission.id = std::move(id);
    permission.title = QStringLiteral("Local Network");
    permission.detail = QStringLiteral("So Velto can find your devices.");
    permission.systemImage = QStringLiteral("wifi");
    permission.promptable = promptable;
    permission.readable = readable;
    permission.hint = QStringLiteral("Where it is");
    permission.hintRow = QStringLiteral("Velto");
    // Answers before it returns, which is why tests can read the counters and the checklist
    // directly after a click or a show without running the event loop.
    permission.check = [this](std::function<void(PermissionState)> done) {
      ++checks;
      done(reads);
    };
    // Without a request the std::function stays empty, the case in which the row has to manage
    // with nothing to call.
    if (withRequest) {
      permission.request = [this](std::function<void()> done) {
        ++requests;
        done();
      };
    }
    permission.openSettings = [this] { ++settingsOpened; };
    return permission;
  }
};

// The checklist comes from the host, so its rows are made from the permissions the same way as for
// the real screens. The shared observable lets the test change it and the row follow.
ChecklistBinding bindingFor(const OnboardingPermission& permission) {
  OnboardingHost host;
  host.permissions = {permission};
  return std::make_shared<Observable<PermissionChecklist>>(host.checklist());
}

TEST(PermissionRow, TextsAndButtonsForEachState) {
  struct Case {
    const char* what;
    bool promptable;
    bool readable;
    // Applied to the checklist before the row exists, so each case checks how a row is first drawn
    // in that state, not how it changes into it.
    std::function<void(PermissionChecklist&)> change;
    QString detail;
    QString primary;  // empty: no buttons at all
    bool confirm;
    bool skip;
    bool hints;
    QString spoken;
  };
  const QString detail = QStringLiteral("So Velto can find your devices.");
  const auto none = [](PermissionChecklist&) {};
  // Three patterns run through the cases. The settings hints go together with "Open Settings" as
  // the primary button. The confirm button appears only where the state cannot be read and the row
  // is not yet done. Skip disappears once the row is skipped or done.
  const std::vector<Case> cases{
      {"unknown, promptable", true, true, none, detail, QStringLiteral("Allow"), false, true, false, QStringLiteral("not done")},
      {"unknown, not promptable", false, true, none, detail, QStringLiteral("Open Settings"), false, true, true,
       QStringLiteral("not done")},
      {"requested", true, true, [](PermissionChecklist& l) { l.tap("p"); }, detail, QStringLiteral("Open Settings"), false,
       true, true, QStringLiteral("not done")},
      {"denied", true, true, [](PermissionChecklist& l) { l.update("p", PermissionState::denied); },
       QStringLiteral("Turned off. You can turn it on in Settings."), QStringLiteral("Open Settings"), false, true, true,
       QStringLiteral("not done")},
      {"skipped before asking", true, true, [](PermissionChecklist& l) { l.skip("p"); },
       QStringLiteral("Skipped. ") + detail, QStringLiteral("Open Settings"), false, false, true, QStringLiteral("skipped")},
      {"not readable", false, false, none, detail, QStringLiteral("Open Settings"), true, true, true,
       QStringLiteral("not done")},
      {"granted", true, true, [](PermissionChecklist& l) { l.update("p", PermissionState::granted); },
       QStringLiteral("Done"), {}, false, false, false, QStringLiteral("done")},
      {"confirmed", false, false, [](PermissionChecklist& l) { l.confirm("p"); }, QStringLiteral("Done"), {}, false, false,
       false, QStringLiteral("done")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPermission script;
    const OnboardingPermission permission = script.make("p", c.promptable, c.readable);
    ChecklistBinding checklist = bindingFor(permission);
    checklist->update(c.change);
    PermissionRow row(permission, checklist);
    // heightForWidth() is negative for a widget whose height does not depend on its width; the row
    // then gets 200 instead of an invalid size.
    row.resize(480, row.heightForWidth(480) > 0 ? row.heightForWidth(480) : 200);
    row.show();
    EXPECT_EQ(row.detailText(), c.detail);
    // Asked relative to the row, so the result depends on what the row hides and not on the state
    // of the window on screen.
    EXPECT_EQ(row.primaryButton().isVisibleTo(&row), !c.primary.isEmpty());
    if (!c.primary.isEmpty()) {
      EXPECT_EQ(row.primaryButton().text(), c.primary);
    }
    EXPECT_EQ(row.confirmButton().isVisibleTo(&row), c.confirm);
    EXPECT_EQ(row.skipButton().isVisibleTo(&row), c.skip);
    EXPECT_EQ(row.settingsHint()->isVisibleTo(&row), c.hints);
    EXPECT_EQ(row.hintText().isVisibleTo(&row), c.hints);
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Local Network, ") + c.spoken);
  }
}

TEST(PermissionRow, ButtonsStackWhenNarrow) {
  ScriptedPermission script;
  // An unreadable permission is used because it shows all three buttons, primary, confirm and
  // skip, which is the widest set a row has to fit.
  const OnboardingPermission permission = script.make("p", false, false);
  PermissionRow row(permission, bindingFor(permission));
  for (const auto& [width, stacked] : std::vector<std::pair<int, bool>>{{520, false}, {260, true}}) {
    row.resize(width, 400);
    row.show();
    // Lets the pending layout run after the resize; the geometries read below would otherwise
    // still be those of the previous width.
    QApplication::processEvents();
    EXPECT_EQ(row.buttonsStacked(), stacked) << width;
    const QRect primary = row.primaryButton().geometry();
    const QRect skip = row.skipButton().geometry();
    if (stacked) {
      EXPECT_EQ(primary.left(), skip.left());
      // Stacked, skip starts at least 8 pixels under the confirm button. Side by side it starts to
      // the right of it, so the order of the buttons is the same in both layouts.
      EXPECT_GE(skip.top(), row.confirmButton().geometry().bottom() + 8);
    } else {
      EXPECT_EQ(primary.center().y(), row.confirmButton().geometry().center().y());
      EXPECT_GT(skip.left(), row.confirmButton().geometry().right());
    }
  }
}

TEST(PermissionRow, ActionsChangeTheChecklist) {
  struct Case {
    const char* what;
    bool promptable;
    bool readable;
    bool withRequest;
    PermissionState reads;  // after the request
    int requests;
    int opened;
    PermissionState after;
  };
  for (const Case& c : std::vector<Case>{
           // The first Allow asks; an answer left unknown counts as denied.
           {"allow, still unknown", true, true, true, PermissionState::unknown, 1, 0, PermissionState::denied},
           {"allow, granted", true, true, true, PermissionState::granted, 1, 0, PermissionState::granted},
           // Without a request the row goes on as after any request.
           {"allow without a request", true, true, false, PermissionState::unknown, 0, 0, PermissionState::denied},
           {"not promptable opens the settings", false, true, true, PermissionState::granted, 0, 1,
            PermissionState::unknown},
       }) {
    SCOPED_TRACE(c.what);
    ScriptedPermission script;
    script.reads = c.reads;
    const OnboardingPermission permission = script.make("p", c.promptable, c.readable, c.withRequest);
    ChecklistBinding checklist = bindingFor(permission);
    PermissionRow row(permission, checklist);
    // The scripted request and check both answer within the call, so the click runs the whole
    // chain of request, check and checklist update before it returns.
    row.primaryButton().click();
    EXPECT_EQ(script.requests, c.requests);
    EXPECT_EQ(script.settingsOpened, c.opened);
    // With a request that leaves the state unknown the row ends up denied, since asking again
    // would not help. Where the click opens the settings instead, nothing has been read yet and
    // the state stays unknown.
    EXPECT_EQ(checklist->get().row("p")->state, c.after);
    // From the first tap on, the next step is the settings.
    EXPECT_EQ(row.primaryButton().text(), QStringLiteral("Open Settings"));
  }

  ScriptedPermission script;
  const OnboardingPermission unreadable = script.make("p", false, false);
  ChecklistBinding checklist = bindingFor(unreadable);
  PermissionRow row(unreadable, checklist);
  // A skip is not final: the confirm click that follows must still turn the row from skipped into
  // confirmed.
  row.skipButton().click();
  EXPECT_EQ(checklist->get().row("p")->state, PermissionState::skipped);
  row.confirmButton().click();
  EXPECT_EQ(checklist->get().row("p")->state, PermissionState::confirmed);

  // A permission without a checklist row reads as unknown and its button does nothing.
  PermissionRow orphan(unreadable, std::make_shared<Observable<PermissionChecklist>>());
  EXPECT_EQ(orphan.primaryButton().text(), QStringLiteral("Open Settings"));
  orphan.primaryButton().click();
  EXPECT_EQ(script.settingsOpened, 0);
}

// While the request runs (the local-network check holds the browser for 2 s) the row stays as
// it was: no settings hints or "Open Settings" for a moment before "Done", and no change of
// height until the answer is in.
TEST(PermissionRow, AllowWaitsForTheAnswerWithoutShowingTheSettingsSteps) {
  for (const PermissionState answer : {PermissionState::granted, PermissionState::denied}) {
    SCOPED_TRACE(int(answer));
    ScriptedPermission script;
    script.reads = answer;
    OnboardingPermission permission = script.make("p", true, true);
    std::function<void()> answerNow;
    // Keeps the completion instead of calling it, which holds the row in the middle of its request
    // until the test calls answerNow().
    permission.request = [&](std::function<void()> done) { answerNow = std::move(done); };
    ChecklistBinding checklist = bindingFor(permission);
    PermissionRow row(permission, checklist);
    row.resize(480, 300);
    row.show();
    // Taken before the click as the reference for the height, which must not change while the
    // request runs.
    const int before = row.heightForWidth(480);
    row.primaryButton().click();
    // Stops here if the request was never made, because calling an empty std::function throws.
    ASSERT_TRUE(answerNow);
    EXPECT_TRUE(row.requesting());
    EXPECT_EQ(row.primaryButton().text(), QStringLiteral("Allow"));
    EXPECT_FALSE(row.primaryButton().isEnabled()) << "one request at a time";
    EXPECT_FALSE(row.settingsHint()->isVisibleTo(&row));
    EXPECT_FALSE(row.hintText().isVisibleTo(&row));
    EXPECT_EQ(row.detailText(), QStringLiteral("So Velto can find your devices."));
    EXPECT_EQ(row.heightForWidth(480), before) << "nothing moves while it asks";

    // Completing the request makes the row read the state through its check. That answers with the
    // scripted value, so the checklist is up to date as soon as this returns.
    answerNow();
    EXPECT_FALSE(row.requesting());
    EXPECT_EQ(checklist->get().row("p")->state, answer);
    const bool granted = answer == PermissionState::granted;
    EXPECT_EQ(row.detailText(), granted ? QStringLiteral("Done") : QStringLiteral("Turned off. You can turn it on in Settings."));
    EXPECT_EQ(row.settingsHint()->isVisibleTo(&row), !granted) << "the settings steps only when they are needed";
    if (!granted) {
      EXPECT_EQ(row.primaryButton().text(), QStringLiteral("Open Settings"));
      EXPECT_TRUE(row.primaryButton().isEnabled());
    }
  }
}

// The chip and the outlined button are no larger than the row's title.
TEST(OnboardingButton, TheRowsButtonsTakeTheTitlesSize) {
  for (const auto style : {OnboardingButtonStyle::chip, OnboardingButtonStyle::outlineCompact}) {
    OnboardingButton button(QStringLiteral("Allow"), style);
    EXPECT_EQ(button.font().pixelSize(), textFont(TextStyle::body).pixelSize());
  }
}

TEST(PermissionsScreen, RechecksReadableRowsOnShowAndOnActivation) {
  ScriptedPermission readable;
  // Its check is scripted and counts like the other one, so a screen that wrongly asked an
  // unreadable permission would be noticed.
  ScriptedPermission unreadable;
  readable.reads = PermissionState::granted;
  std::vector<OnboardingPermission> permissions{readable.make("a", true, true), unreadable.make("b", false, false)};
  OnboardingHost host;
  host.permissions = permissions;
  auto checklist = std::make_shared<Observable<PermissionChecklist>>(host.checklist());
  // Skipped before the screen exists, so that the check on showing has a state to replace.
  checklist->update([](PermissionChecklist& list) { list.skip("a"); });
  {
    PermissionsScreen screen(permissions, checklist);
    // Building the screen asks nothing; the first check belongs to the show that follows.
    EXPECT_EQ(readable.checks, 0);
    screen.show();
    EXPECT_EQ(readable.checks, 1);
    EXPECT_EQ(unreadable.checks, 0);
    // A skipped row turns done only when the check reads granted.
    EXPECT_EQ(checklist->get().row("a")->state, PermissionState::granted);
    // Showing the window may itself activate the application: count from after that.
    QApplication::processEvents();
    const int before = readable.checks;
    QMetaObject::invokeMethod(qApp, [] {
      Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    });
    QApplication::processEvents();
    // Exactly one more: a single activation must not check a row twice.
    EXPECT_EQ(readable.checks, before + 1);
  }
  // Gone with its screen, the activation check is not made any more.
  const int after = readable.checks;
  // The signal is sent after the screen is destroyed. A connection that had outlived it would
  // raise the counter or call into a dead object.
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(readable.checks, after);
}

class OnboardingViewTest : public ::testing::Test {
 protected:
  // The members are initialised in the order they are declared, so the folder exists before the
  // defaults file is placed in it, and the defaults before the store that uses them.
  OnboardingViewTest() : defaults_(std::make_shared<UserDefaults>(home_.path() / "defaults.json")), store_(defaults_, allSteps) {}

  // Without a store the view gets a null pointer and has nowhere to save its progress. The host's
  // callbacks capture the fixture, so the returned view has to be destroyed before it, as a local
  // of the test is.
  std::unique_ptr<OnboardingView> view(OnboardingFlow flow, bool withStore = true) {
    OnboardingHost host;
    ScriptedPermission script;
    host.permissions = {script.make("p", true, true)};
    // The script ends with this function, while the permissions screen calls the check later, when
    // it is shown. The check is therefore replaced by one that captures nothing.
    host.permissions.front().check = [](std::function<void(PermissionState)> done) { done(PermissionState::unknown); };
    host.onFinish = [this] { ++finished_; };
    host.onPair = [this] { ++paired_; };
    host.clipboardSync = [this] { return clipboard_; };
    host.setClipboardSync = [this](bool on) { clipboard_ = on; };
    auto made = std::make_unique<OnboardingView>(std::move(host), std::move(flow), withStore ? &store_ : nullptr);
    made->resize(560, 680);
    made->show();
    return made;
  }

  testing::TempFolder home_;
  std::shared_ptr<UserDefaults> defaults_;
  OnboardingStore store_;
  int finished_ = 0;
  int paired_ = 0;
  bool clipboard_ = false;
};

TEST_F(OnboardingViewTest, WalksTheStepsAndStoresEachChange) {
  auto onboarding = view(OnboardingFlow(0, std::nullopt, allSteps));
  // Opening stores nothing.
  EXPECT_EQ(store_.resumeStep(), std::nullopt);
  EXPECT_NE(dynamic_cast<WelcomeScreen*>(onboarding->screen()), nullptr);
  EXPECT_FALSE(onboarding->backButton().isVisibleTo(onboarding.get()));
  EXPECT_TRUE(onboarding->skipButton().isVisibleTo(onboarding.get()));
  EXPECT_EQ(onboarding->primaryButton().text(), QStringLiteral("Continue"));
  EXPECT_EQ(onboarding->skipButton().accessibleDescription(),
            QStringLiteral("Skips the welcome. You can see it again in Settings."));

  // Return presses the primary button.
  QTest::keyClick(onboarding.get(), Qt::Key_Return);
  EXPECT_EQ(onboarding->flow().current(), OnboardingStep::connect);
  EXPECT_EQ(store_.resumeStep(), OnboardingStep::connect);
  auto* connect = dynamic_cast<ConnectScreen*>(onboarding->screen());
  ASSERT_NE(connect, nullptr);
  // Pairing from this step can be started more than once, and it never moves the flow on: the host
  // hears each click and the step stays.
  connect->pairButton().click();
  connect->pairButton().click();
  EXPECT_EQ(paired_, 2);
  EXPECT_EQ(onboarding->flow().current(), OnboardingStep::connect);

  onboarding->primaryButton().click();
  EXPECT_NE(dynamic_cast<PermissionsScreen*>(onboarding->screen()), nullptr);
  EXPECT_EQ(onboarding->dots().index(), 2);
  // Going back is stored like going forward, so someone who quits now resumes on connect and not
  // on the furthest step reached.
  onboarding->backButton().click();
  EXPECT_EQ(store_.resumeStep(), OnboardingStep::connect);
  // The first click returns to the permissions, the second goes on to the drop shelf.
  onboarding->primaryButton().click();
  onboarding->primaryButton().click();
  // A host without a drop-shelf screen shows an empty one.
  EXPECT_EQ(onboarding->flow().current(), OnboardingStep::dropShelf);
  // Compares the exact class. A dynamic_cast to QWidget would succeed for every screen and prove
  // nothing.
  EXPECT_EQ(onboarding->screen()->metaObject(), &QWidget::staticMetaObject);
  onboarding->primaryButton().click();
  EXPECT_NE(dynamic_cast<DoneScreen*>(onboarding->screen()), nullptr);
  EXPECT_FALSE(onboarding->skipButton().isVisibleTo(onboarding.get()));
  EXPECT_EQ(onboarding->primaryButton().text(), QStringLiteral("Start using Velto"));
  // Reaching the last screen does not finish the onboarding; that takes its primary button.
  EXPECT_EQ(finished_, 0);

  // The done screen's switch writes through the host.
  auto* done = dynamic_cast<DoneScreen*>(onboarding->screen());
  done->clipboardSwitch().click();
  EXPECT_TRUE(clipboard_);

  // Enter on the keypad is a different key from Return and has to press the button as well.
  QTest::keyClick(onboarding.get(), Qt::Key_Enter);
  EXPECT_EQ(finished_, 1);
  // Finishing writes the version and clears the resume step, so the next start neither shows the
  // onboarding nor resumes it.
  EXPECT_EQ(defaults_->integer("velto.onboardingVersion"), store_.version());
  EXPECT_EQ(store_.resumeStep(), std::nullopt);
}

TEST_F(OnboardingViewTest, SkipStoresTheFinishedVersion) {
  store_.setResumeStep(OnboardingStep::permissions);
  auto onboarding = view(OnboardingFlow(0, store_.resumeStep(), allSteps));
  // Resumed on a later step: Back reaches the steps before it.
  EXPECT_TRUE(onboarding->backButton().isVisibleTo(onboarding.get()));
  // Two steps back, from permissions over connect to welcome, although this view never showed
  // those two before.
  onboarding->backButton().click();
  onboarding->backButton().click();
  EXPECT_EQ(onboarding->flow().current(), OnboardingStep::welcome);
  onboarding->skipButton().click();
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(defaults_->integer("velto.onboardingVersion"), store_.version());
  EXPECT_FALSE(store_.needsOnboarding(false));
  // Skipping does not jump to the last step: the flow stays where it was and the host is told that
  // it is over.
  EXPECT_EQ(onboarding->flow().current(), OnboardingStep::welcome);
}

TEST_F(OnboardingViewTest, WithoutAStoreOnlyTheHostHears) {
  // Starts on the last step, so that one click is enough to finish.
  auto onboarding = view(OnboardingFlow(0, OnboardingStep::done, allSteps), false);
  onboarding->primaryButton().click();
  EXPECT_EQ(finished_, 1);
  // The key must be absent, not merely zero, which shows that nothing was written.
  EXPECT_FALSE(defaults_->contains("velto.onboardingVersion"));
}

TEST_F(OnboardingViewTest, OnAShortWindowOnlyTheStepsScreenScrolls) {
  auto onboarding = view(OnboardingFlow(0, std::nullopt, allSteps));
  QScrollArea& area = onboarding->stepArea();
  const auto scrolls = [&] { return area.verticalScrollBar()->isVisibleTo(&area); };
  // The screen gets the room it needs: all of it where it fits, never squeezed below its least.
  const auto whole = [&] {
    QWidget& screen = *onboarding->screen();
    // A screen with a layout is measured through it, at its present width, because wrapped text
    // needs more height when narrow. One without falls back to its own heightForWidth().
    const int needed = screen.layout() ? screen.layout()->totalMinimumHeightForWidth(screen.width())
                                       : screen.heightForWidth(screen.width());
    return screen.height() >= needed && screen.height() >= area.viewport()->height();
  };
  const auto within = [&](const QWidget& widget, const QWidget& in) {
    // Moves the widget's rectangle into the coordinates of the other one and asks whether it lies
    // fully inside. The second argument has to be an ancestor of the first, as mapTo() requires.
    return QRect(QPoint(0, 0), in.size()).contains(QRect(widget.mapTo(&in, QPoint(0, 0)), widget.size()));
  };
  // At 680 every step has to fit without scrolling; at 360 at least one must scroll.
  for (int height : {680, 360}) {
    onboarding->resize(560, height);
    bool scrolled = false;
    while (true) {
      // Lets the layout settle after the resize or the change of step, before anything is
      // measured.
      QApplication::processEvents();
      SCOPED_TRACE(std::to_string(height) + " high, step " + std::to_string(onboarding->flow().index));
      EXPECT_TRUE(whole());
      if (height == 680) {
        EXPECT_FALSE(scrolls());
      }
      scrolled = scrolled || scrolls();
      // Back, Skip and the primary button stay in view, outside what scrolls.
      for (const QWidget* button : std::initializer_list<const QWidget*>{
               &onboarding->backButton(), &onboarding->skipButton(), &onboarding->primaryButton()}) {
        // Hidden buttons have no meaningful place: Back on the first step, Skip on the last.
        if (!button->isVisibleTo(onboarding.get())) continue;
        EXPECT_TRUE(within(*button, *onboarding));
        EXPECT_FALSE(QRect(area.mapTo(onboarding.get(), QPoint(0, 0)), area.size())
                         .intersects(QRect(button->mapTo(onboarding.get(), QPoint(0, 0)), button->size())));
      }
      // Every button of the screen can be scrolled into view.
      for (QAbstractButton* button : onboarding->screen()->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(onboarding->screen())) continue;
        // Scrolls no further than needed, with no margin, so a button that still sticks out
        // afterwards cannot be reached fully at this size.
        area.ensureWidgetVisible(button, 0, 0);
        EXPECT_TRUE(within(*button, *area.viewport())) << button->text().toStdString();
      }
      // Leaves before the click, because the primary button on the last step would finish the
      // onboarding instead of moving on.
      if (onboarding->flow().isLast()) break;
      // The buttons checked above may have left the area scrolled down, so the zero expected next
      // has to come from the change of step.
      onboarding->primaryButton().click();
      // A new step starts at its top.
      EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    }
    if (height == 360) {
      // Guards the test itself: if nothing scrolled at this height, the checks for the short
      // window would pass without having tested scrolling.
      EXPECT_TRUE(scrolled) << "no step needs more than 360";
    }
    while (onboarding->flow().index != 0) onboarding->backButton().click();
  }
}

TEST_F(OnboardingViewTest, TheChecklistOutlivesTheStep) {
  auto onboarding = view(OnboardingFlow(0, OnboardingStep::permissions, allSteps));
  auto* screen = dynamic_cast<PermissionsScreen*>(onboarding->screen());
  ASSERT_NE(screen, nullptr);
  screen->rows().front()->skipButton().click();
  onboarding->primaryButton().click();
  onboarding->backButton().click();
  // The skip was made on a screen that the flow has since left. It survives because the checklist
  // belongs to the onboarding view and not to the screen.
  EXPECT_EQ(onboarding->checklist().row("p")->state, PermissionState::skipped);
  // Fetched again, as the pointer from before the two clicks may belong to a screen that no longer
  // exists.
  screen = dynamic_cast<PermissionsScreen*>(onboarding->screen());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->rows().front()->detailText(), QStringLiteral("Skipped. So Velto can find your devices."));
}

}  // namespace
}  // namespace velto
