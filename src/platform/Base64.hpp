#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace velto {

// Standard Base64 (RFC 4648 section 4) with padding.
struct Base64 {
  static std::string encode(const Bytes& bytes);
  // Strict: the length a multiple of four, only the alphabet, padding only closing the last
  // quantum. Anything else is none, never a guess at what was meant.
  static std::optional<Bytes> decode(std::string_view text);
};

}  // namespace velto
