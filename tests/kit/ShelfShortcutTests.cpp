/*
 * Checks the modifier-key shortcut, held as bit flags where only the bits in the mask count. The
 * same filtering serves display, matching against the keys held down, and cleaning a stored
 * number. A usable shortcut has exactly two keys, and a stored value that does not come down to
 * two is replaced by the standard pair.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kit/ShelfShortcut.hpp"

namespace velto {
namespace {

std::string symbols(const ShelfShortcut& shortcut) {
  std::string text;
  // Every symbol is followed by a space, so the expected texts end in one.
  for (const auto& key : shortcut.parts()) text += std::string(key.symbol) + " ";
  return text;
}

TEST(ShelfShortcutTests, PartsFollowTheTableOrderWhateverTheBits) {
  struct Case {
    std::uint32_t flags;
    const char* symbols;
    const char* spoken;
    int count;
    bool usable;
  };
  // Order does not follow bit value: fn is the highest bit, 0x800000, yet comes first, while
  // Super, 0x100000, comes last.
  const Case cases[] = {
      {0xc0000, "Ctrl Alt ", "Ctrl and Alt", 2, true},
      {0x120000, "Shift Super ", "Shift and Super", 2, true},
      {0x820000, "fn Shift ", "fn and Shift", 2, true},
      {0x140000, "Ctrl Super ", "Ctrl and Super", 2, true},
      {0x40000, "Ctrl ", "Ctrl", 1, false},
      {0x1c0000, "Ctrl Alt Super ", "Ctrl and Alt and Super", 3, false},
      {0x9e0000, "fn Ctrl Alt Shift Super ", "fn and Ctrl and Alt and Shift and Super", 5, false},
      {0, "", "", 0, false},
      // Caps Lock (0x10000) and other bits outside the table take no part.
      {0xc0000 | 0x10000 | 0x100, "Ctrl Alt ", "Ctrl and Alt", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const ShelfShortcut shortcut{c.flags};
    EXPECT_EQ(symbols(shortcut), c.symbols);
    EXPECT_EQ(shortcut.spoken(), c.spoken);
    EXPECT_EQ(ShelfShortcut::count(c.flags), c.count);
    EXPECT_EQ(shortcut.usable(), c.usable);
  }
  EXPECT_EQ(ShelfShortcut::mask, 0x9e0000u);
}

TEST(ShelfShortcutTests, HeldMeansExactlyTheTwoKeysWhateverElseIsDown) {
  const auto shortcut = ShelfShortcut::standard();
  // Extra bits are masked off before comparing: 0xd0000 becomes 0xc0000. Shift is inside the mask,
  // so 0xe0000 does not match.
  EXPECT_TRUE(shortcut.heldIn(0xc0000));
  EXPECT_TRUE(shortcut.heldIn(0xc0000 | 0x10000));  // Caps Lock on
  EXPECT_FALSE(shortcut.heldIn(0xc0000 | ShelfShortcut::shift));  // a third key
  EXPECT_FALSE(shortcut.heldIn(ShelfShortcut::control));
}

TEST(ShelfShortcutTests, StoredValuesAreCleanedToTwoKeys) {
  struct Case {
    std::optional<std::int64_t> stored;
    std::uint32_t flags;
  };
  // Bits outside the mask are dropped before the keys are counted, so bit 40 does no harm. Masked,
  // -1 holds all five keys and -0x120000 holds four (0x8e0000), so neither is a pair.
  const Case cases[] = {
      {std::nullopt, 0xc0000},
      {0xc0000, 0xc0000},
      {0x1c0000, 0xc0000},            // three keys
      {0x40000, 0xc0000},             // one key
      {0, 0xc0000},
      {0x120000 | 0x10000, 0x120000},  // a bit outside the table is dropped
      {0x120000 | (std::int64_t{1} << 40), 0x120000},
      {-1, 0xc0000},
      {-0x120000, 0xc0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "none");
    EXPECT_EQ(ShelfShortcut::fromStored(c.stored).flags, c.flags);
  }
}

}  // namespace
}  // namespace velto
