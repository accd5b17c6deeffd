/*
 * Checks, on a clock that the test moves by hand, that the popover's visibility starts the browser
 * and that browsing outlasts closing by five seconds. The visibilityChanged action joins the two:
 * the popover reports showing and hiding, and the hold turns that into browsing.
 */
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "TestRuntime.hpp"
#include "app/BrowserHold.hpp"
#include "app/windows/PopoverView.hpp"
#include "app/windows/PopoverWindow.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "discovery/VeltoBrowser.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

TEST(BrowserHold, ThePopoverBrowsesWhileVisibleAndFiveSecondsLonger) {
  testing::TestRuntime main;
  InProcessDiscovery discovery(main.runtime);
  VeltoBrowser browser(main.runtime, discovery, std::string(64, 'a'));
  PopoverActions actions;
  actions.visibilityChanged = holdBrowserWhileVisible(browser);
  auto* view = new PopoverView(actions, {});
  PopoverWindow popover(PopoverWindow::Mode::window, view);

  popover.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
  main.runUntilIdle();
  EXPECT_TRUE(browser.isBrowsing.get());

  // Closed and reopened within the linger: the same browse goes on.
  popover.close();
  QApplication::processEvents();
  main.advance(4s);
  EXPECT_TRUE(browser.isBrowsing.get());
  popover.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
  // Eight seconds after the first close, past its five: a linger that reopening had not cancelled
  // would have ended the browse here.
  main.advance(4s);
  EXPECT_TRUE(browser.isBrowsing.get());

  popover.close();
  QApplication::processEvents();
  main.advance(4s);
  EXPECT_TRUE(browser.isBrowsing.get());
  main.advance(1s);
  EXPECT_FALSE(browser.isBrowsing.get());
}

}  // namespace
}  // namespace velto
