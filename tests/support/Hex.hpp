#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Hex.hpp"

namespace velto::testing {

inline std::string hex(const Bytes& bytes) { return Hex::encode(bytes); }

// Bytes from hexadecimal text; spaces are ignored so that test vectors can be grouped.
inline Bytes fromHex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (value < 0) throw std::invalid_argument("not hexadecimal");
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of digits");
  return out;
}

}  // namespace velto::testing
