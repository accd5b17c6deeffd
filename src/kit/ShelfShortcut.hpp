#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// The drop shelf's shortcut: two modifier keys held together. The flags keep the bit values of
// the stored format ("velto.dropShelf.flags"), which other builds of Velto share: Ctrl 0x40000,
// Alt 0x80000, Shift 0x20000, Super 0x100000, fn 0x800000. Every comparison of held keys is
// made on the flags ANDed with `mask`, so keys outside the table (Caps Lock, NumLock, AltGr)
// never matter. X11 has no fn modifier: its row stays in the table and is never held.
//
//   ShelfShortcut shortcut = ShelfShortcut::fromStored(defaults.integer(key));
//   shortcut.spoken();   // "Ctrl and Alt"
struct ShelfShortcut {
  struct Key {
    std::uint32_t flag;
    std::string_view symbol;  // what a key cap shows
    std::string_view name;    // what is read out
  };

  static constexpr std::uint32_t fn = 0x800000;
  static constexpr std::uint32_t control = 0x40000;
  static constexpr std::uint32_t option = 0x80000;
  static constexpr std::uint32_t shift = 0x20000;
  static constexpr std::uint32_t command = 0x100000;
  // In this fixed order: caps and names always follow it, whatever order the keys were pressed.
  static constexpr std::array<Key, 5> keys{{
      {fn, "fn", "fn"},
      {control, "Ctrl", "Ctrl"},
      {option, "Alt", "Alt"},
      {shift, "Shift", "Shift"},
      {command, "Super", "Super"},
  }};
  static constexpr std::uint32_t mask = fn | control | option | shift | command;  // 0x9e0000

  std::uint32_t flags = 0;

  // Ctrl and Alt: desktops keep Super for themselves.
  static ShelfShortcut standard() { return ShelfShortcut{control | option}; }
  // A stored value ANDed with the mask when exactly two keys remain; anything else (none, a
  // negative number, one key, three keys) gives `standard()`.
  static ShelfShortcut fromStored(std::optional<std::int64_t> stored);

  // The number of table keys that `flags` holds.
  static int count(std::uint64_t flags);

  // The table rows whose key the shortcut holds, in table order.
  std::vector<Key> parts() const;
  // The names of `parts` joined with " and ".
  std::string spoken() const;
  // Only a shortcut of exactly two keys opens the shelf.
  bool usable() const { return count(flags) == 2; }
  // Whether the keys held now (any bits) are exactly the shortcut's.
  bool heldIn(std::uint64_t held) const { return (held & mask) == (flags & mask); }

  bool operator==(const ShelfShortcut&) const = default;
};

}  // namespace velto
