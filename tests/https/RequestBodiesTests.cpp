#include <gtest/gtest.h>

#include "ScriptedConnection.hpp"
#include "https/RequestBodies.hpp"

namespace velto::testing {
namespace {

RequestContext contextWithLength(std::optional<std::int64_t> length) {
  RequestContext context;
  context.head.method = "POST";
  if (length) context.head.headers.emplace_back("Content-Length", std::to_string(*length));
  return context;
}

// {"error":"x"} padded with spaces to `size` bytes.
std::string paddedJSON(std::size_t size) {
  std::string text = R"({"error":"x"})";
  text.append(size - text.size(), ' ');
  return text;
}

std::variant<ErrorResponse, RouteOutcomeError> readError(ScriptedInbound& inbound, std::int64_t max,
                                                         std::optional<std::int64_t> length = std::nullopt) {
  return runAwaitable(readJSON<ErrorResponse>(contextWithLength(length), inbound, max));
}

void expectRefusal(const std::variant<ErrorResponse, RouteOutcomeError>& result, int status, const std::string& code,
                   bool keepAlive) {
  ASSERT_TRUE(std::holds_alternative<RouteOutcomeError>(result));
  const auto& outcome = std::get<RouteOutcomeError>(result).outcome;
  EXPECT_EQ(outcome.response.status, status);
  EXPECT_EQ(textOf(outcome.response.body), R"({"error":")" + code + R"("})");
  EXPECT_EQ(outcome.keepAlive, keepAlive);
  EXPECT_FALSE(outcome.afterWrite);
}

TEST(RequestBodies, JSONOfExactlyTheLimitIsReadAndOneByteMoreIsTooLarge) {
  for (const std::size_t chunk : {1u, 7u, 40u}) {
    ScriptedInbound exact;
    const auto text = paddedJSON(40);
    for (std::size_t i = 0; i < text.size(); i += chunk) exact.body(text.substr(i, chunk));
    exact.end();
    const auto read = readError(exact, 40);
    ASSERT_TRUE(std::holds_alternative<ErrorResponse>(read)) << chunk;
    EXPECT_EQ(std::get<ErrorResponse>(read).error, "x");

    ScriptedInbound over;
    const auto longer = paddedJSON(41);
    for (std::size_t i = 0; i < longer.size(); i += chunk) over.body(longer.substr(i, chunk));
    over.end();
    expectRefusal(readError(over, 40), 413, "too_large", false);
  }
}

TEST(RequestBodies, AnnouncedLengthOverTheLimitIsRefusedBeforeReading) {
  ScriptedInbound inbound;
  inbound.body(paddedJSON(20));
  inbound.end();
  expectRefusal(readError(inbound, 40, 41), 413, "too_large", false);
  EXPECT_EQ(inbound.taken(), 0u);
  // A negative length passes the check; the limit holds while reading.
  ScriptedInbound negative;
  negative.body(paddedJSON(20));
  negative.end();
  EXPECT_TRUE(std::holds_alternative<ErrorResponse>(readError(negative, 40, -1)));
}

TEST(RequestBodies, BodyThatIsNotTheWireBodyKeepsTheConnection) {
  for (const std::string text : {"", "not json", R"({"other":1})", R"({"error":5})", "[]"}) {
    ScriptedInbound inbound;
    if (!text.empty()) inbound.body(text);
    inbound.end();
    expectRefusal(readError(inbound, 100), 400, "bad_request", true);
  }
}

TEST(RequestBodies, BodyCutShortClosesTheConnection) {
  ScriptedInbound ended;
  ended.body(R"({"error")");
  expectRefusal(readError(ended, 100), 400, "bad_request", false);

  ScriptedInbound interrupted;
  interrupted.body(R"({"error")");
  interrupted.head();
  expectRefusal(readError(interrupted, 100), 400, "bad_request", false);
  EXPECT_EQ(interrupted.left(), 0u);  // the new head was consumed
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
  const auto text = paddedJSON(40'000);
  for (std::size_t at = 0; at < text.size(); at += 1'000) inbound.body(text.substr(at, 1'000));
  inbound.end();
  BodyBudget::Lease lease(budget, "192.0.2.1");
  const BodyShare share{budget, ShareHolder{"192.0.2.1", "192.0.2.1"}, std::nullopt};
  const auto read = runAwaitable(readJSONBody(contextWithLength(40'000), inbound, 1'048'576, &share, &lease));
  ASSERT_TRUE(std::holds_alternative<Bytes>(read));
  EXPECT_EQ(std::get<Bytes>(read).size(), 40'000u);
  EXPECT_EQ(lease.held(), 40'000u);
}

}  // namespace
}  // namespace velto::testing
