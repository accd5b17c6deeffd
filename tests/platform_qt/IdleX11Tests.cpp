#include <QTest>

#include <gtest/gtest.h>

#include "QtTestRun.hpp"
#include "platform/qt/X11IdleSource.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

TEST(IdleX11, GrowsWithoutInputAndStartsAgainAtAKeyPress) {
  X11IdleSource idle;
  // Nothing touches the display: the idle time grows past a second on its own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle.idleTime() >= 1000ms; }, 30000));
  const auto before = idle.idleTime();
  ASSERT_EQ(testing::runServingEvents({"xdotool", "key", "shift"}).exitCode, 0);
  EXPECT_LT(idle.idleTime(), before);
}

}  // namespace
}  // namespace velto
