#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/windows/PopoverWindow.hpp"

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

  popover.trayActivated();
  loseFocus();  // the press on the icon took the focus away first
  EXPECT_FALSE(popover.isVisible());
  now += 100ms;
  popover.trayActivated();
  EXPECT_FALSE(popover.isVisible());
  now += PopoverWindow::reopenGuard;
  popover.trayActivated();
  EXPECT_TRUE(popover.isVisible());
}

TEST_F(PopoverWindowTest, EscapeClosesIt) {
  popover.open();
  ASSERT_TRUE(popover.isVisible());
  QTest::keyClick(&popover, Qt::Key_Escape);
  EXPECT_FALSE(popover.isVisible());
}

// A second start of the program opens the popover without a click on the icon: it goes where
// the last click opened it, not to wherever the pointer is now.
TEST_F(PopoverWindowTest, OpenedWithoutAClickItGoesWhereTheLastClickOpenedIt) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  QCursor::setPos(available.right() - 40, available.top() + 2);
  popover.trayActivated();
  ASSERT_TRUE(popover.isVisible());
  const QPoint atTheIcon = popover.pos();
  popover.trayActivated();
  ASSERT_FALSE(popover.isVisible());

  QCursor::setPos(available.center());
  ASSERT_EQ(QCursor::pos(), available.center());
  popover.open();
  EXPECT_EQ(popover.pos(), atTheIcon);
}

TEST(PopoverWindowMode, NeverClickedItOpensAtTheTopRightNotAtThePointer) {
  PopoverWindow popover(PopoverWindow::Mode::tray, new QLabel(QStringLiteral("content")));
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  QCursor::setPos(available.center());
  popover.open();
  EXPECT_EQ(popover.pos(), PopoverWindow::placement(QRect(available.topRight(), QSize(1, 1)), {}, popover.size(), available));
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
