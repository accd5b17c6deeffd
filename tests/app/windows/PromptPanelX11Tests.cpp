// The prompt panel under a real window manager: shown for a peer's prompt it leaves the keyboard
// where it was; asked for by the user it takes it.
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Openbox.hpp"
#include "QtTestRun.hpp"
#include "app/windows/MacWindows.hpp"
#include "app/windows/PromptPanelController.hpp"

namespace velto {
namespace {

// The window that holds the keyboard focus, as the X server tells it.
std::string focusedWindow() {
  const testing::ProcessResult result = testing::runServingEvents({"xdotool", "getwindowfocus"});
  return result.exitCode == 0 ? result.output : std::string();
}

std::string windowID(QWidget& widget) { return std::to_string(widget.winId()) + "\n"; }

// The window manager has managed the window (it sets WM_STATE on what it manages).
bool managed(QWidget& widget) {
  return testing::runServingEvents({"xprop", "-id", std::to_string(widget.winId()), "WM_STATE"})
             .output.find("window state:") != std::string::npos;
}

// The bounds are generous: under a loaded machine the window manager and the server are slow,
// and only the order of events matters here.
constexpr int bound = 60000;

TEST(PromptPanelX11, WithoutFocusTheFocusStaysWithTheOtherWindowAndWithFocusThePanelTakesIt) {
  testing::Openbox windowManager;

  QLabel other(QStringLiteral("another program's window"));
  other.resize(300, 200);
  other.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return managed(other); }, bound));
  // The window manager may have named itself before it listens to activation requests: ask
  // again until the window is active.
  const auto activated = [&] {
    for (int asked = 0; asked < 30; ++asked) {
      other.activateWindow();
      if (QTest::qWaitForWindowActive(&other, 2000)) return true;
    }
    return false;
  };
  ASSERT_TRUE(activated());
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedWindow() == windowID(other); }, bound));

  PromptPanelState state;
  state.offerPrompt = "offer";
  state.offerPromptCount = 1;
  MacWindows windows;
  PromptPanelController controller(windows, {[&] { return state; },
                                             [](const PromptPanelChoice&) {
                                               auto* label = new QLabel(QStringLiteral("An offer"));
                                               label->setFixedHeight(160);
                                               return label;
                                             },
                                             {}});
  controller.show(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel(), bound));
  ASSERT_TRUE(QTest::qWaitFor([&] { return managed(*controller.panel()); }, bound));
  // The window manager handles maps in order: once it has managed a window mapped after the
  // panel (one that takes no focus itself), any focus it gave the panel has been given.
  QWidget marker(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
  marker.setAttribute(Qt::WA_ShowWithoutActivating);
  marker.resize(40, 40);
  marker.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return managed(marker); }, bound));
  EXPECT_EQ(focusedWindow(), windowID(other));
  EXPECT_TRUE(other.isActiveWindow());
  EXPECT_FALSE(controller.panel()->isActiveWindow());

  controller.show(true);
  EXPECT_TRUE(QTest::qWaitForWindowActive(controller.panel(), bound));
  EXPECT_TRUE(QTest::qWaitFor([&] { return focusedWindow() == windowID(*controller.panel()); }, bound));
}

}  // namespace
}  // namespace velto
