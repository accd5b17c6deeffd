#pragma once

#include <cstddef>

namespace velto {

// Folds one more hash into `seed`, order-sensitively: hashing of values made of several fields.
inline void hashMix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace velto
