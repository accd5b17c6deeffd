/*
 * Builds hashes, random tokens, device-id checks and text encodings on top of OpenSSL and the hex
 * and Base64 helpers. Random bytes come from one function that throws on failure, so a token or
 * UUID is returned only after its bytes were filled. The base64url pair goes through the standard
 * Base64 pair and differs from it in two characters and the padding.
 */
#include "kit/VeltoCrypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "platform/Base64.hpp"
#include "platform/Hex.hpp"

namespace velto {
namespace {

void secureRandom(unsigned char* out, std::size_t count) {
  if (RAND_bytes(out, static_cast<int>(count)) != 1) throw std::runtime_error("secure random source failed");
}

}  // namespace

std::string VeltoCrypto::sha256Hex(const Bytes& bytes) {
  return sha256Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string VeltoCrypto::sha256Hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return lowercaseHex(std::span<const unsigned char>(digest.data(), length));
}

std::string VeltoCrypto::lowercaseHex(std::span<const unsigned char> bytes) { return Hex::encode(bytes); }

bool VeltoCrypto::constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char accumulator = 0;
  // Differing bits pile up in the accumulator: 'a' (0x61) against 'c' (0x63) leaves 0x02, which no
  // later byte can clear.
  for (std::size_t i = 0; i < a.size(); ++i)
    accumulator |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return accumulator == 0;
}

std::string VeltoCrypto::randomToken() {
  Bytes bytes(32);
  secureRandom(bytes.data(), bytes.size());
  return base64URL(bytes);
}

std::string VeltoCrypto::base64(const Bytes& bytes) { return Base64::encode(bytes); }

std::optional<Bytes> VeltoCrypto::base64Decode(std::string_view text) { return Base64::decode(text); }

std::string VeltoCrypto::base64URL(const Bytes& bytes) {
  std::string text = base64(bytes);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '+') out.push_back('-');
    else if (c == '/') out.push_back('_');
    else if (c != '=') out.push_back(c);
  }
  return out;
}

std::optional<Bytes> VeltoCrypto::base64URLDecode(std::string_view text) {
  std::string standard;
  standard.reserve(text.size() + 3);
  // Undoes the alphabet swap and the dropped padding: 43 characters gain one '=' to reach 44. One
  // character past a multiple of four would need three, which the strict decoder refuses.
  for (char c : text) standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  while (standard.size() % 4 != 0) standard.push_back('=');
  return base64Decode(standard);
}

bool VeltoCrypto::isDeviceID(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string VeltoCrypto::randomUUID() {
  std::array<unsigned char, 16> b{};
  secureRandom(b.data(), b.size());
  // Puts version 4 in the high half of byte 6 and the bits 10 on top of byte 8: 0xFF becomes 0x4F
  // and 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    Hex::append(out, b[i]);
  }
  return out;
}

}  // namespace velto
