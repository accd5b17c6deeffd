#pragma once

#include <span>
#include <string>

namespace velto {

// Hexadecimal digits of bytes, each byte as two digits, high digit first.
struct Hex {
  enum class Letters { lower, upper };

  static void append(std::string& out, unsigned char byte, Letters letters = Letters::lower);
  static std::string encode(std::span<const unsigned char> bytes, Letters letters = Letters::lower);
  // The value of one digit in either case, or -1 for any other character.
  static int digitValue(char c);
};

}  // namespace velto
