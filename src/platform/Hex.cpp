/*
 * Converts bytes to hexadecimal text through a digit table and reads single digits back by
 * character range.
 */
#include "platform/Hex.hpp"

namespace velto {

void Hex::append(std::string& out, unsigned char byte, Letters letters) {
  const char* digits = letters == Letters::lower ? "0123456789abcdef" : "0123456789ABCDEF";
  // For 0x3A the shift gives 3 and the mask gives 10, so "3a" is appended.
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0x0F]);
}

std::string Hex::encode(std::span<const unsigned char> bytes, Letters letters) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) append(out, byte, letters);
  return out;
}

int Hex::digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace velto
