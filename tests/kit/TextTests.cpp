#include "kit/Text.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(Text, CountsUserPerceivedCharacters) {
  EXPECT_EQ(Text::characterCount(""), 0u);
  EXPECT_EQ(Text::characterCount("abc"), 3u);
  EXPECT_EQ(Text::characterCount("cafe\xCC\x81"), 4u);                          // e + combining acute
  EXPECT_EQ(Text::characterCount("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1u);      // flag: two regional indicators
  EXPECT_EQ(Text::characterCount("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1u);  // ZWJ sequence
}

TEST(Text, PrefixNeverSplitsACharacter) {
  EXPECT_EQ(Text::prefixCharacters("cafe\xCC\x81s", 4), "cafe\xCC\x81");
  EXPECT_EQ(Text::prefixCharacters("abc", 10), "abc");
  EXPECT_EQ(Text::prefixCharacters("abc", 0), "");
}

TEST(Text, RepairsInvalidUTF8) {
  EXPECT_TRUE(Text::isValidUTF8("J\xC3\xB6rg"));
  EXPECT_FALSE(Text::isValidUTF8("J\xC3rg"));
  EXPECT_FALSE(Text::isValidUTF8("\xED\xA0\x80"));  // a lone surrogate
  EXPECT_EQ(Text::repairUTF8("J\xC3rg"), "J\xEF\xBF\xBDrg");
  EXPECT_EQ(Text::repairUTF8("ok"), "ok");
  EXPECT_EQ(Text::characterCount("a\xFF" "b"), 3u);
}

}  // namespace
}  // namespace velto
