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

std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A preview keeps whole characters within both bounds, the ellipsis counted among them.
TEST(Text, PreviewCutsAtACharacterBoundaryWithinBothBounds) {
  const std::size_t most = Text::previewCharacters;
  const std::string ellipsis = "\u2026";
  const std::string acute = "e\xCC\x81";                           // e + combining acute: 3 bytes
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";    // 8 bytes
  const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";  // one of 18 bytes
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"short", "Pixel 8", "Pixel 8"},
      {"exactly the characters", std::string(most, 'a'), std::string(most, 'a')},
      {"exactly the bytes", repeated(family, 113) + std::string(Text::previewBytes - 113 * 18, 'a'),
       repeated(family, 113) + std::string(Text::previewBytes - 113 * 18, 'a')},
      {"one character over", std::string(most + 1, 'a'), std::string(most - 1, 'a') + ellipsis},
      {"a long link", "https://x/" + std::string(1 << 20, 'a'), "https://x/" + std::string(most - 11, 'a') + ellipsis},
      {"combining marks", repeated(acute, most + 1), repeated(acute, most - 1) + ellipsis},
      {"CR LF is one character", repeated("\r\n", most + 1), repeated("\r\n", most - 1) + ellipsis},
      {"flags, cut by bytes", repeated(flag, most), repeated(flag, (Text::previewBytes - 3) / 8) + ellipsis},
      {"joined emoji stay whole", "ab" + repeated(family, 200), "ab" + repeated(family, (Text::previewBytes - 5) / 18) + ellipsis},
      {"one character past every bound", "A" + repeated("\xCC\x81", 30000), ellipsis},
  };
  for (const auto& c : cases) {
    const auto shown = Text::preview(c.text);
    EXPECT_EQ(shown, c.expected) << c.name;
    EXPECT_LE(shown.size(), Text::previewBytes) << c.name;
    EXPECT_LE(Text::characterCount(shown), most) << c.name;
  }
  // Smaller bounds of the caller's.
  EXPECT_EQ(Text::preview("abcdef", 4), "abc" + ellipsis);
  EXPECT_EQ(Text::preview("abcd", 4), "abcd");
  EXPECT_EQ(Text::preview(acute + acute + "x", 10, 6), acute + ellipsis);
}

TEST(Text, PrefixesOfALongTextKeepTheirMeaning) {
  const std::string acute = "e\xCC\x81";
  const std::string long_ = std::string(1 << 20, 'a') + acute;
  EXPECT_EQ(Text::prefixCharacters(long_, 3), "aaa");
  EXPECT_EQ(Text::prefixCharacters(acute + long_, 2), acute + "a");
  EXPECT_EQ(Text::prefixWithinBytes(acute + long_, 2), "");
  EXPECT_EQ(Text::prefixWithinBytes(acute + long_, 4), acute + "a");
  EXPECT_EQ(Text::prefixWithinBytes(std::string(4, 'a') + acute, 5), "aaaa") << "the mark after the cut decides";
  EXPECT_EQ(Text::prefixCharacters("a\r\nb", 2), "a\r\n");
}

// What another device could use to hide or disguise text goes; joined emoji stay joined.
TEST(Text, WithoutControlsTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"Den's phone", "Den's phone"},
      {"two\nlines\r\n", "twolines"},
      {"tab\there\x7f\xc2\x85", "tabhere"},                       // C0, DEL, C1
      {"line\u2028para\u2029", "linepara"},                           // line and paragraph separators
      {"evil\u202Egnp.exe", "evilgnp.exe"},                            // right-to-left override
      {"\u2066iso\u2069\u200E\u200Fmarks\u061C", "isomarks"},        // isolates and marks
      {"zero\u200Bwidth\uFEFF\u2060\u200C", "zerowidth"},            // spaces, BOM, joiners
      {"tag\U000E0041\U000E007F", "tag"},                              // tag characters
      {"a\u200Db", "ab"},                                             // a joiner between letters
      {"\u200D\U0001F600", "\U0001F600"},                              // nothing before it
      {"\U0001F600\u200D", "\U0001F600"},                              // nothing after it
      {"\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},     // woman technologist
      {"\U0001F441\uFE0F\u200D\U0001F5E8\uFE0F", "\U0001F441\uFE0F\u200D\U0001F5E8\uFE0F"},  // through VS16
      {"\U0001F469\U0001F3FD\u200D\U0001F680", "\U0001F469\U0001F3FD\u200D\U0001F680"},       // skin tone
      {"\U0001F469\u200D\u202E\U0001F4BB", "\U0001F469\U0001F4BB"},     // the override goes, and so the joiner
      {"caf\xff", "caf\xef\xbf\xbd"},                                // invalid bytes become U+FFFD
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(Text::withoutControls(input), expected) << input;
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
