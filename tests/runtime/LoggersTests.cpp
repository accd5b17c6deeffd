/*
 * Checks that the loggers have distinct names, and that a capture of one category records its
 * debug messages, leaves out another's, and restores the level when it ends.
 */
#include "runtime/Loggers.hpp"

#include <gtest/gtest.h>

#include "LogCapture.hpp"

namespace velto {
namespace {

TEST(Loggers, EachCategoryIsItsOwnLoggerAndTestsCanReadIt) {
  EXPECT_EQ(Loggers::receiver().name(), "receiver");
  EXPECT_EQ(Loggers::discovery().name(), "discovery");
  EXPECT_EQ(Loggers::clipboard().name(), "clipboard");

  const auto levelBefore = Loggers::receiver().level();
  {
    const testing::LogCapture receiver("receiver");
    Loggers::receiver().debug("advertiseIfNeeded port={} running={}", -1, false);
    Loggers::clipboard().info("sending {} reps to {} devices", 2, 1);
    // Comparing the whole list also proves that the clipboard message stayed out.
    EXPECT_EQ(receiver.messages(), std::vector<std::string>{"advertiseIfNeeded port=-1 running=false"});
    EXPECT_TRUE(receiver.contains("port=-1"));
  }
  EXPECT_EQ(Loggers::receiver().level(), levelBefore);
}

}  // namespace
}  // namespace velto
