#include "kit/DeviceName.hpp"

#include <gtest/gtest.h>

#include "kit/Text.hpp"
#include "kit/VeltoHeader.hpp"

namespace velto {
namespace {

std::string repeatedPiece(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// However it is typed or pasted, the name that is sent fits every receiver's head limit with
// room to spare, and is cut only between whole characters.
TEST(DeviceName, CappedTable) {
  const std::string acute = "e\xcc\x81";  // one character of two scalars
  const struct {
    const char* what;
    std::string name;
    std::string expected;
  } cases[] = {
      {"short", "Den's laptop", "Den's laptop"},
      {"empty", "", ""},
      {"exactly 100 characters", repeatedPiece("a", 100), repeatedPiece("a", 100)},
      {"101 characters", repeatedPiece("a", 101), repeatedPiece("a", 100)},
      {"11,000 two-byte letters", repeatedPiece("\xc3\xa9", 11000), repeatedPiece("\xc3\xa9", 100)},
      {"decomposed accents", repeatedPiece(acute, 150), repeatedPiece(acute, 100)},
      {"joined emoji count as one", repeatedPiece("\U0001F469\u200D\U0001F4BB", 90),
       repeatedPiece("\U0001F469\u200D\U0001F4BB", 90)},
      // 100 of those would take 1,100 bytes: whole ones within 1,024 remain.
      {"joined emoji past the bytes", repeatedPiece("\U0001F469\u200D\U0001F4BB", 120),
       repeatedPiece("\U0001F469\u200D\U0001F4BB", 93)},
      // One character of many marks: only whole characters within the bytes remain.
      {"a character heavier than the byte limit", "ab" + repeatedPiece("\xcc\x81", 600), "a"},
      {"not UTF-8", "caf\xff", "caf\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto capped = DeviceName::capped(c.name);
    EXPECT_EQ(capped, c.expected);
    EXPECT_LE(VeltoHeader::encodeName(capped).size(), 3 * DeviceName::maxBytes);
  }
}

TEST(DeviceName, APeersNameLosesWhatHidesTextAndKeepsItsFirst100Characters) {
  const struct {
    const char* what;
    std::string name;
    std::string expected;
  } cases[] = {
      {"plain", "Pixel 8", "Pixel 8"},
      {"a newline", "Pixel\nAccept this", "PixelAccept this"},
      {"a right-to-left override", "Den\u202Eenohp", "Denenohp"},
      {"isolates and zero-width spaces", "\u2067Den\u2069\u200B", "Den"},
      {"a byte-order mark", "\uFEFFDen", "Den"},
      {"a joined emoji", "\U0001F469\u200D\U0001F4BB Den", "\U0001F469\u200D\U0001F4BB Den"},
      {"long", repeatedPiece("x", 150), repeatedPiece("x", 100)},
      {"long behind invisible ones", repeatedPiece("\u200B", 150) + "Den", "Den"},
      // One character of 30,000 combining marks would be 60,001 bytes: whole characters within
      // 1,024 bytes remain, as of this device's own name.
      {"a character of 30,000 marks", "A" + repeatedPiece("\xcc\x81", 30000), ""},
      {"a name, then a heavy character", "Den " + repeatedPiece("\xcc\x81", 30000), "Den"},
      {"joined emoji past the bytes", repeatedPiece("\U0001F469\u200D\U0001F4BB", 120),
       repeatedPiece("\U0001F469\u200D\U0001F4BB", 93)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DeviceName::fromPeer(c.name), c.expected);
  }
}

}  // namespace
}  // namespace velto
