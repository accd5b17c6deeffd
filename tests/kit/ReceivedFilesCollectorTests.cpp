/*
 * Checks that received paths are kept per transfer id, in order and with repeats, until finish()
 * hands them over or end() drops them.
 */
#include "kit/ReceivedFilesCollector.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(ReceivedFilesCollector, KeepsEachTransfersFilesInOrderUntilItFinishesOrEnds) {
  ReceivedFilesCollector collector;
  // An add without a path leaves nothing to hand over.
  collector.add(std::nullopt, "t1");
  EXPECT_EQ(collector.finish("t1"), Paths{});

  collector.add("/d/a", "t1");
  collector.add("/d/x", "t2");
  collector.add("/d/b", "t1");
  collector.add(std::nullopt, "t2");
  collector.add("/d/a", "t1");  // listed again
  EXPECT_EQ(collector.finish("t1"), (Paths{"/d/a", "/d/b", "/d/a"}));
  // The first finish() emptied the list, so a second one returns nothing.
  EXPECT_EQ(collector.finish("t1"), Paths{});

  collector.end("t2");
  EXPECT_EQ(collector.finish("t2"), Paths{});
  collector.add("/d/y", "t2");  // a later add starts a new list
  EXPECT_EQ(collector.finish("t2"), Paths{"/d/y"});
}

}  // namespace
}  // namespace velto
