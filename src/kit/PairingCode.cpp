/*
 * Derives a four-digit pairing code by hashing both device ids and both nonces under a protocol
 * label.
 */
#include "kit/PairingCode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "kit/ProtocolLabels.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"

namespace velto {
namespace {

}  // namespace

std::string PairingCode::compute(std::string_view senderID, std::string_view receiverID, std::string_view senderNonce,
                                 std::string_view receiverNonce) {
  // Letter case and the order of the ids do not affect the code. The nonces are not sorted, so
  // both sides must agree on who is the sender.
  std::string first = Ascii::lowercase(senderID), second = Ascii::lowercase(receiverID);
  if (second < first) std::swap(first, second);  // byte order: std::string compares unsigned
  std::string input(ProtocolLabels::pairingCode);
  for (std::string_view field : {std::string_view(first), std::string_view(second), senderNonce, receiverNonce}) {
    input.push_back('\n');
    input.append(field);
  }
  // The first four digest bytes, big-endian, are the first eight hexadecimal digits.
  const auto number = static_cast<std::uint32_t>(std::stoul(VeltoCrypto::sha256Hex(input).substr(0, 8), nullptr, 16));
  char code[5];
  // Digits 00002717 are 10007, which gives "0007": the padding keeps leading zeros, and the fifth
  // char holds the terminator.
  std::snprintf(code, sizeof code, "%04u", static_cast<unsigned>(number % 10000));
  return code;
}

}  // namespace velto
