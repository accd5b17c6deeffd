#include <QTest>

#include <gtest/gtest.h>

#include "QtTestRun.hpp"
#include "platform/qt/X11IdleSource.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

TEST(IdleX11, GrowsWithoutInputAndStartsAgainAtAKeyPress) {
  X11IdleSource idle;
  QTest::qWait(1200);
  const auto before = idle.idleTime();
  EXPECT_GE(before, 1000ms);
  ASSERT_EQ(testing::runServingEvents({"xdotool", "key", "shift"}).exitCode, 0);
  EXPECT_LT(idle.idleTime(), before);
}

}  // namespace
}  // namespace velto
