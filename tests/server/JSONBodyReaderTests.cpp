/*
 * Feeds scripted request bodies to readJSON and checks which ones decode, which are refused with
 * 413 or 400, and whether the refusal lets the connection stay open. A test queues chunks on a
 * ScriptedInbound, marks the end unless the body is meant to be cut short, and hands it to
 * readError, which runs the coroutine to its result.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "ScriptedConnection.hpp"
#include "kit/WireBodies.hpp"
#include "platform/Bytes.hpp"
#include "server/JSONBodyReader.hpp"

namespace velto::testing {
namespace {

RequestContext contextWithLength(std::optional<std::int64_t> length) {
  RequestContext context;
  context.head.method = "POST";
  // Without a length there is no header, so only the bytes counted while reading can trip the
  // limit.
  if (length) context.head.headers.emplace_back("Content-Length", std::to_string(*length));
  return context;
}

// {"error":"x"} padded with spaces to `size` bytes.
std::string paddedJSON(std::size_t size) {
  std::string text = R"({"error":"x"})";
  // Needs size >= 13, the length of the JSON itself: a smaller one would wrap the unsigned
  // subtraction. For 40 it appends 27 spaces.
  text.append(size - text.size(), ' ');
  return text;
}

std::variant<ErrorResponse, RouteOutcomeError> readError(ScriptedInbound& inbound, std::int64_t max,
                                                         std::optional<std::int64_t> length = std::nullopt) {
  return runAwaitable(readJSON<ErrorResponse>(contextWithLength(length), inbound, max));
}

void expectRefusal(const std::variant<ErrorResponse, RouteOutcomeError>& result, int status, const std::string& code,
                   bool keepAlive) {
  // A failed ASSERT leaves only this helper, before std::get could throw; the calling test goes
  // on.
  ASSERT_TRUE(std::holds_alternative<RouteOutcomeError>(result));
  const auto& outcome = std::get<RouteOutcomeError>(result).outcome;
  EXPECT_EQ(outcome.response.status, status);
  EXPECT_EQ(textOf(outcome.response.body), R"({"error":")" + code + R"("})");
  EXPECT_EQ(outcome.keepAlive, keepAlive);
  EXPECT_FALSE(outcome.afterWrite);
}

TEST(JSONBodyReader, JSONOfExactlyTheLimitIsReadAndOneByteMoreIsTooLarge) {
  // In sevens, 40 bytes arrive as five full chunks and one of 5; in forties, the 41-byte body
  // passes the limit only with its second chunk.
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

TEST(JSONBodyReader, AnnouncedLengthOverTheLimitIsRefusedBeforeReading) {
  ScriptedInbound inbound;
  inbound.body(paddedJSON(20));
  inbound.end();
  // The body has just 20 bytes, so the refusal can come only from the announced 41.
  expectRefusal(readError(inbound, 40, 41), 413, "too_large", false);
  EXPECT_EQ(inbound.taken(), 0u);
  // A negative length passes the check; the limit holds while reading.
  ScriptedInbound negative;
  negative.body(paddedJSON(20));
  negative.end();
  EXPECT_TRUE(std::holds_alternative<ErrorResponse>(readError(negative, 40, -1)));
}

TEST(JSONBodyReader, BodyThatIsNotTheWireBodyKeepsTheConnection) {
  for (const std::string text : {"", "not json", R"({"other":1})", R"({"error":5})", "[]"}) {
    ScriptedInbound inbound;
    if (!text.empty()) inbound.body(text);
    inbound.end();
    expectRefusal(readError(inbound, 100), 400, "bad_request", true);
  }
}

TEST(JSONBodyReader, BodyCutShortClosesTheConnection) {
  ScriptedInbound ended;
  // No end() follows, so the script runs out in the middle of the body.
  ended.body(R"({"error")");
  expectRefusal(readError(ended, 100), 400, "bad_request", false);

  ScriptedInbound interrupted;
  interrupted.body(R"({"error")");
  interrupted.head();
  expectRefusal(readError(interrupted, 100), 400, "bad_request", false);
  EXPECT_EQ(interrupted.left(), 0u);  // the new head was consumed
}

}  // namespace
}  // namespace velto::testing
