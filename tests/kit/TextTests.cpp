#include "kit/Text.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(Text, CountsUserPerceivedCharacters) {
  EXPECT_EQ(Text::characterCount(""), 0u);
  EXPECT_EQ(Text::characterCount("abc"), 3u);
  EXPECT_EQ(Text::characterCount("a\r\nb\n\r"), 5u);                            // CR LF is one
  EXPECT_EQ(Text::characterCount("cafe\xCC\x81"), 4u);                          // e + combining acute
  EXPECT_EQ(Text::characterCount("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1u);      // flag: two regional indicators
  EXPECT_EQ(Text::characterCount("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1u);  // ZWJ sequence
}

TEST(Text, PrefixNeverSplitsACharacter) {
  EXPECT_EQ(Text::prefixCharacters("cafe\xCC\x81s", 4), "cafe\xCC\x81");
  EXPECT_EQ(Text::prefixCharacters("abc", 10), "abc");
  EXPECT_EQ(Text::prefixCharacters("abc", 0), "");
}

TEST(Text, PrefixWithinBytesKeepsWholeCharacters) {
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // one character of 8 bytes
  EXPECT_EQ(Text::prefixWithinBytes("ab" + flag + "c", 9), "ab");
  EXPECT_EQ(Text::prefixWithinBytes("ab" + flag + "c", 10), "ab" + flag);
  EXPECT_EQ(Text::prefixWithinBytes("cafe\xCC\x81", 5), "caf");
  EXPECT_EQ(Text::prefixWithinBytes("short", 255), "short");
  EXPECT_EQ(Text::prefixWithinBytes("a\xFF" "bc", 3), "a\xFF" "b");  // invalid bytes count as characters
}

TEST(Text, ComparesAsTheLanguageSortsIgnoringCase) {
  const auto before = [](std::string_view a, std::string_view b) { return Text::compareLocalizedCaseInsensitive(a, b) < 0; };
  EXPECT_TRUE(before("apple", "Banana"));
  EXPECT_TRUE(before("Apple", "banana"));
  EXPECT_EQ(Text::compareLocalizedCaseInsensitive("Desk", "dESK"), 0);
  EXPECT_TRUE(before("\xC3\x89mile", "Zoe"));  // an accented capital sorts with its letter
  EXPECT_NE(Text::compareLocalizedCaseInsensitive("resume", "r\xC3\xA9sum\xC3\xA9"), 0);  // accents still count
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
