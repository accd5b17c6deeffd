#include <gtest/gtest.h>

#include "platform/qt/X11IdleSource.hpp"

namespace velto {
namespace {

TEST(X11IdleSource, WithoutAnXDisplayTheUserCountsAsPresent) {
  X11IdleSource idle;  // Qt's offscreen platform has no X connection
  EXPECT_EQ(idle.idleTime(), std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace velto
