#pragma once

#include <string>
#include <string_view>

namespace velto {

// The four-digit code that both users compare before a pairing completes.
struct PairingCode {
  // From both device ids (lowercased and sorted, so either device may be the sender) and
  // both nonces (in their roles, sender's first): the first four bytes of a SHA-256 as a
  // big-endian number, modulo 10000, as four decimal digits.
  static std::string compute(std::string_view senderID, std::string_view receiverID, std::string_view senderNonce,
                             std::string_view receiverNonce);
};

}  // namespace velto
