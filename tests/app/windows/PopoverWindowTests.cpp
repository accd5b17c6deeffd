#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <vector>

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

// A popover taller than its screen would put "Settings…" and "⋯" out of reach: it is as tall as
// the screen has room for, and its content scrolls.
TEST(PopoverWindow, ItsHeightIsBoundByItsScreenAndTheContentScrolls) {
  EXPECT_EQ(PopoverWindow::maximumHeight(QRect(0, 0, 1280, 800)), 784);
  EXPECT_EQ(PopoverWindow::maximumHeight(QRect(0, 24, 1366, 744)), 728) << "below a top bar";

  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  auto* tall = new QWidget;
  tall->setFixedSize(380, available.height() + 300);
  PopoverWindow popover(PopoverWindow::Mode::tray, tall);
  popover.open();
  EXPECT_EQ(popover.height(), PopoverWindow::maximumHeight(available));
  EXPECT_TRUE(available.contains(popover.frameGeometry()));
  auto* scroll = popover.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), tall->height() - scroll->viewport()->height());

  // Shorter content: the window follows it, with the border around.
  tall->setFixedSize(380, 300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return popover.height() == 300 + 2 * PopoverWindow::border; }));
  EXPECT_EQ(popover.width(), 380 + 2 * PopoverWindow::border);
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
}

// However it opens (a click on the icon, or by itself once the prompt panel closes) and
// however its content changes while it shows, the popover is placed by the size it ends up
// with: a scroll bar that makes it wider moves it left, not past the screen's edge.
TEST(PopoverWindow, ItIsPlacedByItsFinalSizeOnEveryPath) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  auto* content = new QWidget;
  content->setFixedSize(380, 300);
  PopoverWindow popover(PopoverWindow::Mode::tray, content);
  // Where it shows when it first maps.
  struct ShownAt : QObject {
    QRect frame;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show) frame = static_cast<QWidget*>(watched)->frameGeometry();
      return false;
    }
  } shown;
  popover.installEventFilter(&shown);
  const int right = available.x() + available.width() - 8;
  const auto placedInside = [&] {
    const QRect frame = popover.frameGeometry();
    return available.adjusted(8, 8, -8, -8).contains(frame) && frame.right() + 1 == right;
  };
  QCursor::setPos(available.right() - 10, available.top() + 2);

  // The content is brought up to date as the popover opens: it shows at its final size.
  QObject::connect(&popover, &PopoverWindow::aboutToOpen, content, [&] { content->setFixedHeight(3 * available.height()); });
  popover.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
  EXPECT_GT(popover.width(), 380 + 2 * PopoverWindow::border) << "the scroll bar is beside the content";
  EXPECT_EQ(shown.frame, popover.frameGeometry()) << "shown where it stays";
  EXPECT_TRUE(placedInside());

  // Short as it opens again, then tall while it shows: it keeps to the icon and the screen.
  popover.close();
  QObject::disconnect(&popover, &PopoverWindow::aboutToOpen, content, nullptr);
  content->setFixedHeight(300);
  popover.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
  EXPECT_EQ(popover.width(), 380 + 2 * PopoverWindow::border);
  EXPECT_TRUE(placedInside());
  content->setFixedHeight(3 * available.height());
  ASSERT_TRUE(QTest::qWaitFor([&] { return popover.height() == PopoverWindow::maximumHeight(available); }));
  EXPECT_GT(popover.width(), 380 + 2 * PopoverWindow::border);
  EXPECT_TRUE(placedInside()) << popover.frameGeometry().x() << " wide " << popover.width();
}

// Wrapped text is taller at the popover's width than its size hint says: it still fits without
// a scroll bar.
TEST(PopoverWindow, WrappedContentFitsWithoutScrolling) {
  auto* content = new QWidget;
  content->setFixedWidth(380);
  auto* layout = new QVBoxLayout(content);
  auto* notice = new QLabel(QString(60, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word ")));
  notice->setWordWrap(true);
  layout->addWidget(notice);
  PopoverWindow popover(PopoverWindow::Mode::tray, content);
  popover.open();
  ASSERT_TRUE(content->hasHeightForWidth());
  EXPECT_EQ(popover.height(), content->heightForWidth(380) + 2 * PopoverWindow::border);
  QScrollBar* bar = popover.findChild<QScrollArea*>()->verticalScrollBar();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, 10000));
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

// Hiding the active popover deactivates it as it goes. That is no click on the icon taking the
// focus: however soon after it closed otherwise, the next click opens it.
TEST_F(PopoverWindowTest, ClosedOtherwiseThanByLosingTheFocusTheNextClickOpensIt) {
  struct Case {
    const char* name;
    std::function<void()> close;
  };
  const std::vector<Case> cases{
      {"Escape", [this] { QTest::keyClick(&popover, Qt::Key_Escape); }},
      {"a click on the icon", [this] { popover.trayActivated(); }},
      {"a window function (\"Settings…\")", [this] { popover.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    popover.trayActivated();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover));
    int deactivations = 0;
    struct Counter : QObject {
      int& count;
      explicit Counter(int& c) : count(c) {}
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate) ++count;
        return false;
      }
    } counter(deactivations);
    popover.installEventFilter(&counter);
    c.close();
    popover.removeEventFilter(&counter);
    ASSERT_FALSE(popover.isVisible());
    EXPECT_GT(deactivations, 0) << "closing the active popover deactivated it";
    now += 10ms;
    popover.trayActivated();
    EXPECT_TRUE(popover.isVisible());
    popover.close();
    now += PopoverWindow::reopenGuard;
  }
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
