/*
 * Checks where the popover is placed and when it opens and closes. Placement is tested as a pure
 * calculation on rectangles; the tray behaviour runs on a clock the fixture moves by hand, with a
 * focus loss sent as an event, so nothing depends on real time or a window manager.
 */
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/PopoverWindow.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

TEST(PopoverWindow, OpensNextToTheIconOrThePointerInsideTheScreen) {
  const QRect screen(0, 0, 1280, 800);
  const QSize size(380, 500);
  struct Case {
    const char* name;
    QRect icon;
    QPoint pointer;
    QPoint at;
  };
  // The middle icon's centre is x = 611, so a width of 380 starts at 611 - 190 = 421, and y is 24
  // + 4 = 28. Near an edge the popover is held 8 pixels inside the screen; at the bottom it goes
  // above the icon.
  const std::vector<Case> cases{
      {"icon at the top right", QRect(1200, 0, 24, 24), {}, QPoint(1280 - 8 - 380, 28)},
      {"icon in the middle of a top bar", QRect(600, 0, 24, 24), {}, QPoint(611 - 190, 28)},
      {"icon at the bottom left", QRect(10, 776, 24, 24), {}, QPoint(8, 776 - 4 - 500)},
      {"no icon: at the pointer", QRect(), QPoint(700, 2), QPoint(700 - 190, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PopoverWindow::placement(c.icon, c.pointer, size, screen), c.at);
  }
}

struct PopoverWindowTest : ::testing::Test {
  std::chrono::milliseconds now{1000};
  // The clock reads `now` at each call, so a test moves time by changing the member.
  PopoverWindow popover{PopoverWindow::Mode::tray, new QLabel(QStringLiteral("content")), [this] { return now; }};

  void loseFocus() {
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&popover, &deactivate);
  }
};

TEST_F(PopoverWindowTest, TheIconTogglesItAndTheClickThatTookTheFocusDoesNotReopenIt) {
  popover.trayActivated();
  EXPECT_TRUE(popover.isVisible());
  popover.trayActivated();
  EXPECT_FALSE(popover.isVisible());

  // The clock has not moved since the click that closed it, yet this one opens it: only a close by
  // focus loss starts the guard.
  popover.trayActivated();
  loseFocus();  // the press on the icon took the focus away first
  EXPECT_FALSE(popover.isVisible());
  now += 100ms;
  popover.trayActivated();
  EXPECT_FALSE(popover.isVisible());
  // Now 100 ms plus the whole guard after the focus loss, so past it whatever its length.
  now += PopoverWindow::reopenGuard;
  popover.trayActivated();
  EXPECT_TRUE(popover.isVisible());
}

TEST(PopoverWindowMode, AnOrdinaryWindowStaysWhenItLosesTheFocus) {
  PopoverWindow popover(PopoverWindow::Mode::window, new QLabel(QStringLiteral("content")));
  EXPECT_FALSE(popover.windowFlags() & Qt::FramelessWindowHint);
  popover.open();
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(&popover, &deactivate);
  EXPECT_TRUE(popover.isVisible());
}

}  // namespace
}  // namespace velto
