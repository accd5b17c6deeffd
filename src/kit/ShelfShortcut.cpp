/*
 * Turns stored flags into a usable two-key shortcut and lists or names its keys in table order;
 * both the check and the count look only at bits within `mask`.
 */
#include "kit/ShelfShortcut.hpp"

#include <bit>

namespace velto {

ShelfShortcut ShelfShortcut::fromStored(std::optional<std::int64_t> stored) {
  if (!stored || *stored < 0) return standard();
  // For example, 0xD0000 masked with 0x9E0000 leaves 0xC0000, Ctrl and Alt, which is accepted. The
  // mask fits in 32 bits, so the cast loses nothing.
  const auto flags = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*stored) & mask);
  const ShelfShortcut candidate{flags};
  return candidate.usable() ? candidate : standard();
}

int ShelfShortcut::count(std::uint64_t flags) { return std::popcount(flags & mask); }

std::vector<ShelfShortcut::Key> ShelfShortcut::parts() const {
  std::vector<Key> held;
  for (const Key& key : keys)
    if ((flags & key.flag) != 0) held.push_back(key);
  return held;
}

std::string ShelfShortcut::spoken() const {
  std::string text;
  for (const Key& key : parts()) {
    if (!text.empty()) text += " and ";
    text += key.name;
  }
  return text;
}

}  // namespace velto
