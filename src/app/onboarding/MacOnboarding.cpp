/*
 * Opens the welcome window, at most one at a time, and builds the host through which its view
 * reads and changes the application model. `show` either brings the open window forward or makes a
 * new one around an `OnboardingView`. Finishing in the view closes the window, so both ways out
 * end in the same close callback, which forgets the window and tells the model. The callbacks hold
 * the model by reference, so it must outlive the window.
 */
#include "app/onboarding/MacOnboarding.hpp"

#include <vector>

#include <QCloseEvent>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "app/shelf/DropShelfOnboardingScreen.hpp"
#include "app/MacModel.hpp"
#include "app/onboarding/MacPermissions.hpp"
#include "app/ShellWindows.hpp"
#include "core/VeltoCore.hpp"
#include "platform/qt/WindowCentring.hpp"
#include "ui/onboarding/OnboardingView.hpp"

namespace velto {
namespace {

// A top-level window that reports every close, whoever closes it.
class OnboardingWindow : public QWidget {
 public:
  explicit OnboardingWindow(std::function<void()> closed) : closed_(std::move(closed)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The base class goes first because it settles whether the event is accepted; a close that is
    // turned down reports nothing.
    QWidget::closeEvent(event);
    if (event->isAccepted() && closed_) closed_();
  }

 private:
  std::function<void()> closed_;
};

// Brings a window ahead of other applications and puts the popover away.
void bringForward(QWidget& window, MacModel& model) {
  window.show();
  window.raise();
  window.activateWindow();
  model.windows().closePopover();
}

}  // namespace

MacOnboarding::MacOnboarding(std::shared_ptr<UserDefaults> defaults)
    : store_(std::move(defaults),
             std::vector<OnboardingStep>(OnboardingSteps::allCases.begin(), OnboardingSteps::allCases.end())) {}

MacOnboarding::~MacOnboarding() {
  // Deleting is not closing: the model is going away and hears nothing more.
  delete window_.data();
}

bool MacOnboarding::isExistingUser(const VeltoCore& core, const UserDefaults& defaults) {
  // The presence of the key is enough; its value is not read.
  return !core.knownDevices().get().empty() || defaults.contains("velto.recents");
}

// The view is looked up among the window's children and not stored, so there is no second pointer
// to clear when the window closes. Null while no window is open.
OnboardingView* MacOnboarding::view() const { return window_ ? window_->findChild<OnboardingView*>() : nullptr; }

void MacOnboarding::show(MacModel& model, OnboardingFlow flow) {
  // The flow passed in is dropped here: the open window goes on with the one it was made with.
  if (window_) {
    bringForward(*window_, model);
    return;
  }
  auto* window = new OnboardingWindow([this, &model] {
    // Cleared before the model is told, so that a `show` called in response makes a new window and
    // does not raise the one that is closing.
    window_ = nullptr;
    model.onboardingChanged();
  });
  // Qt deletes the window after an accepted close, so the callback above only forgets it.
  window->setAttribute(Qt::WA_DeleteOnClose);
  // `CustomizeWindowHint` turns off the default title bar controls, which leaves the title and the
  // close button named here and asks for no minimise or maximise button.
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  window->setWindowTitle(QStringLiteral("Welcome to Velto"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  // The view gets a pointer to `store_`, so it must be gone before that member is. The destructor
  // sees to this by deleting the window in its body, which runs before the members are destroyed.
  auto* view = new OnboardingView(host(model, [this] {
                                    if (window_) window_->close();
                                  }),
                                  std::move(flow), &store_);
  // Adding the view to the layout makes it a child of the window: it is deleted along with it, and
  // `view()` can find it.
  layout->addWidget(view);
  // On a screen shorter than the window the step's screen scrolls between the fixed top row and
  // the buttons.
  placeOnScreen(*window, QSize(windowWidth, windowHeight), /*fixedSize=*/true);
  window_ = window;
  bringForward(*window, model);
  view->setFocus();
}

OnboardingHost MacOnboarding::host(MacModel& model, std::function<void()> onFinish) {
  OnboardingHost host;

  OnboardingPermission notifications;
  notifications.id = "notifications";
  notifications.title = QStringLiteral("Notifications");
  notifications.detail = QStringLiteral("So you see what arrives.");
  notifications.systemImage = QStringLiteral("bell.badge");
  // A notification server shows what it is sent: there is nothing to ask for.
  notifications.promptable = false;
  // No `request` is set for this entry, in keeping with `promptable` being false; whoever uses the
  // host must look at that flag before calling it.
  notifications.readable = true;
  notifications.check = [&model](std::function<void(PermissionState)> done) {
    MacPermissions::notifications(QDBusConnection::sessionBus(), &model, std::move(done));
  };
  notifications.openSettings = [] { MacPermissions::openSettings(MacPermissions::SettingsPage::notifications); };
  host.permissions.push_back(std::move(notifications));

  OnboardingPermission network;
  network.id = "network";
  network.title = QStringLiteral("Local Network");
  network.detail = QStringLiteral("So Velto can find your devices.");
  network.systemImage = QStringLiteral("wifi");
  network.promptable = true;
  network.readable = true;
  network.hint = QStringLiteral("If no devices show up, check that the Avahi daemon runs and that no firewall blocks "
                                "mDNS (UDP 5353) or Velto's receiving port.");
  network.check = [&model](std::function<void(PermissionState)> done) {
    // `done` runs before this check returns, while the notifications check hands its `done` on. A
    // caller has to cope with an answer that arrives during the call.
    done(MacPermissions::localNetwork(model.core().browser(), *model.services().defaults));
  };
  network.request = [&model](std::function<void()> done) {
    MacPermissions::askLocalNetwork(model.core().browser(), *model.services().defaults, &model, std::move(done));
  };
  network.openSettings = [] { MacPermissions::openSettings(MacPermissions::SettingsPage::network); };
  host.permissions.push_back(std::move(network));

  host.clipboardNote = QStringLiteral("Copy here, paste on your iPhone or Android phone.");
  host.tips = {
      {QStringLiteral("menubar.arrow.up.rectangle"), QStringLiteral("Velto lives in the system tray")},
      {QStringLiteral("hand.draw"), QStringLiteral("Drop files on a device to send them")},
      {QStringLiteral("square.and.arrow.up"), QStringLiteral("In your file manager, use Open With › Send with Velto")},
  };
  // Passed as functions and not as a value, so that the view reads the model's setting at the time
  // it asks, even if it was changed elsewhere while the window was open.
  host.clipboardSync = [&model] { return model.clipboardSync(); };
  host.setClipboardSync = [&model](bool on) { model.setClipboardSync(on); };
  host.onPair = [&model] { model.showNearby(); };
  host.onFinish = std::move(onFinish);
  // Each call makes a new screen without a parent and keeps no pointer to it, so the caller has to
  // take ownership.
  host.dropShelfScreen = [&model]() -> QWidget* { return new DropShelfOnboardingScreen(model.dropShelf()); };
  return host;
}

}  // namespace velto
