/*
 * Pins how a request's path, Content-Length and keep-alive wish are read from its head. Heads are
 * filled in by hand, most through withHeader, so no socket or parser takes part. Table rows carry
 * the input and the expected answer, and a failing row prints its input.
 */
#include <gtest/gtest.h>

#include "https/RequestContext.hpp"

namespace velto {
namespace {

RequestContext withHeader(const std::string& name, const std::string& value, const std::string& target = "/") {
  RequestContext context;
  context.head.method = "GET";
  context.head.target = target;
  context.head.headers.emplace_back(name, value);
  return context;
}

TEST(RequestContext, PathDropsTheQueryAndEmptyPieces) {
  const std::pair<std::string, std::string> cases[] = {
      {"/v1/info", "/v1/info"}, {"/v1/info?x=1", "/v1/info"}, {"/v1/info?x?y", "/v1/info"},
      {"?a?b", "a"},            {"??", ""},                    {"", ""},
      {"/a%20b", "/a%20b"},
  };
  for (const auto& [target, path] : cases) EXPECT_EQ(withHeader("X", "y", target).path(), path) << target;
}

TEST(RequestContext, ContentLengthAcceptsASignAndDigitsOnly) {
  // One past either end of the signed 64-bit range gives no value instead of a wrapped one. A
  // negative length does come back as a number, so a caller can't take a present value to be zero
  // or more.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-5", -5},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {" 12", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", std::nullopt},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(withHeader("content-length", value).contentLength(), expected) << value;
  // An absent header and a malformed one give the same empty result.
  EXPECT_EQ(withHeader("X", "1").contentLength(), std::nullopt);
}

TEST(RequestContext, FirstHeaderOfANameCountsInAnyCase) {
  auto context = withHeader("CONTENT-LENGTH", "7");
  context.head.headers.emplace_back("Content-Length", "9");
  EXPECT_EQ(context.contentLength(), 7);
  EXPECT_EQ(context.head.header("content-length"), "7");
}

TEST(RequestContext, KeepAliveFollowsTheVersionAndTheConnectionHeader) {
  struct Case {
    int minor;
    std::optional<std::string> connection;
    bool keepAlive;
  };
  // With minor version 1 the connection stays open unless a "close" token is listed, even beside
  // Keep-Alive; with 0 it closes unless "keep-alive" is listed. Tokens match in any case and
  // anywhere in the list.
  const Case cases[] = {
      {1, std::nullopt, true},   {1, "close", false},        {1, "Keep-Alive, CLOSE", false},
      {1, "keep-alive", true},   {0, std::nullopt, false},   {0, "keep-alive", true},
      {0, "Upgrade, Keep-Alive", true},
  };
  for (const auto& c : cases) {
    RequestHead head;
    head.versionMinor = c.minor;
    if (c.connection) head.headers.emplace_back("Connection", *c.connection);
    EXPECT_EQ(head.asksKeepAlive(), c.keepAlive) << c.minor << " " << c.connection.value_or("-");
  }
}

}  // namespace
}  // namespace velto
