#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ScriptedConnection.hpp"
#include "https/RequestBodies.hpp"
#include "https/RequestContext.hpp"

namespace velto::testing {
namespace {

RequestContext postOfLength(std::int64_t length) {
  RequestContext context;
  context.head.method = "POST";
  context.head.headers.emplace_back("Content-Length", std::to_string(length));
  return context;
}

TEST(RequestBodies, DrainCountsBytesUpToTheLimit) {
  struct Case {
    std::vector<std::size_t> chunks;
    bool drained;
  };
  const Case cases[] = {
      {{}, true},
      {{65'536}, true},
      {{65'535, 1}, true},
      {{65'537}, false},
      {{65'536, 1}, false},
      {{30'000, 30'000, 5'537}, false},
  };
  for (const auto& c : cases) {
    ScriptedInbound inbound;
    for (const auto size : c.chunks) inbound.body(size);
    inbound.end();
    EXPECT_EQ(runAwaitable(drain(inbound, 65'536)), c.drained) << c.chunks.size();
  }
  ScriptedInbound unfinished;
  unfinished.body(10);
  EXPECT_FALSE(runAwaitable(drain(unfinished, 65'536)));
}

TEST(RequestBodies, ReadBodyStopsAtTheFirstChunkOverTheLimit) {
  ScriptedInbound inbound;
  inbound.body(6);
  inbound.body(6);
  inbound.body(6);
  inbound.end();
  const auto read = runAwaitable(readBody(inbound, 10));
  EXPECT_EQ(read.error, BodyError::tooLarge);
  EXPECT_EQ(inbound.left(), 2u);
}

// A body gets room as its bytes arrive, taken from its budget: announcing a megabyte costs
// nothing, and bytes past the budget end the read.
TEST(RequestBodies, ABodyTakesRoomAsItsBytesArrive) {
  BodyBudget budget(64 * 1024, 64 * 1024, "peers without a token");
  {
    ScriptedInbound trickle;
    trickle.body(10);
    trickle.end();
    BodyBudget::Lease lease(budget, "192.0.2.1");
    const auto read = runAwaitable(readBody(trickle, 1'048'576, &lease));
    EXPECT_FALSE(read.error);
    EXPECT_EQ(read.bytes.size(), 10u);
    EXPECT_LT(read.bytes.capacity(), 64 * 1024u) << "no room made from the announced length";
    EXPECT_EQ(budget.held(), lease.held());
    EXPECT_GE(lease.held(), read.bytes.capacity());
  }
  EXPECT_EQ(budget.held(), 0u) << "the lease gives its bytes back";

  ScriptedInbound flood;
  for (int i = 0; i < 100; ++i) flood.body(1024);
  flood.end();
  BodyBudget::Lease lease(budget, "192.0.2.1");
  const auto read = runAwaitable(readBody(flood, 1'048'576, &lease));
  EXPECT_EQ(read.error, BodyError::overBudget);
  EXPECT_LE(budget.held(), budget.capacity());
  EXPECT_EQ(budget.refusals(), 1u);
}

// A body's room, and what its lease counts, grows no further than the length its head
// announced: a body of 40,000 bytes holds no 64 KiB.
TEST(RequestBodies, ABodyOfAnAnnouncedLengthTakesNoMoreRoomThanThat) {
  BodyBudget budget(1'048'576, 1'048'576, "paired devices");
  ScriptedInbound inbound;
  for (int piece = 0; piece < 40; ++piece) inbound.body(1'000);
  inbound.end();
  BodyBudget::Lease lease(budget, "192.0.2.1");
  const BodyShare share{budget, ShareHolder{"192.0.2.1", "192.0.2.1"}, std::nullopt};
  const auto read = runAwaitable(readRequestBody(postOfLength(40'000), inbound, 1'048'576, &share, &lease));
  ASSERT_FALSE(read.error);
  EXPECT_EQ(read.bytes.size(), 40'000u);
  EXPECT_EQ(lease.held(), 40'000u);
}

// A cost a peer's claims make up (sizes summed past what a count holds) is refused before it is
// counted: the holder's other bodies in flight keep their room counted, and giving the refused
// lease back takes nothing of theirs.
TEST(RequestBodies, AGrantPastWhatACountHoldsIsRefusedAndTakesNothingFromOthers) {
  BodyBudget budget(64 * 1'048'576, 29 * 1'048'576, "paired devices");
  const ShareHolder device = ShareHolder::device("abc");
  BodyBudget::Lease inFlight(budget, device);
  ASSERT_TRUE(inFlight.grow(1'000'000));
  for (const auto claim : {SIZE_MAX, SIZE_MAX - 999'999, SIZE_MAX - 500}) {
    BodyBudget::Lease wrapping(budget, device);
    EXPECT_FALSE(wrapping.grow(claim)) << claim;
    EXPECT_EQ(wrapping.held(), 0u);
  }
  EXPECT_EQ(budget.heldBy(device), 1'000'000u) << "the body in flight is still counted";
  EXPECT_EQ(budget.held(), 1'000'000u);
}

}  // namespace
}  // namespace velto::testing
