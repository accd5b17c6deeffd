// The application's windows on the smallest screen supported (1024x600) under a real window
// manager (openbox): each is inside the screen's available area, title bar and all, shrunk
// where it is larger, and its buttons take the pointer's clicks. The file dialog of the send
// panel opens above the panel, which stays above other windows.
#include "CoreFixture.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "DesktopFakes.hpp"
#include "Openbox.hpp"
#include "PrivateBus.hpp"
#include "QtTestRun.hpp"
#include "Xdotool.hpp"
#include "app/MacModel.hpp"
#include "app/onboarding/MacOnboarding.hpp"
#include "app/settings/MacSettingsView.hpp"
#include "core/ReceiverModel.hpp"
#include "core/SendController.hpp"
#include "app/windows/FittingScrollArea.hpp"
#include "app/windows/MacShellWindows.hpp"
#include "app/windows/PopoverView.hpp"
#include "app/windows/PopoverWindow.hpp"
#include "app/windows/PromptPanelController.hpp"
#include "app/windows/SendPanelView.hpp"
#include "platform/qt/DialogFilePicker.hpp"
#include "platform/qt/Notifier.hpp"
#include "ui/design/controls/VeTextButton.hpp"
#include "ui/onboarding/OnboardingButton.hpp"
#include "ui/onboarding/OnboardingView.hpp"

namespace velto::testing {
namespace {

// Generous: under a loaded machine the server and the window manager are slow.
constexpr int bound = 60000;

QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
QRect onScreen(const QWidget& widget) { return {widget.mapToGlobal(QPoint(0, 0)), widget.size()}; }

std::string describe(const QRect& rect) {
  std::ostringstream text;
  text << rect.width() << "x" << rect.height() << "+" << rect.x() << "+" << rect.y();
  return text.str();
}

// The window manager has taken the window in (it sets WM_STATE on what it manages).
bool managed(const QWidget& window) {
  return runServingEvents({"xprop", "-id", std::to_string(window.winId()), "WM_STATE"}).output.find("window state:") !=
         std::string::npos;
}

// The managed windows from the bottom of the stack to its top, as the window manager tells.
std::vector<WId> stacking() {
  std::istringstream root(runServingEvents({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).output);
  std::vector<WId> windows;
  for (std::string word; root >> word;) {
    if (word.rfind("0x", 0) == 0) windows.push_back(std::stoul(word, nullptr, 16));
  }
  return windows;
}

// A click in the middle of the widget with the pointer, as a person's: whatever window is on top
// there takes it.
void click(const QWidget& widget) {
  const QPoint at = widget.mapToGlobal(widget.rect().center());
  // The server takes the move before the click, in order (a synchronous move waits for a motion
  // that never comes when the pointer is there already).
  xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
}

class SmallScreen : public CoreFixture, public DesktopFakes {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(smallScreenWidth, smallScreenHeight));
    // Qt's own file dialog, the one a desktop without a file chooser of its own gets.
    model = std::make_unique<MacModel>(*core, DesktopServices{clipboard, session, idle, secureInput, pasteAccess,
                                                              notifier, workspace, dialogs, loginItem,
                                                              std::make_shared<UserDefaults>(root() / "standard.json"),
                                                              {}});
    shell = std::make_unique<MacShellWindows>(*model, false, [] {});
    model->setWindows(shell.get());
  }
  void TearDown() override {
    if (model) model->setWindows(nullptr);
    shell.reset();
    model.reset();
    CoreFixture::TearDown();
  }

  bool until(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          main.runUntilIdle();
          return done();
        },
        bound);
  }
  // Managed, with its frame if it has one, and wholly inside the available area.
  bool placedOnScreen(const QWidget& window, bool framed) {
    return until([&] {
      return window.isVisible() && managed(window) &&
             (!framed || !window.windowHandle()->frameMargins().isNull()) &&
             available().contains(window.frameGeometry());
    });
  }

  Openbox windowManager;
  PrivateBus bus;
  Notifier notifier{bus.connect()};
  DialogFilePicker dialogs{/*nativeDialog=*/false};
  std::unique_ptr<MacModel> model;
  std::unique_ptr<MacShellWindows> shell;
};

