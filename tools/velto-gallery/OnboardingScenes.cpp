/*
 * Builds three sheets of onboarding pictures: whole windows, permission rows and small parts. A
 * sheet holds closures, so no widget exists until a cell's function is called, and each call
 * builds a new one. Sample permissions go into a host with fixed answers, or into a checklist that
 * is brought to the wanted state before its row is built. The finished widget then passes through
 * at(), which pins its animations to one time, and in some cells through still() after that. Both
 * reach only the timelines that exist by then, so they come last.
 */
#include "OnboardingScenes.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "AppScenes.hpp"
#include "app/shelf/DropShelfOnboardingScreen.hpp"
#include "app/onboarding/MacOnboarding.hpp"
#include "ui/design/animation/AnimationTimeline.hpp"
#include "ui/onboarding/OnboardingButton.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/onboarding/PermissionRow.hpp"
#include "ui/onboarding/SettingsRowHint.hpp"
#include "ui/design/Theme.hpp"

namespace velto::gallery {
namespace {

// The check calls done at once, on the caller's stack, with the fixed state in `reads`, so the
// desktop is not asked. The two flags are neighbours of the same type, promptable first and
// readable second; swapping them at a call would still compile.
OnboardingPermission permission(std::string id, const QString& title, const QString& detail, const QString& symbol,
                                bool promptable, bool readable, PermissionState reads) {
  OnboardingPermission made;
  made.id = std::move(id);
  made.title = title;
  made.detail = detail;
  made.systemImage = symbol;
  made.promptable = promptable;
  made.readable = readable;
  // The state is captured by value because the closure is kept in the permission and runs after
  // this function has returned.
  made.check = [reads](std::function<void(PermissionState)> done) { done(reads); };
  return made;
}

// Not promptable but readable. row() does not run the check itself, so the granted default here is
// not what sets a row's state; the `change` function does that.
OnboardingPermission notifications(PermissionState reads = PermissionState::granted) {
  return permission("notifications", QStringLiteral("Notifications"), QStringLiteral("So you see what arrives."),
                    QStringLiteral("bell.badge"), false, true, reads);
}

// Promptable and readable, so this one permission can serve the allow, asking, requested, denied,
// skipped and granted rows.
OnboardingPermission network(PermissionState reads = PermissionState::unknown) {
  OnboardingPermission made = permission("network", QStringLiteral("Local Network"),
                                         QStringLiteral("So Velto can find your devices."), QStringLiteral("wifi"), true,
                                         true, reads);
  made.hint = QStringLiteral("If no devices show up, check that the Avahi daemon runs and that no firewall blocks "
                             "mDNS (UDP 5353) or Velto's receiving port.");
  return made;
}

// Neither promptable nor readable: its check reports unknown, and the confirmed row gets its state
// from confirm() on the checklist. It sets hintRow as well as hint, where network() sets hint
// alone.
OnboardingPermission paste() {
  OnboardingPermission made =
      permission("paste", QStringLiteral("Paste from Other Apps"),
                 QStringLiteral("For clipboard sync. Your desktop asks the first time; choose Allow."),
                 QStringLiteral("doc.on.clipboard"), false, false, PermissionState::unknown);
  made.hint = QStringLiteral("Settings › Privacy › Paste from Other Apps");
  made.hintRow = QStringLiteral("Velto");
  return made;
}

// The two permissions answer their checks differently, granted for notifications and unknown for
// the network. Clipboard sync reads as on, and the setter drops its argument, so a change made in
// the view does not come back through the getter.
OnboardingHost host() {
  OnboardingHost made;
  made.permissions = {notifications(), network()};
  made.clipboardNote = QStringLiteral("Copy here, paste on your iPhone or Android phone.");
  made.tips = {{QStringLiteral("menubar.arrow.up.rectangle"), QStringLiteral("Velto lives in the system tray")},
               {QStringLiteral("hand.draw"), QStringLiteral("Drop files on a device to send them")},
               {QStringLiteral("square.and.arrow.up"),
                QStringLiteral("In your file manager, use Open With › Send with Velto")}};
  made.clipboardSync = [] { return true; };
  made.setClipboardSync = [](bool) {};
  // Each call gives a new screen without a parent, so the caller has to take ownership of it.
  made.dropShelfScreen = []() -> QWidget* { return new DropShelfOnboardingScreen(galleryShelf(true, false)); };
  return made;
}

// Every animation under `root` draws the frame of `seconds`.
QWidget* at(QWidget* root, double seconds) {
  // findChildren looks through the whole tree below `root` but not at `root` itself. A timeline
  // added after this call keeps its own clock.
  for (AnimationTimeline* timeline : root->findChildren<AnimationTimeline*>()) {
    timeline->setClock([seconds] { return seconds; });
    // This leaves still mode, so still() has to be applied after at(); the other way round, its
    // effect would be undone here.
    timeline->setStill(false);
  }
  return root;
}

// Every animation under `root` in still mode, as with the desktop's reduce motion on.
QWidget* still(QWidget* root) {
  for (AnimationTimeline* timeline : root->findChildren<AnimationTimeline*>()) timeline->setStill(true);
  return root;
}

// The default host is built afresh for each call. The flow is given every step, whichever one is
// shown, and the zero margins leave the view the whole 560 by 680 frame.
QWidget* window(OnboardingStep step, double seconds, OnboardingHost made = host()) {
  auto* frame = new QWidget;
  frame->setFixedSize(560, 680);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  const std::vector<OnboardingStep> steps(OnboardingSteps::allCases.begin(), OnboardingSteps::allCases.end());
  // The layout makes the view a child of `frame`, so deleting the frame deletes the view too.
  layout->addWidget(new OnboardingView(std::move(made), OnboardingFlow(0, step, steps), nullptr));
  return at(frame, seconds);
}

// A permission row on a checklist brought into a state by `change`.
QWidget* row(const OnboardingPermission& shown, std::function<void(PermissionChecklist&)> change) {
  // The host serves only to make a checklist of this one permission. `change` runs before the row
  // is built, so the row starts from the final state and does not have to follow an update. An id
  // used in `change` must be that of `shown`, such as "network" for network().
  OnboardingHost holder;
  holder.permissions = {shown};
  auto checklist = std::make_shared<Observable<PermissionChecklist>>(holder.checklist());
  checklist->update(change);
  return at(new PermissionRow(shown, checklist), 0.5);
}

// Leaves the checklist as the host made it, for rows in their starting state.
void nothing(PermissionChecklist&) {}

}  // namespace

std::vector<Sheet> onboardingSheets() {
  // The seconds choose the frame, for example 2.0 and 4.0 for two moments of the connect step. The
  // still cells pass a time as well, because window() pins the clock before still() changes the
  // mode.
  const Sheet screens{
      QStringLiteral("onboarding"),
      {
          {QStringLiteral("welcome document leaving the phone 0.4 s"), [] { return window(OnboardingStep::welcome, 0.4); }},
          {QStringLiteral("welcome document on its way 1.0 s"), [] { return window(OnboardingStep::welcome, 1.0); }},
          {QStringLiteral("welcome still"), [] { return still(window(OnboardingStep::welcome, 1.0)); }},
          {QStringLiteral("connect three digits 2.0 s"), [] { return window(OnboardingStep::connect, 2.0); }},
          {QStringLiteral("connect matched 4.0 s"), [] { return window(OnboardingStep::connect, 4.0); }},
          {QStringLiteral("connect still"), [] { return still(window(OnboardingStep::connect, 1.0)); }},
          {QStringLiteral("permissions"), [] { return window(OnboardingStep::permissions, 1.0); }},
          {QStringLiteral("drop shelf placeholder"), [] { return window(OnboardingStep::dropShelf, 1.0); }},
          {QStringLiteral("done"), [] { return window(OnboardingStep::done, 1.0); }},
      }};

  // The last value of a cell is its width. The final cell repeats the paste row at 300 instead of
  // 480 to show how it lays out with less room.
  const Sheet rows{
      QStringLiteral("onboarding-rows"),
      {
          {QStringLiteral("unknown promptable allow"), [] { return row(network(), nothing); }, 480},
          {QStringLiteral("unknown not promptable open settings"),
           [] { return row(notifications(), nothing); }, 480},
          {QStringLiteral("asking after allow"),
           [] {
             // A request whose answer never comes: the row as it waits.
             OnboardingPermission asked = network();
             asked.request = [](std::function<void()>) {};
             OnboardingHost holder;
             holder.permissions = {asked};
             auto checklist = std::make_shared<Observable<PermissionChecklist>>(holder.checklist());
             auto* waiting = new PermissionRow(asked, checklist);
             // The click goes through the row's own button, where row() would change the checklist
             // directly. The request drops its callback, so it never reports an end, and at()
             // comes after the click to reach timelines that the click may add.
             waiting->primaryButton().click();
             return at(waiting, 0.5);
           },
           480},
          {QStringLiteral("requested open settings with hint"),
           [] { return row(network(), [](PermissionChecklist& list) { list.tap("network"); }); }, 480},
          {QStringLiteral("denied"),
           [] {
             return row(network(), [](PermissionChecklist& list) { list.update("network", PermissionState::denied); });
           },
           480},
          {QStringLiteral("skipped"), [] { return row(network(), [](PermissionChecklist& list) { list.skip("network"); }); },
           480},
          {QStringLiteral("granted"),
           [] {
             return row(network(), [](PermissionChecklist& list) { list.update("network", PermissionState::granted); });
           },
           480},
          {QStringLiteral("not readable with settings row hint"), [] { return row(paste(), nothing); }, 480},
          {QStringLiteral("confirmed"),
           [] { return row(paste(), [](PermissionChecklist& list) { list.confirm("paste"); }); }, 480},
          {QStringLiteral("narrow buttons stacked"), [] { return row(paste(), nothing); }, 300},
      }};

  const Sheet parts{
      QStringLiteral("onboarding-parts"),
      {
          {QStringLiteral("settings row hint ask 0.5 s"), [] { return at(new SettingsRowHint(QStringLiteral("Velto")), 0.5); },
           300},
          {QStringLiteral("settings row hint allow 2.0 s"),
           [] { return at(new SettingsRowHint(QStringLiteral("Velto")), 2.0); }, 300},
          {QStringLiteral("settings row hint long title"),
           [] {
             return at(new SettingsRowHint(QStringLiteral("Velto and every other application on this computer")), 2.0);
           },
           300},
          {QStringLiteral("continue"),
           [] { return new OnboardingButton(QStringLiteral("Continue"), OnboardingButtonStyle::cta); }, 400},
          {QStringLiteral("continue pressed"),
           [] {
             auto* button = new OnboardingButton(QStringLiteral("Continue"), OnboardingButtonStyle::cta);
             // Sets the pressed look without a click, so no click handler runs.
             button->setDown(true);
             return button;
           },
           400},
          {QStringLiteral("chip"), [] { return new OnboardingButton(QStringLiteral("Allow"), OnboardingButtonStyle::chip); }},
          {QStringLiteral("outline"),
           [] { return new OnboardingButton(QStringLiteral("Pair a device now"), OnboardingButtonStyle::outline); }},
          {QStringLiteral("outline compact"),
           [] { return new OnboardingButton(QStringLiteral("I've allowed it"), OnboardingButtonStyle::outlineCompact); }},
      }};
  return {screens, rows, parts};
}

}  // namespace velto::gallery
