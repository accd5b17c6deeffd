#pragma once

// Cuts one fuzz input into the several values a target needs: lengths and numbers from its
// first bytes, then pieces of the given lengths. Whatever the bytes, it never reads past them;
// once they run out every value is empty or zero.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velto::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  // Two bytes, big-endian.
  std::uint16_t number() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
  // The next `size` bytes, fewer at the end.
  std::string_view take(std::size_t size) {
    const auto piece = rest_.substr(0, size);
    rest_.remove_prefix(piece.size());
    return piece;
  }
  // A piece whose length comes first, in two bytes.
  std::string_view piece() { return take(number()); }
  // Everything left.
  std::string_view rest() { return take(rest_.size()); }

 private:
  std::string_view rest_;
};

}  // namespace velto::fuzz