TEST_F(SmallScreen, TheWelcomeHasItsTitleBarOnScreenAndEveryStepIsFinishedWithThePointer) {
  model->showWelcome();
  QWidget* window = model->onboarding().window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(placedOnScreen(*window, true)) << describe(window->frameGeometry());
  EXPECT_EQ(window->width(), MacOnboarding::windowWidth);
  EXPECT_LT(window->height(), MacOnboarding::windowHeight);
  OnboardingView& view = *model->onboarding().view();
  for (int step = 0;; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_TRUE(until([&] { return view.flow().index == step && !view.transitioning(); }));
    for (const QWidget* button :
         std::initializer_list<const QWidget*>{&view.backButton(), &view.skipButton(), &view.primaryButton()}) {
      if (button->isVisible()) {
        EXPECT_TRUE(available().contains(onScreen(*button))) << describe(onScreen(*button));
      }
    }
    // What the step's screen holds can be scrolled into view.
    QScrollArea& area = view.stepArea();
    for (QAbstractButton* button : view.screen()->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(view.screen())) continue;
      area.ensureWidgetVisible(button, 0, 0);
      EXPECT_TRUE(onScreen(*area.viewport()).contains(onScreen(*button))) << button->text().toStdString();
    }
    area.verticalScrollBar()->setValue(0);
    const bool last = view.flow().isLast();
    if (last) {
      EXPECT_EQ(view.primaryButton().text(), QStringLiteral("Start using Velto"));
      EXPECT_FALSE(view.skipButton().isVisible());
    }
    click(view.primaryButton());
    if (last) break;
  }
  EXPECT_TRUE(until([&] { return model->onboarding().window() == nullptr; }));
}

TEST_F(SmallScreen, SettingsFitWithTheirTitleBar) {
  model->openSettings();
  MacSettingsView* settings = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<MacSettingsView*>(window)) settings = found;
  }
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(placedOnScreen(*settings, true)) << describe(settings->frameGeometry());
  EXPECT_EQ(settings->size(), MacSettingsView::windowSize);
}

TEST_F(SmallScreen, TheSendPanelFitsAndItsFileDialogOpensAboveItWithinTheScreen) {
  // Enough devices that the panel's list is as tall as it gets.
  for (int n = 0; n < 12; ++n) {
    core->addDevice(KnownDevice("device-" + std::to_string(n), "Device " + std::to_string(n), DevicePlatform::android,
                                "issued-by-me", "issued-by-it", std::nullopt, false, Date::now()));
  }
  waitForStoreWrites();
  model->showSendPanel();
  PromptPanel* panel = shell->windows().panel().panel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(placedOnScreen(*panel, false)) << describe(panel->frameGeometry());
  auto* send = panel->findChild<SendPanelView*>();
  ASSERT_NE(send, nullptr);
  EXPECT_TRUE(available().contains(onScreen(*panel->closeButton())));
  for (QAbstractButton* button : {send->clipboardButton(), send->chooseButton()}) {
    panel->scrollArea()->ensureWidgetVisible(button, 0, 0);
    EXPECT_TRUE(onScreen(*panel->scrollArea()->viewport()).contains(onScreen(*button))) << button->text().toStdString();
    EXPECT_TRUE(available().contains(onScreen(*button))) << button->text().toStdString();
  }

  // The dialog runs its own event loop: it is looked at from a timer that runs in that loop.
  bool looked = false;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QFileDialog* dialog = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<QFileDialog*>(window); found && found->isVisible()) dialog = found;
    }
    if (dialog == nullptr) return;
    watch.stop();
    looked = true;
    EXPECT_TRUE(placedOnScreen(*dialog, true)) << describe(dialog->frameGeometry());
    const auto above = [&] {
      const std::vector<WId> order = stacking();
      const auto dialogAt = std::find(order.begin(), order.end(), dialog->winId());
      const auto panelAt = std::find(order.begin(), order.end(), panel->winId());
      return dialogAt != order.end() && panelAt != order.end() && dialogAt > panelAt;
    };
    EXPECT_TRUE(until(above)) << "the dialog is not above the panel";
    QAbstractButton* cancel = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(available().contains(onScreen(*cancel))) << describe(onScreen(*cancel));
    click(*cancel);
    if (!until([&] { return !dialog->isVisible(); })) {
      ADD_FAILURE() << "Cancel did not take the click";
      dialog->reject();
    }
  });
  watch.start();
  // Opened from the button, from the event loop as a click would be: a pointer click may land
  // where the panel was before the window manager's last move of it reached us.
  QTimer::singleShot(0, send->chooseButton(), &QAbstractButton::click);
  EXPECT_TRUE(until([&] { return looked; }));
  // Cancelled: nothing staged, and the panel is still there.
  EXPECT_TRUE(model->staged.get().empty());
  EXPECT_TRUE(panel->isVisible());
}

