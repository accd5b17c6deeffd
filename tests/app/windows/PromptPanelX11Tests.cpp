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

#include "ChildProcess.hpp"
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

TEST(PromptPanelX11, WithoutFocusTheFocusStaysWithTheOtherWindowAndWithFocusThePanelTakesIt) {
  // openbox takes a moment to manage the display; its --sm-disable keeps it off the session bus.
  testing::ChildProcess windowManager({"openbox", "--sm-disable"}, true);
  QTest::qWait(1500);

  QLabel other(QStringLiteral("another program's window"));
  other.resize(300, 200);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedWindow() == windowID(other); }, 10000));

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
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel(), 10000));
  QTest::qWait(1000);  // time for a window manager that would focus it
  EXPECT_EQ(focusedWindow(), windowID(other));
  EXPECT_TRUE(other.isActiveWindow());
  EXPECT_FALSE(controller.panel()->isActiveWindow());

  controller.show(true);
  EXPECT_TRUE(QTest::qWaitForWindowActive(controller.panel(), 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return focusedWindow() == windowID(*controller.panel()); }, 10000));
}

}  // namespace
}  // namespace velto
