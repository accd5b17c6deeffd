/*
 * Builds requests with one header in memory and checks which token, if any, is read from their
 * Authorization value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "server/PeerHeaders.hpp"

namespace velto {
namespace {

RequestContext withHeader(const std::string& name, const std::string& value) {
  RequestContext context;
  context.head.method = "GET";
  context.head.target = "/";
  context.head.headers.emplace_back(name, value);
  return context;
}

TEST(PeerHeaders, BearerTokenTakesTheTokenOfTheBearerScheme) {
  // The scheme matches in any case and blanks around the value are dropped. No token and an empty
  // one differ: one space after the scheme gives none, two give "".
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Bearer abc", "abc"},   {"bearer abc", "abc"},   {"BeArEr abc", "abc"},   {"Bearer    abc", "abc"},
      {"  Bearer abc\t", "abc"}, {"Basic abc", std::nullopt}, {"Bearer", std::nullopt}, {"Bearer ", std::nullopt},
      {"Bearer  ", ""},        {"Bearer a b", "a b"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(bearerToken(withHeader("Authorization", value)), expected) << "[" << value << "]";
  EXPECT_EQ(bearerToken(withHeader("X", "y")), std::nullopt);
}

}  // namespace
}  // namespace velto
