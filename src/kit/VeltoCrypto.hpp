#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace velto {

// Hashing and encoding helpers from which ids, tokens, commitments and pins are built.
struct VeltoCrypto {
  // SHA-256 as 64 lowercase hexadecimal digits.
  static std::string sha256Hex(const Bytes& bytes);
  static std::string sha256Hex(std::string_view text);
  // Each byte as two lowercase hexadecimal digits, in order.
  static std::string lowercaseHex(std::span<const unsigned char> bytes);
  // Byte comparison without an early exit; unequal lengths answer false at once.
  static bool constantTimeEquals(std::string_view a, std::string_view b);
  // 32 random bytes as unpadded base64url: 43 characters.
  static std::string randomToken();
  static std::string base64URL(const Bytes& bytes);
  // Accepts padded and unpadded text and the standard alphabet too; any other character fails.
  static std::optional<Bytes> base64URLDecode(std::string_view text);
  // Standard Base64 (RFC 4648 section 4) with padding, and its strict decoder.
  static std::string base64(const Bytes& bytes);
  static std::optional<Bytes> base64Decode(std::string_view text);
  // 64 lowercase hexadecimal digits.
  static bool isDeviceID(std::string_view text);
  // Lowercase text form of a random (version 4) UUID.
  static std::string randomUUID();
};

}  // namespace velto