// A notice and a device's error line make the popover taller than the smallest screen: its
// content scrolls, and its bottom bar ("Open Downloads", "Settings…", the More menu with "Quit
// Velto") stays in view below it, beside the tray icon and as an ordinary window alike.
TEST_F(SmallScreen, ThePopoversBottomBarStaysInViewWhileItsContentScrolls) {
  for (int n = 0; n < 12; ++n) {
    core->addDevice(KnownDevice("device-" + std::to_string(n), "Device " + std::to_string(n), DevicePlatform::android,
                                "issued-by-me", "issued-by-it", std::nullopt, false, Date::now()));
  }
  waitForStoreWrites();
  for (int n = 0; n < 3; ++n) {
    model->receiver().addRecent(
        RecentItem::make(RecentItem::Direction::received, RecentItem::Kind::text, "Note " + std::to_string(n), "Device 1"));
  }
  model->receiver().setNotice("Couldn't find Guest laptop nearby to add it. Open Velto on it and add it from Nearby.");
  // A device that is nowhere to be found: its send fails, and its circle tells why.
  const std::filesystem::path file = root() / "report.txt";
  std::ofstream(file) << "numbers";
  model->send({file}, "device-0", "Device 0");
  ASSERT_TRUE(until([&] {
    main.advance(std::chrono::seconds(1));
    return model->sender().state("device-0").kind == SendState::Kind::failed;
  }));

  for (const bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "beside the tray icon" : "as a window");
    model->setWindows(nullptr);
    shell = std::make_unique<MacShellWindows>(*model, tray, [] {});
    model->setWindows(shell.get());
    PopoverWindow& popover = shell->windows().popover();
    PopoverView& view = shell->windows().popoverView();
    shell->openPopover();
    ASSERT_TRUE(placedOnScreen(popover, !tray)) << describe(popover.frameGeometry());
    ASSERT_TRUE(view.element(PopoverView::Element::notice)->isVisible());
    const auto buttonsOfDevices = view.deviceButtons();
    ASSERT_TRUE(std::any_of(buttonsOfDevices.begin(), buttonsOfDevices.end(), [](const PopoverDeviceButton* button) {
      return button->device().id == "device-0" && button->device().indicator.failedStatus();
    })) << "no error line";
    auto* scroll = popover.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(until([&] { return scroll->verticalScrollBar()->maximum() > 0; })) << "the content does not scroll";

    const QRect seen = onScreen(popover);
    const auto buttons = view.element(PopoverView::Element::bottomBar)->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 3);
    for (const QAbstractButton* button : buttons) {
      const std::string name = button->text().isEmpty() ? button->accessibleName().toStdString() : button->text().toStdString();
      EXPECT_TRUE(button->isVisible()) << name;
      EXPECT_TRUE(seen.contains(onScreen(*button))) << name << " at " << describe(onScreen(*button)) << " outside "
                                                     << describe(seen);
      EXPECT_TRUE(available().contains(onScreen(*button))) << name << " at " << describe(onScreen(*button));
      // Not under the scrolling content.
      EXPECT_FALSE(onScreen(*scroll->viewport()).intersects(onScreen(*button))) << name;
    }
    // The More menu, with "Quit Velto", opens inside the screen from the bar.
    view.moreButton()->click();
    QMenu* menu = nullptr;
    EXPECT_TRUE(until([&] {
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return menu != nullptr && menu->isVisible();
    })) << "the More menu did not open";
    if (menu) {
      const auto actions = menu->actions();
      EXPECT_TRUE(std::any_of(actions.begin(), actions.end(),
                              [](const QAction* action) { return action->text() == QStringLiteral("Quit Velto"); }));
      EXPECT_TRUE(available().contains(menu->frameGeometry())) << describe(menu->frameGeometry());
      menu->close();
    }
    shell->closePopover();
  }
}

}  // namespace
}  // namespace velto::testing
