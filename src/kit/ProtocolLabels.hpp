#pragma once

#include <string_view>

namespace velto {

// Fixed values of the peer protocol that every Velto device must share byte for byte.
struct ProtocolLabels {
  // First line of the signed pairing transcript (13 ASCII characters).
  static constexpr std::string_view pairingTranscript = "VELTO-PAIR-V2";
  // First line of the input hashed into the four-digit pairing code (12 ASCII characters).
  static constexpr std::string_view pairingCode = "VELTO-CODE-2";
  // Error code of a pairing confirmation whose proof does not hold.
  static constexpr std::string_view badProofError = "bad_proof";
};

static_assert(ProtocolLabels::pairingTranscript.size() == 13);
static_assert(ProtocolLabels::pairingCode.size() == 12);

}  // namespace velto
